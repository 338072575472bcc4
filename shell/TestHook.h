#pragma once
// A window onto the running program for end-to-end tests, and nothing else: only when the
// environment variable BW_TEST_HOOK names a local socket does the program listen on it. A test
// sends one command per line and reads one JSON line back:
//   state               the window, its menus and actions, docks, status bar, actors, the main
//                       3D view's place and the frames it has drawn, and the firmware dialog
//   trigger <action>    triggers the named menu action
//   grab <file>         saves a picture of the window as PNG
//   grab-dialog <name> <file>  the same for a visible dialog of the window, by object name
//   record-urls         documents the program opens on the desktop are only noted in the state
//   close               closes the main window as the user would
// and, to work the window's widgets as a user does (a widget is named by its object name). Clicks
// and keys go the way the window system's events go: to whatever lies under the pointer (a dialog
// on top, a widget shown in a row) or holds the focus, through modality, popups and shortcuts. A
// command refuses ("ok": false) a widget that a user could not reach there and then:
//   widget <name>               ("outer/inner" where the name alone is not unique) a widget's class,
//                               visibility, enabled state, text, tip (and the tip a hover shows,
//                               a grey widget's reason), check state, value and, for an
//                               item view, the texts of its rows ("rows", a tree's children right
//                               after their parent) and each row's path ("paths", as click-item and
//                               menu name the row)
//   click <button>              a left click on a button (a check box on its box)
//   double-click <name>         a double click in the middle of the widget
//   key <name> <keys>           a key press and release (portable text, e.g. "Ctrl+K") with the
//                               widget focused as a click would focus it; "-" is the main window
//                               with its focus as it is, where menu keys act
//   type <name> <text>          into a line edit: its text selected and erased, then typed key by key
//   click-item <view> <row> [<column>]   a left click on an item view's row: its path ("1/0":
//                               the first child of a tree's row 1) or the text it shows in
//                               that column (the first such row); the row is scrolled into sight
//                               and found again when the click comes
//   menu <view> <row> <column> <action>  a right click on the row and the action of the context
//                               menu that opens
//   choose <combo> <text>       the combo box focused, then the arrow keys to that entry
//   tab <tabs> <index>          a click on the tab's title
//   answer [<text>]             a click on the button (by its text, a message box's "yes", "no",
//                               "ok" or "cancel", else the default one) of the modal dialog in front
// Commands that act (trigger, click, double-click, key, click-item, answer) reply first and act
// right after, so one that opens a modal dialog leaves the hook free to work that dialog.
// The hook listens before the window is built, so a modal dialog the window raises while it is
// being built can be read and answered. GUI thread.

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>

class QLocalServer;
class QLocalSocket;
class Tarnwick;

class TestHook : public QObject {
    Q_OBJECT
public:
    // Null unless BW_TEST_HOOK is set.
    static std::unique_ptr<TestHook> fromEnvironment();

    explicit TestHook(const QString& serverName);
    // The main window, once it is built.
    void attach(Tarnwick* window);
    ~TestHook() override;

    QJsonObject state() const;

private:
    void onConnection();
    void onCommand(QLocalSocket* socket);
    QJsonObject widgetState(const QString& name) const;
    QWidget* findWidget(const QString& name) const;

    Tarnwick* window = nullptr;
    QLocalServer* server;
    QVector<uint> packages; // the frame buffer's last package report
    QStringList openedUrls;
};

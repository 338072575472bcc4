#pragma once
// A menu action whose key is also a menu title's Alt+letter ("校准(&S)" on Alt+S beside the menu
// "设置(&S)") gives Qt's shortcut map two owners for one key, and it fires neither. The action
// wins here: the key reaches it before the map sees the key, and the menu stays open to the mouse
// and to Alt followed by the arrow keys. Keys that no menu title uses are left to Qt. GUI thread.

#include <QObject>

class QAction;
class QKeyEvent;
class QKeySequence;
class QMainWindow;
class QMenuBar;
class QWidget;

class MenuKeyPriority : public QObject {
public:
    // Watches the application's key events for the window's menu bar; a child of the window.
    explicit MenuKeyPriority(QMainWindow* window);

    // The index in the menu bar of the menu whose Alt+letter the key is; -1 for none.
    static int menuOfMnemonic(const QMenuBar* bar, const QKeySequence& key);
    // The enabled menu action that a key which is also a menu title's Alt+letter triggers; null
    // when the key is no such contested key.
    static QAction* contestedAction(const QMenuBar* bar, const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether keys typed in this widget are the window's keys (its own widgets and its floating docks).
    bool inWindow(const QWidget* widget) const;

    QMainWindow* window;
};

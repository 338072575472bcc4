// Every window a user opens from the main window and then leaves without confirming it changes
// nothing. The program starts as it always does (its own start-up, translations and theme) in a run
// folder of its own, with a simulated suit and takes in its library. The cases come from the
// window itself: every action of its menus and every push button of every dock page (each tab
// brought to the front by its title) that opens a window (a dialog, a message box, a file
// dialog) is one; each is opened as a user opens it and left three ways: by its cancel button
// (a button box's reject role, a message box's escape button, else the button that reads
// 取消 or 关闭), by Escape and by the window's close as the window manager asks for it (the last two
// sent through the X server). Before and after, config.ini (its bytes), every value the main
// window holds (combo entries, check states, field texts, slider values, the status bar's
// message) and the run folder (names, sizes, times) must be the same.
//
// This file brings no main(): the program's own main() is linked in, and the test starts from its
// event loop once the main window is built.

#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "CustomComboBox.h"
#include "GlobalObjectManage.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "TakeBytes.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// The run folder and the devices, before the program starts.

QString takePath(const QString& base) {
    return QString::fromStdString(TakeFolder) + base + QString::fromStdString(TakeSuffix);
}

// A sound take of `frames` frames at 60 fps.
void writeTake(const QString& base, int frames) {
    const double last = (frames + 0.5) / 60.0;
    const std::string bytes = TakeBytes()
                                  .header()
                                  .record(takeRecord("Hips", 0.0, KeyFrameData::Position, 0, 0.9, 0))
                                  .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
                                  .trailer(std::trunc(last * 1000 + 0.5) / 1000)
                                  .bytes;
    QDir().mkpath(QString::fromStdString(TakeFolder));
    QFile file(takePath(base));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
}

bool testRan = false;

// Folders of the run that stand for the user's home and runtime folders, not the program's run
// folder: Qt's own dialogs keep their state in the user's settings.
const QStringList OutsideTheRunFolder{QStringLiteral("user-settings"), QStringLiteral("runtime")};

// The program's run folder, as the build places it next to the program.
struct RunFolder {
    RunFolder() {
        const QString source = qEnvironmentVariable("BW_SOURCE_DIR");
        const QString programFolder = qEnvironmentVariable("BW_BINARY_DIR") + QStringLiteral("/shell");
        const QDir resources(source + QStringLiteral("/Resources"));
        QDir().mkpath(QStringLiteral("Resources"));
        for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(resources.filePath(entry), QStringLiteral("Resources/") + entry);
        for (const QString& file : QDir(source + QStringLiteral("/shell/run")).entryList(QDir::Files))
            QFile::copy(source + QStringLiteral("/shell/run/") + file, file);
        for (const QString& qm : QDir(programFolder).entryList({QStringLiteral("*.qm")}, QDir::Files))
            QFile::copy(programFolder + QLatin1Char('/') + qm, qm);
        const QString runtime = QDir::current().absoluteFilePath(OutsideTheRunFolder[1]);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString settings = QDir::current().absoluteFilePath(OutsideTheRunFolder[0]);
        QDir().mkpath(settings);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings));
        std::atexit([] {
            if (!testRan) {
                std::fprintf(stderr, "the program ended before the test ran\n");
                _exit(1);
            }
        });
    }
};
const RunFolder runFolder;

std::shared_ptr<SimulatedReceiver> receiver;

Tarnwick* window() {
    return GlobalObjectManage::instance()->mainWindow;
}

// ---------------------------------------------------------------------------------------------
// What must stay as it was.

QString pathOf(const QObject* o) {
    QStringList names;
    for (; o && o != window(); o = o->parent())
        names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                                : o->objectName());
    return names.join(QLatin1Char('/'));
}

// Every value the main window holds, one line each; the windows it opens are not its own.
QStringList windowValues() {
    QStringList values;
    for (QWidget* w : window()->findChildren<QWidget*>()) {
        if (w->window() != window())
            continue;
        const QString path = pathOf(w);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            values << QStringLiteral("%1: entry %2 \"%3\"")
                          .arg(path)
                          .arg(combo->currentIndex())
                          .arg(combo->currentText());
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->isCheckable())
            values << QStringLiteral("%1: %2").arg(path, button->isChecked() ? "checked" : "unchecked");
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            values << QStringLiteral("%1: \"%2\"").arg(path, edit->text());
        // A scroll bar holds where a view is scrolled to, not a value.
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w); slider && !qobject_cast<QScrollBar*>(w))
            values << QStringLiteral("%1: %2").arg(path).arg(slider->value());
    }
    for (QAction* action : window()->findChildren<QAction*>())
        if (action->isCheckable())
            values << QStringLiteral("action %1: %2")
                          .arg(action->objectName(), action->isChecked() ? "checked" : "unchecked");
    values << QStringLiteral("status bar: \"%1\"").arg(window()->statusBar()->currentMessage());
    values.sort();
    return values;
}

QStringList runFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral("."),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(2);
        if (OutsideTheRunFolder.contains(path.section(QLatin1Char('/'), 0, 0)) ||
            path.startsWith(QLatin1String("Resources/")))
            continue;
        const QFileInfo info = it.fileInfo();
        files << QStringLiteral("%1 (%2 bytes, %3)")
                     .arg(path)
                     .arg(info.isDir() ? 0 : info.size())
                     .arg(info.lastModified().toString(Qt::ISODateWithMs));
    }
    files.sort();
    return files;
}

struct Snapshot {
    QByteArray config;
    QStringList values;
    QStringList files;
    bool operator==(const Snapshot& o) const {
        return config == o.config && values == o.values && files == o.files;
    }
};

Snapshot snapshot() {
    QFile config(QStringLiteral("config.ini"));
    return {config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray("(none)"), windowValues(),
            runFiles()};
}

// Lines of `before` that `after` lacks and the other way round, each marked.
QStringList changes(const Snapshot& before, const Snapshot& after) {
    QStringList found;
    if (before.config != after.config)
        found << QStringLiteral("config.ini changed:\n--- before\n%1\n--- after\n%2")
                     .arg(QString::fromUtf8(before.config), QString::fromUtf8(after.config));
    auto compare = [&](const QStringList& a, const QStringList& b, const QString& what) {
        for (const QString& line : a)
            if (!b.contains(line))
                found << QStringLiteral("%1 before: %2").arg(what, line);
        for (const QString& line : b)
            if (!a.contains(line))
                found << QStringLiteral("%1 after:  %2").arg(what, line);
    };
    compare(before.values, after.values, QStringLiteral("window"));
    compare(before.files, after.files, QStringLiteral("run folder"));
    return found;
}

// Whether the status bar shows a message that goes by itself (its own timer runs).
bool timedMessage() {
    for (QTimer* timer : window()->statusBar()->findChildren<QTimer*>())
        if (timer->isActive())
            return true;
    return false;
}

// Waits until the program has come to rest: no message that is about to go, and the same snapshot
// twice, 400 ms apart.
Snapshot settled() {
    QElapsedTimer clock;
    clock.start();
    if (!waitUntil([] { return !timedMessage(); }, rest::Deadline))
        ADD_FAILURE() << "the status bar's message did not go within " << rest::Deadline / 1000 << " s";
    Snapshot last = snapshot();
    while (clock.elapsed() < rest::Deadline) {
        settle(400);
        Snapshot now = snapshot();
        if (now == last && !timedMessage())
            return now;
        last = now;
    }
    ADD_FAILURE() << "the program did not come to rest within " << rest::Deadline / 1000
                  << " s: its settings, values, message or files kept changing";
    return last;
}

// ---------------------------------------------------------------------------------------------
// The X server, as the user's keys and the window manager reach a window.

class XServer {
public:
    XServer() : connection(xcb_connect(nullptr, nullptr)) {
        protocols = atom("WM_PROTOCOLS");
        deleteWindow = atom("WM_DELETE_WINDOW");
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int code = 0; code < count && !escape; ++code)
                for (int i = 0; i < map->keysyms_per_keycode; ++i)
                    if (syms[code * map->keysyms_per_keycode + i] == 0xff1b) // XK_Escape
                        escape = xcb_keycode_t(setup->min_keycode + code);
            // The keys by what they type, alone or with Shift; a sign typed both ways is typed alone.
            for (int level = std::min<int>(map->keysyms_per_keycode, 2) - 1; level >= 0; --level)
                for (int code = count - 1; code >= 0; --code)
                    typing[syms[code * map->keysyms_per_keycode + level]] = {
                        xcb_keycode_t(setup->min_keycode + code), level == 1};
            free(map);
        }
    }
    ~XServer() { xcb_disconnect(connection); }

    bool ready() const { return !xcb_connection_has_error(connection) && escape; }

    // Escape pressed and released, as the server hands it to the window with the focus.
    void pressEscape(QWidget* top) { pressKey(top, escape); }

    // The key that types the keysym (a Latin-1 character: its code; Return: 0xff0d), pressed and
    // released, with Shift held where it needs it; false when the keyboard has none.
    bool pressKeysym(QWidget* top, xcb_keysym_t keysym) {
        const auto key = typing.find(keysym);
        if (key == typing.end())
            return false;
        pressKey(top, key->second.first, key->second.second ? XCB_MOD_MASK_SHIFT : 0);
        return true;
    }

private:
    void pressKey(QWidget* top, xcb_keycode_t code, uint16_t modifiers = 0) {
        const xcb_window_t target = xcb_window_t(top->windowHandle()->winId());
        for (const bool press : {true, false}) {
            xcb_key_press_event_t event{};
            event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            event.detail = code;
            event.state = modifiers;
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            event.event = target;
            event.same_screen = 1;
            xcb_send_event(connection, false, target,
                           press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

public:
    // The window manager's close request: what the close button of its title bar sends.
    void askToClose(QWidget* top) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(top->windowHandle()->winId());
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, false, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }
    xcb_connection_t* connection;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow = XCB_ATOM_NONE;
    xcb_keycode_t escape = 0;
    std::map<xcb_keysym_t, std::pair<xcb_keycode_t, bool>> typing; // the key, and whether with Shift
};

// ---------------------------------------------------------------------------------------------
// The openers and the ways out.

void click(QWidget* w, QPoint at = QPoint()) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

// What opens a window, as a user reaches it.
struct Opener {
    QString name;
    std::function<bool()> reach; // brings it in reach (a tab to the front); false when it cannot
    std::function<void()> use;   // the click on it
    std::function<void()> undo;  // what a user does to take it back when it opened no window
};

// Every action of the window's menus, chosen from its menu opened from the menu bar; the exit
// action ends the program and opens nothing.
std::vector<Opener> menuOpeners() {
    std::vector<Opener> openers;
    QMenuBar* bar = window()->menuBar();
    std::function<void(QMenu*, QAction*, const QString&)> walk = [&](QMenu* menu, QAction* title,
                                                                     const QString& path) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || action == window()->exitAction())
                continue;
            const QString name = path + QStringLiteral(" > ") + action->text().remove(QLatin1Char('&'));
            if (action->menu()) {
                walk(action->menu(), title, name);
                continue;
            }
            Opener o;
            o.name = name;
            o.reach = [action] { return action->isVisible() && action->isEnabled(); };
            o.use = [bar, title, menu, action] {
                click(bar, bar->actionGeometry(title).center());
                if (!waitUntil([menu] { return menu->isVisible(); }, 2000))
                    return;
                click(menu, menu->actionGeometry(action).center());
            };
            // A checkable action is chosen again.
            if (action->isCheckable())
                o.undo = o.use;
            openers.push_back(o);
        }
    };
    for (QAction* title : bar->actions())
        if (title->menu() && title->isVisible())
            walk(title->menu(), title, title->text().remove(QLatin1Char('&')));
    return openers;
}

// A dock's page brought to the front by a click on its tab title, each tab widget on the way.
bool bringToFront(QWidget* w) {
    for (QWidget* child = w; child; child = child->parentWidget()) {
        auto* stack = child->parentWidget();
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (!tabs)
            continue;
        const int index = tabs->indexOf(child);
        if (index < 0 || tabs->currentIndex() == index)
            continue;
        click(tabs->tabBar(), tabs->tabBar()->tabRect(index).center());
        if (!waitUntil([tabs, index] { return tabs->currentIndex() == index; }, rest::Deadline))
            return false;
    }
    // Scrolled into sight where a page scrolls.
    QScrollArea* page = nullptr;
    for (QWidget* p = w->parentWidget(); p && !page; p = p->parentWidget())
        page = qobject_cast<QScrollArea*>(p);
    if (page)
        page->ensureWidgetVisible(w);
    // A button that works on a chosen row (a take) waits for one: each row of the page's lists is
    // clicked until the button can be used.
    if (page && w->isVisible() && !w->isEnabled())
        for (QTreeWidget* tree : page->findChildren<QTreeWidget*>())
            for (int i = 0; i < tree->topLevelItemCount() && !w->isEnabled(); ++i) {
                QTreeWidgetItem* row = tree->topLevelItem(i);
                tree->scrollToItem(row);
                click(tree->viewport(), tree->visualItemRect(row).center());
                waitUntil([tree, row] { return tree->currentItem() == row; }, rest::Deadline);
                settle(50);
            }
    if (page)
        page->ensureWidgetVisible(w);
    return w->isVisible() && w->isEnabled();
}

// An entry of a combo box chosen as a user chooses it: the list opened by a click, the entry
// clicked.
void chooseEntry(QComboBox* combo, int index) {
    click(combo);
    if (!waitUntil([combo] { return combo->view()->isVisible(); }, rest::Deadline))
        return;
    // The list takes no click within a double click's time of its opening, as a user's hand is
    // slower than that.
    settle(QApplication::doubleClickInterval() + 100);
    QAbstractItemView* list = combo->view();
    // A busy machine may still be placing the list when it first shows: a click aimed before it
    // stands still lands on another entry, which may be one that opens a dialog.
    if (const QString restless = rest::waitForRest(list->window()); !restless.isEmpty()) {
        ADD_FAILURE() << "the list of " << qPrintable(pathOf(combo)) << ": " << qPrintable(restless);
        return;
    }
    const QModelIndex entry = list->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    list->scrollTo(entry);
    click(list->viewport(), list->visualRect(entry).center());
}

// Every push button of every dock page.
std::vector<Opener> dockOpeners() {
    std::vector<Opener> openers;
    for (QDockWidget* dock : window()->findChildren<QDockWidget*>()) {
        if (!dock->isVisible())
            continue;
        for (QPushButton* button : dock->findChildren<QPushButton*>()) {
            // A window the page owns (a dialog kept hidden) is not the page.
            if (button->window() != dock->window())
                continue;
            Opener o;
            o.name = dock->windowTitle() + QStringLiteral(" > ") + pathOf(button) +
                     (button->text().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(button->text()));
            QPointer<QPushButton> b(button);
            o.reach = [b] { return b && bringToFront(b); };
            o.use = [b] {
                if (b)
                    click(b);
            };
            openers.push_back(o);
        }
        // Every other entry of every choice, chosen from its list; one that opens no window is
        // chosen back.
        for (QComboBox* combo : dock->findChildren<QComboBox*>()) {
            if (combo->window() != dock->window())
                continue;
            QPointer<QComboBox> c(combo);
            for (int index = 0; index < combo->count(); ++index) {
                Opener o;
                o.name = dock->windowTitle() + QStringLiteral(" > ") + pathOf(combo) +
                         QStringLiteral(" entry %1 \"%2\"").arg(index).arg(combo->itemText(index));
                auto previous = std::make_shared<int>(-1);
                o.reach = [c, index, previous] {
                    if (!c || !bringToFront(c) || c->currentIndex() == index)
                        return false;
                    *previous = c->currentIndex();
                    return true;
                };
                o.use = [c, index] {
                    if (c)
                        chooseEntry(c, index);
                };
                o.undo = [c, previous] {
                    if (!c || *previous < 0)
                        return;
                    chooseEntry(c, *previous);
                    if (waitUntil([c, previous] { return !c || c->currentIndex() == *previous; }, rest::Deadline))
                        return;
                    // The entry chosen back is not the one that stands there: whatever window the
                    // wrong one opened is closed, so that no dialog waits for a hand that never comes.
                    ADD_FAILURE() << "choosing entry " << *previous << " of " << qPrintable(pathOf(c))
                                  << " back left entry " << (c ? c->currentIndex() : -1);
                    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                        modal->reject();
                };
                openers.push_back(o);
            }
        }
    }
    return openers;
}

QSet<QWidget*> shownWindows() {
    QSet<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.insert(w);
    return shown;
}

QDialog* newDialog(const QSet<QWidget*>& before) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !before.contains(w))
            return d;
    return nullptr;
}

QString plain(QString text) {
    return text.remove(QLatin1Char('&')).remove(QLatin1Char(' '));
}

// The dialog's cancel button as the dialog itself says it: a button box's reject role, a message
// box's escape button, else the one push button that reads as Qt's own cancel or close.
QAbstractButton* cancelButtonOf(QDialog* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::RejectRole || box->buttonRole(b) == QMessageBox::NoRole)
                return b;
        return box->escapeButton();
    }
    for (QDialogButtonBox* buttons : d->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : buttons->buttons())
            if (b->isVisible() && buttons->buttonRole(b) == QDialogButtonBox::RejectRole)
                return b;
    const QStringList words{plain(QDialogButtonBox::tr("Cancel")), plain(QDialogButtonBox::tr("Close")),
                            plain(QApplication::translate("QPlatformTheme", "Cancel")),
                            plain(QApplication::translate("QPlatformTheme", "Close"))};
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->isVisible() && words.contains(plain(b->text())))
            return b;
    // A button that shows only an icon is known by the name its form gives it.
    static const QRegularExpression closing(QStringLiteral("cancel|cancle|close|quit"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().trimmed().isEmpty() && closing.match(b->objectName()).hasMatch())
            return b;
    return nullptr;
}

enum class Way { CancelButton, Escape, CloseButton };
const char* wayName(Way way) {
    return way == Way::CancelButton ? "its cancel button"
           : way == Way::Escape     ? "Escape"
                                    : "the window's close";
}

XServer* server = nullptr;

const QString NoCancelButton = QStringLiteral("has no cancel button");

struct Outcome {
    QString dialog;  // the window that opened, empty when none did
    QString problem; // a way out that could not be taken, or left the window open
};

// Opens the window and leaves it the given way, from inside its modal run where it has one.
Outcome openAndLeave(const Opener& opener, Way way) {
    Outcome out;
    const QSet<QWidget*> before = shownWindows();
    bool done = false;
    bool used = false; // the click has returned: no modal run holds it
    QPointer<QDialog> opened;
    QElapsedTimer clock;
    // Passes of the event loop since the click: a window the program opens a moment later comes
    // within them, however slowly the machine runs them.
    int passes = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            return;
        QDialog* d = newDialog(before);
        if (!d) {
            // A popup menu instead of a window (a choice of presets): dismissed, nothing chosen. Its
            // run holds the click until then; a menu of the menu bar is clicked well before.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                menu && (used || clock.elapsed() > 1500))
                QTest::keyClick(menu, Qt::Key_Escape);
            done = ++passes > 100 && clock.elapsed() > 2500;
            return;
        }
        if (!d->windowHandle() || !d->windowHandle()->isExposed())
            return;
        done = true;
        opened = d;
        out.dialog = QStringLiteral("%1 \"%2\"")
                         .arg(QString::fromLatin1(d->metaObject()->className()), d->windowTitle());
        // The window is active, as it is when it has just come up under the user's eyes.
        d->activateWindow();
        const QPointer<QDialog> shown(d);
        if (!waitUntil([shown] { return !shown || QApplication::activeWindow() == shown; }, rest::Deadline)) {
            out.problem = QStringLiteral("did not become the active window");
            return;
        }
        if (const QString restless = shown ? rest::waitForRest(shown) : QString(); !restless.isEmpty()) {
            out.problem = restless;
            return;
        }
        if (!shown)
            return;
        switch (way) {
        case Way::CancelButton:
            if (QAbstractButton* cancel = cancelButtonOf(d))
                click(cancel);
            else
                out.problem = NoCancelButton;
            break;
        case Way::Escape:
            server->pressEscape(d);
            break;
        case Way::CloseButton:
            server->askToClose(d);
            break;
        }
    });
    clock.start();
    poll.start();
    opener.use();
    used = true;
    clock.restart();
    passes = 0;
    waitUntil([&] { return done; }, rest::Deadline);
    if (opened && !waitUntil([&] { return !opened || !opened->isVisible(); }, rest::Deadline)) {
        if (out.problem.isEmpty())
            out.problem = QStringLiteral("stays open");
        opened->reject();
        if (opened && opened->isVisible())
            opened->hide();
    }
    return out;
}

// Brings the window to rest as a user leaves it before the next case: the main window active, the
// operations dock's take chosen again.
void restoreFocus() {
    window()->activateWindow();
    waitUntil([] { return QApplication::activeWindow() == window(); }, rest::Deadline);
}

// ---------------------------------------------------------------------------------------------
// Every opening as the first: a window opened again takes the focus where its first opening put
// it, and where that was a text field, typing replaces its text and Return confirms what was typed.

QString dialogName(const QWidget* d) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(d->metaObject()->className()), d->windowTitle());
}

// The text a widget with the focus types into: a line edit's, or a spin box's own line edit.
QLineEdit* typedInto(QWidget* w) {
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->isReadOnly() ? nullptr : edit;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return spin->isReadOnly() ? nullptr : spin->findChild<QLineEdit*>();
    return nullptr;
}

struct FirstFocus {
    QString path; // the widget its first opening gave the focus; empty for none
    bool field;   // it takes typed text
};
// By the window as the sweep names it (class and title), so that a window made anew at each opening
// is held to the first one of its kind.
QHash<QString, FirstFocus> firstFocus;

// Notes, from the program's start, where the first opening of each window put the focus: the widget
// of it that took the focus while it was first shown, which comes with its activation; none when
// nothing of it took the focus before it went.
class FirstFocusRecorder : public QObject {
public:
    FirstFocusRecorder() {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && now->window() == firstShowing &&
                firstFocus.value(dialogName(now->window())).path.isEmpty())
                firstFocus[dialogName(now->window())] = {pathOf(now), typedInto(now) != nullptr};
        });
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* d = qobject_cast<QDialog*>(o);
        if (d && d->isWindow() && e->type() == QEvent::Show && !firstFocus.contains(dialogName(d))) {
            firstFocus.insert(dialogName(d), {QString(), false});
            firstShowing = d;
        } else if (d && d == firstShowing && e->type() == QEvent::Hide) {
            firstShowing = nullptr;
        }
        return false;
    }

private:
    QPointer<QDialog> firstShowing;
};

// Each typed value is one the program has held nowhere before: a number a rate, a speed and a file
// name take alike.
int nextTyped = 7301;

// What the program holds that a typed value could be taken into: the window's values, the run
// folder's names and config.ini's lines (no file times, whose digits would match anything).
QStringList heldLines(const Snapshot& s) {
    QStringList lines = s.values;
    for (const QString& file : s.files)
        lines << file.section(QStringLiteral(" ("), 0, 0);
    lines << QString::fromUtf8(s.config).split(QLatin1Char('\n'));
    return lines;
}

// The lines the program holds now, and did not before, that name the typed number whole.
QStringList takenInto(const Snapshot& before, const Snapshot& after, const QString& typed) {
    // Alone, as a value or a name ("7301fps", ".../7301.fbx"), not the end of another ("first7301").
    const QRegularExpression whole(QStringLiteral("(^|[^0-9A-Za-z])%1([^0-9]|$)").arg(typed));
    const QStringList old = heldLines(before);
    QStringList found;
    for (const QString& line : heldLines(after))
        if (!old.contains(line) && whole.match(line).hasMatch())
            found << line;
    return found;
}

// For a file dialog that opens what exists, a file it would list under its filter, in its folder or
// the nearest below it, as a path from its folder; for any other field a new number. Empty when
// there is no such file.
QString valueToType(QDialog* d) {
    auto* files = qobject_cast<QFileDialog*>(d);
    if (!files || files->fileMode() == QFileDialog::AnyFile)
        return QString::number(nextTyped++);
    // "Name (*.a *.b)" or a bare "*.a".
    const QStringList patterns = files->selectedNameFilter()
                                     .section(QLatin1Char('('), -1)
                                     .remove(QLatin1Char(')'))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QDir folder = files->directory();
    const bool dirs = files->fileMode() == QFileDialog::Directory;
    QDirIterator it(folder.path(), patterns, dirs ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    QString nearest;
    while (it.hasNext()) {
        const QString path = folder.relativeFilePath(it.next());
        if (nearest.isEmpty() || path.count(QLatin1Char('/')) < nearest.count(QLatin1Char('/')) ||
            (path.count(QLatin1Char('/')) == nearest.count(QLatin1Char('/')) && path < nearest))
            nearest = path;
    }
    return nearest;
}

// Opens the case's window again by the same input and holds it to its first opening. `after` says
// how the last one ended.
void opensAsTheFirstTime(const Opener& opener, const char* after) {
    SCOPED_TRACE(std::string("opened again after ") + after);
    restoreFocus();
    if (!opener.reach()) {
        ADD_FAILURE() << "not in reach again";
        return;
    }
    const Snapshot before = settled();
    const QSet<QWidget*> shown = shownWindows();
    QPointer<QDialog> opened;
    QString name, typed;
    QStringList selected; // what a file dialog gave when it ended
    bool done = false, confirmed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            return;
        // Watched for as long as the input runs, which holds a modal window's run.
        QDialog* d = newDialog(shown);
        if (!d || !d->windowHandle() || !d->windowHandle()->isExposed())
            return;
        done = true;
        opened = d;
        name = dialogName(d);
        d->activateWindow();
        // The focus comes with the window's activation.
        const bool focused = waitUntil(
            [d] {
                return QApplication::activeWindow() == d && QApplication::focusWidget() &&
                       QApplication::focusWidget()->window() == d;
            },
            3000);
        const auto first = firstFocus.constFind(name);
        if (first == firstFocus.constEnd()) {
            ADD_FAILURE() << name.toStdString() << ": its first opening was not seen";
            server->pressEscape(d);
            return;
        }
        // Where the first opening gave nothing the focus, none comes within that time either.
        const QString now = focused ? pathOf(QApplication::focusWidget()) : QString();
        EXPECT_EQ(now.toStdString(), first->path.toStdString())
            << name.toStdString() << ": the focus is not where its first opening put it (empty: none)";
        QLineEdit* field = focused ? typedInto(QApplication::focusWidget()) : nullptr;
        if (!first->field || now != first->path || !field) {
            // Its own Escape, or the close a window without the focus takes.
            if (!focused) {
                server->askToClose(d);
                return;
            }
            server->pressEscape(d);
            return;
        }
        EXPECT_EQ(field->selectedText().toStdString(), field->text().toStdString())
            << name.toStdString() << ": its field's text is not all selected, so typing adds to it";
        typed = valueToType(d);
        if (typed.isEmpty()) {
            std::printf("%s lists nothing to take: left by Escape\n", qPrintable(name));
            server->pressEscape(d);
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(d))
            QObject::connect(files, &QFileDialog::filesSelected, [&](const QStringList& f) { selected = f; });
        for (const QChar c : typed)
            ASSERT_TRUE(server->pressKeysym(d, xcb_keysym_t(c.unicode())))
                << "no key types \"" << QString(c).toStdString() << "\"";
        EXPECT_TRUE(waitUntil([field, &typed] { return !field || field->text() == typed; }, 3000))
            << name.toStdString() << ": typed " << typed.toStdString() << ", its field reads \""
            << (field ? field->text().toStdString() : "(gone)") << "\"";
        server->pressKeysym(d, 0xff0d); // Return
        confirmed = true;
    });
    poll.start();
    // A menu or list that a click on a busy machine left unopened, or open with nothing taken, is
    // closed and used again, as a user tries again.
    for (int tries = 0; tries < 3 && !done; ++tries) {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (tries) {
            restoreFocus();
            opener.reach();
        }
        opener.use();
        waitUntil([&] { return done; }, 5000);
    }
    poll.stop();
    if (name.isEmpty()) {
        ADD_FAILURE() << "no window opened again in three tries";
        return;
    }
    EXPECT_TRUE(waitUntil([&] { return !opened || !opened->isVisible(); }, 8000))
        << name.toStdString() << (confirmed ? ": Return did not end it" : ": Escape did not end it");
    if (opened && opened->isVisible())
        opened->reject();
    if (!confirmed)
        return;
    // Taken: a file dialog gave the name typed; anything else holds the number somewhere it did not.
    if (name.startsWith(QLatin1String("QFileDialog "))) {
        EXPECT_TRUE(!selected.isEmpty() &&
                    QFileInfo(selected.first()).fileName() == QFileInfo(typed).fileName())
            << name.toStdString() << ": typed " << typed.toStdString() << " and Return, it gave \""
            << selected.join(QLatin1Char(' ')).toStdString() << "\"";
    } else {
        QStringList taken;
        const bool held = waitUntil(
            [&] {
                taken = takenInto(before, snapshot(), typed);
                return !taken.isEmpty();
            },
            10000);
        EXPECT_TRUE(held) << name.toStdString() << ": typed " << typed.toStdString()
                          << " and Return, and the program holds it nowhere:\n"
                          << changes(before, snapshot()).join(QLatin1Char('\n')).toStdString();
    }
    // A message the confirm left would go with the next menu's hover (an empty status tip clears
    // it), which the next case would count as its own change.
    window()->statusBar()->clearMessage();
    settled();
    // A choice confirmed is chosen back, so that the entry opens the window again.
    if (opener.undo) {
        restoreFocus();
        opener.undo();
        settled();
    }
}

} // namespace

namespace {

// Runs `act` on the window that `open` brings up, from inside its modal run, and waits until it has
// gone; what went otherwise, empty when nothing.
QString inNextDialog(const std::function<void()>& open, const std::function<void(QDialog*)>& act) {
    const QSet<QWidget*> shown = shownWindows();
    QPointer<QDialog> opened;
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* d = done ? nullptr : newDialog(shown);
        if (!d || !d->windowHandle() || !d->windowHandle()->isExposed())
            return;
        done = true;
        opened = d;
        d->activateWindow();
        waitUntil(
            [d] {
                return QApplication::activeWindow() == d && QApplication::focusWidget() &&
                       QApplication::focusWidget()->window() == d;
            },
            3000);
        act(d);
    });
    poll.start();
    // A list that a click on a busy machine left unopened, or open with no entry taken, is closed
    // and used again, as a user tries again.
    for (int tries = 0; tries < 3 && !done; ++tries) {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        open();
        waitUntil([&] { return done; }, 5000);
    }
    poll.stop();
    if (!done)
        return QStringLiteral("no window came in three tries");
    const QString name = opened ? dialogName(opened) : QStringLiteral("a window gone already");
    if (!waitUntil([&] { return !opened || !opened->isVisible(); }, 8000)) {
        opened->reject();
        return name + QStringLiteral(" stays open");
    }
    return QString();
}

// An entry that opens no window chosen, tried again while a busy machine leaves the list unopened
// or the click untaken; true once the combo shows it.
bool chooseEntryOpeningNothing(QComboBox* combo, int index) {
    for (int tries = 0; tries < 3 && combo->currentIndex() != index; ++tries) {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        restoreFocus();
        chooseEntry(combo, index);
        waitUntil([&] { return combo->currentIndex() == index; }, 3000);
    }
    return combo->currentIndex() == index;
}

void typeKeys(QWidget* top, const QString& text) {
    for (const QChar c : text)
        server->pressKeysym(top, xcb_keysym_t(c.unicode()));
}

} // namespace

// The steps as a user takes them on the time line's two custom entries, from the fresh start (the
// fields empty until then, the sweep below runs after): a value typed into a
// clicked field and the dialog left by a click on a button; another entry; the custom entry again,
// a new value typed straight away and Return. The list must read the new value, never the old one.
TEST(DialogCancel, CustomEntryTakesWhatIsTypedAtTheNextOpening) {
    ASSERT_TRUE(server->ready());
    TimeLineDock* dock = window()->timeLineDock;
    const int rateAtStart = dock->frameRateBox()->currentIndex();
    const int speedAtStart = dock->speedBox()->currentIndex();
    struct Steps {
        CustomComboBox* box;
        const char* unit;
        const char* first;
        const char* button; // the one clicked to leave the first opening
        const char* second;
    };
    const Steps table[] = {
        {dock->frameRateBox(), "fps", "77", "_confirmBtn", "30"},
        {dock->frameRateBox(), "fps", "78", "_cancleBtn", "31"},
        {dock->speedBox(), "X", "3", "_confirmBtn", "7"},
        {dock->speedBox(), "X", "4", "_cancleBtn", "8"},
    };
    for (const Steps& step : table) {
        CustomComboBox* box = step.box;
        SCOPED_TRACE(QStringLiteral("%1: %2, left by %3, then %4 and Return")
                         .arg(pathOf(box), step.first, step.button, step.second)
                         .toStdString());
        restoreFocus();
        ASSERT_TRUE(bringToFront(box));
        const int custom = box->count() - 1;
        // Another entry first, so that the custom one is a choice.
        if (box->currentIndex() == custom) {
            ASSERT_TRUE(chooseEntryOpeningNothing(box, 0));
        }
        const QString before = box->currentText();
        ASSERT_EQ(inNextDialog([box, custom] { chooseEntry(box, custom); },
                               [&step](QDialog* d) {
                                   auto* field = d->findChild<QLineEdit*>();
                                   click(field);
                                   typeKeys(d, QString::fromLatin1(step.first));
                                   waitUntil([&] { return field->text() == QLatin1String(step.first); },
                                             3000);
                                   click(d->findChild<QPushButton*>(QString::fromLatin1(step.button)));
                               })
                      .toStdString(),
                  "")
            << "the custom entry's first opening";
        const QString left = step.button == QLatin1String("_confirmBtn")
                                 ? QString::fromLatin1(step.first) + QLatin1String(step.unit)
                                 : before;
        EXPECT_TRUE(waitUntil([&] { return box->currentText() == left; }, 3000))
            << "the list reads " << box->currentText().toStdString() << " after the first opening, not "
            << left.toStdString();
        settled();
        const int other = box->currentIndex() == 0 ? 1 : 0;
        EXPECT_TRUE(chooseEntryOpeningNothing(box, other)) << "another entry was not chosen";
        settled();
        QString inField;
        ASSERT_EQ(inNextDialog([box, custom] { chooseEntry(box, custom); },
                               [&step, &inField](QDialog* d) {
                                   auto* field = d->findChild<QLineEdit*>();
                                   typeKeys(d, QString::fromLatin1(step.second));
                                   waitUntil([&] { return field->text() == QLatin1String(step.second); },
                                             3000);
                                   inField = field->text();
                                   server->pressKeysym(d, 0xff0d); // Return
                               })
                      .toStdString(),
                  "")
            << "the custom entry opened again, typed into and Return";
        EXPECT_EQ(inField.toStdString(), step.second) << "the field does not read what was typed";
        const QString expected = QString::fromLatin1(step.second) + QLatin1String(step.unit);
        EXPECT_TRUE(waitUntil([&] { return box->currentText() == expected; }, 3000))
            << "the list reads " << box->currentText().toStdString() << ", not " << expected.toStdString();
        settled();
    }
    // The entries chosen at start chosen again, so that the custom ones open their dialogs for the
    // sweep.
    for (const auto& [box, index] :
         {std::pair{dock->frameRateBox(), rateAtStart}, std::pair{dock->speedBox(), speedAtStart}}) {
        EXPECT_TRUE(chooseEntryOpeningNothing(box, index));
        settled();
    }
}

TEST(DialogCancel, EveryDialogLeftUnconfirmedChangesNothing) {
    ASSERT_TRUE(server->ready()) << "no X server to send Escape and the close request through";
    // Each window, left each way and then confirmed, opens again as its first opening did.
    // A take opened in the library: the export actions are enabled and the library's take
    // buttons have a take to work on.
    AnimationManager* library = window()->actorOperationsDock->animationManager;
    ASSERT_TRUE(bringToFront(library->takeTree()));
    QTreeWidget* tree = library->takeTree();
    QTreeWidgetItem* row = library->findRow(QFileInfo(takePath(QStringLiteral("first"))).absoluteFilePath());
    ASSERT_NE(row, nullptr);
    tree->scrollToItem(row);
    click(tree->viewport(), tree->visualItemRect(row).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(row).center());
    ASSERT_TRUE(waitUntil([] { return window()->exportAction()->isEnabled(); }, 5000))
        << "the take did not open";

    std::vector<Opener> openers = menuOpeners();
    const std::vector<Opener> buttons = dockOpeners();
    openers.insert(openers.end(), buttons.begin(), buttons.end());
    QStringList dialogs, without, unreachable, withoutCancel;
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name.toStdString());
        for (Way way : {Way::CancelButton, Way::Escape, Way::CloseButton}) {
            restoreFocus();
            if (!opener.reach()) {
                unreachable << opener.name;
                break;
            }
            const Snapshot before = settled();
            const Outcome out = openAndLeave(opener, way);
            if (out.dialog.isEmpty()) {
                EXPECT_TRUE(way == Way::CancelButton)
                    << "the window did not open again to be left by " << wayName(way);
                without << opener.name;
                // Put back as a user would.
                if (opener.undo) {
                    restoreFocus();
                    opener.undo();
                    settled();
                }
                break;
            }
            if (way == Way::CancelButton)
                dialogs << QStringLiteral("%1: %2").arg(opener.name, out.dialog);
            // A window without a cancel button is left the other two ways.
            if (out.problem == NoCancelButton)
                withoutCancel << out.dialog;
            else
                EXPECT_TRUE(out.problem.isEmpty()) << out.dialog.toStdString() << " left by " << wayName(way)
                                                   << ": " << out.problem.toStdString();
            const QStringList changed = changes(before, settled());
            EXPECT_TRUE(changed.isEmpty())
                << out.dialog.toStdString() << " left by " << wayName(way) << " changed:\n"
                << changed.join(QLatin1Char('\n')).toStdString();
            opensAsTheFirstTime(opener, wayName(way));
            // Once more after the last confirmed: a kept window comes back after its confirm too.
            if (way == Way::CloseButton)
                opensAsTheFirstTime(opener, "a Return");
        }
    }
    std::printf("windows opened and left three ways:\n  %s\nwithout a cancel button:\n  %s\nopened no "
                "window:\n  %s\nnot in reach:\n  %s\n",
                qPrintable(dialogs.join(QStringLiteral("\n  "))),
                qPrintable(withoutCancel.join(QStringLiteral("\n  "))),
                qPrintable(without.join(QStringLiteral("\n  "))),
                qPrintable(unreachable.join(QStringLiteral("\n  "))));
    // The menus alone open the options, the export and the file dialogs: a sweep that found fewer
    // has not reached the program's windows.
    EXPECT_GE(dialogs.size(), 5);
}

namespace {

void plugDevices() {
    writeTake(QStringLiteral("first"), 120);
    writeTake(QStringLiteral("second"), 60);
    SimulatedUsb::instance().reset();
    receiver =
        std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1}, SimulatedReceiver::Pacing::RealTime);
    receiver->addSuit(SimulatedSuit(3));
    SimulatedUsb::instance().plug(receiver);
}

void runTest() {
    testRan = true;
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    for (const QString& a : QCoreApplication::arguments())
        arguments.push_back(a.toStdString());
    for (std::string& a : arguments)
        argv.push_back(a.data());
    int argc = int(argv.size());
    ::testing::InitGoogleTest(&argc, argv.data());
    // The desktop's opener is not started from a test: the guide is only noted.
    window()->openUrl = [](const QUrl&) { return true; };
    FirstFocusRecorder recorder;
    XServer x;
    server = &x;
    const bool ready = waitUntil(
        [] { return window() && window()->isVisible() && window()->actorListDock->findActorItem(3); },
        rest::Deadline);
    const QString restless = ready ? rest::waitForRest(window()) : QString();
    const int code = ready && restless.isEmpty() ? RUN_ALL_TESTS() : 1;
    if (!ready)
        std::fprintf(stderr, "the main window did not come up with the suit\n");
    else if (!restless.isEmpty())
        std::fprintf(stderr, "the main window did not come to rest at start: %s\n", qPrintable(restless));
    server = nullptr;
    QCoreApplication::exit(code);
}

void startWhenTheWindowIsUp() {
    if (QThread::currentThread()->loopLevel() == 1 && window() && window()->isVisible())
        runTest();
    else
        QTimer::singleShot(10, startWhenTheWindowIsUp);
}

void startTest() {
    plugDevices();
    QTimer::singleShot(0, startWhenTheWindowIsUp);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startTest)

// Every key the options dialog's key field takes fires its command in the main window. Each key of
// the X server's keyboard, at each level, with Num Lock on and off and under every mix of
// modifiers, is pressed as the server delivers it (a key event sent to the window, which Qt's X
// platform turns into the key, its modifiers and its shortcut candidates as for a user's press);
// the keys of Qt's key space that this keyboard has not are pressed with QTest. Each is pressed in
// the real key field, read back from the cell, "config.ini" and the menus, then pressed on the real
// main window, whose commands only record that they fired. Also: the keys of the window's text
// fields stay theirs, and a key that "config.ini" gives to two commands stays with one.

#include "ConfigureDialog.h"
#include "GlobalObjectManage.h"
#include "MenuKeyPriority.h"
#include "MenuShortcuts.h"
#include "ProgramLook.h"
#include "ReaderLines.h"
#include "SimulatedUsb.h"
#include "Tarnwick.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString Taken = QString::fromUtf8("该快捷键已经存在！");

QStringList warnings;
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << text;
    fprintf(stderr, "%s\n", qPrintable(text));
}

// Waits, handling events, until done() holds or a bound passes.
template <typename F> bool waitUntil(F done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The X server's keyboard: its keycodes, their keysyms and the modifier bits, and key events sent
// to a window as the server sends them.
class XKeyboard {
public:
    static const xcb_keysym_t NumLockSym = 0xff7f;

    XKeyboard() {
        connection = xcb_connect(nullptr, nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection);
        first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
        perCode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        keysyms.assign(syms, syms + count * perCode);
        free(map);
        xcb_get_modifier_mapping_reply_t* mods =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < mods->keycodes_per_modifier; ++k) {
                const xcb_keycode_t code = codes[m * mods->keycodes_per_modifier + k];
                if (code)
                    modifierOf[keysym(code, 0)] = uint16_t(1 << m);
            }
        free(mods);
    }
    ~XKeyboard() { xcb_disconnect(connection); }

    xcb_keysym_t keysym(int code, int level) const {
        const int at = (code - first) * perCode + level;
        return code >= first && level < perCode && at < int(keysyms.size()) ? keysyms[at] : 0;
    }
    QVector<xcb_keycode_t> codes() const {
        QVector<xcb_keycode_t> out;
        for (int code = first; code < first + int(keysyms.size()) / perCode; ++code)
            if (keysym(code, 0))
                out << xcb_keycode_t(code);
        return out;
    }
    // The state bit of the modifier that a key with this keysym sets; 0 when the keyboard has none.
    uint16_t mask(xcb_keysym_t sym) const {
        const auto found = modifierOf.find(sym);
        return found == modifierOf.end() ? 0 : found->second;
    }
    uint16_t stateOf(Qt::KeyboardModifiers modifiers) const {
        uint16_t state = 0;
        if (modifiers & Qt::ShiftModifier)
            state |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            state |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            state |= mask(0xffe9); // Alt_L
        if (modifiers & Qt::MetaModifier)
            state |= mask(0xffeb); // Super_L
        return state;
    }

    // The server's time now. Qt asks for the focus with the latest time it has seen, which the
    // server ignores when the focus moved since (a closed dialog hands it back): the key events
    // and a property notice carry the time now, so Qt's requests stay current.
    xcb_timestamp_t now() {
        if (!clockWindow) {
            clockWindow = xcb_generate_id(connection);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, clockWindow, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, clockWindow, XCB_ATOM_CUT_BUFFER0,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool notice = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time =
                notice ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            free(event);
            if (notice)
                return time;
        }
        return XCB_CURRENT_TIME;
    }
    // Tells Qt the server's time before it asks for the focus.
    void touch(QWindow* window) {
        xcb_property_notify_event_t event{};
        event.response_type = XCB_PROPERTY_NOTIFY;
        event.window = xcb_window_t(window->winId());
        event.atom = XCB_ATOM_CUT_BUFFER0;
        event.time = now();
        event.state = XCB_PROPERTY_NEW_VALUE;
        xcb_send_event(connection, false, event.window, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // A press and a release, as the server sends them to the window.
    void send(QWindow* window, xcb_keycode_t code, uint16_t state) {
        const xcb_timestamp_t time = now();
        for (const bool press : {true, false}) {
            xcb_key_press_event_t event{};
            event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            event.detail = code;
            // The server's own time: Qt takes a later one for its focus requests, which the server then
            // ignores.
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            event.event = xcb_window_t(window->winId());
            event.state = state;
            event.same_screen = 1;
            xcb_send_event(connection, false, event.event,
                           press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

private:
    xcb_connection_t* connection;
    int first = 8;
    int perCode = 1;
    std::vector<xcb_keysym_t> keysyms;
    std::map<xcb_keysym_t, uint16_t> modifierOf;
    xcb_window_t clockWindow = 0;
};

// One press: a keycode and state sent by the server, or a key of Qt's that this keyboard has not,
// sent with QTest.
struct Press {
    bool native = true;
    xcb_keycode_t code = 0;
    uint16_t state = 0;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString name; // for failure messages
};

// The key events that reached a widget: what Qt made of each press.
struct KeySeen : QObject, QAbstractNativeEventFilter {
    int presses = 0, releases = 0;
    int properties = 0; // the time notices Qt has handled
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == XCB_ATOM_CUT_BUFFER0)
            ++properties;
        return false;
    }
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // Each event once, at the widget it reaches first: the focus widget, else the window.
        QWidget* focus = QApplication::focusWidget();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (focus ? widget != focus : !widget->isWindow()))
            return false;
        if (event->type() == QEvent::KeyRelease) {
            ++releases;
            return false;
        }
        auto* k = static_cast<QKeyEvent*>(event);
        ++presses;
        key = k->key();
        modifiers = k->modifiers();
        return false;
    }
};

class MenuKeysRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(
            QFile::copy(qEnvironmentVariable("BW_SOURCE_DIR") + "/shell/run/config.ini", "config.ini"));
        QFile::setPermissions("config.ini", QFile::ReadOwner | QFile::WriteOwner);
        SimulatedUsb::instance().reset();
        window = new Tarnwick;
        window->setWindowState(Qt::WindowNoState);
        window->show();
        // The commands only record that they fired: none opens a dialog or ends the program.
        for (QAction* title : window->menuBar()->actions())
            for (QAction* action : title->menu()->actions())
                if (!action->isSeparator()) {
                    QObject::disconnect(action, nullptr, nullptr, nullptr);
                    action->setEnabled(true);
                    QObject::connect(action, &QAction::triggered, [action] { fired << action; });
                }
        qApp->installEventFilter(&seen);
        qApp->installNativeEventFilter(&seen);
        qInstallMessageHandler(recordWarnings);
    }
    static void TearDownTestSuite() {
        qInstallMessageHandler(nullptr);
        qApp->removeEventFilter(&seen);
        qApp->removeNativeEventFilter(&seen);
        delete window;
        window = nullptr;
        SimulatedUsb::instance().reset();
    }

    // Every command's key as "config.ini" holds none.
    static void clearKeys() {
        QVector<QVector<QString>> none;
        for (QAction* title : window->menuBar()->actions()) {
            none.append(QVector<QString>());
            for (QAction* action : title->menu()->actions())
                if (!action->isSeparator())
                    none.last().append(QString());
        }
        ASSERT_EQ(writeShortcutKeys(none), QString());
        window->applyMenuShortcuts();
    }

    // The commands a key can fire, from the live menus: (menu, row, action).
    struct Command {
        int menu, row;
        QAction* action;
    };
    static QVector<Command> commands() {
        QVector<Command> out;
        const QList<QAction*> titles = window->menuBar()->actions();
        for (int i = 0; i < titles.size(); ++i) {
            int j = 0;
            for (QAction* action : titles[i]->menu()->actions()) {
                if (action->isSeparator())
                    continue;
                if (action->isVisible())
                    out.append({i, j, action});
                ++j;
            }
        }
        return out;
    }

    // Presses the key on the window and waits until Qt has handled its release.
    static void press(QWidget* target, const Press& p) {
        const int before = seen.releases;
        if (p.native) {
            keyboard->send(target->windowHandle(), p.code, p.state);
            ASSERT_TRUE(waitUntil([&] { return seen.releases > before; }))
                << qPrintable(p.name) << " never arrived";
        } else {
            QTest::sendKeyEvent(QTest::Press, target->windowHandle(), Qt::Key(p.key), QString(), p.modifiers);
            QTest::sendKeyEvent(QTest::Release, target->windowHandle(), Qt::Key(p.key), QString(),
                                p.modifiers);
        }
    }

    ConfigureDialog* openDialog() {
        auto* dialog = new ConfigureDialog(window);
        dialog->show();
        // Focus goes only to a window the server has mapped.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        settleTime(dialog);
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        return dialog;
    }
    // Qt has seen the server's time now before it asks for the focus.
    static void settleTime(QWidget* target) {
        if (!keyboard)
            return;
        const int before = seen.properties;
        keyboard->touch(target->windowHandle());
        waitUntil([&] { return seen.properties > before; }, 2000);
    }
    static void activateWindow() {
        settleTime(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Keys go to the window itself, where no text field keeps them.
        window->setFocus(Qt::OtherFocusReason);
        ASSERT_FALSE(MenuKeyPriority::isTextField(QApplication::focusWidget()));
    }
    void selectCommand(ConfigureDialog* dialog, const Command& c) {
        dialog->menuBox()->setCurrentIndex(c.menu);
        QTableWidget* table = dialog->keyTable();
        // A focus change the server still owes the main window may land after the dialog opened:
        // the dialog is made active again until the click leaves the capture waiting.
        for (int attempt = 0; attempt < 3 && (attempt == 0 || !dialog->waitsForKey()); ++attempt) {
            if (!dialog->isActiveWindow()) {
                settleTime(dialog);
                dialog->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            }
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                              table->visualItemRect(table->item(c.row, 0)).center());
        }
        ASSERT_EQ(table->currentRow(), c.row);
        ASSERT_TRUE(dialog->waitsForKey())
            << c.menu << "," << c.row << " focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
    }

    // Gives each press to a command in the field, one command each, confirms, checks "config.ini"
    // and the menus, and presses each taken key on the window: exactly its command fires.
    void roundTrip(const QVector<Press>& presses, QStringList* taken) {
        const QVector<Command> all = commands();
        ASSERT_GE(all.size(), 10);
        for (int from = 0; from < presses.size(); from += all.size()) {
            clearKeys();
            QPointer<ConfigureDialog> dialog = openDialog();
            struct Given {
                Command command;
                Press press;
                QString text;
            };
            QVector<Given> given;
            for (int k = from; k < qMin(from + all.size(), presses.size()); ++k) {
                const Press& p = presses[k];
                const Command& c = all[k - from];
                SCOPED_TRACE(qPrintable(p.name));
                selectCommand(dialog, c);
                press(dialog, p);
                ASSERT_TRUE(dialog && dialog->isVisible()) << "a key closed the dialog";
                const QString text = shortcutKeyText(seen.modifiers, seen.key);
                const QString cell = dialog->keyTable()->item(c.row, 1)->text();
                const QString message = readerText(dialog->keyMessage());
                auto holder = std::find_if(given.begin(), given.end(),
                                           [&](const Given& g) { return sameShortcutKey(g.text, text); });
                if (text.isEmpty()) {
                    // A modifier alone or a key without a name that reads back: nothing.
                    EXPECT_EQ(cell, QString());
                    EXPECT_TRUE(dialog->keyMessage()->isHidden()) << qPrintable(message);
                } else if (holder != given.end()) {
                    ++refused;
                    // The same key from another key of the keyboard: refused, the holder named.
                    EXPECT_EQ(cell, QString());
                    EXPECT_TRUE(dialog->keyMessage()->isVisible());
                    EXPECT_TRUE(message.startsWith(Taken) &&
                                message.contains(plainMenuText(holder->command.action->text())))
                        << qPrintable(message);
                } else {
                    EXPECT_EQ(cell, text);
                    EXPECT_EQ(dialog->keyField()->text(), text);
                    EXPECT_TRUE(dialog->keyMessage()->isHidden()) << qPrintable(message);
                    given.append({c, p, text});
                }
            }
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(dialog.isNull()) << qPrintable(readerText(dialog->saveMessage()));
            activateWindow();
            for (const Given& g : given) {
                SCOPED_TRACE(qPrintable(g.press.name + " as " + g.text));
                EXPECT_EQ(readShortcutKey(g.command.menu, g.command.row), g.text)
                    << "read back from config.ini";
                EXPECT_EQ(g.command.action->shortcut(), QKeySequence(g.text, QKeySequence::PortableText));
                fired.clear();
                warnings.clear();
                press(window, g.press);
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    ADD_FAILURE() << qPrintable(g.text) << " opened " << popup->metaObject()->className();
                    popup->close();
                }
                EXPECT_EQ(fired.size(), 1) << qPrintable(g.text) << " fired " << fired.size() << " commands"
                                           << qPrintable(warnings.join('\n'));
                if (!fired.isEmpty()) {
                    EXPECT_EQ(fired.first(), g.command.action)
                        << qPrintable(g.text) << " fired " << qPrintable(fired.first()->text())
                        << " instead of " << qPrintable(g.command.action->text());
                }
                if (taken)
                    *taken << g.text;
            }
        }
    }

    static Tarnwick* window;
    static XKeyboard* keyboard;
    static KeySeen seen;
    static QVector<QAction*> fired;
    int refused = 0; // keys refused because another command of the batch had them
};

Tarnwick* MenuKeysRoundTrip::window = nullptr;
XKeyboard* MenuKeysRoundTrip::keyboard = nullptr;
KeySeen MenuKeysRoundTrip::seen;
QVector<QAction*> MenuKeysRoundTrip::fired;

// Keysyms the capture does not take by design: Escape ends the wait, Tab leaves the table.
bool leavesTheCapture(xcb_keysym_t sym) {
    return sym == 0xff1b || sym == 0xff09 || sym == 0xfe20;
}
bool isKeypad(xcb_keysym_t sym) {
    return sym >= 0xff80 && sym <= 0xffbd;
}

} // namespace

// Every key of the keyboard at its first two levels, with Num Lock on, and the keypad with Num
// Lock off; each modifier mix on a key of every family; then the keys of Qt's key space that the
// keyboard has not.
TEST_F(MenuKeysRoundTrip, EveryKeyTheFieldTakesFiresItsCommand) {
    XKeyboard x;
    keyboard = &x;
    const uint16_t numLock = x.mask(XKeyboard::NumLockSym);
    ASSERT_NE(numLock, 0) << "the keyboard has no Num Lock";
    QVector<Press> presses;
    // A key of each family, for the modifier mixes.
    std::map<QString, xcb_keycode_t> families;
    for (const xcb_keycode_t code : x.codes()) {
        for (int level = 0; level < 2; ++level) {
            const xcb_keysym_t sym = x.keysym(code, level);
            if (!sym || leavesTheCapture(sym))
                continue;
            const uint16_t shift = level ? XCB_MOD_MASK_SHIFT : 0;
            const QString name = QString::asprintf("keycode %d keysym 0x%x", code, sym);
            presses.append({true, code, uint16_t(shift | numLock), 0, {}, name + " Num Lock on"});
            if (isKeypad(sym) || isKeypad(x.keysym(code, 1)))
                presses.append({true, code, shift, 0, {}, name + " Num Lock off"});
            const QString family = sym < 0x100                      ? (QChar(sym).isDigit()    ? "digit"
                                                                       : QChar(sym).isLetter() ? "letter"
                                                                                               : "sign")
                                   : isKeypad(sym)                  ? "keypad"
                                   : sym >= 0xffbe && sym <= 0xffe0 ? "function"
                                   : sym >= 0xff50 && sym <= 0xff58 ? "navigation"
                                   : (sym >> 16) == 0x1008          ? "media"
                                                                    : QString();
            if (!family.isEmpty() && level == 0 && !families.count(family))
                families[family] = code;
        }
    }
    EXPECT_GE(families.size(), 7u);
    for (const auto& family : families)
        for (int mix = 1; mix < 16; ++mix) {
            Qt::KeyboardModifiers modifiers;
            modifiers.setFlag(Qt::ShiftModifier, mix & 1);
            modifiers.setFlag(Qt::ControlModifier, mix & 2);
            modifiers.setFlag(Qt::AltModifier, mix & 4);
            modifiers.setFlag(Qt::MetaModifier, mix & 8);
            presses.append({true,
                            family.second,
                            uint16_t(x.stateOf(modifiers) | numLock),
                            0,
                            {},
                            QString::asprintf("%s key %d, modifiers 0x%x", qPrintable(family.first),
                                              family.second, uint(modifiers))});
        }
    QStringList taken;
    roundTrip(presses, &taken);
    // Keys of the keyboard that name a key another command of their batch already had (Num+Enter
    // with Num Lock on and off, say) met the refusal that names the holder.
    EXPECT_GT(refused, 0);

    // Qt's key space: the keys this keyboard has not (F25 to F35, most media keys...).
    const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
    QVector<Press> missing;
    for (int i = 0; i < keys.keyCount(); ++i) {
        const int key = keys.value(i);
        const QString text = shortcutKeyText(Qt::NoModifier, key);
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab || taken.contains(text))
            continue;
        missing.append({false, 0, 0, key, Qt::NoModifier, QString::fromLatin1(keys.key(i))});
    }
    roundTrip(missing, &taken);
    // Every family went the whole way: a sample of each, as the dialog names them.
    for (const char* family :
         {"^F13$", "^F35$", "^Num\\+5$", "^Num\\+Enter$", "^Num\\+Clear$", "^Shift\\+Num\\+", "^Volume Up$",
          "^Media Play$", "^Home$", "^Shift\\+!$", "^Meta\\+Ctrl\\+Alt\\+Shift\\+.$",
          "^Meta\\+Ctrl\\+Alt\\+Shift\\+F\\d+$", "^Ctrl\\+Num\\+"})
        EXPECT_FALSE(taken.filter(QRegularExpression(QString::fromLatin1(family))).isEmpty())
            << family << " was not round-tripped";
    keyboard = nullptr;
}

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}

// Return, Enter and Tab confirm a text field of the window or leave it (the time line's range, the
// frame editors): while one has the focus they are the field's, even when a command has them;
// elsewhere in the window they fire it.
TEST_F(MenuKeysRoundTrip, ReturnEnterAndTabInATextFieldNeverFireACommand) {
    XKeyboard x;
    keyboard = &x;
    QVector<QWidget*> fields;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (MenuKeyPriority::isTextField(widget) && widget->isVisible() && widget->window() == window)
            fields << widget;
    ASSERT_GE(fields.size(), 2) << "the time line's two range fields";
    // The command the report named: "关于软件", else the first.
    QVector<Command> all = commands();
    Command about = all.first();
    for (const Command& c : all)
        if (c.action->text().startsWith(QString::fromUtf8("关于软件")))
            about = c;
    const struct {
        xcb_keysym_t sym;
        uint16_t state;
    } keys[] = {{0xff0d, 0},
                {0xff8d, 0},
                {0xff8d, x.mask(XKeyboard::NumLockSym)},
                {0xff09, 0},
                {0xff09, XCB_MOD_MASK_SHIFT}};
    for (const auto& k : keys) {
        xcb_keycode_t code = 0;
        for (const xcb_keycode_t c : x.codes())
            if (x.keysym(c, 0) == k.sym && !code)
                code = c;
        ASSERT_NE(code, 0) << "no key for keysym " << k.sym;
        const Press press{true, code, k.state,
                          0,    {},   QString::asprintf("keysym 0x%x state 0x%x", k.sym, k.state)};
        SCOPED_TRACE(qPrintable(press.name));
        clearKeys();
        activateWindow();
        // What the key is, as the dialog would store it, given to the command in "config.ini".
        MenuKeysRoundTrip::press(window, press);
        const QString text = shortcutKeyText(seen.modifiers, seen.key);
        ASSERT_FALSE(text.isEmpty());
        ASSERT_EQ(writeShortcutKey(about.menu, about.row, text), QString());
        window->applyMenuShortcuts();
        // Elsewhere in the window the key is the command's.
        fired.clear();
        MenuKeysRoundTrip::press(window, press);
        EXPECT_EQ(fired, QVector<QAction*>{about.action}) << qPrintable(text) << " is not the command's";
        for (QWidget* field : fields) {
            SCOPED_TRACE(qPrintable(text + " in " + field->objectName() + " of " +
                                    field->parentWidget()->metaObject()->className()));
            activateWindow();
            field->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), field);
            fired.clear();
            warnings.clear();
            const int before = seen.presses;
            MenuKeysRoundTrip::press(window, press);
            EXPECT_TRUE(fired.isEmpty()) << qPrintable(text) << " in a field fired "
                                         << qPrintable(fired.isEmpty() ? QString() : fired.first()->text());
            // The field had the key: it confirmed, or Tab took the focus on.
            EXPECT_EQ(seen.presses, before + 1) << "the field never had the key";
            if (seen.key == Qt::Key_Tab || seen.key == Qt::Key_Backtab)
                EXPECT_NE(QApplication::focusWidget(), field) << "Tab left the focus in the field";
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
    }
    clearKeys();
    keyboard = nullptr;
}

// A key that "config.ini" gives to two commands would fire neither (Qt's "Ambiguous shortcut"): it
// stays with the first of them in menu order, a line in the log names both, and the options dialog
// shows it once, among the current keys and the defaults, and refuses it to the other naming the
// holder. Pairs in one menu and across menus, found in the live menus.
TEST_F(MenuKeysRoundTrip, AKeyStoredForTwoCommandsStaysWithTheFirst) {
    XKeyboard x;
    keyboard = &x;
    const QVector<Command> all = commands();
    const int n = all.size();
    const struct {
        int first, second; // indexes into the commands in menu order
    } pairs[] = {{0, 1}, {0, n - 1}, {n / 2, n - 1}};
    xcb_keycode_t f6 = 0;
    for (const xcb_keycode_t c : x.codes())
        if (x.keysym(c, 0) == 0xffc3 && !f6) // F6
            f6 = c;
    ASSERT_NE(f6, 0);
    const auto name = [](const Command& c) {
        return QString::fromUtf8("“%1/%2”").arg(plainMenuText(window->menuBar()->actions()[c.menu]->text()),
                                                plainMenuText(c.action->text()));
    };
    const auto groupOf = [](int menu, bool defaults) {
        const QString map = defaults ? "DefaultIndexMenuMap/" : "IndexMenuMap/";
        const QString group =
            QSettings("config.ini", QSettings::IniFormat).value(map + QString::number(menu)).toString();
        return group.isEmpty() ? fallbackShortcutGroup(menu, defaults) : group;
    };
    for (const auto& pair : pairs) {
        const Command& kept = all[pair.first];
        const Command& other = all[pair.second];
        SCOPED_TRACE(qPrintable(name(kept) + " and " + name(other)));
        clearKeys();
        {
            // The later holder is written first: the menu order decides, not the file's. No
            // other command has F6 among the defaults either.
            QSettings settings("config.ini", QSettings::IniFormat);
            const QList<QAction*> titles = window->menuBar()->actions();
            for (int i = 0; i < titles.size(); ++i)
                for (int j = 0; j < titles[i]->menu()->actions().size(); ++j)
                    if (sameShortcutKey(readDefaultShortcutKey(i, j), "F6"))
                        settings.setValue(groupOf(i, true) + '/' + QString::number(j), QString());
            for (bool defaults : {false, true})
                for (const Command* c : {&other, &kept})
                    settings.setValue(groupOf(c->menu, defaults) + '/' + QString::number(c->row), "F6");
        }
        warnings.clear();
        window->applyMenuShortcuts();
        EXPECT_EQ(kept.action->shortcut(), QKeySequence(Qt::Key_F6));
        EXPECT_TRUE(other.action->shortcut().isEmpty()) << qPrintable(other.action->shortcut().toString());
        const QStringList told = warnings.filter("F6");
        EXPECT_EQ(told.size(), 1) << qPrintable(warnings.join('\n'));
        EXPECT_TRUE(!told.isEmpty() && told.first().contains(name(kept)) &&
                    told.first().contains(name(other)))
            << qPrintable(told.join('\n'));

        activateWindow();
        fired.clear();
        warnings.clear();
        press(window, Press{true, f6, 0, 0, {}, "F6"});
        EXPECT_EQ(fired, QVector<QAction*>{kept.action});
        EXPECT_TRUE(warnings.filter("Ambiguous").isEmpty()) << qPrintable(warnings.join('\n'));

        QPointer<ConfigureDialog> dialog = openDialog();
        for (bool defaults : {false, true}) {
            SCOPED_TRACE(defaults ? "defaults" : "current keys");
            if (defaults)
                QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
            QStringList holders;
            for (int i = 0; i < dialog->menuKeys().size(); ++i)
                for (int j = 0; j < dialog->menuKeys()[i].size(); ++j)
                    if (sameShortcutKey(dialog->menuKeys()[i][j].keyText, "F6"))
                        holders << QString("%1,%2").arg(i).arg(j);
            EXPECT_EQ(holders, QStringList{QString("%1,%2").arg(kept.menu).arg(kept.row)});
            selectCommand(dialog, other);
            EXPECT_EQ(dialog->keyTable()->item(other.row, 1)->text(), QString());
            press(dialog, Press{true, f6, 0, 0, {}, "F6"});
            const QString message = readerText(dialog->keyMessage());
            EXPECT_TRUE(message.startsWith(Taken) && message.contains(plainMenuText(kept.action->text())))
                << qPrintable(message);
        }
        QTest::mouseClick(dialog->quitButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
    clearKeys();
    keyboard = nullptr;
}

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
#include "WindowAtRest.h"
#include "XKeyboard.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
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

// Waits, handling events, until done() holds or a bound passes: one that a loaded machine meets.
template <typename F> bool waitUntil(F done, int ms = rest::Deadline) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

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
    quint32 heldCode = 0; // the key held down, and its presses the focus had, repeats included
    int heldPresses = 0;
    int lastReleases = 0; // releases that ended a press (not a repeat's)
    int properties = 0;   // the time notices Qt has handled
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
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
            event->type() != QEvent::ShortcutOverride)
            return false;
        // Each event once, at the widget it reaches first: the focus widget, else the window.
        QWidget* focus = QApplication::focusWidget();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (focus ? widget != focus : !widget->isWindow()))
            return false;
        auto* k = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyRelease) {
            ++releases;
            if (!k->isAutoRepeat())
                ++lastReleases;
            return false;
        }
        // Every press asks first whether it is a shortcut; one that Qt's shortcut map takes never
        // arrives as a press.
        if (event->type() == QEvent::ShortcutOverride) {
            // The server's repeats, however Qt flags them (it may take one for a new press).
            if (k->nativeScanCode() == heldCode)
                ++heldPresses;
            return false;
        }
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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, rest::Deadline));
        settleTime(dialog);
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog, rest::Deadline));
        return dialog;
    }
    // Qt has seen the server's time now before it asks for the focus.
    static void settleTime(QWidget* target) {
        if (!keyboard)
            return;
        const int before = seen.properties;
        keyboard->touch(target->windowHandle());
        if (!waitUntil([&] { return seen.properties > before; }))
            ADD_FAILURE() << "the server's time never reached Qt (no property notice came back)";
    }
    static void activateWindow() {
        settleTime(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, rest::Deadline));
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
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, rest::Deadline));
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

    // Gives each of these commands its key in "config.ini", every other command none, and binds them.
    static void giveKeys(const QVector<QPair<Command, QString>>& given) {
        QVector<QVector<QString>> keys;
        for (QAction* title : window->menuBar()->actions()) {
            keys.append(QVector<QString>());
            for (QAction* action : title->menu()->actions())
                if (!action->isSeparator())
                    keys.last().append(QString());
        }
        for (const auto& g : given)
            keys[g.first.menu][g.first.row] = g.second;
        ASSERT_EQ(writeShortcutKeys(keys), QString());
        window->applyMenuShortcuts();
    }
    static QString nameOf(const Command& c) {
        return QString::fromUtf8("“%1/%2”").arg(plainMenuText(window->menuBar()->actions()[c.menu]->text()),
                                                plainMenuText(c.action->text()));
    }

    // Holds the key down through the server (its modifiers held around it) for `ms`, and on until
    // two repeats of it reached the focus (a busy server repeats late), lets it go and waits until
    // Qt has handled the last release; returns how many repeats of it reached the focus.
    static int hold(XKeyboard& x, xcb_keycode_t code, Qt::KeyboardModifiers modifiers, int ms = 1500) {
        const QVector<xcb_keycode_t> mods = x.modifierCodes(modifiers);
        seen.heldCode = code;
        seen.heldPresses = 0;
        const int ends = seen.lastReleases;
        for (const xcb_keycode_t m : mods)
            x.fake(m, true);
        x.fake(code, true);
        QElapsedTimer clock;
        clock.start();
        while ((clock.elapsed() < ms || seen.heldPresses < 3) && clock.elapsed() < rest::Deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        x.fake(code, false);
        for (auto m = mods.rbegin(); m != mods.rend(); ++m)
            x.fake(*m, false);
        EXPECT_TRUE(waitUntil([&] { return seen.lastReleases >= ends + 1 + mods.size(); }))
            << "the held key's release never arrived";
        seen.heldCode = 0;
        return seen.heldPresses - 1;
    }
    // The key to hold for a one-key sequence on this keyboard, and the modifiers with it: a function
    // key, or the key that types the sequence's character (Shift added where it types it shifted).
    static bool keyFor(const XKeyboard& x, const QKeySequence& sequence, xcb_keycode_t* code,
                       Qt::KeyboardModifiers* modifiers) {
        if (sequence.count() != 1 || (sequence[0] & Qt::KeypadModifier))
            return false;
        const int key = sequence[0] & ~int(Qt::KeyboardModifierMask);
        *modifiers = Qt::KeyboardModifiers(sequence[0] & int(Qt::KeyboardModifierMask));
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
            *code = x.codeOf(0xffbe + (key - Qt::Key_F1));
            return *code != 0;
        }
        for (int level = 0; level < 2; ++level)
            for (const xcb_keycode_t c : x.codes()) {
                const xcb_keysym_t sym = x.keysym(c, level);
                if (sym >= 0x20 && sym < 0x100 && int(QChar::toUpper(uint(sym))) == key) {
                    *code = c;
                    if (level)
                        *modifiers |= Qt::ShiftModifier;
                    return true;
                }
            }
        return false;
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
            if (seen.key == Qt::Key_Tab || seen.key == Qt::Key_Backtab) {
                EXPECT_NE(QApplication::focusWidget(), field) << "Tab left the focus in the field";
            }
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

// A key held down acts once: every command of the menus, its key held through the X server until
// the server repeats it, fires once per press, whichever way the key reaches it: the window's key
// filter (the key as the options dialog names it: the command's shipped key, or a free letter) or
// Qt's shortcut map (the sign a key types shifted, stored without its Shift, which only the map
// matches). No menu command is a step that a held key should repeat.
TEST_F(MenuKeysRoundTrip, AHeldKeyFiresItsCommandOncePerPress) {
    XKeyboard x;
    keyboard = &x;
    x.setAutoRepeat(true);
    const QVector<Command> all = commands();
    // The map's way in: the first key of the keyboard whose shifted level is a sign.
    xcb_keycode_t signKey = 0;
    QString sign;
    for (const xcb_keycode_t code : x.codes()) {
        const xcb_keysym_t shifted = x.keysym(code, 1);
        if (!signKey && shifted > 0x20 && shifted < 0x7f && !QChar(shifted).isLetterOrNumber()) {
            signKey = code;
            sign = shortcutKeyText(Qt::NoModifier, int(shifted));
        }
    }
    ASSERT_FALSE(sign.isEmpty()) << "the keyboard types no sign shifted";
    // A letter no command has among the shipped keys, for the commands without one.
    QString free;
    for (char letter = 'A'; letter <= 'Z' && free.isEmpty(); ++letter) {
        free = QString(QLatin1Char(letter));
        for (const Command& c : all)
            if (sameShortcutKey(readDefaultShortcutKey(c.menu, c.row), free))
                free.clear();
    }
    ASSERT_FALSE(free.isEmpty());
    for (const Command& c : all) {
        const QString shipped = readDefaultShortcutKey(c.menu, c.row);
        const struct {
            const char* way;
            QString text;
        } ways[] = {{"the key filter", shipped.isEmpty() ? free : shipped}, {"Qt's shortcut map", sign}};
        for (const auto& way : ways) {
            SCOPED_TRACE(qPrintable(QString("%1 held on %2, through %3").arg(way.text, nameOf(c), way.way)));
            giveKeys({{c, way.text}});
            xcb_keycode_t code = signKey;
            Qt::KeyboardModifiers modifiers = Qt::ShiftModifier;
            if (way.text != sign) {
                ASSERT_TRUE(keyFor(x, QKeySequence(way.text, QKeySequence::PortableText), &code, &modifiers))
                    << "no key for " << qPrintable(way.text);
            }
            activateWindow();
            fired.clear();
            const int repeats = hold(x, code, modifiers);
            ASSERT_GE(repeats, 2) << "the server did not repeat the held key";
            EXPECT_EQ(fired.size(), 1)
                << qPrintable(way.text) << " held through " << repeats << " repeats fired "
                << qPrintable(nameOf(c)) << " " << fired.size() << " times";
            EXPECT_EQ(fired.count(c.action), fired.size()) << "another command fired";
        }
    }
    clearKeys();
    keyboard = nullptr;
}

// Two spellings of one key in "config.ini" are a key stored twice. For each key of the X server's
// keyboard that types a sign shifted, the sign stored with Shift ("Shift+!"), bare ("!") and as Shift
// with what the key types unshifted ("Shift+1") name the one press: the first command in menu order
// keeps it, a line of the log names both, and the press fires the first alone.
TEST_F(MenuKeysRoundTrip, TwoSpellingsOfOneKeyAreAKeyStoredTwice) {
    XKeyboard x;
    keyboard = &x;
    const QVector<Command> all = commands();
    const Command& kept = all.first();
    const Command& other = all.last();
    int cases = 0;
    for (const xcb_keycode_t code : x.codes()) {
        const xcb_keysym_t unshifted = x.keysym(code, 0), shifted = x.keysym(code, 1);
        if (!(shifted > 0x20 && shifted < 0x7f && !QChar(shifted).isLetterOrNumber()) ||
            !(unshifted > 0x20 && unshifted < 0x7f))
            continue;
        // A spelling names this press only where no other key of the keyboard delivers it as it
        // stands: the sign bare where no key types it unshifted, Shift with the unshifted character
        // where no key types that shifted.
        const auto typedAt = [&](xcb_keysym_t sym, int level) {
            const QVector<xcb_keycode_t> codes = x.codes();
            return std::any_of(codes.begin(), codes.end(),
                               [&](xcb_keycode_t c) { return x.keysym(c, level) == sym; });
        };
        QStringList spellings = {shortcutKeyText(Qt::ShiftModifier, int(shifted))};
        if (!typedAt(shifted, 0))
            spellings << shortcutKeyText(Qt::NoModifier, int(shifted));
        if (!QChar(unshifted).isLetter() && !typedAt(unshifted, 1))
            spellings << shortcutKeyText(Qt::ShiftModifier, int(unshifted));
        for (int i = 0; i < spellings.size() && spellings.size() > 1; ++i) {
            // Each spelling first once, the next one second.
            const QString first = spellings[i], second = spellings[(i + 1) % spellings.size()];
            SCOPED_TRACE(qPrintable(QString("keycode %1: %2 for %3, %4 for %5")
                                        .arg(code)
                                        .arg(first, nameOf(kept), second, nameOf(other))));
            ASSERT_FALSE(first.isEmpty() || second.isEmpty());
            ++cases;
            warnings.clear();
            giveKeys({{other, second}, {kept, first}});
            EXPECT_EQ(kept.action->shortcut(), QKeySequence(first, QKeySequence::PortableText));
            EXPECT_TRUE(other.action->shortcut().isEmpty())
                << qPrintable(nameOf(other)) << " kept " << qPrintable(other.action->shortcut().toString());
            const QStringList told = warnings.filter("config.ini");
            EXPECT_EQ(told.size(), 1) << qPrintable(warnings.join('\n'));
            EXPECT_TRUE(!told.isEmpty() && told.first().contains(nameOf(kept)) &&
                        told.first().contains(nameOf(other)) && told.first().contains(first) &&
                        told.first().contains(second))
                << qPrintable(told.join('\n'));
            activateWindow();
            fired.clear();
            press(
                window,
                Press{true, code, XCB_MOD_MASK_SHIFT, 0, {}, "Shift with keycode " + QString::number(code)});
            EXPECT_EQ(fired, QVector<QAction*>{kept.action})
                << "the press fired " << (fired.isEmpty() ? "nothing" : qPrintable(fired.first()->text()));
        }
    }
    EXPECT_GE(cases, 20) << "the keyboard has too few shifted signs";
    clearKeys();
    keyboard = nullptr;
}

// The window's keys fire from each of its docks floated as a window of its own: every keypad key
// of the keyboard, with Num Lock on and off (keys Qt's shortcut map never matches, so only the
// window's key filter fires them), pressed over the floated dock fires its command as over the 3D
// view.
TEST_F(MenuKeysRoundTrip, KeypadKeysOverAFloatedDockFireTheirCommands) {
    XKeyboard x;
    keyboard = &x;
    const uint16_t numLock = x.mask(XKeyboard::NumLockSym);
    clearKeys();
    activateWindow();
    // The keypad's keys as the options dialog names them, learnt by pressing each on the window.
    QVector<Press> pads;
    QStringList texts;
    for (const xcb_keycode_t code : x.codes()) {
        if (!isKeypad(x.keysym(code, 0)) && !isKeypad(x.keysym(code, 1)))
            continue;
        for (const uint16_t state : {numLock, uint16_t(0)}) {
            const Press p{true, code, state, 0, {}, QString::asprintf("keycode %d state 0x%x", code, state)};
            press(window, p);
            const QString text = shortcutKeyText(seen.modifiers, seen.key);
            if (!text.isEmpty() && (seen.modifiers & Qt::KeypadModifier) &&
                std::none_of(texts.begin(), texts.end(),
                             [&](const QString& t) { return sameShortcutKey(t, text); })) {
                pads << p;
                texts << text;
            }
        }
    }
    ASSERT_GE(pads.size(), 10) << "the keyboard's keypad";
    const QVector<Command> all = commands();
    QVector<QDockWidget*> docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
        if (dock->parentWidget() == window && (dock->features() & QDockWidget::DockWidgetFloatable))
            docks << dock;
    ASSERT_GE(docks.size(), 3) << "the window's docks";
    for (int from = 0; from < pads.size(); from += all.size()) {
        QVector<QPair<Command, QString>> given;
        for (int k = from; k < qMin(from + all.size(), pads.size()); ++k)
            given.append({all[k - from], texts[k]});
        giveKeys(given);
        for (QDockWidget* dock : docks) {
            SCOPED_TRACE(qPrintable(dock->objectName() + " floated"));
            const bool shown = dock->isVisible();
            dock->show();
            dock->setFloating(true);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dock, rest::Deadline));
            settleTime(dock);
            dock->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dock, rest::Deadline));
            dock->setFocus(Qt::OtherFocusReason);
            ASSERT_FALSE(MenuKeyPriority::isTextField(QApplication::focusWidget()));
            for (const auto& g : given) {
                const Press& p = pads[from + int(&g - given.data())];
                fired.clear();
                press(dock, p);
                EXPECT_EQ(fired, QVector<QAction*>{g.first.action})
                    << qPrintable(g.second) << " (" << qPrintable(p.name) << ") over the floated dock fired "
                    << (fired.isEmpty() ? "nothing" : qPrintable(fired.first()->text())) << " for "
                    << qPrintable(nameOf(g.first));
            }
            dock->setFloating(false);
            if (!shown)
                dock->hide();
        }
    }
    clearKeys();
    keyboard = nullptr;
}

namespace {

// The menus' keys as a start of the program leaves them: the shipped "config.ini", the main window
// built and shown as the program's entry does, and nothing bound after it (no options dialog, no
// keys written or applied again). Each start builds its own window.
class MenuKeysFromAFreshStart : public MenuKeysRoundTrip {
protected:
    static void SetUpTestSuite() { qInstallMessageHandler(recordWarnings); }
    static void TearDownTestSuite() { qInstallMessageHandler(nullptr); }
    static void start() {
        QFile::remove("config.ini");
        ASSERT_TRUE(
            QFile::copy(qEnvironmentVariable("BW_SOURCE_DIR") + "/shell/run/config.ini", "config.ini"));
        QFile::setPermissions("config.ini", QFile::ReadOwner | QFile::WriteOwner);
        SimulatedUsb::instance().reset();
        window = new Tarnwick;
        window->show();
        // Ahead of the window's key filter, which takes the menu keys it fires.
        qApp->installEventFilter(&seen);
        qApp->installNativeEventFilter(&seen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        qApp->removeEventFilter(&seen);
        qApp->removeNativeEventFilter(&seen);
        delete window;
        window = nullptr;
        keyboard = nullptr;
        SimulatedUsb::instance().reset();
        QFile::remove("config.ini");
    }
};

} // namespace

// A held key acts once from a fresh start: every command of the window's menus, its key as the
// start bound it (the shipped one) held through the X server until the server repeats it, fires
// once per press. Whatever the start left a command (its key, whether it repeats) is what is held.
// The commands grey at the start are made usable so that their key can act, and each command only
// records that it fired.
TEST_F(MenuKeysFromAFreshStart, AHeldKeyFiresItsCommandOncePerPressFromTheStart) {
    ASSERT_NO_FATAL_FAILURE(start());
    XKeyboard x;
    keyboard = &x;
    x.setAutoRepeat(true);
    const QVector<Command> all = commands();
    ASSERT_GE(all.size(), 10);
    for (const Command& c : all) {
        QObject::disconnect(c.action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(c.action, &QAction::triggered, [action = c.action] { fired << action; });
        c.action->setEnabled(true);
    }
    int held = 0;
    for (const Command& c : all) {
        const QKeySequence key = c.action->shortcut();
        const QString text = key.toString(QKeySequence::PortableText);
        SCOPED_TRACE(qPrintable(QString("%1 held on %2 from the start").arg(text, nameOf(c))));
        EXPECT_TRUE(sameShortcutKey(text, readDefaultShortcutKey(c.menu, c.row)) ||
                    (text.isEmpty() && readDefaultShortcutKey(c.menu, c.row).isEmpty()))
            << "the start bound " << qPrintable(text) << ", the shipped key is "
            << qPrintable(readDefaultShortcutKey(c.menu, c.row));
        if (key.isEmpty())
            continue;
        xcb_keycode_t code = 0;
        Qt::KeyboardModifiers modifiers;
        ASSERT_TRUE(keyFor(x, key, &code, &modifiers)) << "no key for " << qPrintable(text);
        activateWindow();
        fired.clear();
        const int repeats = hold(x, code, modifiers);
        ASSERT_GE(repeats, 2) << "the server did not repeat the held key";
        EXPECT_EQ(fired.size(), 1) << qPrintable(text) << " held through " << repeats << " repeats fired "
                                   << qPrintable(nameOf(c)) << " " << fired.size() << " times";
        EXPECT_EQ(fired.count(c.action), fired.size()) << "another command fired";
        ++held;
    }
    EXPECT_GE(held, 10) << "too few commands have a key at the start";
}

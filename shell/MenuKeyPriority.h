#pragma once
// The window's menu keys, matched as the options dialog names them. Qt's shortcut map matches a
// key by what the platform says it could also be, and under X that is not always the key pressed:
// the keypad is dropped (a key stored as "Num+5" never matches), and a shifted sign is the sign or
// Shift with the unshifted key ("Shift+!" matches neither "!" nor "Shift+1"). And a menu action
// whose key is also a menu title's Alt+letter ("校准(&S)" on Alt+S beside the menu "设置(&S)") gives
// the map two owners for one key, so it fires neither. Here, before the map, a key whose text
// (`shortcutKeyText`, as the dialog stores it) is exactly an enabled menu action's key goes to that
// action; the menu of an Alt+letter stays open to the mouse and to Alt followed by the arrow keys.
// Return, Enter and Tab confirm a text field or leave it: while one has the focus they are the
// field's, never a command's, as the letters typed into it are. A key that the focused widget asks
// for itself (a digit typed into a field) stays the widget's. Other keys are left to Qt. A held key
// fires a command once per press, unless the command is a step (`QAction::autoRepeat`). GUI thread.

#include "KeyboardMap.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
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
    // The enabled, shown menu action whose key is exactly this one; null when none has it.
    static QAction* actionOfKey(const QMenuBar* bar, const QKeySequence& key);
    // For a keypad key that Num Lock changes: 1 when it is the key Num Lock on gives (a digit, the
    // decimal point), -1 when it is the one Num Lock off gives (an arrow, Home, Clear...); else 0.
    static int numLockFor(const QKeySequence& key);
    // Whether the text fields of the window keep this key while one has the focus: Return, Enter
    // and Tab, and the keys a field types or edits with.
    static bool keptByFields(const QMainWindow* window, const QKeySequence& key);
    // Whether the widget takes typed text (a line edit, an editable spin or combo box...).
    static bool isTextField(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether keys typed in this widget are the window's keys (its own widgets and its floating docks).
    bool inWindow(const QWidget* widget) const;

    // Whether the press is a held key's repeat. The X server repeats a held key as a release and a
    // press at one time; Qt tells them by the press waiting behind the release, which it may not
    // have read yet, and then takes the repeat for a new press. Its time gives it away.
    bool isRepeat(const QKeyEvent* key) const;
    // The enabled, shown menu action whose key, in any spelling, is this press on this keyboard.
    QAction* actionDeliveredAs(const QKeySequence& key) const;

    QMainWindow* window;
    // The action whose key the last key override was taken for, and the key: its press triggers it.
    QPointer<QAction> claimed;
    QKeySequence claimedKey;
    // The key let go last in the window (its keycode and time), to know its repeats by.
    struct {
        quint32 code = 0;
        ulong time = 0;
    } released;
    // The keyboard's map, read at the first repeat that needs it: a held key repeats some thirty
    // times a second, and each read is a round trip to the X server.
    mutable KeyboardMap keyboard;
    mutable bool keyboardRead = false;
};

#include "MenuKeyPriority.h"

#include "KeyboardMap.h"
#include "MenuShortcuts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const int KeyModifiers = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

// Set while a widget is asked whether it wants a key: the question passes this filter untouched.
bool probing = false;

// The key as the options dialog names and stores it.
QKeySequence sequenceOf(const QKeyEvent* event) {
    return QKeySequence(shortcutKeyText(event->modifiers(), event->key()), QKeySequence::PortableText);
}

QKeySequence withoutKeypad(const QKeySequence& key) {
    return key.count() == 1 ? QKeySequence(key[0] & ~int(Qt::KeypadModifier)) : key;
}

// Return and Enter confirm a field, Tab leaves it: with Shift too (Shift+Tab goes back).
bool isFieldKey(const QKeySequence& key) {
    if (key.count() != 1 || (key[0] & KeyModifiers & ~int(Qt::ShiftModifier)))
        return false;
    switch (key[0] & ~int(Qt::KeyboardModifierMask)) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// Whether the widget itself asks for the key before the shortcuts, as a field does for what it types.
bool wantsKey(QWidget* widget, const QKeySequence& key) {
    if (!widget || key.count() != 1)
        return false;
    QKeyEvent ask(QEvent::ShortcutOverride, key[0] & ~int(Qt::KeyboardModifierMask),
                  Qt::KeyboardModifiers(key[0] & int(Qt::KeyboardModifierMask)));
    ask.ignore();
    probing = true;
    QCoreApplication::sendEvent(widget, &ask);
    probing = false;
    return ask.isAccepted();
}

} // namespace

MenuKeyPriority::MenuKeyPriority(QMainWindow* w) : QObject(w), window(w) {
    qApp->installEventFilter(this);
}

int MenuKeyPriority::menuOfMnemonic(const QMenuBar* bar, const QKeySequence& key) {
    if (!bar || key.isEmpty())
        return -1;
    const QList<QAction*> titles = bar->actions();
    for (int i = 0; i < titles.size(); ++i)
        if (titles[i]->menu() && titles[i]->isVisible() && QKeySequence::mnemonic(titles[i]->text()) == key)
            return i;
    return -1;
}

QAction* MenuKeyPriority::contestedAction(const QMenuBar* bar, const QKeySequence& key) {
    if (menuOfMnemonic(bar, withoutKeypad(key)) < 0)
        return nullptr;
    for (QAction* title : bar->actions()) {
        if (!title->menu())
            continue;
        for (QAction* action : title->menu()->actions())
            if (!action->isSeparator() && action->isEnabled() && action->shortcut() == withoutKeypad(key))
                return action;
    }
    return nullptr;
}

QAction* MenuKeyPriority::actionOfKey(const QMenuBar* bar, const QKeySequence& key) {
    if (!bar || key.count() != 1)
        return nullptr;
    for (QAction* title : bar->actions()) {
        if (!title->menu())
            continue;
        for (QAction* action : title->menu()->actions())
            if (!action->isSeparator() && action->isEnabled() && action->isVisible() &&
                action->shortcut() == key)
                return action;
    }
    return nullptr;
}

int MenuKeyPriority::numLockFor(const QKeySequence& key) {
    if (key.count() != 1 || !(key[0] & Qt::KeypadModifier))
        return 0;
    const int code = key[0] & ~int(Qt::KeyboardModifierMask);
    if ((code >= Qt::Key_0 && code <= Qt::Key_9) || code == Qt::Key_Period || code == Qt::Key_Comma)
        return 1;
    switch (code) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Clear:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return -1;
    default:
        return 0;
    }
}

bool MenuKeyPriority::isTextField(const QWidget* widget) {
    if (!widget || !widget->isEnabled())
        return false;
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    if (auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

bool MenuKeyPriority::keptByFields(const QMainWindow* window, const QKeySequence& key) {
    if (!window || key.count() != 1)
        return false;
    if (isFieldKey(key))
        return true;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (isTextField(widget) && widget->window() == window && wantsKey(widget, key))
            return true;
    return false;
}

bool MenuKeyPriority::inWindow(const QWidget* widget) const {
    if (!widget)
        return false;
    const QWidget* top = widget->window();
    // A floating dock still takes the main window's keys, as Qt's own shortcuts do.
    if (auto* dock = qobject_cast<const QDockWidget*>(top); dock && dock->parentWidget())
        top = dock->parentWidget()->window();
    return top == window;
}

bool MenuKeyPriority::isRepeat(const QKeyEvent* key) const {
    return key->isAutoRepeat() ||
           (key->timestamp() != 0 && key->nativeScanCode() != 0 && key->nativeScanCode() == released.code &&
            key->timestamp() == released.time);
}

QAction* MenuKeyPriority::actionDeliveredAs(const QKeySequence& key) const {
    const QString text = key.toString(QKeySequence::PortableText);
    if (!keyboardRead) {
        keyboard = KeyboardMap::current();
        keyboardRead = true;
    }
    for (QAction* title : window->menuBar()->actions()) {
        if (!title->menu())
            continue;
        for (QAction* action : title->menu()->actions())
            if (!action->isSeparator() && action->isEnabled() && action->isVisible() &&
                sameShortcutKey(action->shortcut().toString(QKeySequence::PortableText), text, keyboard))
                return action;
    }
    return nullptr;
}

bool MenuKeyPriority::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (probing ||
        (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!inWindow(widget))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        if (!key->isAutoRepeat())
            released = {key->nativeScanCode(), key->timestamp()};
        return false;
    }
    const QKeySequence sequence = sequenceOf(key);
    if (type == QEvent::KeyPress) {
        // Only a key whose override was taken here: one that the widget asked for stays its own.
        QAction* action = claimed;
        claimed = nullptr;
        if (!action || sequence != claimedKey)
            return false;
        // A held key repeats a command only where the command is a step; a menu command acts once
        // per press (the repeats are taken, as Qt's own shortcuts take them).
        if ((!isRepeat(key) || action->autoRepeat()) && action->isEnabled())
            action->trigger();
        return true;
    }
    claimed = nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (isTextField(focus) && focus->window() == widget->window() && isFieldKey(sequence)) {
        // Taken from the shortcut map: the field gets the key press.
        key->accept();
        return true;
    }
    QAction* action = actionOfKey(window->menuBar(), sequence);
    if (!action)
        action = contestedAction(window->menuBar(), sequence);
    // A repeat that Qt read as a new press would fire the command that Qt's map matches, in any
    // spelling of the key: it is taken here, and goes no further.
    if (!action && !key->isAutoRepeat() && isRepeat(key))
        action = actionDeliveredAs(sequence);
    if (!action || wantsKey(focus ? focus : widget, sequence))
        return false;
    // Taken from the shortcut map: the key arrives as a key press, below.
    claimed = action;
    claimedKey = sequence;
    key->accept();
    return true;
}

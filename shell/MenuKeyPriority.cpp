#include "MenuKeyPriority.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

QKeySequence sequenceOf(const QKeyEvent* event) {
    const int key = event->key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Alt || key == Qt::Key_Shift ||
        key == Qt::Key_Control || key == Qt::Key_Meta)
        return QKeySequence();
    return QKeySequence(key | int(event->modifiers() & ~Qt::KeypadModifier));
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
    if (menuOfMnemonic(bar, key) < 0)
        return nullptr;
    for (QAction* title : bar->actions()) {
        if (!title->menu())
            continue;
        for (QAction* action : title->menu()->actions())
            if (!action->isSeparator() && action->isEnabled() && action->shortcut() == key)
                return action;
    }
    return nullptr;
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

bool MenuKeyPriority::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    if (!inWindow(qobject_cast<QWidget*>(watched)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QAction* action = contestedAction(window->menuBar(), sequenceOf(key));
    if (!action)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken from the shortcut map: the key arrives as a key press, below.
        key->accept();
        return true;
    }
    if (!key->isAutoRepeat())
        action->trigger();
    return true;
}

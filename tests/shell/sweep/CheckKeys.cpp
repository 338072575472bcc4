// The keys of the text fields: Return in every editable field a user can click confirms its edit
// and fires no command, though a command has Return as its key.

#include "Checker.h"
#include "MenuKeyPriority.h"
#include "MenuShortcuts.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"
#include "XKeyboard.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <memory>

namespace sweep {

namespace {

const xcb_keysym_t ReturnSym = 0xff0d;

// Gives Return in "config.ini" to a command of the window (the action "Gravity" of the menus,
// which only turns the gravity marker on or off), so that a Return a field lets through is seen.
QAction* commandOnReturn() {
    static QPointer<QAction> given;
    if (given)
        return given;
    const QList<QAction*> titles = window()->menuBar()->actions();
    for (int i = 0; i < titles.size() && !given; ++i) {
        if (!titles[i]->menu())
            continue;
        int row = 0;
        for (QAction* action : titles[i]->menu()->actions()) {
            if (action->isSeparator())
                continue;
            if (action->objectName() == QLatin1String("Gravity") &&
                writeShortcutKey(i, row, QStringLiteral("Return")).isEmpty())
                given = action;
            ++row;
        }
    }
    window()->applyMenuShortcuts();
    return given;
}

// The field's own signal that an edit is confirmed, where it has one.
QMetaObject::Connection onConfirmed(QWidget* field, const std::function<void()>& confirmed) {
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        return QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, confirmed);
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return QObject::connect(line, &QLineEdit::editingFinished, confirmed);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        return QObject::connect(spin, &QAbstractSpinBox::editingFinished, confirmed);
    return {};
}

// Whether Qt would confirm the field's text now: a line edit whose text its rule does not yet
// accept keeps the edit open on Return, as it should.
bool confirmable(QWidget* field) {
    if (auto* combo = qobject_cast<QComboBox*>(field))
        field = combo->lineEdit();
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->hasAcceptableInput();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        return spin->hasAcceptableInput();
    return false;
}

// What reached the field, and the window it stands in: a Return that the field ignored (as a line
// edit does once it has confirmed) goes on to its window, where a dialog would press its default
// button and close. The look takes it there, so the screen stays up for its other fields.
struct ReturnWatch : QObject {
    QPointer<QWidget> field;
    QPointer<QWidget> top;
    int pressed = 0, released = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && field && (widget == field || field->isAncestorOf(widget)))
            ++(type == QEvent::KeyPress ? pressed : released);
        return type == QEvent::KeyPress && widget && widget == top && widget != window();
    }
};

} // namespace

QStringList Checker::returnInFields() {
    const QPointer<QWidget> form(this->form);
    if (!form)
        return found;
    returnInShownFields();
    // The fields of every other page of every tab widget, reached by its tab as a user does, and
    // the page that showed chosen again.
    QList<QPointer<QTabWidget>> tabWidgets;
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
        tabWidgets << tabs;
    for (const QPointer<QTabWidget>& tabs : tabWidgets) {
        if (!form || !tabs || !tabs->isVisibleTo(form) || behindATab(tabs))
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i <= tabs->count(); ++i) {
            const int page = i < tabs->count() ? i : current;
            if (!tabs || !form || (i < tabs->count() && i == current))
                continue;
            QTabBar* bar = tabs->tabBar();
            if (bar->isVisible())
                click(bar, bar->tabRect(page).center());
            else
                tabs->setCurrentIndex(page);
            waitUntil([&] { return !tabs || tabs->currentIndex() == page; }, rest::Deadline);
            if (tabs && form && i < tabs->count())
                returnInShownFields();
        }
    }
    return found;
}

void Checker::returnInShownFields() {
    // Each field once, on the first screen that shows it.
    static QList<QPointer<QWidget>> judged;
    static std::unique_ptr<XKeyboard> keyboard;
    // The form may close while the look waits (a dialog whose field confirmed it).
    const QPointer<QWidget> form(this->form);
    if (!form)
        return;
    QList<QPointer<QWidget>> fields;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // A spin box's or a combo box's own line edit is judged as the box; a text editor of many
        // lines takes Return as a new line.
        if (!MenuKeyPriority::isTextField(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        if (!w->isVisibleTo(form) || w->window() != form->window() || behindATab(w) || covered(w) ||
            visiblePart(w).width() < 4 || visiblePart(w).height() < 4 || judged.contains(w))
            continue;
        fields << w;
    }
    if (fields.isEmpty())
        return;
    QAction* command = commandOnReturn();
    if (!command) {
        say(form, QStringLiteral("no command could be given Return in config.ini"));
        return;
    }
    if (!keyboard)
        keyboard = std::make_unique<XKeyboard>();
    const xcb_keycode_t returnKey = keyboard->codeOf(ReturnSym);
    if (!returnKey) {
        say(form, QStringLiteral("the X server's keyboard has no Return"));
        return;
    }
    for (const QPointer<QWidget>& field : fields) {
        if (!form || !field || !field->isVisible())
            continue;
        judged << field;
        // Focused as a user focuses it: a click of the X server's pointer in the middle of what shows.
        const QPoint back = QCursor::pos();
        const QRect shown = visiblePart(field);
        const QPoint at = field->mapToGlobal(shown.center());
        keyboard->click(at.x(), at.y());
        const auto focused = [&] {
            QWidget* focus = QApplication::focusWidget();
            return field && focus && (focus == field || field->isAncestorOf(focus));
        };
        if (!waitUntil(focused, rest::Deadline)) {
            if (field)
                say(field, QStringLiteral("a click in the field does not give it the focus"));
            keyboard->moveTo(back.x(), back.y());
            continue;
        }
        const bool acceptable = confirmable(field);
        QStringList fired;
        QList<QMetaObject::Connection> connections;
        for (QAction* title : window()->menuBar()->actions())
            if (title->menu())
                for (QAction* action : title->menu()->actions())
                    if (!action->isSeparator())
                        connections << QObject::connect(action, &QAction::triggered, [&fired, action] {
                            fired << plainMenuText(action->text());
                        });
        int confirmed = 0;
        connections << onConfirmed(field, [&confirmed] { ++confirmed; });
        ReturnWatch watch;
        watch.field = field;
        watch.top = field->window();
        qApp->installEventFilter(&watch);
        keyboard->send(field->window()->windowHandle(), returnKey, 0);
        // The key's release handled, and the edit confirmed where the field takes its text; a
        // command the key fires would come with the press, before its release.
        waitUntil([&] { return !field || (watch.released > 0 && (!acceptable || confirmed > 0)); },
                  rest::Deadline);
        qApp->removeEventFilter(&watch);
        for (const QMetaObject::Connection& c : connections)
            QObject::disconnect(c);
        keyboard->moveTo(back.x(), back.y());
        if (!field)
            continue;
        if (!fired.isEmpty())
            say(field, QStringLiteral("Return in the field fired the command \"%1\" (its key is Return)")
                           .arg(fired.join(QStringLiteral("\", \""))));
        if (!watch.pressed)
            say(field, QStringLiteral("Return never reached the field"));
        else if (acceptable && !confirmed)
            say(field, QStringLiteral("Return did not confirm the field's edit"));
    }
}

} // namespace sweep

#include "FirstOpening.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <xcb/xcb.h>

namespace {

class OpeningAsFirst : public QObject {
public:
    explicit OpeningAsFirst(QDialog* dialog) : QObject(dialog), dialog(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Not when the system shows it again with its window restored: the same opening goes on.
        if (watched == dialog && event->type() == QEvent::Show && !event->spontaneous())
            opening();
        return QObject::eventFilter(watched, event);
    }

private:
    void opening() {
        if (QWidget* field = firstTextField(dialog)) {
            // Tab's reason: a line edit given the focus so selects its text itself, and selected
            // here too, since the window is not active yet and the focus comes with its activation.
            field->setFocus(Qt::TabFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->selectAll();
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
                spin->selectAll();
            return;
        }
        if (!shownBefore) {
            shownBefore = true;
            // The focus comes with the window's activation, after this event: the first widget
            // of the dialog that takes it then is where the first opening put it.
            watch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                if (!now || now->window() != dialog)
                    return;
                firstFocus = now;
                disconnect(watch);
            });
            return;
        }
        if (firstFocus && firstFocus->window() == dialog && firstFocus->isVisibleTo(dialog) &&
            firstFocus->isEnabled())
            firstFocus->setFocus(Qt::OtherFocusReason);
        else if (QWidget* kept = dialog->focusWidget())
            // Nothing recorded: with no focus kept, the activation chooses as the first time.
            kept->clearFocus();
    }

    QDialog* dialog;
    bool shownBefore = false;
    QPointer<QWidget> firstFocus;
    QMetaObject::Connection watch;
};

bool takesText(QWidget* w) {
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    return false;
}

// The focus asked of the X server with the server's own time. Qt asks with the time of the last
// event it saw, older than the moment the server gave the focus to its root window as the dialog
// went, and the server ignores a request older than its last change of focus.
void focusOnServer(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    static xcb_connection_t* const connection = [] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        return c;
    }();
    if (!connection)
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

class FocusReturn : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide || !watched->isWidgetType())
            return false;
        auto* closed = static_cast<QWidget*>(watched);
        if (!closed->isWindow() || !closed->inherits("QDialog") || !closed->parentWidget())
            return false;
        const QPointer<QWidget> owner = closed->parentWidget()->window();
        const QPointer<QWidget> gone = closed;
        // After the hide has reached the server: a window that took the focus meanwhile (given by
        // a window manager, or opened since) keeps it.
        QTimer::singleShot(0, owner, [owner, gone] {
            QWidget* active = QApplication::activeWindow();
            if (!owner || !owner->isVisible() || owner->isMinimized() || (active && active != gone))
                return;
            owner->activateWindow();
            focusOnServer(owner);
        });
        return false;
    }
};

} // namespace

void returnFocusToOwners(QApplication& app) {
    // By name: a class without its own meta-object would find any child.
    const QString name = QStringLiteral("focusReturn");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new FocusReturn(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

QWidget* firstTextField(QDialog* dialog) {
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
        if (w->window() == dialog && takesText(w) && w->isVisibleTo(dialog) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

void openEachTimeAsFirst(QDialog* dialog, QPushButton* confirm) {
    dialog->installEventFilter(new OpeningAsFirst(dialog));
    // Made the dialog's own default: without it the first button after the field in the focus
    // chain becomes the default, whatever it does.
    if (confirm)
        confirm->setDefault(true);
}

#include "DisabledReason.h"

#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace {

// Shows the reason in place of the widget's own tip while the widget is disabled. Qt sends a
// disabled widget its tip events, and a filter sees them before the widget does.
class ReasonTip : public QObject {
public:
    explicit ReasonTip(QWidget* widget) : QObject(widget) {
        setObjectName(QStringLiteral("disabledReasonTip"));
    }

    std::function<QString()> reason;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isEnabled())
            return false;
        const QString reason = disabledReason(widget);
        if (reason.isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), reason, widget, QRect(),
                           widget->toolTipDuration());
        return true;
    }
};

// The widget's own filter, never another child: the class has no meta-object of its own, so only
// a dynamic cast tells it from the widget's other children.
ReasonTip* reasonTipOf(const QWidget* widget) {
    if (!widget)
        return nullptr;
    for (QObject* child : widget->children())
        if (auto* tip = dynamic_cast<ReasonTip*>(child))
            return tip;
    return nullptr;
}

} // namespace

void setDisabledReason(QWidget* widget, std::function<QString()> reason) {
    if (!widget)
        return;
    ReasonTip* tip = reasonTipOf(widget);
    if (!tip) {
        tip = new ReasonTip(widget);
        widget->installEventFilter(tip);
    }
    tip->reason = std::move(reason);
    // A tip already up over the grey widget follows the new reason.
    const QString now = disabledReason(widget);
    if (!widget->isEnabled() && QToolTip::isVisible() && widget->underMouse() && !now.isEmpty() &&
        QToolTip::text() != now)
        QToolTip::showText(QCursor::pos(), now, widget, QRect(), widget->toolTipDuration());
}

void setDisabledReason(QWidget* widget, const QString& reason) {
    setDisabledReason(widget, [reason] { return reason; });
}

QString disabledReason(const QWidget* widget) {
    const ReasonTip* tip = reasonTipOf(widget);
    return tip && tip->reason ? tip->reason() : QString();
}

void setEnabledOr(QWidget* widget, bool enabled, const QString& reason) {
    if (!widget)
        return;
    if (!enabled)
        setDisabledReason(widget, reason);
    widget->setEnabled(enabled);
}

QString shownToolTip(const QWidget* widget) {
    if (!widget)
        return QString();
    const QString reason = disabledReason(widget);
    return !widget->isEnabled() && !reason.isEmpty() ? reason : widget->toolTip();
}

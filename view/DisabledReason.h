#pragma once
// A grey button says why it is grey. While a widget is disabled, hovering it shows the reason set
// here in place of its own tip; enabled, it shows its own tip again. The widget's toolTip() stays
// its own tip throughout, so code that sets it needs to know nothing of the reason.
// GUI thread only.

#include <QString>
#include <functional>

class QWidget;

// The reason the widget gives while it is disabled; an empty reason lets its own tip show.
void setDisabledReason(QWidget* widget, const QString& reason);
// The reason asked for each time it is shown, for a widget whose reason follows a state of its own.
void setDisabledReason(QWidget* widget, std::function<QString()> reason);
QString disabledReason(const QWidget* widget);
// Enables the widget, or disables it and gives the reason.
void setEnabledOr(QWidget* widget, bool enabled, const QString& reason);
// The tip that hovering the widget shows now: the reason while it is disabled and has one, else
// its own tip.
QString shownToolTip(const QWidget* widget);

// A grey widget's reason: shown in place of its own tip only while the widget is disabled, its own
// tip untouched, on widgets that have children of their own as well as on bare buttons.
#include "DisabledReason.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// What a tip event brings up over the widget, as the mouse resting on it sends one.
QString tipEventShows(QWidget* w) {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST(DisabledReason, AGreyWidgetShowsItsReasonAndEnabledItsOwnTip) {
    // A line edit holds children of its own (its line control), a button none.
    std::vector<std::unique_ptr<QWidget>> widgets;
    widgets.emplace_back(new QPushButton(QStringLiteral("go")));
    widgets.emplace_back(new QLineEdit);
    for (const std::unique_ptr<QWidget>& w : widgets) {
        SCOPED_TRACE(w->metaObject()->className());
        w->setToolTip(QStringLiteral("own"));
        w->show();
        EXPECT_EQ(disabledReason(w.get()), QString())
            << "no reason set: none, and no other child taken for one";
        EXPECT_EQ(shownToolTip(w.get()), QStringLiteral("own"));
        setEnabledOr(w.get(), false, QStringLiteral("why"));
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->toolTip(), QStringLiteral("own")) << "its own tip stays";
        EXPECT_EQ(shownToolTip(w.get()), QStringLiteral("why"));
        EXPECT_EQ(tipEventShows(w.get()), QStringLiteral("why"));
        // A reason that follows a state is asked for as it is shown.
        QString state = QStringLiteral("first");
        setDisabledReason(w.get(), [&state] { return state; });
        EXPECT_EQ(tipEventShows(w.get()), QStringLiteral("first"));
        state = QStringLiteral("then");
        EXPECT_EQ(tipEventShows(w.get()), QStringLiteral("then"));
        setEnabledOr(w.get(), true, QString());
        EXPECT_EQ(shownToolTip(w.get()), QStringLiteral("own"));
        EXPECT_EQ(tipEventShows(w.get()), QStringLiteral("own"));
        // An empty reason lets the own tip show while grey.
        setEnabledOr(w.get(), false, QString());
        EXPECT_EQ(shownToolTip(w.get()), QStringLiteral("own"));
        QToolTip::hideText();
    }
}

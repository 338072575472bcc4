// The exported class as the program uses it, through the shared library: only its own interface
// and what Qwt shows of the plot.
#include "tvplot2d.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

namespace {

// Three channels with three names, so the set-up is accepted; only withHistory changes between
// callers.
tvplot2d angles(bool withHistory = true) {
    return tvplot2d(7, 3, {"roll", "pitch", "yaw"}, "deg", "node", "Actor1", withHistory);
}

// Null when there is no widget or when the widget holds no QwtPlot, which is what a refused set-up
// gives.
QwtPlot* plotOf(tvplot2d& p) {
    return p.getPlotWidget() ? p.getPlotWidget()->findChild<QwtPlot*>() : nullptr;
}

// Sample i of one curve.
double curveAt(tvplot2d& p, int curve, int i) {
    // Curve n is taken as channel n, and a frame's samples land from position 1 on: after frames
    // {1,2,3} then {4,5,6}, sample 1 of curve 0 is 1 and sample 2 of curve 2 is 6.
    const QwtPlotItemList curves = plotOf(p)->itemList(QwtPlotItem::Rtti_PlotCurve);
    return static_cast<QwtPlotCurve*>(curves.at(curve))->sample(size_t(i)).y();
}

} // namespace

// QPointer turns null once its widget is deleted, which is how these tests watch the widget's
// lifetime.
TEST(tvplot2d, ACopyKeepsTheWidgetAliveAndFeedsTheSamePlot) {
    auto first = std::make_unique<tvplot2d>(angles());
    QPointer<QWidget> widget = first->getPlotWidget();
    ASSERT_TRUE(widget);
    tvplot2d copy(*first);
    EXPECT_EQ(copy.getPlotWidget(), widget.data());
    const double a[3] = {1, 2, 3};
    first->addDataFrame(a);
    // Destroying the original while a copy lives must leave the widget in place.
    first.reset();
    ASSERT_TRUE(widget); // the copy still holds it
    const double b[3] = {4, 5, 6};
    copy.addDataFrame(b);
    EXPECT_EQ(curveAt(copy, 0, 1), 1.0);
    EXPECT_EQ(curveAt(copy, 2, 2), 6.0);
}

// Three tvplot2d objects share one widget; it goes only when the last of them leaves the scope.
TEST(tvplot2d, TheLastCopyDeletesTheWidget) {
    QPointer<QWidget> widget;
    {
        tvplot2d one = angles();
        widget = one.getPlotWidget();
        tvplot2d two = one;
        tvplot2d three = two;
    }
    EXPECT_FALSE(widget);
}

TEST(tvplot2d, AssignmentSharesTheOtherWidgetAndSelfAssignmentKeepsOne) {
    tvplot2d a = angles();
    tvplot2d b = angles(false);
    QPointer<QWidget> aWidget = a.getPlotWidget();
    QPointer<QWidget> bWidget = b.getPlotWidget();

    tvplot2d& self = a;
    // Self-assignment must neither drop nor delete the widget it already holds.
    a = self;
    EXPECT_EQ(a.getPlotWidget(), aWidget.data());
    ASSERT_TRUE(aWidget);

    a = b; // a's widget had no other copy
    EXPECT_FALSE(aWidget);
    EXPECT_EQ(a.getPlotWidget(), bWidget.data());
    const double v[3] = {9, 8, 7};
    a.addDataFrame(v);
    // Both objects now feed one plot, so a frame added through a shows in b: channel 1 at position
    // 1 is 8.
    EXPECT_EQ(curveAt(b, 1, 1), 8.0);
}

TEST(tvplot2d, AddDataFrameReadsExactlyTheChannels) {
    for (int channels = 1; channels <= 4; ++channels) {
        QStringList names;
        for (int c = 0; c < channels; ++c)
            names << QString::number(c);
        tvplot2d p(0, channels, names, "y", "v", "n", true);
        // Exactly `channels` values on the heap: a read past them shows in the sanitizer pass.
        std::unique_ptr<double[]> frame(new double[size_t(channels)]);
        for (int c = 0; c < channels; ++c)
            frame[size_t(c)] = 10.0 * (c + 1);
        p.addDataFrame(frame.get());
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(curveAt(p, c, 1), 10.0 * (c + 1)) << channels;
    }
}

TEST(tvplot2d, SetYRangeSetsTheValueAxis) {
    tvplot2d p = angles();
    p.setYRange(-180, 180);
    plotOf(p)->updateAxes(); // as the next repaint does
    EXPECT_EQ(plotOf(p)->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -180.0);
    EXPECT_EQ(plotOf(p)->axisScaleDiv(QwtPlot::yLeft).upperBound(), 180.0);
}

// Five channels with five names, three channels with two names, and zero channels are each
// refused: the widget holds only the owner label, and the later calls run without a plot behind
// them.
TEST(tvplot2d, RefusedSetUpsGiveAHeaderOnly) {
    const struct {
        int channels;
        QStringList names;
    } refused[] = {{5, {"a", "b", "c", "d", "e"}}, {3, {"a", "b"}}, {0, {}}};
    for (const auto& r : refused) {
        tvplot2d p(1, r.channels, r.names, "y", "v", "n", true);
        ASSERT_TRUE(p.getPlotWidget()) << r.channels;
        EXPECT_FALSE(plotOf(p)) << r.channels;
        EXPECT_EQ(p.getPlotWidget()->findChild<QLabel*>("ownerLabel")->text(), QString::fromUtf8("无"));
        const double v[5] = {1, 2, 3, 4, 5};
        p.addDataFrame(v);
        p.setYRange(0, 1);
    }
}

// The layout reparents the widget to host; deleting the last tvplot2d deletes the widget, which Qt
// also takes out of the layout, so the host has nothing left to delete.
TEST(tvplot2d, AHostDestroysItsCopiesFirstAndTheWidgetGoesOnce) {
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    auto plot = std::make_unique<tvplot2d>(angles());
    QPointer<QWidget> widget = plot->getPlotWidget();
    layout->addWidget(widget);
    EXPECT_EQ(widget->parentWidget(), host.get());
    plot.reset();
    EXPECT_FALSE(widget);
    EXPECT_EQ(layout->count(), 0);
    host.reset();
}

TEST(tvplot2d, AHostThatGoesFirstLeavesNothingToDeleteTwice) {
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    auto plot = std::make_unique<tvplot2d>(angles());
    QPointer<QWidget> widget = plot->getPlotWidget();
    layout->addWidget(widget);
    host.reset(); // against the rule: deletes the widget with its parent
    EXPECT_FALSE(widget);
    plot.reset(); // the last copy must not delete it again (the sanitizer pass sees a second delete)
}

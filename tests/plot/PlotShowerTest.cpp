/*
 * Tests PlotShower, the plot drawn over a SampleRing: its fixed axes, canvas and mouse tools, the
 * curves added per ring channel, and the legend that shows or hides them. Each test builds the
 * plot on a fresh ring, and a curve's samples are read back with x as the ring index and y as the
 * value of the curve's channel there.
 */
#include "PlotShower.h"
#include "SampleRing.h"

#include <QTest>
#include <gtest/gtest.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_div.h>

// The axes start at x 0 to 1000 and y -1 to 1, before any curve or data.
TEST(PlotShower, AxesCanvasAndTools) {
    SampleRing ring(1);
    PlotShower plot(&ring);
    EXPECT_EQ(plot.objectName(), "PlotShower");
    EXPECT_EQ(plot.axisTitle(QwtPlot::xBottom).text(), "Samples");
    const QwtScaleDiv& x = plot.axisScaleDiv(QwtPlot::xBottom);
    EXPECT_EQ(x.lowerBound(), 0.0);
    EXPECT_EQ(x.upperBound(), 1000.0);
    EXPECT_EQ(x.ticks(QwtScaleDiv::MajorTick).size(), 11); // a step of 100
    EXPECT_EQ(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), -1.0);
    EXPECT_EQ(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 1.0);

    // The canvas is a QwtPlotCanvas, named and rounded with a radius of 15.
    auto* canvas = qobject_cast<QwtPlotCanvas*>(plot.canvas());
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->objectName(), "PlotCanvas");
    EXPECT_EQ(canvas->borderRadius(), 15.0);

    // Control + left drag zooms: a plain left drag is the panner's.
    auto* zoomer = plot.canvas()->findChild<QwtPlotZoomer*>();
    // The zoomer is looked up among the canvas's children.
    ASSERT_TRUE(zoomer);
    const QVector<QwtEventPattern::MousePattern> patterns = zoomer->mousePattern();
    EXPECT_EQ(patterns[QwtEventPattern::MouseSelect1].button, Qt::LeftButton);
    EXPECT_EQ(patterns[QwtEventPattern::MouseSelect1].modifiers, Qt::ControlModifier);
    // The right button with no modifier is MouseSelect3, which a QwtPlotZoomer uses to step back
    // one zoom level.
    EXPECT_EQ(patterns[QwtEventPattern::MouseSelect3].button, Qt::RightButton);
    EXPECT_EQ(patterns[QwtEventPattern::MouseSelect3].modifiers, Qt::NoModifier);

    // The only marker is the horizontal zero line with its label.
    const QwtPlotItemList markers = plot.itemList(QwtPlotItem::Rtti_PlotMarker);
    ASSERT_EQ(markers.size(), 1);
    const auto* zero = static_cast<const QwtPlotMarker*>(markers[0]);
    EXPECT_EQ(zero->lineStyle(), QwtPlotMarker::HLine);
    EXPECT_EQ(zero->yValue(), 0.0);
    EXPECT_EQ(zero->label().text(), "y = 0");
}

// The ring holds one pushed sample, so each curve shows it at x 1 and 0 everywhere else.
TEST(PlotShower, CurvesDrawTheirChannelAndTitlesAreUnique) {
    SampleRing ring(3);
    const double sample[3] = {1.5, -2.5, 40};
    ring.push(sample);
    PlotShower plot(&ring);
    EXPECT_TRUE(plot.addCurve("a", Qt::red, 0));
    EXPECT_TRUE(plot.addCurve("b", Qt::blue, 2));
    // A second "a" is refused even though it names another channel: titles must be unique, and a
    // refused curve adds no plot item.
    EXPECT_FALSE(plot.addCurve("a", Qt::green, 1));
    ASSERT_EQ(plot.curveList().size(), 2);
    ASSERT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 2);

    const QwtPlotCurve* b = plot.curveList()[1];
    EXPECT_EQ(b->title().text(), "b");
    EXPECT_EQ(b->pen().color(), QColor(Qt::blue));
    // A pen width of 0 is Qt's cosmetic one-pixel pen.
    EXPECT_EQ(b->pen().widthF(), 0.0);
    EXPECT_TRUE(b->testRenderHint(QwtPlotItem::RenderAntialiased));
    // A curve always has 1000 points, one per ring index, however few samples were pushed.
    ASSERT_EQ(b->dataSize(), 1000u);
    EXPECT_EQ(b->sample(0), QPointF(0, 0));
    EXPECT_EQ(b->sample(1), QPointF(1, 40));
    EXPECT_EQ(plot.curveList()[0]->sample(1), QPointF(1, 1.5));
    EXPECT_EQ(b->sample(999), QPointF(999, 0));
    // The fixed rectangle: automatic scaling is never used.
    EXPECT_EQ(b->data()->boundingRect(), QRectF(-1, 0, 2, 10));
}

// The legend is created after the curves; its entries are checkable, start checked, and clicking
// one hides only its own curve.
TEST(PlotShower, LegendEntriesAreCheckedAndShowOrHideTheirCurve) {
    SampleRing ring(2);
    PlotShower plot(&ring);
    plot.addCurve("roll", Qt::red, 0);
    plot.addCurve("pitch", Qt::magenta, 1);
    plot.createLegend();
    QwtLegend* legend = plot.legendWidget();
    ASSERT_TRUE(legend);
    EXPECT_EQ(plot.legend(), legend);

    QwtPlotCurve* pitch = plot.curveList()[1];
    auto* label = qobject_cast<QwtLegendLabel*>(legend->legendWidget(plot.itemToInfo(pitch)));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->itemMode(), QwtLegendData::Checkable);
    EXPECT_TRUE(label->isChecked());
    EXPECT_TRUE(pitch->isVisible());

    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(label->isChecked());
    EXPECT_FALSE(pitch->isVisible());
    EXPECT_TRUE(plot.curveList()[0]->isVisible());
    // showItem with the curve's item info shows the curve again without a click.
    plot.showItem(plot.itemToInfo(pitch), true);
    EXPECT_TRUE(pitch->isVisible());
    // An entry that stands for no item changes nothing.
    plot.showItem(QVariant(), false);
    EXPECT_TRUE(pitch->isVisible());
}

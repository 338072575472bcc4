// The angle plot dock on a frame hub of its own: the angles it computes, the frames it takes, and
// how it goes.
#include "PlotShowerDock.h"

#include "GlobalObjectManage.h"
#include "frameDataBuffer.h"
#include "tvplot2d.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <cmath>
#include <gtest/gtest.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <thread>

namespace {

const float H = 0.70710678f; // sin and cos of 45 degrees
// Degrees. Single-precision quaternions near a pitch of 90 lose digits in the arcsine.
const double Tolerance = 0.02;

SensorFrame frameOf(uint address, float w, float x, float y, float z) {
    SensorFrame f{};
    f.id = address;
    f.quat[0] = w;
    f.quat[1] = x;
    f.quat[2] = y;
    f.quat[3] = z;
    f.flags = QuaternionGroupFlag;
    return f;
}

QwtPlot* plotOf(PlotShowerDock& dock) {
    return dock.plotObject() ? dock.plotObject()->getPlotWidget()->findChild<QwtPlot*>() : nullptr;
}

// Sample i of the roll, pitch and yaw curves.
QVector<double> anglesAt(PlotShowerDock& dock, int i) {
    QVector<double> angles;
    for (QwtPlotItem* item : plotOf(dock)->itemList(QwtPlotItem::Rtti_PlotCurve))
        angles << static_cast<QwtPlotCurve*>(item)->sample(size_t(i)).y();
    return angles;
}

bool near(const QVector<double>& got, const QVector<double>& expected) {
    if (got.size() != expected.size())
        return false;
    for (int i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - expected[i]) > Tolerance)
            return false;
    return true;
}

class PlotShowerDockTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalObjectManage::instance()->frameBuffer = &hub; }
    void TearDown() override { GlobalObjectManage::instance()->frameBuffer = nullptr; }

    // The dock as the main window sets it up, for node 5 of package 3.
    void showAngles(PlotShowerDock& dock) {
        dock.showPlot(Node, {"roll", "pitch", "yaw"}, QString::fromUtf8("角度(degree)"),
                      QString::fromUtf8("左前臂"), "Actor1");
    }

    static constexpr uint Node = 3 << 8 | 5;
    frameDataBuffer hub;
};

} // namespace

TEST(PlotShowerDockAngles, RollPitchYawInDegrees) {
    const struct {
        float q[4];
        double roll, pitch, yaw;
    } cases[] = {
        {{1, 0, 0, 0}, 0, 0, 0},
        {{H, H, 0, 0}, 90, 0, 0},
        {{H, -H, 0, 0}, -90, 0, 0},
        {{H, 0, H, 0}, 0, 90, 0},
        {{H, 0, 0, H}, 0, 0, 90},
        {{0, 0, 0, 1}, 0, 0, 180},
        {{0.9659258f, 0.2588190f, 0, 0}, 30, 0, 0},
        // Off unit length, the pitch's sine passes 1: clamped to 90 rather than no number.
        {{1, 0, 1, 0}, 0, 90, 0},
        {{1.1f, 0, -1.1f, 0}, 0, -90, 0},
    };
    for (const auto& c : cases) {
        double a[3];
        PlotShowerDock::eulerAngles(c.q, a);
        SCOPED_TRACE(testing::Message() << c.q[0] << " " << c.q[1] << " " << c.q[2] << " " << c.q[3]);
        EXPECT_NEAR(a[0], c.roll, Tolerance);
        EXPECT_NEAR(a[1], c.pitch, Tolerance);
        EXPECT_NEAR(a[2], c.yaw, Tolerance);
        EXPECT_FALSE(std::isnan(a[1]));
    }
}

TEST_F(PlotShowerDockTest, FormAndPlot) {
    PlotShowerDock dock;
    EXPECT_EQ(dock.objectName(), "PlotShowerDock");
    EXPECT_EQ(dock.windowTitle(), QString::fromUtf8("制图"));
    EXPECT_EQ(dock.allowedAreas(), Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    EXPECT_EQ(dock.features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                   QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(dock.minimumSize(), QSize(111, 200));
    EXPECT_TRUE(dock.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dock.channelCount(), 0);
    EXPECT_FALSE(dock.plotObject());
    // Frames before the plot exists are nothing to plot.
    emit hub.NewData(frameOf(Node, 1, 0, 0, 0));

    showAngles(dock);
    EXPECT_EQ(dock.channelCount(), 3);
    EXPECT_EQ(dock.plottedNode(), Node);
    QWidget* widget = dock.plotObject()->getPlotWidget();
    QWidget* plate = dock.findChild<QWidget*>("plateWidget");
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->layout()->indexOf(widget), 0);
    EXPECT_EQ(widget->findChild<QLabel*>("ownerLabel")->text(), QString::fromUtf8("Actor1：左前臂"));
    EXPECT_TRUE(widget->findChild<QSlider*>()); // with history
    QwtPlot* plot = plotOf(dock);
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), QString::fromUtf8("角度(degree)"));
    plot->updateAxes();
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -180.0);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 180.0);
    QStringList titles;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        titles << item->title().text();
    EXPECT_EQ(titles, QStringList({"roll", "pitch", "yaw"}));
}

TEST_F(PlotShowerDockTest, OnlyThePlottedNodesOrientationsArePlotted) {
    PlotShowerDock dock;
    showAngles(dock);
    emit hub.NewData(frameOf(Node, 1, 0, 0, 0));
    emit hub.NewData(frameOf(Node + 1, H, 0, 0, H));       // another node of the suit
    emit hub.NewData(frameOf(4 << 8 | 5, H, 0, H, 0));     // the same node of another suit
    SensorFrame noOrientation = frameOf(Node, H, H, 0, 0); // a packet without the quaternion
    noOrientation.flags = 0;
    emit hub.NewData(noOrientation);
    emit hub.NewData(frameOf(Node, H, H, 0, 0));

    EXPECT_TRUE(near(anglesAt(dock, 0), {0, 0, 0}));
    EXPECT_TRUE(near(anglesAt(dock, 1), {0, 0, 0}));
    EXPECT_TRUE(near(anglesAt(dock, 2), {90, 0, 0}));
    EXPECT_TRUE(near(anglesAt(dock, 3), {0, 0, 0}));
}

TEST_F(PlotShowerDockTest, FramesFromAReaderThreadArriveQueued) {
    PlotShowerDock dock;
    showAngles(dock);
    std::thread reader([this] { emit hub.NewData(frameOf(Node, H, 0, H, 0)); });
    reader.join();
    EXPECT_TRUE(near(anglesAt(dock, 1), {0, 0, 0})); // not yet: it waits in the GUI thread's queue
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(anglesAt(dock, 1), {0, 90, 0}));
}

TEST_F(PlotShowerDockTest, ClosingReportsTheNodeAndTheDockGoesLater) {
    QPointer<PlotShowerDock> dock = new PlotShowerDock;
    showAngles(*dock);
    QPointer<QWidget> widget = dock->plotObject()->getPlotWidget();
    dock->show();
    QSignalSpy closed(dock.data(), &PlotShowerDock::closeWidget);
    dock->close();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0][0].toUInt(), Node);
    // Not inside its own close event: once control is back in the event loop.
    EXPECT_TRUE(dock);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dock);
    EXPECT_FALSE(widget);
}

TEST_F(PlotShowerDockTest, DestroyingTheDockDeletesThePlotWidgetOnce) {
    auto* dock = new PlotShowerDock;
    showAngles(*dock);
    QPointer<QWidget> widget = dock->plotObject()->getPlotWidget();
    EXPECT_TRUE(dock->isAncestorOf(widget));
    delete dock; // the sanitizer pass would see a second delete
    EXPECT_FALSE(widget);
}

TEST_F(PlotShowerDockTest, WithoutAFrameHubNothingIsConnected) {
    GlobalObjectManage::instance()->frameBuffer = nullptr;
    PlotShowerDock dock;
    showAngles(dock);
    emit hub.NewData(frameOf(Node, H, H, 0, 0));
    EXPECT_TRUE(near(anglesAt(dock, 1), {0, 0, 0}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

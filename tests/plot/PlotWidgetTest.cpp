/*
 * Tests PlotWidget, which holds a header, a PlotShower over a SampleRing and, with history on, a
 * PlotHistory and a slider: setup for valid and refused channel counts, how samples reach the ring
 * and the curves, the pause button, and the slider that replays a stretch of the history into the
 * ring. feed sends sample k with channel c set to k + 1000 × c and at reads the ring directly, so
 * each expected value names its sample and channel.
 */
#include "PlotWidget.h"
#include "PlotShower.h"
#include "SampleRing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

namespace {

// Only the channel count, names and history vary between tests; the axis title and the two header
// labels are fixed so setups can be checked against them.
PlotParams params(int channels, QStringList names, bool withHistory) {
    PlotParams p;
    p.channels = channels;
    p.curveNames = names;
    p.yAxisTitle = "deg";
    p.labelValue = "node";
    p.labelName = "Actor1";
    p.withHistory = withHistory;
    return p;
}

const QStringList Three{"roll", "pitch", "yaw"};

// Sample k: channel c holds k + 1000 × c.
void feed(PlotWidget& w, int from, int to) {
    // Four values are sent whatever the channel count; the widget keeps only as many as it has
    // channels, as the two-channel history record {6, 1006, 0, 0} shows.
    for (int k = from; k <= to; ++k) {
        const double v[4] = {double(k), k + 1000.0, k + 2000.0, k + 3000.0};
        w.addDataFrame(v);
    }
}

// Reads the widget's ring; index 0 reads 0.0 until the ring wraps, so sample 1 appears at index 1.
double at(const PlotWidget& w, int i, int channel = 0) {
    return w.sampleRing()->read(i, channel);
}

} // namespace

// Each count from one to four gets one curve per name, coloured red, magenta, blue and cyan in
// channel order, and no slider without history.
TEST(PlotWidget, SetUpForOneToFourChannels) {
    for (int n = 1; n <= 4; ++n) {
        const QStringList names = QStringList{"a", "b", "c", "d"}.mid(0, n);
        PlotWidget w(params(n, names, false));
        SCOPED_TRACE(n);
        EXPECT_EQ(w.channelCount(), n);
        ASSERT_TRUE(w.plotShower());
        // The header joins the label name and value with a full-width colon.
        EXPECT_EQ(w.findChild<QLabel*>("ownerLabel")->text(), QString::fromUtf8("Actor1：node"));
        EXPECT_EQ(w.plotShower()->axisTitle(QwtPlot::yLeft).text(), "deg");
        ASSERT_EQ(w.plotShower()->curveList().size(), n);
        const QColor colours[] = {{255, 0, 0}, {255, 0, 255}, {0, 0, 255}, {0, 255, 255}};
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(w.plotShower()->curveList()[i]->pen().color(), colours[i]) << i;
        EXPECT_FALSE(w.slider());
        EXPECT_TRUE(w.replotting());
        EXPECT_EQ(w.styleSheet().size(), 451);
    }
    // Header, plot, slider from top to bottom.
    PlotWidget w(params(3, Three, true));
    QLayout* layout = w.layout();
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget()->objectName(), "widget");
    EXPECT_EQ(layout->itemAt(1)->widget(), w.plotShower());
    EXPECT_EQ(layout->itemAt(2)->widget(), w.slider());
    EXPECT_EQ(w.slider()->minimum(), 0);
    EXPECT_EQ(w.slider()->maximum(), 10000);
    EXPECT_EQ(w.slider()->value(), 10000);
    EXPECT_EQ(w.slider()->tickPosition(), QSlider::TicksBothSides);
}

// Refused setups: 0, 5 or a negative number of channels, or a name count that differs from the
// channel count; none builds a plot, ring, history or slider.
TEST(PlotWidget, RefusedSetUpsShowOnlyTheHeaderAndIgnoreData) {
    const struct {
        int channels;
        QStringList names;
    } refused[] = {{0, {}}, {5, {"a", "b", "c", "d", "e"}}, {3, {"a", "b"}}, {-1, {}}, {2, {"a", "b", "c"}}};
    for (const auto& r : refused) {
        for (bool history : {false, true}) {
            PlotWidget w(params(r.channels, r.names, history));
            SCOPED_TRACE(testing::Message() << r.channels << " channels, history " << history);
            EXPECT_EQ(w.channelCount(), 0);
            EXPECT_FALSE(w.plotShower());
            EXPECT_FALSE(w.sampleRing());
            EXPECT_FALSE(w.slider());
            EXPECT_FALSE(w.findChild<QwtPlot*>());
            // The owner label shows its placeholder instead of the labels.
            EXPECT_EQ(w.findChild<QLabel*>("ownerLabel")->text(), QString::fromUtf8("无"));
            EXPECT_FALSE(w.replotting());
            feed(w, 1, 3); // ignored, and nothing to crash on
            w.setYRange(-5, 5);
        }
    }
}

// Curves are keyed by title, so the repeated name gets one curve while the ring still keeps both
// channels, 1 and 1001 at index 1.
TEST(PlotWidget, TwoChannelsOfTheSameNameGetOneCurveButBothValuesEnterTheRing) {
    PlotWidget w(params(2, {"same", "same"}, false));
    EXPECT_EQ(w.plotShower()->curveList().size(), 1);
    feed(w, 1, 1);
    EXPECT_EQ(at(w, 1, 0), 1.0);
    EXPECT_EQ(at(w, 1, 1), 1001.0);
}

TEST(PlotWidget, CurvesFollowTheRingBeforeAndAfterItFills) {
    PlotWidget w(params(3, Three, false));
    const QwtPlotCurve* pitch = w.plotShower()->curveList()[1];
    feed(w, 1, 10);
    EXPECT_EQ(pitch->sample(0), QPointF(0, 0));
    EXPECT_EQ(pitch->sample(1), QPointF(1, 1001));
    EXPECT_EQ(pitch->sample(10), QPointF(10, 1010));
    EXPECT_EQ(pitch->sample(11), QPointF(11, 0));
    feed(w, 11, 1500);
    // After 1500 samples the 1000-slot ring holds samples 501 to 1500, so pitch reads 501 + 1000
    // at index 0 and 1500 + 1000 at index 999.
    EXPECT_EQ(pitch->sample(0), QPointF(0, 1501));
    EXPECT_EQ(pitch->sample(999), QPointF(999, 2500));
}

TEST(PlotWidget, YRangeSetsTheValueAxis) {
    PlotWidget w(params(1, {"a"}, false));
    w.setYRange(-180, 180);
    w.plotShower()->updateAxes(); // as the next repaint does
    const QwtScaleDiv& y = w.plotShower()->axisScaleDiv(QwtPlot::yLeft);
    EXPECT_EQ(y.lowerBound(), -180.0);
    EXPECT_EQ(y.upperBound(), 180.0);
}

// Without history, samples 4 to 6 that arrive while paused are lost: after resuming, sample 7
// lands at index 4, right behind sample 3.
TEST(PlotWidget, PauseWithoutHistoryDropsTheSamplesThatArriveMeanwhile) {
    PlotWidget w(params(1, {"a"}, false));
    feed(w, 1, 3);
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    EXPECT_TRUE(w.paused());
    EXPECT_FALSE(w.replotting());
    feed(w, 4, 6);
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    EXPECT_FALSE(w.paused());
    EXPECT_TRUE(w.replotting());
    feed(w, 7, 7);
    EXPECT_EQ(at(w, 3), 3.0);
    EXPECT_EQ(at(w, 4), 7.0);
    EXPECT_EQ(at(w, 5), 0.0);
}

TEST(PlotWidget, PauseWithHistoryKeepsEverySample) {
    PlotWidget w(params(2, {"a", "b"}, true));
    feed(w, 1, 3);
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    ASSERT_TRUE(w.paused());
    feed(w, 4, 6);
    // In the history and in the ring: they show at the next repaint of any kind.
    EXPECT_EQ(w.history()->count(), 6u);
    // Only the widget's two channels are kept; the other two values of the record are zero.
    EXPECT_EQ(w.history()->at(5), (PlotHistory::Record{6, 1006, 0, 0}));
    EXPECT_EQ(at(w, 6), 6.0);
    EXPECT_EQ(at(w, 6, 1), 1006.0);
}

TEST(PlotWidget, TheSliderShowsAStretchOfTheHistoryAndPauses) {
    PlotWidget w(params(3, Three, true));
    feed(w, 1, 5000);
    QSlider* slider = w.slider();

    slider->setValue(0); // the oldest 1000 samples
    EXPECT_TRUE(w.paused());
    // Moving the slider pauses the widget, so new samples stop triggering replots.
    EXPECT_FALSE(w.replotting());
    EXPECT_EQ(at(w, 0), 1.0);
    EXPECT_EQ(at(w, 999), 1000.0);
    // Channel 2 of sample 1000 is 1000 + 2000.
    EXPECT_EQ(at(w, 999, 2), 3000.0);

    slider->setValue(5000); // from floor(5000 × 5000 / 10000) = 2500 on
    EXPECT_EQ(at(w, 0), 2501.0);
    EXPECT_EQ(at(w, 999), 3500.0);

    slider->setValue(9000); // 4500 on: only 500 records left, the rest of the ring reads 0.0
    EXPECT_EQ(at(w, 0), 0.0);
    EXPECT_EQ(at(w, 1), 4501.0);
    EXPECT_EQ(at(w, 500), 5000.0);
    EXPECT_EQ(at(w, 501), 0.0);

    // Samples that arrive meanwhile enter the history and the ring behind the stretch.
    feed(w, 5001, 5001);
    EXPECT_EQ(w.history()->count(), 5001u);
    // Sample 5001 lands at index 501, right behind the last of the 500 replayed records.
    EXPECT_EQ(at(w, 501), 5001.0);

    // A click resumes and puts the slider back to the live end; the ring is not refilled.
    QTest::mouseClick(w.controlButton(), Qt::LeftButton);
    EXPECT_FALSE(w.paused());
    EXPECT_TRUE(w.replotting());
    EXPECT_EQ(slider->value(), 10000);
    // Resuming leaves the ring as the slider left it, index 501 included.
    EXPECT_EQ(at(w, 501), 5001.0);
    feed(w, 5002, 5002);
    EXPECT_EQ(at(w, 502), 5002.0);
}

TEST(PlotWidget, TheButtonShowsStopWhileRunningAndPlayWhilePaused) {
    // The images are found relative to the working folder, as in the program's run folder.
    QDir().mkpath("Resources");
    // Links the source tree's images into the working folder; if the link is already there from an
    // earlier run, QFile::link fails and the existing link is used.
    QFile::link(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Images", "Resources/Images");
    const QImage play("Resources/Images/play.png");
    const QImage stop("Resources/Images/stop.png");
    ASSERT_FALSE(play.isNull());
    ASSERT_FALSE(stop.isNull());
    // Both the icon and the files are drawn at 30 by 30 and converted to ARGB32, so pixels of
    // differing formats compare equal when the images match.
    auto shown = [](const QPushButton* b) {
        return b->icon().pixmap(QSize(30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    PlotWidget w(params(1, {"a"}, true));
    QPushButton* button = w.controlButton();
    EXPECT_EQ(button->iconSize(), QSize(30, 30));
    EXPECT_EQ(shown(button), stop.convertToFormat(QImage::Format_ARGB32));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown(button), play.convertToFormat(QImage::Format_ARGB32));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown(button), stop.convertToFormat(QImage::Format_ARGB32));
}

// Moving the slider to 10000 directly neither pauses nor refills the ring: sample 20 stays at
// index 20.
TEST(PlotWidget, SliderAtTheLiveEndChangesNothing) {
    PlotWidget w(params(1, {"a"}, true));
    feed(w, 1, 20);
    w.onControlSliderMoved(10000);
    EXPECT_FALSE(w.paused());
    EXPECT_EQ(at(w, 20), 20.0);
}

TEST(PlotWidget, AnInjectedCapEmptiesTheHistoryWhenFull) {
    // The third argument caps the history at 100 records, so the 101st sample empties it first.
    PlotWidget w(params(1, {"a"}, true), nullptr, 100);
    feed(w, 1, 100);
    EXPECT_EQ(w.history()->count(), 100u);
    feed(w, 101, 101);
    EXPECT_EQ(w.history()->count(), 1u);
    feed(w, 102, 150);
    // The slider's stretch starts in what the history now holds.
    w.slider()->setValue(0);
    EXPECT_EQ(at(w, 1), 101.0);
    EXPECT_EQ(at(w, 50), 150.0);
    EXPECT_EQ(at(w, 51), 0.0);
}

TEST(PlotWidget, ALongHistoryStillStartsTheStretchExactly) {
    PlotWidget w(params(1, {"a"}, true));
    // 429,540 samples stay well under the default cap of 1,048,576 four-double records in 32 MiB,
    // so the history keeps them all.
    feed(w, 1, 429540);
    w.slider()->setValue(9999); // 32-bit value × count would have overflowed
    // From record 429497 on: the last 43 samples.
    EXPECT_EQ(at(w, 1), 429498.0);
    EXPECT_EQ(at(w, 43), 429540.0);
    // Only 43 records follow the start, so index 44 is past them and reads 0.0.
    EXPECT_EQ(at(w, 44), 0.0);
}

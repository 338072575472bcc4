// The slider widget: range edits, drags turned into frames, the range bar's range on the slider.
#include "SliderWidget.h"

#include "ScrollBar.h"
#include "Slider.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh widget and a spy that records every setLCDnum emission. lastFrame reads
// the first argument of the latest emission, so it may only follow a call that emitted at least
// once.
struct SliderWidgetTest : ::testing::Test {
    SliderWidget widget;
    QSignalSpy frames{&widget, &SliderWidget::setLCDnum};
    void setRange(float l, float r) { widget.onSetSliderRange(l, r); }
    float lastFrame() const { return frames.last().at(0).toFloat(); }
};

} // namespace

TEST_F(SliderWidgetTest, StartsWithSixtyFrames) {
    EXPECT_EQ(widget.minEdit->text(), "0");
    EXPECT_EQ(widget.maxEdit->text(), "60");
    EXPECT_EQ(widget.slider->maximum(), 2000);
    EXPECT_FLOAT_EQ(widget.slider->rangeEnd, 60.0f);
    EXPECT_EQ(widget.rangeBar->rangeMaximum, 60);
    EXPECT_FALSE(widget.snapToFrames);
}

// Positions map linearly onto the range: 1 of 2000 over 0..60 is 0.03, and 1000 over 0..630 is
// 315. With snapping on, 1001 (315.315) snaps to frame 315, and the slider is set back to 315 ×
// 2000 / 630 = 1000.
TEST_F(SliderWidgetTest, DragsGiveFramesSnappedOrNot) {
    setRange(0, 60);
    widget.onSetSliderPos(1);
    EXPECT_FLOAT_EQ(lastFrame(), 0.03f);

    setRange(0, 630);
    widget.snapToFrames = true;
    widget.slider->setValue(1000);
    widget.onSetSliderPos(1000);
    EXPECT_FLOAT_EQ(lastFrame(), 315.0f);
    EXPECT_EQ(widget.slider->value(), 1000);
    widget.slider->setValue(1001);
    widget.onSetSliderPos(1001);
    EXPECT_FLOAT_EQ(lastFrame(), 315.0f);
    EXPECT_EQ(widget.slider->value(), 1000);
    EXPECT_FLOAT_EQ(widget.slider->currentFrame, 315.0f);
}

// The cases run in order on the same widget, so each one starts from the texts the previous case
// left. A minimum of -3 or 70 against 60 shows 59. A maximum of 0, 2 or abc shows the minimum plus
// one. The last case leaves both texts as typed, yet the range bar still keeps a minimum of at
// least 0 that stays below its maximum.
TEST_F(SliderWidgetTest, TheRangeEditsKeepTheMinimumBelowTheMaximum) {
    const struct {
        const char *min, *max;
        bool editMin;
        const char *minShown, *maxShown;
    } cases[] = {
        {"10", "60", true, "10", "60"}, {"-3", "60", true, "59", "60"}, {"70", "60", true, "59", "60"},
        {"0", "0", false, "0", "1"},    {"5", "2", false, "5", "6"},    {"0", "abc", false, "0", "1"},
        {"0", "-4", true, "0", "-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
        widget.minEdit->setText(QString::fromLatin1(c.min));
        widget.maxEdit->setText(QString::fromLatin1(c.max));
        if (c.editMin)
            widget.onSetMinValue();
        else
            widget.onSetMaxValue();
        EXPECT_EQ(widget.minEdit->text(), QString::fromLatin1(c.minShown));
        EXPECT_EQ(widget.maxEdit->text(), QString::fromLatin1(c.maxShown));
        EXPECT_LT(widget.rangeBar->rangeMinimum, widget.rangeBar->rangeMaximum);
        EXPECT_GE(widget.rangeBar->rangeMinimum, 0);
    }
}

// Setting the range bar pushes its range onto the slider. Frame 30 lies outside 35..40, so the
// handle is hidden at width 0. Over 20..40, frame 30 is halfway, so the value is 10 / 20 × 2000 =
// 1000.
TEST_F(SliderWidgetTest, TheRangeBarSetsThePlayRangeAndTheHandleFollows) {
    widget.slider->setCurrentFrame(30);
    widget.rangeBar->setRangeMaximum(40);
    widget.rangeBar->setRangeMinimum(35); // range 35..40 leaves frame 30 outside
    EXPECT_FLOAT_EQ(widget.slider->rangeStart, 35.0f);
    EXPECT_FLOAT_EQ(widget.slider->rangeEnd, 40.0f);
    EXPECT_TRUE(widget.slider->styleSheet().contains("width:0px"));
    setRange(20, 40);
    EXPECT_TRUE(widget.slider->styleSheet().contains("width:22px"));
    EXPECT_EQ(widget.slider->value(), 1000);

    // A range without length becomes one frame long.
    setRange(12, 12);
    // The end of 13 gives a span of one, so even with snapping on, position 700 maps to a finite
    // frame.
    EXPECT_FLOAT_EQ(widget.slider->rangeEnd, 13.0f);
    widget.snapToFrames = true;
    widget.onSetSliderPos(700);
    EXPECT_TRUE(std::isfinite(lastFrame()));
}

// The time slider's frame positions and hidden handle.
#include "Slider.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

TEST(Slider, FramesOutsideTheRangeHideTheHandleAndKeepThePosition) {
    Slider slider;
    slider.setRange(0, 2000);
    slider.positionCount = 2000;
    slider.rangeStart = 0;
    slider.rangeEnd = 630;
    slider.setCurrentFrame(300);
    EXPECT_EQ(slider.value(), 952);
    EXPECT_FLOAT_EQ(slider.currentFrame, 300.0f);
    slider.setCurrentFrame(700);
    EXPECT_TRUE(slider.styleSheet().contains("width:0px"));
    EXPECT_FLOAT_EQ(slider.currentFrame, 300.0f);
    EXPECT_EQ(slider.savedPosition, 952);
    slider.setCurrentFrame(300);
    EXPECT_TRUE(slider.styleSheet().contains("width:22px"));
    EXPECT_EQ(slider.value(), 952);

    // A range without length has no positions: nothing divides by zero.
    slider.rangeEnd = slider.rangeStart;
    EXPECT_EQ(slider.positionOf(0), 0);
}

TEST(Slider, TheScaleMarksEveryFrameUpToAHundredAndFiftyAndEveryFewBeyond) {
    const struct {
        float end;
        int every;
    } cases[] = {{150, 1}, {600, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        Slider slider;
        slider.setRange(0, 2000);
        slider.positionCount = 2000;
        slider.rangeEnd = c.end;
        slider.setTickPosition(QSlider::TicksBelow);
        slider.setStyleSheet(QStringLiteral("QSlider{background:black;}"));
        slider.resize(int(c.end) * 2 + 22, 50); // two pixels per frame
        QImage image(slider.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        slider.render(&image);
        // Scale lines run down to y = 10 at x = 11 + 2 × frame.
        auto marked = [&](int frame) {
            const QRgb p = image.pixel(11 + 2 * frame, 5);
            return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        };
        int lines = 0;
        for (int f = 0; f <= int(c.end); ++f) {
            const bool expected = f % c.every == 0;
            if (marked(f))
                ++lines;
            EXPECT_EQ(marked(f), expected) << "frame " << f;
        }
        EXPECT_EQ(lines, int(c.end) / c.every + 1);
    }
}

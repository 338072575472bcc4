// The time slider's frame positions and hidden handle.
#include "Slider.h"

#include <QFontMetrics>
#include <QImage>
#include <QStringList>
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

// The numbers start at their line, except where that would run past the slider's right edge: the
// last ones end at the edge and are drawn whole.
TEST(Slider, EveryScaleNumberIsDrawnInsideTheSlider) {
    for (const int width : {300, 622, 1200}) {
        SCOPED_TRACE(width);
        Slider slider;
        slider.setRange(0, 2000);
        slider.positionCount = 2000;
        slider.rangeEnd = 60;
        slider.setTickPosition(QSlider::TicksBelow);
        slider.setStyleSheet(QStringLiteral("QSlider{background:black;}"));
        slider.resize(width, 50);
        const QVector<Slider::ScaleMark> marks = slider.scaleMarks();
        QStringList numbers;
        for (const Slider::ScaleMark& m : marks) {
            if (!m.numbered)
                continue;
            numbers << m.text;
            EXPECT_TRUE(slider.rect().contains(m.textRect)) << qPrintable(m.text);
            EXPECT_EQ(m.textRect.width(), QFontMetrics(slider.scaleFont()).horizontalAdvance(m.text));
            if (m.textRect.right() < width - 1) {
                EXPECT_EQ(m.textRect.left(), m.x) << "a number that fits starts at its line";
            }
        }
        EXPECT_EQ(numbers.join(' '), "0 5 10 15 20 25 30 35 40 45 50 55 60");

        // What is painted: the last number's glyphs beside its line, inside the slider.
        QImage image(slider.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        slider.render(&image);
        const Slider::ScaleMark& last = marks.last();
        int lit = 0;
        for (int x = last.textRect.left(); x <= last.textRect.right(); ++x)
            for (int y = 11; y < 50; ++y)
                if (x != last.x && qRed(image.pixel(x, y)) > 128)
                    ++lit;
        EXPECT_GT(lit, 10) << "the last number is not drawn";
    }
}

// The time slider's frame positions and hidden handle.
#include "Slider.h"

#include "ProgramTheme.h"

#include <QFontMetrics>
#include <QImage>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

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

namespace {

// A slider with the scale of frames start..end over width pixels, on black so lines and numbers
// show white.
std::unique_ptr<Slider> scaled(float start, float end, int width) {
    auto slider = std::make_unique<Slider>();
    slider->setRange(0, 2000);
    slider->positionCount = 2000;
    slider->rangeStart = start;
    slider->rangeEnd = end;
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setStyleSheet(QStringLiteral("QSlider{background:black;}"));
    slider->resize(width, 50);
    return slider;
}

QString numbersOf(const QVector<Slider::ScaleMark>& marks) {
    QStringList numbers;
    for (const Slider::ScaleMark& m : marks)
        if (m.numbered)
            numbers << m.text;
    return numbers.join(' ');
}

} // namespace

// The numbers stand where they can be read: none runs into the next or past the slider's edges,
// and no line runs through one, the end line included; every mark keeps its line. The first three
// rows are the spans and widths where three-digit numbers ran together ("105120135...") and the
// last number was pushed onto the one before it ("300" over "305", "6|0").
TEST(Slider, ScaleNumbersClearEachOtherTheEdgesAndTheLines) {
    const struct {
        float start, end;
        int width;
    } cases[] = {
        {0, 533, 910},    {0, 183, 910},      {30, 305, 1460}, {0, 60, 300},      {0, 60, 622},
        {0, 60, 1200},    {0, 120, 250},      {0, 150, 622},   {0, 600, 700},     {0, 10000, 688},
        {0, 99999, 1500}, {12.5, 97.3f, 500}, {0, 1, 100},     {1000, 1180, 900}, {0, 533, 1800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1..%2 over %3 px").arg(c.start).arg(c.end).arg(c.width).toStdString());
        const auto slider = scaled(c.start, c.end, c.width);
        const QVector<Slider::ScaleMark> marks = slider->scaleMarks();
        const int every = std::max(1, int((c.end - c.start) / 150));
        int multiples = 0;
        for (int w = int(c.start); w <= int(c.start) + int(c.end - c.start); ++w)
            multiples += w % every == 0;
        EXPECT_EQ(marks.size(), multiples) << "a line at every mark";

        QVector<QRect> numbers;
        for (const Slider::ScaleMark& m : marks) {
            if (!m.numbered)
                continue;
            EXPECT_EQ(m.text.toInt() % (5 * every), 0)
                << qPrintable(m.text) << ": numbers stand at long lines";
            EXPECT_TRUE(slider->rect().contains(m.textRect)) << qPrintable(m.text);
            if (!numbers.isEmpty())
                EXPECT_GE(m.textRect.left() - numbers.last().right() - 1, Slider::ScaleNumberGap)
                    << qPrintable(m.text) << " runs into the number before it";
            numbers << m.textRect;
        }
        if (c.width >= 250)
            EXPECT_GE(numbers.size(), 2) << qPrintable(numbersOf(marks));
        for (const Slider::ScaleMark& m : marks)
            for (const QRect& r : numbers)
                if (r.left() <= m.x && m.x <= r.right())
                    EXPECT_LT(m.lineEnd, r.top()) << "the line at x = " << m.x << " runs through a number";

        // What is painted: each number's glyphs inside its rectangle.
        QImage image(slider->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        slider->render(&image);
        for (const QRect& r : numbers) {
            int lit = 0;
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    lit += qRed(image.pixel(x, y)) > 128;
            EXPECT_GT(lit, 3) << "nothing drawn at " << r.left();
        }
    }
}

// Where the numbers of every fifth mark fit, they all stand; where they do not, they step to every
// 10th, 25th... mark, evenly; only the last may stand in the place of the one before it.
TEST(Slider, ScaleNumbersStepOutEvenlyWhenCrowded) {
    const struct {
        float start, end;
        int width;
        const char* numbers; // where they are known; else only evenness
    } cases[] = {
        {0, 60, 1200, "0 5 10 15 20 25 30 35 40 45 50 55 60"},
        // The end number before its line; "115" gives way rather than every other number.
        {30, 120, 905, "30 35 40 45 50 55 60 65 70 75 80 85 90 95 100 105 110 120"},
        {0, 533, 910, nullptr},
        {0, 183, 910, nullptr},
        {0, 120, 250, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto slider = scaled(c.start, c.end, c.width);
        const QStringList numbers = numbersOf(slider->scaleMarks()).split(' ');
        if (c.numbers) {
            EXPECT_EQ(numbers.join(' '), c.numbers);
            continue;
        }
        ASSERT_GE(numbers.size(), 3);
        const int step = numbers[1].toInt() - numbers[0].toInt();
        EXPECT_GT(step, 5 * std::max(1, int((c.end - c.start) / 150)))
            << "the numbers of every fifth mark do not fit here";
        for (int i = 1; i + 1 < numbers.size(); ++i)
            EXPECT_EQ(numbers[i].toInt() - numbers[i - 1].toInt(), step) << qPrintable(numbers.join(' '));
        const int lastGap = numbers.last().toInt() - numbers[numbers.size() - 2].toInt();
        EXPECT_TRUE(lastGap == step || lastGap == 2 * step) << qPrintable(numbers.join(' '));
    }
}

// The marks are laid out again whenever the range or the width changes, and only then the same.
TEST(Slider, TheScaleFollowsTheRangeAndTheWidth) {
    auto slider = scaled(0, 60, 700);
    const QString first = numbersOf(slider->scaleMarks());
    EXPECT_EQ(numbersOf(slider->scaleMarks()), first);
    slider->rangeEnd = 600;
    const QString longer = numbersOf(slider->scaleMarks());
    EXPECT_NE(longer, first);
    EXPECT_TRUE(longer.endsWith(QStringLiteral("600"))) << qPrintable(longer);
    slider->rangeStart = 30;
    slider->rangeEnd = 305;
    const QStringList inRange = numbersOf(slider->scaleMarks()).split(' ');
    EXPECT_GE(inRange.first().toInt(), 30) << qPrintable(inRange.join(' '));
    EXPECT_LE(inRange.last().toInt(), 305) << qPrintable(inRange.join(' '));
    const int before = slider->scaleMarks().last().x;
    slider->resize(1400, 50);
    EXPECT_GT(slider->scaleMarks().last().x, before);
}

namespace {

// The scale as painted under the program's theme at the program's fonts. Lines are the white
// columns lit from the top row down; every other lit pixel is a number's ink.
struct PaintedScale {
    QImage image;
    std::vector<int> lineEnd; // per column: the last row of its line, -1 where none stands
};

bool lit(QRgb p) {
    // White ink against the theme's grey ground, its groove and its blue handle.
    return std::min({qRed(p), qGreen(p), qBlue(p)}) >= 80;
}

QImage picture(Slider* slider) {
    QImage image(slider->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    slider->render(&image);
    return image;
}

PaintedScale paintedScale(Slider* slider) {
    PaintedScale p{picture(slider), std::vector<int>(size_t(slider->width()), -1)};
    for (int x = 0; x < p.image.width(); ++x)
        for (int y = 0; y < p.image.height() && lit(p.image.pixel(x, y)); ++y)
            p.lineEnd[size_t(x)] = y;
    return p;
}

bool isInk(const PaintedScale& p, int x, int y) {
    return lit(p.image.pixel(x, y)) && y > p.lineEnd[size_t(x)];
}

// The painted ink of the number reported in r (the ink near it, up to two pixels around).
QRect inkNear(const PaintedScale& p, const QRect& r) {
    QRect ink;
    const QRect around = r.adjusted(-2, -2, 2, 2).intersected(p.image.rect());
    for (int x = around.left(); x <= around.right(); ++x)
        for (int y = around.top(); y <= around.bottom(); ++y)
            if (isInk(p, x, y))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// A slider of the time line as the program draws it: its theme, its fonts, its handle hidden
// (the frame shown lies past the range).
std::unique_ptr<Slider> themed(float start, float end, int width) {
    auto slider = std::make_unique<Slider>();
    slider->setRange(0, 2000);
    slider->positionCount = 2000;
    slider->rangeStart = start;
    slider->rangeEnd = end;
    slider->setTickPosition(QSlider::TicksBelow);
    slider->resize(width, 50);
    slider->setCurrentFrame(end + 1000);
    slider->show();
    return slider;
}

const struct ScaleCase {
    float start, end;
    int width;
} paintedCases[] = {
    {0, 533, 910},
    {0, 183, 910},
    {30, 305, 1460},
    {0, 120, 910},
    {0, 120, 622},
    {90, 130, 500},
    {0, 120, 1366},
    {0, 60, 688},
    {0, 2400, 910},
    {699, 1956, 1024},
    // Where the last number ran onto the slider's last pixel.
    {0, 183, 938},
    {30, 305, 848},
    {699, 1956, 875},
    {0, 533, 1084},
    {30, 1956, 1325},
};

std::string describe(const ScaleCase& c) {
    return QStringLiteral("%1..%2 over %3 px").arg(c.start).arg(c.end).arg(c.width).toStdString();
}

} // namespace

// On the painted scale, every line that stands over a number or beside its ink ends with at least
// one clear row above the ink (the line of 101 ran into the "1" of "100"), and no ink comes
// nearer than two pixels to the slider's right edge, where the dock's border stands.
TEST(SliderPaint, LinesEndAboveTheNumbersAndTheNumbersKeepOffTheRightEdge) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    for (const ScaleCase& c : paintedCases) {
        SCOPED_TRACE(describe(c));
        const auto slider = themed(c.start, c.end, c.width);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
        const PaintedScale p = paintedScale(slider.get());
        int numbers = 0;
        QRect allInk;
        for (const Slider::ScaleMark& m : slider->scaleMarks()) {
            if (!m.numbered)
                continue;
            const QRect ink = inkNear(p, m.textRect);
            ASSERT_FALSE(ink.isNull()) << qPrintable(m.text) << " is not painted";
            allInk |= ink;
            ++numbers;
            for (int x = std::max(0, ink.left() - 1); x <= std::min(c.width - 1, ink.right() + 1); ++x)
                if (p.lineEnd[size_t(x)] >= 0)
                    EXPECT_LE(p.lineEnd[size_t(x)], ink.top() - 2)
                        << "the line at x = " << x << " ends at row " << p.lineEnd[size_t(x)] << ", "
                        << qPrintable(m.text) << "'s ink starts at row " << ink.top();
        }
        EXPECT_GE(numbers, 2);
        // Every ink pixel painted belongs to a number found above: nothing else is drawn there.
        int stray = 0;
        for (int x = 0; x < p.image.width(); ++x)
            for (int y = 0; y < p.image.height(); ++y)
                stray += isInk(p, x, y) && !allInk.contains(x, y);
        EXPECT_EQ(stray, 0);
        EXPECT_LE(allInk.right(), c.width - 3)
            << "ink " << c.width - 1 - allInk.right() << " px from the right edge";
    }
}

// Wherever the play head stands, its handle leaves every number's ink as it is painted without it.
TEST(SliderPaint, TheHandleCoversNoNumber) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    for (const ScaleCase& c : paintedCases) {
        SCOPED_TRACE(describe(c));
        const auto slider = themed(c.start, c.end, c.width);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
        const PaintedScale bare = paintedScale(slider.get());
        QVector<QPair<int, QRect>> numbers; // frame, ink
        for (const Slider::ScaleMark& m : slider->scaleMarks())
            if (m.numbered)
                numbers.append({m.text.toInt(), inkNear(bare, m.textRect).adjusted(-1, -1, 1, 1)});
        ASSERT_GE(numbers.size(), 2);
        for (const auto& at : numbers) {
            slider->setCurrentFrame(float(at.first));
            const QImage withHandle = picture(slider.get());
            ASSERT_NE(withHandle, bare.image) << "no handle drawn at " << at.first;
            for (const auto& n : numbers) {
                int covered = 0;
                for (int x = n.second.left(); x <= n.second.right(); ++x)
                    for (int y = n.second.top(); y <= n.second.bottom(); ++y)
                        covered += withHandle.pixel(x, y) != bare.image.pixel(x, y);
                EXPECT_EQ(covered, 0) << "the handle at " << at.first << " covers " << n.first;
            }
        }
    }
}

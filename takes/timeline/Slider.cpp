#include "Slider.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {
constexpr int HalfHandle = 11;
constexpr int ShortLine = 10;
constexpr int LongLine = 20;
// Room between a number and its own line.
constexpr int LineGap = 2;
// Clear columns between a number and the slider's edges: the dock's border stands right of it.
constexpr int EdgeMargin = 2;
// The handle with its shown width. The groove stands lower than the slider's middle and the handle
// is no taller than the room between the scale's numbers and the bottom of the time line, which
// shows the slider's top 32 rows only: the whole handle shows, below the numbers.
const char* const ShownHandle =
    "QSlider{padding-top:4px;} QSlider::handle:horizontal {width:22px; margin:-3px 0px; }";
const char* const HiddenHandle =
    "QSlider{padding-top:4px;} QSlider::handle:horizontal {width:0px; margin:-3px 0px; }";
// Numbers stand at multiples of these many marks, the first that fits.
constexpr qint64 NumberSteps[] = {5,    10,    25,    50,    100,    250,    500,    1000,   2500,
                                  5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000};
} // namespace

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 60);
    setFixedHeight(50);
    setValue(0);
    setPageStep(1);
    setStyleSheet(QLatin1String(ShownHandle));
}

void Slider::showHandle() {
    setValue(savedPosition);
    setStyleSheet(QLatin1String(ShownHandle));
}

void Slider::hideHandle() {
    savedPosition = value();
    setStyleSheet(QLatin1String(HiddenHandle));
}

int Slider::positionOf(double f) const {
    const double span = rangeEnd - rangeStart;
    if (!(span > 0) || positionCount <= 0)
        return 0;
    return int((f - rangeStart) / (span / positionCount));
}

void Slider::setCurrentFrame(double f) {
    if (rangeStart <= f && f <= rangeEnd) {
        showHandle();
        currentFrame = f;
        setValue(positionOf(f));
    } else {
        hideHandle();
    }
}

QFont Slider::scaleFont() const {
    QFont font = this->font();
    font.setPointSize(10);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

QVector<Slider::ScaleMark> Slider::scaleMarks() const {
    const ScaleInputs inputs{rangeStart,          rangeEnd,           width(),    pageStep(),
                             int(tickPosition()), int(orientation()), scaleFont()};
    if (!(inputs == scaleInputs)) {
        scaleCache = computeScaleMarks();
        scaleInputs = inputs;
    }
    return scaleCache;
}

QVector<Slider::ScaleMark> Slider::computeScaleMarks() const {
    QVector<ScaleMark> marks;
    if (tickPosition() == QSlider::NoTicks || !(rangeEnd > rangeStart) || orientation() != Qt::Horizontal)
        return marks;
    // Counted in 64 bits and doubles: the range may reach hundreds of billions of frames, and only
    // the marked frames are visited, never every frame of the range.
    const double span = rangeEnd - rangeStart;
    const qint64 frames = qint64(span / pageStep());
    // Less than one page step has no pixel spacing: no scale.
    if (frames <= 0)
        return marks;
    const qint64 every = qMax<qint64>(1, qint64(span / 150));
    const double q = double(width() - 2 * HalfHandle) / double(frames);
    const qint64 first = qint64(std::floor(rangeStart));
    const qint64 k = qint64(std::ceil(double(first) / double(every)));
    const double offset = q / double(every) * (double(k * every) - rangeStart);
    QVector<qint64> markFrames;
    for (qint64 w = k * every; double(w - first) <= span; w += every) {
        if (w < first)
            continue;
        const bool longLine = w % (5 * every) == 0;
        marks.append({int(double(w - first) * q + offset + HalfHandle), longLine ? LongLine : ShortLine,
                      false, QString(), QRect()});
        markFrames.append(w);
    }

    // A number's ink starts just after its line; one that would pass the slider's right edge ends
    // just before its line instead, so the end line never runs through it.
    const QFontMetrics fm(scaleFont());
    const auto place = [&](int i) {
        const QString text = QString::number(markFrames[i]);
        const QRect ink = fm.tightBoundingRect(text);
        const int x = marks[i].x;
        int left = x + LineGap;
        if (left + ink.width() > width() - EdgeMargin)
            left = x - LineGap - ink.width();
        return QRect(left, ScaleBaseline + ink.top(), ink.width(), ink.height());
    };
    // Numbers at every step-th mark, each only where it clears the one before it and both edges;
    // true when none had to be left out. The last number, often pushed before its line by the edge,
    // may take the place of the one before it: that one gives way, the step stays.
    QVector<QRect> placed(marks.size());
    const auto clears = [](const QRect& r, const QRect& before) {
        return r.left() >= before.right() + ScaleNumberGap + 1;
    };
    const auto number = [&](qint64 step) {
        bool all = true;
        QVector<int> kept;
        int lastCandidate = -1;
        for (int i = 0; i < marks.size(); ++i)
            if (markFrames[i] % (step * every) == 0)
                lastCandidate = i;
        for (int i = 0; i < marks.size(); ++i) {
            placed[i] = QRect();
            if (markFrames[i] % (step * every) != 0)
                continue;
            const QRect r = place(i);
            if (r.left() < EdgeMargin || r.right() >= width() - EdgeMargin) {
                all = false;
                continue;
            }
            if (!kept.isEmpty() && !clears(r, placed[kept.last()])) {
                const bool givesWay =
                    i == lastCandidate && (kept.size() < 2 || clears(r, placed[kept[kept.size() - 2]]));
                if (!givesWay) {
                    all = false;
                    continue;
                }
                placed[kept.takeLast()] = QRect();
            }
            placed[i] = r;
            kept.append(i);
        }
        return all;
    };
    // Too narrow for even the widest step: the numbers of that step that clear each other stay.
    for (const qint64 step : NumberSteps) {
        // A step past 64 bits marks nothing a frame count reaches.
        if (step > std::numeric_limits<qint64>::max() / every)
            break;
        if (number(step))
            break;
    }
    for (int i = 0; i < marks.size(); ++i) {
        if (placed[i].isNull())
            continue;
        marks[i].numbered = true;
        marks[i].text = QString::number(markFrames[i]);
        marks[i].textRect = placed[i];
    }
    // A line above a number, or beside its ink, ends with a clear row above the ink.
    for (ScaleMark& mark : marks) {
        if (mark.numbered)
            continue;
        for (const ScaleMark& other : marks)
            if (other.numbered && other.textRect.left() - 1 <= mark.x && mark.x <= other.textRect.right() + 1)
                mark.lineEnd = std::min({mark.lineEnd, ShortLine, other.textRect.top() - 2});
    }
    return marks;
}

void Slider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    const QVector<ScaleMark> marks = scaleMarks();
    if (marks.isEmpty())
        return;
    const QFontMetrics fm(scaleFont());
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.setFont(scaleFont());
    for (const ScaleMark& mark : marks) {
        painter.drawLine(mark.x, -10, mark.x, mark.lineEnd);
        // The ink rectangle starts where the glyphs do: the pen starts at the text's left bearing.
        if (mark.numbered)
            painter.drawText(mark.textRect.left() - fm.tightBoundingRect(mark.text).left(), ScaleBaseline,
                             mark.text);
    }
}

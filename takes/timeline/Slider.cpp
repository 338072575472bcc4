#include "Slider.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int HalfHandle = 11;
constexpr int TextBaseline = 20;
} // namespace

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 60);
    setFixedHeight(50);
    setValue(0);
    setPageStep(1);
}

void Slider::showHandle() {
    setValue(savedPosition);
    setStyleSheet(QStringLiteral("QSlider::handle:horizontal {width:22px; }"));
}

void Slider::hideHandle() {
    savedPosition = value();
    setStyleSheet(QStringLiteral("QSlider::handle:horizontal {width:0px; }"));
}

int Slider::positionOf(float f) const {
    const float span = rangeEnd - rangeStart;
    if (!(span > 0) || positionCount <= 0)
        return 0;
    return int((f - rangeStart) / (span / positionCount));
}

void Slider::setCurrentFrame(float f) {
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
    QVector<ScaleMark> marks;
    if (tickPosition() == QSlider::NoTicks || !(rangeEnd > rangeStart) || orientation() != Qt::Horizontal)
        return marks;
    const float span = rangeEnd - rangeStart;
    const int frames = int(span / pageStep());
    // Less than one page step has no pixel spacing: no scale.
    if (frames <= 0)
        return marks;
    const QFontMetrics fm(scaleFont());
    const int every = qMax(1, int(span / 150));
    const float q = float(width() - 2 * HalfHandle) / frames;
    const int k = int(std::ceil(std::floor(rangeStart) / every));
    const float offset = q / every * (k * every - rangeStart);
    for (int i = 0; i <= span; ++i) {
        const int w = int(rangeStart) + i;
        if (w % every != 0)
            continue;
        ScaleMark mark{int(i * q + offset + HalfHandle), w % (5 * every) == 0, QString(), QRect()};
        if (mark.numbered) {
            mark.text = QString::number(w);
            // The number starts at its line; the last ones end at the slider's edge instead of
            // running past it.
            const int textWidth = fm.horizontalAdvance(mark.text);
            const int left = std::max(0, std::min(mark.x, width() - textWidth));
            mark.textRect = QRect(left, TextBaseline - fm.ascent(), textWidth, fm.height());
        }
        marks.append(mark);
    }
    return marks;
}

void Slider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    const QVector<ScaleMark> marks = scaleMarks();
    if (marks.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.setFont(scaleFont());
    for (const ScaleMark& mark : marks) {
        painter.drawLine(mark.x, -10, mark.x, mark.numbered ? 20 : 10);
        if (mark.numbered)
            painter.drawText(mark.textRect.left(), TextBaseline, mark.text);
    }
}

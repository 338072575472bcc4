#include "Slider.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr int HalfHandle = 11;
}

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

void Slider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (tickPosition() == QSlider::NoTicks || !(rangeEnd > rangeStart) || orientation() != Qt::Horizontal)
        return;
    const float span = rangeEnd - rangeStart;
    const int frames = int(span / pageStep());
    // Less than one page step has no pixel spacing: no scale.
    if (frames <= 0)
        return;
    QPainter painter(this);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(10);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    painter.setFont(font);
    const int every = qMax(1, int(span / 150));
    const float q = float(width() - 2 * HalfHandle) / frames;
    const int k = int(std::ceil(std::floor(rangeStart) / every));
    const float offset = q / every * (k * every - rangeStart);
    for (int i = 0; i <= span; ++i) {
        const int w = int(rangeStart) + i;
        if (w % every != 0)
            continue;
        const int x = int(i * q + offset + HalfHandle);
        if (w % (5 * every) == 0) {
            painter.drawLine(x, -10, x, 20);
            painter.drawText(x, 20, QString::number(w));
        } else {
            painter.drawLine(x, -10, x, 10);
        }
    }
}

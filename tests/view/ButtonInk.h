#pragma once
// How much of a button's picture stands out from its own ground, as its window draws it: the mean,
// over the button's inside (its frame left out), of each pixel's largest channel difference from
// the colour most of the inside has. A disabled button must show markedly less of it than the same
// button enabled, or the user cannot tell the two apart.

#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

inline double buttonInk(const QWidget* button, int frame = 3) {
    const QWidget* top = button->window();
    const QRect inside =
        QRect(button->mapTo(top, QPoint(0, 0)), button->size()).adjusted(frame, frame, -frame, -frame);
    const QImage drawn =
        const_cast<QWidget*>(top)->grab(inside).toImage().convertToFormat(QImage::Format_RGB32);
    if (drawn.isNull() || drawn.width() * drawn.height() == 0)
        return 0;
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ++counts[drawn.pixel(x, y)];
    QRgb ground = drawn.pixel(0, 0);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    double sum = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb p = drawn.pixel(x, y);
            sum += std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                             std::abs(qBlue(p) - qBlue(ground))});
        }
    return sum / (drawn.width() * drawn.height());
}

// The share of its enabled ink that a disabled button may keep at most.
constexpr double DisabledInkShare = 0.6;

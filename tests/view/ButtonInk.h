#pragma once
// How much a button's icon shows, as its window draws the button: the mean, over the button, of
// each pixel's largest channel difference between the button drawn with its icon and drawn without
// it. The face, frame and ground cancel out, so a disabled button whose icon is drawn as strongly as
// the enabled one's shows as such, whatever the theme does to its face.

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>

inline double iconInk(QAbstractButton* button) {
    QWidget* top = button->window();
    const QRect place(button->mapTo(top, QPoint(0, 0)), button->size());
    // Laid on the window's ground: a widget grabbed alone leaves its unpainted parts transparent,
    // and a faded icon's alpha would be lost in the conversion.
    auto drawn = [&] {
        const QPixmap grabbed = top->grab(place);
        QImage ground(grabbed.size(), QImage::Format_RGB32);
        ground.setDevicePixelRatio(grabbed.devicePixelRatio());
        ground.fill(top->palette().color(QPalette::Window));
        QPainter painter(&ground);
        painter.drawPixmap(0, 0, grabbed);
        return ground;
    };
    const QImage with = drawn();
    const QIcon icon = button->icon();
    button->setIcon(QIcon());
    const QImage without = drawn();
    button->setIcon(icon);
    if (with.isNull() || with.size() != without.size())
        return 0;
    double sum = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            sum += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))});
        }
    return sum / (with.width() * with.height());
}

// The share of its enabled ink that a disabled button's icon may keep at most.
constexpr double DisabledInkShare = 0.6;

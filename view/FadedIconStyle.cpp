#include "FadedIconStyle.h"

#include <QImage>
#include <QPixmap>
#include <algorithm>

FadedIconStyle::FadedIconStyle() : QProxyStyle() {}

QPixmap FadedIconStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                            const QStyleOption* option) const {
    if (mode != QIcon::Disabled || pixmap.isNull())
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grey at the pixel's brightness, not its luminance: a red or blue mark would
            // otherwise turn as dark as the ground and the icon vanish.
            const int grey = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            line[x] = qRgba(grey, grey, grey, int(qAlpha(line[x]) * DisabledOpacity + 0.5));
        }
    }
    QPixmap faded = QPixmap::fromImage(image);
    faded.setDevicePixelRatio(pixmap.devicePixelRatio());
    return faded;
}

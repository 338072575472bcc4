#include "PaintedInk.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <map>

PaintedInk::PaintedInk(const QImage& picture, int threshold) : w(picture.width()), h(picture.height()) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // The background is the colour most pixels have.
    std::map<QRgb, int> counts;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            ++counts[row[x] | 0xff000000u];
    }
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            under = colour;
            most = n;
        }
    ink.assign(size_t(w) * size_t(h), false);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            const int d = std::max({std::abs(qRed(c) - qRed(under)), std::abs(qGreen(c) - qGreen(under)),
                                    std::abs(qBlue(c) - qBlue(under))});
            ink[size_t(y) * w + x] = d > threshold;
        }
    }
}

void PaintedInk::clear(const QRect& area) {
    const QRect r = area & QRect(0, 0, w, h);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink[size_t(y) * w + x] = false;
}

QVector<QRect> PaintedInk::blobs(const QRect& within, int least) const {
    const QRect area = within.isNull() ? QRect(0, 0, w, h) : within & QRect(0, 0, w, h);
    QVector<QRect> found;
    std::vector<bool> seen(ink.size(), false);
    std::vector<QPoint> stack;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!at(x, y) || seen[size_t(y) * w + x])
                continue;
            QRect box(x, y, 1, 1);
            int pixels = 0;
            stack.push_back({x, y});
            seen[size_t(y) * w + x] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                box |= QRect(p, QSize(1, 1));
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx;
                        const int ny = p.y() + dy;
                        if (area.contains(nx, ny) && at(nx, ny) && !seen[size_t(ny) * w + nx]) {
                            seen[size_t(ny) * w + nx] = true;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            if (pixels >= least)
                found << box;
        }
    return found;
}

QRect PaintedInk::box(const QRect& within) const {
    const QRect area = within & QRect(0, 0, w, h);
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (at(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

int PaintedInk::widthOf(const QString& text, const QFont& font, QRgb colour, QRgb background, int threshold) {
    const QFontMetrics fm(font);
    QImage picture(fm.horizontalAdvance(text) + 2 * fm.height(), 3 * fm.height(), QImage::Format_RGB32);
    picture.fill(background);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(colour));
        painter.drawText(fm.height(), fm.height() + fm.ascent(), text);
    }
    return PaintedInk(picture, threshold).box(picture.rect()).width();
}

PaintedScale readScale(PaintedInk ink, const QVector<QRect>& ignore) {
    PaintedScale scale;
    for (const QRect& r : ignore)
        ink.clear(r);
    // A line runs down from the top edge; its pixels are not a number's.
    for (int x = 0; x < ink.width(); ++x) {
        int y = 0;
        while (ink.at(x, y))
            ++y;
        if (y >= 3) {
            scale.lines.append({x, y - 1});
            ink.clear(QRect(x, 0, 1, y));
        }
    }
    // Digits: blobs of a few pixels at least (a lone pixel is a line's antialiasing, not a glyph).
    QVector<QRect> digits = ink.blobs(QRect(), 4);
    std::sort(digits.begin(), digits.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    int tallest = 0;
    for (const QRect& d : digits)
        tallest = std::max(tallest, d.height());
    const int digitGap = std::max(1, tallest / 3);
    for (const QRect& d : digits) {
        if (!scale.numbers.isEmpty()) {
            QRect& last = scale.numbers.last();
            const bool beside = d.left() - last.right() - 1 <= digitGap;
            const bool level = d.top() <= last.bottom() && d.bottom() >= last.top();
            if (beside && level) {
                last |= d;
                continue;
            }
        }
        scale.numbers.append(d);
    }
    return scale;
}

/*
 * Turns a picture into a mask of ink, meaning the pixels whose colour lies more than a threshold
 * from the picture's most common colour, and reads shapes from that mask: 8-connected blobs, the
 * box of all ink, the lines and numbers of a painted scale, and the digits of a seven-segment
 * display. widthOf and sizeOf paint a text on a fresh image and measure it through the same mask,
 * so expected sizes are measured the same way as actual ones. paintedTexts instead renders a
 * widget into a device whose engine draws nothing and records each text item with its font, place,
 * clip and painting widget. readScale takes its PaintedInk by value, so its clearing never reaches
 * the caller's mask.
 */
#include "PaintedInk.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

// w and h are set before the body, so both loops and the mask size rely on them; a null picture
// gives 0 by 0, no counts, an empty mask and under left at 0.
PaintedInk::PaintedInk(const QImage& picture, int threshold) : w(picture.width()), h(picture.height()) {
    // Converting to RGB32 lets every row be read as QRgb words whatever the picture's own format.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // The background is the colour most pixels have.
    std::map<QRgb, int> counts;
    // Alpha is forced opaque so one colour is counted under one key whatever its alpha byte holds.
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            ++counts[row[x] | 0xff000000u];
    }
    // The map iterates in ascending QRgb order and only a strictly larger count replaces the pick,
    // so on a tie the lowest QRgb value wins.
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            under = colour;
            most = n;
        }
    // One flag per pixel, row by row: pixel (x, y) lives at y * w + x, the layout that at(),
    // clear() and blobs() index by.
    ink.assign(size_t(w) * size_t(h), false);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            // The largest of the three channel differences decides: against white, (250, 240, 255)
            // gives 5, 15 and 0, so d = 15, which is ink at threshold 10 but not at 15, since the
            // test is strictly greater.
            const int d = std::max({std::abs(qRed(c) - qRed(under)), std::abs(qGreen(c) - qGreen(under)),
                                    std::abs(qBlue(c) - qBlue(under))});
            ink[size_t(y) * w + x] = d > threshold;
        }
    }
}

void PaintedInk::clear(const QRect& area) {
    // Clipped to the picture first, so an area reaching outside only clears what lies inside; an
    // area wholly outside gives an empty rectangle whose bottom is above its top, and the loops do
    // nothing.
    const QRect r = area & QRect(0, 0, w, h);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink[size_t(y) * w + x] = false;
}

QVector<QRect> PaintedInk::blobs(const QRect& within, int least) const {
    // A null rectangle means the whole picture; anything else is clipped to it, and the flood
    // below never steps outside this area, so a blob crossing its edge is cut there.
    const QRect area = within.isNull() ? QRect(0, 0, w, h) : within & QRect(0, 0, w, h);
    QVector<QRect> found;
    // seen spans the whole picture, so the same y * w + x index works for any area.
    std::vector<bool> seen(ink.size(), false);
    std::vector<QPoint> stack;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!at(x, y) || seen[size_t(y) * w + x])
                continue;
            QRect box(x, y, 1, 1);
            int pixels = 0;
            stack.push_back({x, y});
            // Marking on push rather than on pop keeps each pixel from entering the stack twice.
            seen[size_t(y) * w + x] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                box |= QRect(p, QSize(1, 1));
                // All nine offsets: the eight neighbours and the pixel itself, which is already
                // seen and so is skipped.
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
            // Blobs under least pixels are still flooded and marked, so their pixels start no
            // further search, but their boxes are dropped.
            if (pixels >= least)
                found << box;
        }
    return found;
}

QRect PaintedInk::box(const QRect& within) const {
    const QRect area = within & QRect(0, 0, w, h);
    // Starts null; OR-ing a rectangle into a null one gives that rectangle, so the first ink pixel
    // sets the box, later ones widen it, and no ink returns null.
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (at(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

int PaintedInk::widthOf(const QString& text, const QFont& font, QRgb colour, QRgb background, int threshold) {
    const QFontMetrics fm(font);
    // One line height of margin left and right, and above and below the line, leaves room for ink
    // outside the advance and the ascent, such as overhangs and descenders.
    QImage picture(fm.horizontalAdvance(text) + 2 * fm.height(), 3 * fm.height(), QImage::Format_RGB32);
    picture.fill(background);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(colour));
        // The baseline sits one line height plus the ascent down, so the line's top is one line
        // height from the top edge.
        painter.drawText(fm.height(), fm.height() + fm.ascent(), text);
    }
    // The painter has ended at the closing brace above before the image is read; the width is the
    // ink box's, not the font's advance.
    return PaintedInk(picture, threshold).box(picture.rect()).width();
}

QSize PaintedInk::sizeOf(const QString& text, const QFont& font, QRgb colour, QRgb background, int threshold,
                         int dpi) {
    // A 1 by 1 image only carries the resolution: metrics taken with it as their device resolve
    // the font at dpi rather than at the screen's.
    QImage picture(1, 1, QImage::Format_RGB32);
    // Qt keeps an image's resolution in dots per metre: 96 dpi gives 96 / 0.0254 = 3779.5, rounded
    // to 3780.
    const int dotsPerMeter = qRound(dpi / 0.0254);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    const QFontMetrics fm(font, &picture);
    // The new image is given the same dots per metre, so the painter resolves the font at the same
    // dpi as the metrics did.
    picture = QImage(fm.horizontalAdvance(text) + 2 * fm.height(), 3 * fm.height(), QImage::Format_RGB32);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    picture.fill(background);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(colour));
        painter.drawText(fm.height(), fm.height() + fm.ascent(), text);
    }
    return PaintedInk(picture, threshold).box(picture.rect()).size();
}

namespace {

// A paint engine that draws nothing and keeps the texts it is handed.
class TextEngine : public QPaintEngine {
public:
    // Holds a reference to the device's list, so every text it keeps lands straight in
    // TextDevice::texts.
    explicit TextEngine(QVector<PaintedText>& texts, qreal dpi)
        : QPaintEngine(QPaintEngine::AllFeatures), texts(texts), dpi(dpi) {}
    // Beginning and ending always succeed, so a QPainter opens on the device; every drawing call
    // but text does nothing.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // The painter's transform with the widget's place in the picture (its redirection).
        const QTransform transform = state->transform();
        PaintedText text;
        text.text = item.text();
        text.font = item.font();
        // A pixel-sized font keeps its size; a point-sized one is converted at the device's dpi: 9
        // points at 96 dpi give 9 * 96 / 72 = 12 pixels.
        const qreal size =
            text.font.pixelSize() > 0 ? qreal(text.font.pixelSize()) : text.font.pointSizeF() * dpi / 72.0;
        // The square root of the determinant turns the transform's area scale into a length scale:
        // scaled by 2 both ways the determinant is 4, so 12 pixels become 24.
        text.pixels = size * std::sqrt(std::abs(transform.determinant()));
        // Only translation and scaling with both factors positive count as upright; a rotation,
        // shear or mirrored axis does not.
        text.upright = transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0;
        // The item's line, from the ascent above its baseline point to the descent below it and
        // one advance wide, mapped into the picture.
        text.place = transform.mapRect(
            QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // What the painting could reach starts as the whole device and is narrowed by the system
        // clip and by the painter's own clip, mapped like the text.
        QRectF clip(QPointF(0, 0), QSizeF(paintDevice()->width(), paintDevice()->height()));
        if (!systemClip().isEmpty())
            clip &= QRectF(systemClip().boundingRect());
        if (painter()->hasClipping())
            clip &= transform.mapRect(painter()->clipBoundingRect());
        text.clip = clip;
        // Only a widget device names its painter; otherwise the pointer stays null.
        if (QPaintDevice* device = painter()->device(); device && device->devType() == QInternal::Widget)
            text.painter = static_cast<QWidget*>(device);
        // A text drawn twice in one place is one text: a disabled one is drawn etched, once more a
        // pixel aside.
        for (const PaintedText& t : texts)
            if (t.text == text.text && std::abs(t.place.left() - text.place.left()) <= 1.5 &&
                std::abs(t.place.top() - text.place.top()) <= 1.5)
                return;
        // The kept text goes into the device's list, so it is there when render returns.
        texts << text;
    }
    Type type() const override { return QPaintEngine::User; }

private:
    QVector<PaintedText>& texts;
    qreal dpi;
};

// A picture of the widget's size at the screen's resolution that keeps only texts.
class TextDevice : public QPaintDevice {
public:
    // texts is declared before engine, so it is constructed first and the engine's reference is to
    // a live list.
    TextDevice(const QSize& size, int dpi) : size(size), dpi(dpi), engine(texts, dpi) {}
    // engine is mutable because this const override must hand out a writable engine.
    QPaintEngine* paintEngine() const override { return &engine; }
    QVector<PaintedText> texts;

protected:
    // Reports the widget's size and the given dpi on both axes, with millimetres derived from
    // them: 960 pixels at 96 dpi give 960 * 25.4 / 96 = 254 mm.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return qRound(size.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(size.height() * 25.4 / dpi);
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    int dpi;
    mutable TextEngine engine;
};

} // namespace

QVector<PaintedText> paintedTexts(QWidget* widget) {
    // The device takes the widget's size and logical vertical dpi, the resolution drawTextItem
    // converts point sizes at.
    TextDevice device(widget->size(), widget->logicalDpiY());
    // Only DrawChildren is passed, so the window background is not painted while the widget and
    // its children paint their texts.
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.texts;
}

// ink is a copy, so the clearing below leaves the caller's mask unchanged.
PaintedScale readScale(PaintedInk ink, const QVector<QRect>& ignore) {
    PaintedScale scale;
    for (const QRect& r : ignore)
        ink.clear(r);
    // A line runs down from the top edge; its pixels are not a number's.
    for (int x = 0; x < ink.width(); ++x) {
        // Counts ink rows from row 0 down to the first gap; at() is false past the bottom, so a
        // column of ink all the way down stops at the height.
        int y = 0;
        while (ink.at(x, y))
            ++y;
        // A run of three rows or more is a line; it is kept with its last row and cleared so its
        // pixels cannot join a digit blob.
        if (y >= 3) {
            scale.lines.append({x, y - 1});
            ink.clear(QRect(x, 0, 1, y));
        }
    }
    // Digits: blobs of a few pixels at least (a lone pixel is a line's antialiasing, not a glyph).
    QVector<QRect> digits = ink.blobs(QRect(), 4);
    // Left to right, so each digit is only ever weighed against the number just before it.
    std::sort(digits.begin(), digits.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    int tallest = 0;
    for (const QRect& d : digits)
        tallest = std::max(tallest, d.height());
    // Digits no farther apart than a third of the tallest digit's height, and at least one pixel,
    // join one number: with digits 9 tall, 3 empty columns between them join and 4 do not.
    const int digitGap = std::max(1, tallest / 3);
    for (const QRect& d : digits) {
        if (!scale.numbers.isEmpty()) {
            QRect& last = scale.numbers.last();
            const bool beside = d.left() - last.right() - 1 <= digitGap;
            // level needs the two to share at least one row, so digits of numbers stacked one
            // above another stay apart.
            const bool level = d.top() <= last.bottom() && d.bottom() >= last.top();
            if (beside && level) {
                // The number's box grows to hold the digit, and the next digit is measured against
                // this wider box.
                last |= d;
                continue;
            }
        }
        scale.numbers.append(d);
    }
    return scale;
}

QString readSegments(const PaintedInk& ink, int places, bool smallPoint) {
    // No places reads as an empty string.
    if (places <= 0)
        return QString();
    const int space = smallPoint ? 2 : 1;
    // The segment fits places digits, each a segment plus a fifth of one per space wide, plus one
    // more space, into the width, and 2.4 segments into the height: 200 by 60 with 5 places and no
    // small point gives min(1000 / 31, 300 / 12) = min(32, 25) = 25.
    const int segment = std::min(ink.width() * 5 / (places * (5 + space) + space), ink.height() * 5 / 12);
    // Below 3 pixels segments cannot be told apart, so every place reads '?'.
    if (segment < 3)
        return QString(places, QLatin1Char('?'));
    // In the example: advance = 25 * 6 / 5 = 30, left = (200 - 150 + 5) / 2 = 27 and top = (60 -
    // 50) / 2 = 5, centring the row.
    const int advance = segment * (5 + space) / 5;
    const int left = (ink.width() - places * advance + segment / 5) / 2;
    const int top = (ink.height() - segment * 2) / 2;
    // How thick a segment is drawn, and the box around each segment's middle that it lights.
    const int thick = std::max(2, segment / 5 + 1);
    const int half = segment / 2;
    // Around a segment's middle: a short segment leaves its neighbours' bevels a pixel away.
    const int across = segment >= 10 ? 1 : 0;
    // True when any pixel of the inclusive box is ink; parts of a box outside the picture find no
    // ink.
    const auto lit = [&ink](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (ink.at(x, y))
                    return true;
        return false;
    };
    // Segments a to g: top, upper right, lower right, bottom, lower left, upper left, middle.
    static const std::map<int, QChar> digitOf = {
        {0b0111111, '0'}, {0b0000110, '1'}, {0b1011011, '2'}, {0b1001111, '3'}, {0b1100110, '4'},
        {0b1101101, '5'}, {0b1111101, '6'}, {0b0000111, '7'}, {0b1111111, '8'}, {0b1101111, '9'},
        {0b1000000, '-'}, {0b0000000, ' '}};
    QString read;
    for (int i = 0; i < places; ++i) {
        const int x = left + advance * i;
        const int mid = x + half;
        const int right = x + segment - 1;
        int lights = 0;
        // Each test box lies across one segment's middle: for the horizontal ones a few columns at
        // mid, as tall as a segment is thick; for the vertical ones as wide as thick at the
        // place's left or right edge, a few rows around each half's middle.
        const bool segments[7] = {
            lit(mid - across, top - 1, mid + across, top + thick - 1),
            lit(right - thick + 1, top + half - across, right, top + half + across),
            lit(right - thick + 1, top + segment + half - across, right, top + segment + half + across),
            lit(mid - across, top + 2 * segment - thick + 1, mid + across, top + 2 * segment + 1),
            lit(x, top + segment + half - across, x + thick - 1, top + segment + half + across),
            lit(x, top + half - across, x + thick - 1, top + half + across),
            lit(mid - across, top + segment - thick + 1, mid + across, top + segment + thick - 1)};
        // Segment s sets bit s, so lit b and c alone give 0b0000110, which the table reads as '1'.
        for (int s = 0; s < 7; ++s)
            if (segments[s])
                lights |= 1 << s;
        const auto found = digitOf.find(lights);
        // A pattern the table lacks reads as '?'.
        read += found == digitOf.end() ? QLatin1Char('?') : found->second;
    }
    return read;
}

// Every text a window paints, at least as large as the smallest text a reader reads.

#include "Checker.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Probes.h"
#include "Sweep.h"

#include <QImage>

#include <map>

namespace sweep {

// Every text painted in the window `top` at a size a reader reads: no smaller than the smallest
// text the program's forms and theme set, by the font it is painted in (a style sheet's, an
// item's) and by its ink where all of it shows. Each is named by the widget that painted it, or
// by `owner` (what a tip or a list belongs to) with `what`.
void Checker::checkTextSizes(QWidget* top, const QWidget* owner, const QString& what) {
    const int dpi = top->logicalDpiY();
    const SmallestText least = smallestFormText(dpi);
    if (least.pixels <= 0) {
        found << QStringLiteral("no text size found in the program's forms and theme");
        return;
    }
    const auto name = [&](const PaintedText& t) {
        return owner ? where(owner) + QStringLiteral(": ") + what
                     : where(t.painter ? t.painter.data() : top) + QStringLiteral(": its text");
    };
    QImage picture;
    for (const PaintedText& t : paintedTexts(top)) {
        const QString text = t.text.trimmed();
        if (text.isEmpty() || (t.place & t.clip).isEmpty())
            continue;
        // Its ink, where all of it shows, against the text's at that smallest size.
        int inkHeight = -1;
        int smallestHeight = -1;
        if (t.upright && t.clip.contains(t.place) && QRectF(top->rect()).contains(t.place)) {
            if (picture.isNull())
                picture = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage image = picture.copy(t.place.toAlignedRect());
            const QRgb under = background(image);
            const auto [contrast, colour] = contrastOf(image, under);
            if (contrast >= MinTextContrast) {
                const int threshold = contrast / 2;
                inkHeight = PaintedInk(image, threshold).box(image.rect()).height();
                QFont smallest = t.font;
                smallest.setPointSizeF(least.pixels * 72.0 / dpi);
                static std::map<QString, int> tallAt;
                const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                        .arg(text, smallest.key())
                                        .arg(colour)
                                        .arg(under)
                                        .arg(threshold);
                auto it = tallAt.find(key);
                if (it == tallAt.end())
                    it = tallAt
                             .emplace(
                                 key,
                                 PaintedInk::sizeOf(text, smallest, colour, under, threshold, dpi).height())
                             .first;
                smallestHeight = it->second;
            }
        }
        const QString inkSays = inkHeight < 0
                                    ? QString()
                                    : QStringLiteral("; its ink stands %1 px high, at that size %2 px")
                                          .arg(inkHeight)
                                          .arg(smallestHeight);
        if (t.pixels + 0.01 < least.pixels)
            found << QStringLiteral("%1 \"%2\" is painted %3 px high (%4 pt at %5 dpi), smaller than the %6 "
                                    "px of the smallest text the program's forms and theme set (%7)%8")
                         .arg(name(t), text)
                         .arg(t.pixels, 0, 'f', 1)
                         .arg(t.pixels * 72.0 / dpi, 0, 'f', 1)
                         .arg(dpi)
                         .arg(least.pixels, 0, 'f', 1)
                         .arg(least.where, inkSays);
        else if (inkHeight >= 0 && inkHeight + 1 < smallestHeight)
            found << QStringLiteral("%1 \"%2\" is painted in a %3 px font, but smaller: at the %4 px of the "
                                    "smallest text the program's forms and theme set (%5)%6")
                         .arg(name(t), text)
                         .arg(t.pixels, 0, 'f', 1)
                         .arg(least.pixels, 0, 'f', 1)
                         .arg(least.where, inkSays);
    }
}

} // namespace sweep

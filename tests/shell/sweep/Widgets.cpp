// What shows of a widget and its pixels: the words every judgement names a widget and its texts
// with, the part of it its ancestors leave in sight, and the colours of its picture.

#include "Sweep.h"
#include "PaintedInk.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QLCDNumber>
#include <QPointer>
#include <QScrollArea>

#include <cstdlib>
#include <map>

namespace sweep {

QString shownText(QString text) {
    // A mnemonic's ampersand is not drawn; a doubled one draws one.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

QString where(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                               : p->objectName());
    return path.join('/');
}

// What part of a widget is on screen: its rectangle cut by every ancestor's.
QRect visiblePart(const QWidget* w) {
    QRect r = w->rect();
    QPoint offset;
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
        // What scrolls (a scroll area's page, a widget shown in a list's row) shows all of itself
        // to whoever scrolls.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
            if (area->viewport() == p->parentWidget())
                break;
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    return r;
}

// The pixels of a widget's rectangle as the window shows them: its parents' background under it,
// and whatever of it the parents cut away left out.
QImage onScreen(QWidget* w, const QRect& rect) {
    // Scrolled into sight first, as the user would scroll to it: the event loop runs, and the
    // program may delete the widget meanwhile (a tip, a row's editor), which leaves no picture.
    const QPointer<QWidget> held(w);
    QList<QPointer<QScrollArea>> areas;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w))
            areas << area;
    for (const QPointer<QScrollArea>& area : areas) {
        if (!held || !area)
            return QImage();
        area->ensureWidgetVisible(held);
        QCoreApplication::processEvents();
    }
    if (!held)
        return QImage();
    QWidget* top = w->window();
    return top->grab(QRect(w->mapTo(top, rect.topLeft()), rect.size())).toImage();
}

QString drawnDigits(QLCDNumber* counter) {
    const QImage picture = onScreen(counter, counter->rect());
    if (picture.isNull())
        return QString();
    // Lit segments stand far from the display's ground; its frame and edges are not segments.
    return readSegments(PaintedInk(picture.convertToFormat(QImage::Format_RGB32), 60), counter->digitCount(),
                        counter->smallDecimalPoint())
        .trimmed();
}

int difference(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The colour most pixels of the picture have.
QRgb background(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

} // namespace sweep

// A control's reach: on the screen, within every holder or where a scroll bar brings it, and met
// by the mouse over its text and icon, or most of it.

#include "Reach.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Sweep.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>

#include <qwt_plot.h>

namespace sweep {

// What a user reads or works with.
bool isControl(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QLCDNumber*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QwtPlot*>(w);
}

QString controlName(const QWidget* w) {
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = shownText(button->text());
    else if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    return text.isEmpty() ? where(w) : QStringLiteral("\"%1\" (%2)").arg(text, where(w));
}

static QString beyond(const QRect& r, const QRect& within) {
    QStringList sides;
    if (r.top() < within.top())
        sides << QStringLiteral("%1 px above").arg(within.top() - r.top());
    if (r.bottom() > within.bottom())
        sides << QStringLiteral("%1 px below").arg(r.bottom() - within.bottom());
    if (r.left() < within.left())
        sides << QStringLiteral("%1 px left of").arg(within.left() - r.left());
    if (r.right() > within.right())
        sides << QStringLiteral("%1 px right of").arg(r.right() - within.right());
    return sides.join(QStringLiteral(", "));
}

// Why a control cannot be brought on screen, or nothing. What of it lies out of what holds it must
// lie where a visible scroll bar of the scroll area in between can still move to; scrolled to, it
// stands in the area's port (one larger than the port passes through it whole), and from there on
// within each holder and the screen. A part that stays out of reach counts where the control
// paints there (its picture, its background colour around what it draws).
QString outOfReach(QWidget* w) {
    QRect kept = w->rect();  // what of it can be brought on screen, in its own coordinates
    QRect shown = w->rect(); // where that stands in the holder's coordinates, scrolled as needed
    QPoint offset;           // its origin there
    bool passesAcross = false, passesDown = false; // larger than a port it scrolls through
    QStringList why;
    const auto clip = [&](const QRect& holder) {
        shown &= holder;
        if (shown.isEmpty()) {
            kept = QRect();
            return;
        }
        if (!passesAcross) {
            kept.setLeft(std::max(kept.left(), shown.left() - offset.x()));
            kept.setRight(std::min(kept.right(), shown.right() - offset.x()));
        }
        if (!passesDown) {
            kept.setTop(std::max(kept.top(), shown.top() - offset.y()));
            kept.setBottom(std::min(kept.bottom(), shown.bottom() - offset.y()));
        }
    };
    const QWidget* c = w;
    while (!c->isWindow() && c->parentWidget() && !kept.isEmpty()) {
        const QWidget* p = c->parentWidget();
        offset += c->pos();
        shown.translate(c->pos());
        auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (area && area->viewport() == p) {
            const QRect port = p->rect();
            // Each side it reaches past the port is brought in by a bar that shows and can still
            // move that way; a side that is not stays cut.
            constexpr int Far = 1 << 20;
            QRect reach = port;
            QStringList stuck;
            const auto side = [&](const QScrollBar* bar, bool back, int past, const QString& name,
                                  auto open) {
                if (past <= 0)
                    return;
                if (bar->isVisible() &&
                    (back ? bar->value() > bar->minimum() : bar->value() < bar->maximum()))
                    open();
                else
                    stuck << QStringLiteral("%1 px %2").arg(past).arg(name);
            };
            const QScrollBar* down = area->verticalScrollBar();
            const QScrollBar* across = area->horizontalScrollBar();
            side(down, true, port.top() - shown.top(), QStringLiteral("above"), [&] { reach.setTop(-Far); });
            side(down, false, shown.bottom() - port.bottom(), QStringLiteral("below"),
                 [&] { reach.setBottom(Far); });
            side(across, true, port.left() - shown.left(), QStringLiteral("left of"),
                 [&] { reach.setLeft(-Far); });
            side(across, false, shown.right() - port.right(), QStringLiteral("right of"),
                 [&] { reach.setRight(Far); });
            if (!stuck.isEmpty())
                why << QStringLiteral("lies %1 what %2 shows, and no scroll bar of it moves there")
                           .arg(stuck.join(QStringLiteral(", ")), where(area));
            clip(reach);
            if (kept.isEmpty())
                break;
            // Scrolled into the port: moved there whole where it fits, else passing through it.
            if (shown.width() <= port.width()) {
                const int dx =
                    std::max(port.left() - shown.left(), 0) + std::min(port.right() - shown.right(), 0);
                shown.translate(dx, 0);
                offset.rx() += dx;
            } else {
                passesAcross = true;
                shown.setLeft(port.left());
                shown.setRight(port.right());
            }
            if (shown.height() <= port.height()) {
                const int dy =
                    std::max(port.top() - shown.top(), 0) + std::min(port.bottom() - shown.bottom(), 0);
                shown.translate(0, dy);
                offset.ry() += dy;
            } else {
                passesDown = true;
                shown.setTop(port.top());
                shown.setBottom(port.bottom());
            }
        } else if (!p->rect().contains(shown)) {
            why << QStringLiteral("lies %1 %2, which does not scroll")
                       .arg(beyond(shown, p->rect()), where(p));
            clip(p->rect());
        }
        c = p;
    }
    if (!kept.isEmpty()) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect global = shown.translated(c->mapToGlobal(QPoint()));
        if (!screen.contains(global)) {
            why << QStringLiteral("lies %1 the screen").arg(beyond(global, screen));
            clip(screen.translated(-c->mapToGlobal(QPoint())));
        }
    }
    if (kept == w->rect())
        return {};
    // What it paints where it cannot be brought: not its own frame line, nor a sliver along the
    // cut, nor what a control inside it paints (judged by itself).
    const QImage whole = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb under = background(whole);
    QRegion skipped = QRegion(w->rect()) - QRegion(w->rect().adjusted(Sliver, Sliver, -Sliver, -Sliver));
    skipped += kept.adjusted(-Sliver, -Sliver, Sliver, Sliver);
    for (QWidget* inner : w->findChildren<QWidget*>())
        if (inner->isVisible() && isControl(inner))
            skipped += QRect(inner->mapTo(w, QPoint()), inner->size());
    int lost = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (!skipped.contains(QPoint(x, y)) && difference(whole.pixel(x, y), under) > 10)
                ++lost;
    if (lost == 0)
        return {};
    return QStringLiteral("%1 (%2 painted px of it out of reach)")
        .arg(why.join(QStringLiteral("; ")))
        .arg(lost);
}

// What of a widget its window shows now: its rectangle cut by every ancestor's and by the screen,
// in its own coordinates.
QRect shownPart(const QWidget* w) {
    QRect r = w->rect();
    QPoint offset;
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    return r & QGuiApplication::primaryScreen()->geometry().translated(-w->mapToGlobal(QPoint()));
}

// What a window gives the mouse at a point of the screen: the child there that takes the mouse,
// or the window itself. Other windows stand where a user moves them, so only the window's own
// widgets can cover what it holds.
QWidget* hitAt(QWidget* top, const QPoint& global) {
    QWidget* hit = top->childAt(top->mapFromGlobal(global));
    return hit ? hit : top;
}

QString named(const QWidget* w) {
    if (!w)
        return QStringLiteral("nothing of the program");
    if (auto* bar = qobject_cast<const QTabBar*>(w)) {
        QStringList tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs << shownText(bar->tabText(i));
        return QStringLiteral("a tab bar with %1 (%2)")
            .arg(tabs.isEmpty() ? QStringLiteral("no tabs")
                                : QStringLiteral("the tabs \"%1\"").arg(tabs.join(QStringLiteral(" | "))),
                 where(w));
    }
    if (auto* dock = qobject_cast<const QDockWidget*>(w))
        return QStringLiteral("the dock \"%1\" (%2)").arg(shownText(dock->windowTitle()), where(w));
    return controlName(w);
}

// The face of a control, in its own coordinates: where its text and its icon stand as its style
// lays them out. Its texts as the control hands them to the paint engine (what a control inside
// it paints is that control's), its icon by what the icon adds to its picture, a label's picture
// where the label's alignment puts it. Empty for a control that shows neither (a list, a plot, a
// scale, an empty field).
static QVector<QRect> faceOf(QWidget* w) {
    QVector<QRect> face;
    const bool paintsText = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                            qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                            qobject_cast<QTabBar*>(w) || qobject_cast<QProgressBar*>(w);
    if (paintsText)
        for (const PaintedText& t : paintedTexts(w))
            if (t.painter == w && !t.text.trimmed().isEmpty())
                if (const QRect r = (t.place & t.clip).toAlignedRect() & w->rect(); !r.isEmpty())
                    face << r;
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->icon().isNull()) {
        const QIcon icon = button->icon();
        const QImage with = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setIcon(QIcon());
        const QImage without = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setIcon(icon);
        QRect box;
        for (int y = 0; y < std::min(with.height(), without.height()); ++y)
            for (int x = 0; x < std::min(with.width(), without.width()); ++x)
                if (difference(with.pixel(x, y), without.pixel(x, y)) > 40)
                    box |= QRect(x, y, 1, 1);
        if (!box.isEmpty())
            face << box;
    }
    if (auto* label = qobject_cast<QLabel*>(w))
        if (const QPixmap pixmap = label->pixmap(Qt::ReturnByValue); !pixmap.isNull()) {
            const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
            face << (QStyle::alignedRect(label->layoutDirection(), align,
                                         pixmap.size() / pixmap.devicePixelRatio(), label->contentsRect()) &
                     label->rect());
        }
    return face;
}

// What stands over a control where the window shows it, or nothing: the window is hit-tested over
// its shown part (scrolled to first where a scroll area holds it, and scrolled back after). A
// control is within reach where most of it shows: its text and its icon whole, every point of
// them where the mouse meets the control or what it holds; a control with neither, most of its
// area. A sliver of it that the mouse still meets is not reach.
QString coveredBy(QWidget* w) {
    QVector<std::pair<QScrollBar*, int>> scrolled;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w)) {
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                scrolled.push_back({bar, bar->value()});
            area->ensureWidgetVisible(w, 0, 0);
        }
    const QRect part = shownPart(w);
    QString why;
    if (part.width() > 2 * Sliver && part.height() > 2 * Sliver) {
        // The points to hit: over the face where it shows, a point at most every few pixels and
        // its edges too; else a grid over the shown part.
        QVector<QPoint> points;
        QVector<QRect> face;
        for (const QRect& r : faceOf(w))
            if (const QRect shown = r & part; !shown.isEmpty())
                face << shown;
        constexpr int Step = 3;
        for (const QRect& r : face)
            for (int y = r.top();; y = std::min(y + Step, r.bottom())) {
                for (int x = r.left();; x = std::min(x + Step, r.right())) {
                    points << QPoint(x, y);
                    if (x == r.right())
                        break;
                }
                if (y == r.bottom())
                    break;
            }
        if (face.isEmpty()) {
            const QRect inner = part.adjusted(Sliver, Sliver, -Sliver, -Sliver);
            constexpr int Grid = 8;
            for (int i = 0; i < Grid; ++i)
                for (int j = 0; j < Grid; ++j)
                    points << QPoint(inner.left() + inner.width() * (2 * i + 1) / (2 * Grid),
                                     inner.top() + inner.height() * (2 * j + 1) / (2 * Grid));
        }
        QWidget* over = nullptr;
        int met = 0;
        for (const QPoint& at : points) {
            QWidget* hit = hitAt(w->window(), w->mapToGlobal(at));
            // A control that lets the mouse through shows what holds it there.
            if (hit == w || w->isAncestorOf(hit) ||
                (hit && hit->isAncestorOf(w) && w->testAttribute(Qt::WA_TransparentForMouseEvents)))
                ++met;
            else if (!over)
                over = hit;
        }
        const bool reached = face.isEmpty() ? 2 * met > points.size() : met == points.size();
        // What its own holder stacks over it is that form's way to show it (a label that a
        // double-click turns into the edit under it); what covers it from elsewhere is the fault.
        const bool ownHolder = over && over->parentWidget() == w->parentWidget();
        if (!reached && !ownHolder) {
            const QString what = face.isEmpty() ? QStringLiteral("most of it")
                                 : qobject_cast<QAbstractButton*>(w) &&
                                         shownText(qobject_cast<QAbstractButton*>(w)->text()).isEmpty()
                                     ? QStringLiteral("its icon")
                                     : QStringLiteral("its text or icon");
            why = met == 0
                      ? QStringLiteral("is covered by %1 wherever its window shows it (%2 x %3 px shown)")
                            .arg(named(over))
                            .arg(part.width())
                            .arg(part.height())
                      : QStringLiteral("is covered by %1 over %2: the mouse meets it at %3 of %4 points "
                                       "there (%5 x %6 px of it shown)")
                            .arg(named(over), what)
                            .arg(met)
                            .arg(points.size())
                            .arg(part.width())
                            .arg(part.height());
        }
    }
    for (const auto& [bar, value] : scrolled)
        bar->setValue(value);
    return why;
}

} // namespace sweep

// Where each widget stands: every window on the screen, and each widget inside its ancestors,
// under no sibling drawn after it nor a window of its own, and on the screen.

#include "Checker.h"
#include "Limits.h"
#include "Probes.h"
#include "Sweep.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

namespace sweep {

// Every window, dialogs and the main window alike, within the screen.
void Checker::checkWindowOnScreen(const QWidget* top) {
    const QRect screen = screenOf(top);
    const QRect frame = top->frameGeometry();
    if (!screen.contains(frame))
        found << QString("%1: the window (%2 x %3 px at %4,%5) reaches past the screen's %6 x %7 px: %8")
                     .arg(where(top))
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(frame.left())
                     .arg(frame.top())
                     .arg(screen.width())
                     .arg(screen.height())
                     .arg(sidesOut(frame, screen));
}

// What paints over a parent's area: a bare container paints nothing itself, only what it holds.
void Checker::paintedRects(const QWidget* w, const QPoint& offset,
                           QVector<QPair<QRect, const QWidget*>>& out) {
    const bool bare =
        (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject) &&
        !w->autoFillBackground() && !w->testAttribute(Qt::WA_StyledBackground);
    if (!bare) {
        out << qMakePair(w->geometry().translated(offset), w);
        return;
    }
    for (QObject* child : w->children())
        if (auto* c = qobject_cast<QWidget*>(child); c && !c->isWindow() && c->isVisible())
            paintedRects(c, offset + w->pos(), out);
}

// Where it stands: inside every ancestor (what scrolls aside), not under a sibling drawn after
// it, not under a window above its own, and on the screen.
void Checker::checkPlace(QWidget* w) {
    QPoint offset;
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
            if (area->viewport() == p->parentWidget()) {
                // A page that is only a little taller or wider than its area leaves a widget at
                // its end cut, and a scroll bar that hardly moves: the page was meant to fit.
                const QRect inPort = w->rect().translated(offset + p->pos());
                const QScrollBar* down = area->verticalScrollBar();
                const QScrollBar* across = area->horizontalScrollBar();
                const bool barely = (down->maximum() > 0 && down->maximum() < w->height()) ||
                                    (across->maximum() > 0 && across->maximum() < w->width());
                if (barely && qobject_cast<const QScrollArea*>(area) && !qobject_cast<QGroupBox*>(w) &&
                    !area->viewport()->rect().contains(inPort))
                    say(w, QStringLiteral("cut by the edge of %1, its %2 out of sight, where the page is "
                                          "only %3 x %4 px larger than the area")
                               .arg(nameOf(area), sidesOut(inPort, area->viewport()->rect()))
                               .arg(across->maximum())
                               .arg(down->maximum()));
                break;
            }
        offset += p->pos();
        const QRect inParent = w->rect().translated(offset);
        if (!p->parentWidget()->rect().contains(inParent)) {
            // What lies out of it counts only where the widget paints there: the widget's own
            // picture, its background colour around what it draws.
            const QRect kept = (inParent & p->parentWidget()->rect()).translated(-offset);
            const QImage whole = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb under = background(whole);
            int lost = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (!kept.contains(x, y) && difference(whole.pixel(x, y), under) > 10)
                        ++lost;
            if (lost > 0)
                say(w, QStringLiteral("cut by %1, its %2 out of it (%3 painted px lost)")
                           .arg(nameOf(p->parentWidget()), sidesOut(inParent, p->parentWidget()->rect()))
                           .arg(lost));
            break;
        }
    }
    if (const QWidget* parent = w->parentWidget(); parent && !w->isWindow()) {
        const QObjectList& siblings = parent->children();
        QVector<QPair<QRect, const QWidget*>> above;
        for (int i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
            if (auto* s = qobject_cast<QWidget*>(siblings[i]); s && !s->isWindow() && s->isVisible())
                paintedRects(s, QPoint(), above);
        for (const auto& [rect, s] : above) {
            // Two frames may share their border line.
            const QRect overlap = rect & w->geometry();
            if (overlap.width() > 1 && overlap.height() > 1)
                say(w, QStringLiteral("lies under %1 (%2 x %3 px of it)")
                           .arg(where(s))
                           .arg(overlap.width())
                           .arg(overlap.height()));
        }
    }
    // On the screen: what shows of it in its window, scrolled lists included.
    QRect shown = w->rect();
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget())
        shown &= p->parentWidget()->rect().translated(-w->mapTo(p->parentWidget(), QPoint()));
    if (shown.isEmpty())
        return;
    const QRect global(w->mapToGlobal(shown.topLeft()), shown.size());
    const QRect screen = screenOf(w);
    if (!screen.contains(global))
        say(w, QStringLiteral("lies past the screen's edge: %1").arg(sidesOut(global, screen)));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == w->window() || !top->isVisible() || top->windowType() == Qt::ToolTip ||
            top->windowType() == Qt::Popup)
            continue;
        // A window above this one: one that belongs to it (a dialog of it).
        bool ofThis = false;
        for (QWidget* p = top->parentWidget(); p && !ofThis; p = p->parentWidget())
            ofThis = p->window() == w->window();
        const QRect overlap = top->frameGeometry() & global;
        if (ofThis && !overlap.isEmpty())
            say(w, QStringLiteral("lies under the window %1 (%2 x %3 px of it)")
                       .arg(where(top))
                       .arg(overlap.width())
                       .arg(overlap.height()));
    }
}

} // namespace sweep

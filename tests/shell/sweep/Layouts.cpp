// Every layout a user can make of the window's docks, and in each every page of every dock: each
// control that shows stands on the screen within its window, or a visible scroll bar of a scroll
// area it sits in can still move to bring it there, and no other widget of the window covers its
// text, its icon or, for a control with neither, most of it;
// each dock tabbed behind another has a tab on the screen that shows its title and that a click
// brings it to the front by. The layouts come from the window itself: each
// dock's title buttons (floated, and floated again to dock it; closed, and shown again from the
// 窗口 menu), each of the 窗口 menu's own actions twice, "默认布局", and each dock squeezed to its
// least height and width as its separators allow; all with the angle plot closed, and again with
// it opened as a user opens it, from a node row's menu. A layout reached twice is judged once. Only
// the docks' pages are judged here: their texts are the screens' business (Screens.cpp).

#include "Layouts.h"
#include "ActorDetailWidget.h"
#include "ActorItem.h"
#include "ActorListDock.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "PlotShowerDock.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QIcon>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <qwt_plot.h>

namespace sweep {

namespace {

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

QString beyond(const QRect& r, const QRect& within) {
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

// The window's docks, the angle plot's too while it is open.
QList<QDockWidget*> docks() {
    return window()->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QString screenSize() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QStringLiteral("%1 x %2").arg(screen.width()).arg(screen.height());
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
QVector<QRect> faceOf(QWidget* w) {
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

// Tabbed behind another dock: docked and shown in a tab group, and not what the window shows
// and hit-tests at the middle of it (moved out of the window by its group, or covered).
bool behind(QDockWidget* dock) {
    if (dock->isFloating() || dock->isHidden() || window()->tabifiedDockWidgets(dock).isEmpty())
        return false;
    const QRect part = shownPart(dock);
    if (part.isEmpty())
        return true;
    QWidget* hit = hitAt(window(), dock->mapToGlobal(part.center()));
    return hit != dock && !dock->isAncestorOf(hit);
}

// A dock tabbed behind another brought to the front as a user does: its tab found on the screen,
// painted with the dock's title, and clicked where the screen shows it. Why it cannot be, or
// nothing.
QString bringToFront(QDockWidget* shownDock) {
    // The dock and the window's tab bars are held across the clicks and waits: the window makes
    // and drops tab bars as docks move, and a dock may be deleted as it closes.
    const QPointer<QDockWidget> dock(shownDock);
    const QString title = shownText(dock->windowTitle());
    const QString name = dock->objectName();
    QStringList tried;
    for (const QPointer<QTabBar>& bar :
         held(window()->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))) {
        for (int i = 0; bar && dock && i < bar->count(); ++i) {
            if (shownText(bar->tabText(i)) != title)
                continue;
            const QString tab = QStringLiteral("its tab in %1").arg(named(bar));
            if (!bar->isVisible()) {
                tried << tab + QStringLiteral(" is not shown");
                continue;
            }
            const QRect shown = bar->tabRect(i) & shownPart(bar);
            if (shown.isEmpty()) {
                tried << tab + QStringLiteral(" lies off the screen");
                continue;
            }
            // What the screen shows there, not what the bar would paint: the ink of its title
            // as the bar paints it must be on the screen at its place.
            bool painted = false;
            for (const PaintedText& t : paintedTexts(bar)) {
                const QRect text = (t.place & t.clip).toAlignedRect() & shown;
                if (shownText(t.text) != title || text.isEmpty())
                    continue;
                const QRect own = PaintedInk(bar->grab(text).toImage(), 40).box(QRect(QPoint(), text.size()));
                const QPoint at = bar->mapToGlobal(text.topLeft());
                const QImage screen = QGuiApplication::primaryScreen()
                                          ->grabWindow(0, at.x(), at.y(), text.width(), text.height())
                                          .toImage();
                const QRect seen = PaintedInk(screen, 40).box(QRect(QPoint(), text.size()));
                painted = painted || (!own.isNull() && !seen.isNull() && seen.width() * 2 >= own.width());
            }
            if (!painted) {
                tried << tab + QStringLiteral(" does not show the title on the screen");
                continue;
            }
            const QPoint global = bar->mapToGlobal(shown.center());
            // The main window's own hit test: a floating dock over it is a window the user moves.
            QWidget* hit = hitAt(window(), global);
            if (hit != bar) {
                tried << tab + QStringLiteral(" is under %1 at (%2, %3) of the screen")
                                   .arg(named(hit))
                                   .arg(global.x())
                                   .arg(global.y());
                continue;
            }
            click(hit, hit->mapFromGlobal(global));
            if (waitUntil([&] { return !dock || !behind(dock); }, rest::Deadline)) {
                if (!dock)
                    return QStringLiteral("dock \"%1\" (%2) went as its tab was clicked").arg(title, name);
                return {};
            }
            tried << tab + QStringLiteral(" was clicked and the dock stayed behind");
        }
    }
    if (!dock)
        return QStringLiteral("dock \"%1\" (%2) went as its tab was clicked").arg(title, name);
    QStringList over;
    for (QDockWidget* other : window()->tabifiedDockWidgets(dock))
        if (!other->isHidden() && !behind(other))
            over << QStringLiteral("\"%1\"").arg(shownText(other->windowTitle()));
    return QStringLiteral("dock \"%1\" (%2) is tabbed behind %3 and cannot be brought to the front: %4")
        .arg(title, dock->objectName(),
             over.isEmpty() ? QStringLiteral("another dock") : over.join(QStringLiteral(", ")),
             tried.isEmpty() ? QStringLiteral("no tab on the screen shows \"%1\"").arg(title)
                             : tried.join(QStringLiteral("; ")));
}

// Each visible control of the dock's page that is on show, out of reach.
QStringList judgePage(QDockWidget* shownDock, const QString& layout, const QString& page) {
    QStringList found;
    const QPointer<QDockWidget> dock(shownDock);
    const QString title = shownText(dock->windowTitle());
    if (const QString restless = rest::waitForRest(dock->window()); !restless.isEmpty() || !dock)
        return {QStringLiteral("layout \"%1\", dock \"%2\", page \"%3\", at %4: %5")
                    .arg(layout, title, page, screenSize(),
                         dock ? restless : QStringLiteral("it went while it was waited for"))};
    for (QWidget* w : dock->findChildren<QWidget*>()) {
        if (!w->isVisible() || !isControl(w))
            continue;
        QString why = outOfReach(w);
        if (why.isEmpty())
            why = coveredBy(w);
        if (!why.isEmpty())
            found << QStringLiteral("layout \"%1\", dock \"%2\" (%3), page \"%4\", at %5: %6 %7")
                         .arg(layout, shownText(dock->windowTitle()), dock->objectName(), page, screenSize(),
                              controlName(w), why);
    }
    return found;
}

// Every page of the dock, each chosen by its tab as a user does; the page shown before comes back.
QStringList judgeDock(QDockWidget* shownDock, const QString& layout) {
    // The dock, its tab widgets and stacks are held across the clicks and waits: a page turned may
    // rebuild what it shows, and a dock may go. Each is turned only while it is there.
    const QPointer<QDockWidget> dock(shownDock);
    const QString title = shownText(dock->windowTitle());
    QStringList found = judgePage(dock, layout, QStringLiteral("as it shows"));
    for (const QPointer<QTabWidget>& tabs : held(dock->findChildren<QTabWidget*>())) {
        if (!dock)
            return found << QStringLiteral(
                                "layout \"%1\", at %2: the dock \"%3\" went while its pages were turned")
                                .arg(layout, screenSize(), title);
        if (!tabs || !tabs->isVisible())
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; tabs && dock && i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabEnabled(i))
                continue;
            QTabBar* bar = tabs->tabBar();
            const QString page = shownText(tabs->tabText(i));
            if (!outOfReach(bar).isEmpty()) {
                found << QStringLiteral("layout \"%1\", dock \"%2\", at %3: the tab \"%4\" is out of reach")
                             .arg(layout, title, screenSize(), page);
                continue;
            }
            click(bar, bar->tabRect(i).center());
            waitUntil([&] { return !tabs || tabs->currentIndex() == i; }, rest::Deadline);
            if (dock)
                found << judgePage(dock, layout, page);
        }
        if (tabs && tabs->currentIndex() != shown) {
            click(tabs->tabBar(), tabs->tabBar()->tabRect(shown).center());
            settle(20);
        }
    }
    // A stack with no tabs of its own: its pages come as the program turns them.
    if (!dock)
        return found;
    for (const QPointer<QStackedWidget>& stack : held(dock->findChildren<QStackedWidget*>())) {
        if (!dock)
            break;
        if (!stack || !stack->isVisible() || qobject_cast<QTabWidget*>(stack->parentWidget()))
            continue;
        const int shown = stack->currentIndex();
        for (int i = 0; stack && dock && i < stack->count(); ++i) {
            if (i == shown)
                continue;
            stack->setCurrentIndex(i);
            settle(30);
            if (stack && dock)
                found << judgePage(dock, layout, QStringLiteral("%1 page %2").arg(where(stack)).arg(i));
        }
        if (stack)
            stack->setCurrentIndex(shown);
    }
    return found;
}

// Where every dock stands and what it shows: two ways to one layout make one layout.
QString layoutKey() {
    QStringList parts;
    const QRect g = window()->geometry();
    parts << QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    for (QDockWidget* dock : docks()) {
        const QRect d = dock->isFloating() ? dock->frameGeometry() : dock->geometry();
        parts << QStringLiteral("%1 %2%3 %4,%5 %6x%7")
                     .arg(dock->objectName(), dock->isHidden() ? "hidden" : "shown",
                          dock->isFloating() ? " floating" : "")
                     .arg(d.x())
                     .arg(d.y())
                     .arg(d.width())
                     .arg(d.height());
    }
    return parts.join(QLatin1Char(';'));
}

QSet<QString> judgedLayouts;

// Every shown dock's pages in the layout that is now on screen; the docks tabbed behind another
// each brought to the front by its tab, and the front one put back.
QStringList judgeLayout(const QString& layout) {
    // Docks settle a moment after they move: the layout is what stands at rest.
    if (const QString restless = rest::waitForRest(window()); !restless.isEmpty())
        return {QStringLiteral("layout \"%1\", at %2: %3").arg(layout, screenSize(), restless)};
    if (judgedLayouts.contains(layoutKey()))
        return {};
    judgedLayouts.insert(layoutKey());
    if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty()) {
        QString file = layout;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9\\p{Han}]+")), QStringLiteral("_"));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral("%1/Layout-%2.png").arg(pictures, file));
    }
    QStringList found;
    // Held across the clicks that bring each to the front: a dock may go meanwhile.
    for (const QPointer<QDockWidget>& dock : held(docks())) {
        if (!dock || dock->isHidden() || !behind(dock))
            continue;
        // Put back in front after: the one of its group in front now.
        QPointer<QDockWidget> front;
        for (QDockWidget* other : window()->tabifiedDockWidgets(dock))
            if (!other->isHidden() && !behind(other))
                front = other;
        if (const QString why = bringToFront(dock); !why.isEmpty()) {
            found << QStringLiteral("layout \"%1\", at %2: %3").arg(layout, screenSize(), why);
            continue;
        }
        found << judgeDock(dock, layout);
        if (front)
            if (const QString why = bringToFront(front); !why.isEmpty())
                found << QStringLiteral("layout \"%1\", at %2: %3").arg(layout, screenSize(), why);
    }
    for (const QPointer<QDockWidget>& dock : held(docks()))
        if (dock && !dock->isHidden() && !behind(dock))
            found << judgeDock(dock, layout);
    return found;
}

// The menu bar's menu that holds the action, opened by a click on its title, and the action
// clicked.
bool triggerFromMenu(QAction* action) {
    QMenuBar* bar = window()->menuBar();
    QAction* title = nullptr;
    for (QAction* t : bar->actions())
        if (t->menu() && t->menu()->actions().contains(action))
            title = t;
    const QString what = QStringLiteral("choose \"%1\" from the menu bar").arg(shownText(action->text()));
    if (!step(title != nullptr, what + QStringLiteral(": in no menu")))
        return false;
    QApplication::setActiveWindow(window());
    for (int tries = 0; tries < 3 && !QApplication::activePopupWidget(); ++tries) {
        click(bar, bar->actionGeometry(title).center());
        waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 300);
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!step(menu == title->menu(), what + QStringLiteral(": the menu did not open")))
        return false;
    click(menu, menu->actionGeometry(action).center());
    return waitFor(
        what + QStringLiteral(": the menu did not close"), [] { return !QApplication::activePopupWidget(); },
        2000);
}

// The 窗口 menu: the one that holds "默认布局".
QList<QAction*> windowMenuActions() {
    for (QAction* t : window()->menuBar()->actions())
        if (t->menu() && t->menu()->actions().contains(window()->resetWindowAction()))
            return t->menu()->actions();
    return {};
}

QAbstractButton* titleButton(QDockWidget* dock, const QString& name) {
    for (QAbstractButton* b : dock->findChildren<QAbstractButton*>(name, Qt::FindDirectChildrenOnly))
        return b;
    return nullptr;
}

// The angle plot of the Hips node of the suit with gloves, from its row's menu, "欧拉角".
bool openAnglePlotFromANodeRow() {
    ActorDetailWidget* detail = window()->actorListDock->findActorItem(3)->detailWidget();
    auto* tree = detail->findChild<QTreeWidget*>();
    QTreeWidgetItem* row = detail->nodeRow(3u << 8 | 2);
    if (!step(row != nullptr, QStringLiteral("right-click the Hips row: no such row")))
        return false;
    tree->scrollToItem(row);
    const QPoint at = tree->visualItemRect(row).center();
    // The menu's own loop runs this once the menu is up.
    QTimer::singleShot(0, [] {
        step(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }) &&
                 clickMenuAction(QStringLiteral("showAngleAction")),
             QStringLiteral("click \"欧拉角\" in the Hips row's menu"));
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    return waitFor(
        QStringLiteral("open the angle plot"),
        [] { return window()->plotDock && window()->plotDock->isVisible(); }, 5000);
}

// "默认布局" from the 窗口 menu, and the angle plot opened or closed as a user does: a plot that
// stands elsewhere is closed by its title button and opened again.
bool defaultLayout(bool plotOpen) {
    if (!triggerFromMenu(window()->resetWindowAction()))
        return false;
    settle(50);
    PlotShowerDock* plot = window()->plotDock;
    if (plot && (!plotOpen || plot->isFloating() || plot->isHidden())) {
        if (QAbstractButton* close = titleButton(plot, QStringLiteral("qt_dockwidget_closebutton")))
            click(close);
        if (!waitFor(
                QStringLiteral("close the angle plot by its title button"),
                [] { return !window()->plotDock; }, rest::Deadline))
            return false;
        settle(50);
    }
    return !plotOpen || window()->plotDock || openAnglePlotFromANodeRow();
}

} // namespace

QStringList sweepLayouts(bool plotOpen) {
    QStringList found;
    failedSteps.clear();
    judgedLayouts.clear();
    const QString plot = plotOpen ? QStringLiteral(", the angle plot open") : QString();
    const auto judged = [&](const QString& layout) {
        found << failedSteps;
        failedSteps.clear();
        found << judgeLayout(layout + plot);
    };
    if (!defaultLayout(plotOpen))
        return found << failedSteps;
    judged(QStringLiteral("默认布局"));
    QStringList names;
    for (QDockWidget* dock : docks())
        if (!dock->isHidden())
            names << dock->objectName();
    const auto byName = [](const QString& name) -> QDockWidget* {
        for (QDockWidget* dock : docks())
            if (dock->objectName() == name)
                return dock;
        return nullptr;
    };
    for (const QString& name : names) {
        // Made as low, then as narrow, as its separators let it go: what the window does with a
        // separator dragged to its end.
        for (const Qt::Orientation way : {Qt::Vertical, Qt::Horizontal}) {
            if (!defaultLayout(plotOpen))
                return found << failedSteps;
            // Found again by name after every wait: the window may have made it anew.
            QDockWidget* dock = byName(name);
            if (!step(dock != nullptr, QStringLiteral("find the dock %1 again").arg(name)))
                continue;
            window()->resizeDocks({dock}, {1}, way);
            judged(QStringLiteral("%1 dragged to its least %2")
                       .arg(shownText(dock->windowTitle()),
                            way == Qt::Vertical ? QStringLiteral("height") : QStringLiteral("width")));
        }
        // Each button of its title bar, and the way back.
        for (const QString& buttonName :
             {QStringLiteral("qt_dockwidget_floatbutton"), QStringLiteral("qt_dockwidget_closebutton")}) {
            if (!defaultLayout(plotOpen))
                return found << failedSteps;
            QDockWidget* dock = byName(name);
            if (!step(dock != nullptr, QStringLiteral("find the dock %1 again").arg(name)))
                continue;
            const QString title = shownText(dock->windowTitle());
            if (behind(dock))
                if (const QString why = bringToFront(dock); !why.isEmpty()) {
                    found << QStringLiteral("layout \"默认布局\"%1, at %2: %3").arg(plot, screenSize(), why);
                    continue;
                }
            dock = byName(name);
            QAbstractButton* button = dock ? titleButton(dock, buttonName) : nullptr;
            if (!button || !button->isVisible())
                continue;
            const bool floats = buttonName.contains(QLatin1String("float"));
            click(button);
            judged(QStringLiteral("%1 %2 by its title button").arg(title, floats ? "floated" : "closed"));
            dock = byName(name);
            if (floats && dock && dock->isFloating()) {
                if (QAbstractButton* back = titleButton(dock, buttonName))
                    click(back);
                judged(QStringLiteral("%1 floated and docked again by its title button").arg(title));
            } else if (!floats) {
                // Whatever of the 窗口 menu now brings a dock back.
                for (QAction* action : windowMenuActions()) {
                    if (!action->isCheckable() || action->isChecked() || !action->isVisible())
                        continue;
                    triggerFromMenu(action);
                    judged(QStringLiteral("%1 closed by its title button, then \"%2\" from the 窗口 menu")
                               .arg(title, shownText(action->text())));
                }
            }
        }
    }
    // The 窗口 menu's own actions, each chosen twice.
    for (QAction* action : windowMenuActions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isCheckable())
            continue;
        if (!defaultLayout(plotOpen))
            return found << failedSteps;
        for (const char* time : {"once", "twice"}) {
            triggerFromMenu(action);
            judged(
                QStringLiteral("\"%1\" chosen %2 from the 窗口 menu").arg(shownText(action->text()), time));
        }
    }
    // And "默认布局" after all of them.
    if (defaultLayout(plotOpen))
        judged(QStringLiteral("默认布局 again"));
    found << failedSteps;
    found.removeDuplicates();
    return found;
}

} // namespace sweep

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
#include "Reach.h"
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

// The window's docks, the angle plot's too while it is open.
QList<QDockWidget*> docks() {
    return window()->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QString screenSize() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QStringLiteral("%1 x %2").arg(screen.width()).arg(screen.height());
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
        rest::Deadline);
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
        [] { return window()->plotDock && window()->plotDock->isVisible(); }, rest::Deadline);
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

// The checker's walk over a form (what it looks at, in which order) and the measures every
// judgement shares: what shows of a widget, its picture, a text's ink against what is behind it.

#include "Checker.h"
#include "AnimationManager.h"
#include "LCDNumber.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Probes.h"
#include "Slider.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "WindowAtRest.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTreeWidget>

namespace sweep {

QStringList Checker::run() {
    if (!form)
        return found;
    // Judged only at rest: a window looked at while its layout still moves is half way.
    if (form->window()->isVisible())
        if (const QString restless = rest::waitForRest(form->window()); !restless.isEmpty())
            return found << restless;
    if (!form)
        return found;
    if (auto* menu = qobject_cast<QMenu*>(form))
        checkMenu(menu);
    checkWindowOnScreen(form->window());
    // Held, not owned: a look scrolls, clicks and waits, and the program may delete any of them
    // meanwhile (a row's editor, a tip, a list, the form itself); each is looked at only while
    // it is there.
    QList<QPointer<QWidget>> tipped;
    QList<QPointer<QComboBox>> combos;
    for (const QPointer<QWidget>& each : held(form->findChildren<QWidget*>())) {
        QWidget* w = each;
        if (!form)
            return found;
        if (!w || !w->isVisibleTo(form) || w->window() != form->window() || covered(w))
            continue;
        w->ensurePolished();
        if (shows(w) && !behindATab(w)) {
            checkPlace(w);
            if (!w->toolTip().isEmpty() || greyButton(w))
                tipped << w;
        }
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkButton(button);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkEdit(edit);
        else if (auto* lcd = qobject_cast<QLCDNumber*>(w))
            checkCounter(lcd);
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            checkCombo(combo);
            if (!behindATab(combo))
                combos << combo;
        } else if (auto* bar = qobject_cast<QStatusBar*>(w))
            checkStatusBar(bar);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(header);
        else if (auto* slider = qobject_cast<Slider*>(w))
            checkScale(slider);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            checkTabs(tabs);
        else if (auto* progress = qobject_cast<QProgressBar*>(w))
            checkProgressText(progress);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            checkView(view);
        // The checks above may have scrolled it into sight, with the event loop running.
        if (!each)
            continue;
        // The take list's rows as painted; a form with no take library (the checker's own
        // fixtures) has none.
        if (AnimationManager* takes = library(); takes && w == takes->takeTree())
            paintedRows(takes->takeTree());
        if (!each)
            continue;
        // Boxes and docks hold other widgets: their own titles are looked at besides.
        if (auto* group = qobject_cast<QGroupBox*>(w))
            checkGroupTitle(group);
        else if (auto* dock = qobject_cast<QDockWidget*>(w))
            checkDockTitle(dock);
    }
    hoverTips(tipped);
    if (!form)
        return found;
    checkTextSizes(form->window());
    for (const QPointer<QComboBox>& combo : combos)
        if (combo && form)
            checkComboList(combo);
    return found;
}

// What a user reads or works with: texts, numbers, fields, lists, buttons, scales. Containers
// are judged by what they hold.
bool Checker::shows(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLCDNumber*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QGroupBox*>(w);
}

// In a dock tabbed behind another: nothing of it shows until its tab is chosen.
bool Checker::behindATab(const QWidget* w) {
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QDockWidget*>(p) && visiblePart(p).isEmpty())
            return true;
    return false;
}

QString Checker::nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString Checker::sidesOut(const QRect& whole, const QRect& within) {
    QStringList sides;
    if (whole.left() < within.left())
        sides << QStringLiteral("left %1 px").arg(within.left() - whole.left());
    if (whole.right() > within.right())
        sides << QStringLiteral("right %1 px").arg(whole.right() - within.right());
    if (whole.top() < within.top())
        sides << QStringLiteral("top %1 px").arg(within.top() - whole.top());
    if (whole.bottom() > within.bottom())
        sides << QStringLiteral("bottom %1 px").arg(whole.bottom() - within.bottom());
    return sides.join(QStringLiteral(", "));
}

QRect Checker::screenOf(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

// Whether a sibling above it hides all of it (a grip over its editor).
bool Checker::covered(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent || w->isWindow())
        return false;
    const QObjectList& siblings = parent->children();
    for (int i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        if (above && !above->isWindow() && above->isVisible() && above->geometry().contains(w->geometry()))
            return true;
    }
    return false;
}

void Checker::report(const QWidget* w, const QString& text, int need, int have, const char* what) {
    found << QString("%1 \"%2\": needs %3 %5, has %4").arg(where(w), text).arg(need).arg(have).arg(what);
}

// The window's picture, once per look; a widget in a scroll area's page is scrolled to first.
QImage Checker::picture(QWidget* w, const QRect& rect) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w)) {
            shot = QImage();
            return onScreen(w, rect);
        }
    QWidget* top = w->window();
    if (shot.isNull())
        shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot.copy(QRect(w->mapTo(top, rect.topLeft()), rect.size()));
}

// How far the farthest pixel lies from the picture's background, and its colour.
std::pair<int, QRgb> Checker::contrastOf(const QImage& image, QRgb under) {
    int most = 0;
    QRgb colour = under;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int d = difference(image.pixel(x, y), under); d > most) {
                most = d;
                colour = image.pixel(x, y);
            }
    return {most, colour};
}

// A text's ink as painted in `room` (the widget's coordinates): standing out from what is
// behind it, and, for one line of it, as wide as the whole text painted in its font.
void Checker::textInk(QWidget* w, const QRect& room, const QString& label, const QString& text,
                      const QFont& font, bool measureWidth, bool vertical) {
    const QRect shown = room & visiblePart(w);
    if (shown.width() < 2 || shown.height() < 2 || text.trimmed().isEmpty())
        return;
    const QImage image = picture(w, shown);
    if (image.isNull())
        return;
    const QRgb under = background(image);
    const auto [contrast, colour] = contrastOf(image, under);
    if (contrast < MinTextContrast) {
        say(w, QStringLiteral("%1 \"%2\" does not stand out from what is behind it (its ink differs by %3 "
                              "of 255 at most, needs %4)")
                   .arg(label, text)
                   .arg(contrast)
                   .arg(MinTextContrast));
        return;
    }
    const int threshold = contrast / 2;
    const QRect painted = PaintedInk(image, threshold).box(QRect(QPoint(0, 0), image.size()));
    // Clear of the edges of the dock or window it stands in: a text that touches a border
    // reads as cut.
    const QRect ink = painted.translated(w->mapTo(w->window(), shown.topLeft()));
    QRect frame = w->window()->rect();
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* dock = qobject_cast<const QDockWidget*>(p); dock && dock->widget()) {
            frame = QRect(dock->widget()->mapTo(w->window(), QPoint()), dock->widget()->size());
            break;
        }
    const int gap = std::min({ink.left() - frame.left(), frame.right() - ink.right()});
    if (gap < MinEdgeGap)
        say(w, QStringLiteral("%1 \"%2\" stands %3 px from the edge of its %4 (needs %5)")
                   .arg(label, text)
                   .arg(gap)
                   .arg(frame == w->window()->rect() ? QStringLiteral("window") : QStringLiteral("dock"))
                   .arg(MinEdgeGap));
    if (!measureWidth || text.contains(QLatin1Char('\n')))
        return;
    const int length = vertical ? painted.height() : painted.width();
    const int whole = PaintedInk::widthOf(text, font, colour, under, threshold);
    if (length + 2 < whole)
        say(w, QStringLiteral("%1 \"%2\" shows %3 of its %4 px").arg(label, text).arg(length).arg(whole));
}

} // namespace sweep

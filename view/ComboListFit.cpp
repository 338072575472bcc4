/*
 * Uses an application-wide event filter with two effects. On Polish it gives each combo box a
 * QStyledItemDelegate, unless the box already has one. When a combo box's popup window is shown,
 * it widens that window to what the list's rows need, clamped to the screen.
 */
#include "ComboListFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The list's window is shown after the box has placed it, before it is mapped: widened here it
// never shows narrower.
void widen(QComboBox* combo, QWidget* popup) {
    QAbstractItemView* view = combo->view();
    // Widest entry of the shown column, plus the scroll bar's width when there are more entries
    // than visible rows, so the bar does not cover text.
    int rows = view->sizeHintForColumn(combo->modelColumn());
    if (combo->count() > combo->maxVisibleItems())
        rows += view->verticalScrollBar()->sizeHint().width();
    // Raising the view's minimum width raises the popup's minimumSizeHint, which is read next.
    view->setMinimumWidth(rows + 2 * view->frameWidth());
    const int width = std::max(popup->width(), popup->minimumSizeHint().width());
    // Already wide enough: the geometry is left as the box placed it.
    if (width == popup->width())
        return;
    QRect place = popup->geometry();
    place.setWidth(width);
    if (const QScreen* screen = combo->screen()) {
        const QRect room = screen->availableGeometry();
        // Example: a needed width of 900 on an 800-wide screen becomes 800 and is then shifted to
        // lie inside it.
        place.setWidth(std::min(place.width(), room.width()));
        if (place.right() > room.right())
            place.moveRight(room.right());
        if (place.left() < room.left())
            place.moveLeft(room.left());
    }
    popup->setGeometry(place);
}

} // namespace

bool ComboListFit::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
        // Before its list is first laid out; a delegate of the box's own stays.
        if (auto* combo = qobject_cast<QComboBox*>(widget);
            combo && !qobject_cast<QStyledItemDelegate*>(combo->itemDelegate()))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
    } else if (event->type() == QEvent::Show && widget->isWindow()) {
        // The popup window's parent is the combo box.
        if (auto* combo = qobject_cast<QComboBox*>(widget->parentWidget()))
            widen(combo, widget);
    }
    // Always false: every event goes on to its target.
    return false;
}

void fitComboLists(QApplication& app) {
    // Only one filter per application; an existing direct child skips the install.
    if (!app.findChild<ComboListFit*>(QString(), Qt::FindDirectChildrenOnly))
        app.installEventFilter(new ComboListFit(&app));
}

/*
 * Wraps one page in a frameless, resizable scroll area whose size hints come from the page, so the
 * dock is sized by the page rather than by the scroll area's defaults.
 */
#include "PageScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

QSize leastSize(const QWidget* page) {
    // An unset minimumSizeHint is (-1, -1); expanding to (0, 0) keeps a negative width out of the
    // sums below.
    QSize least = page->minimumSizeHint().expandedTo(page->minimumSize()).expandedTo(QSize(0, 0));
    if (page->hasHeightForWidth())
        least.setHeight(std::max(least.height(), page->heightForWidth(least.width())));
    return least;
}

} // namespace

PageScrollArea::PageScrollArea(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(page);
}

QSize PageScrollArea::minimumSizeHint() const {
    const int frame = 2 * frameWidth();
    const int width = widget() ? leastSize(widget()).width() : 0;
    // Only the height is left to QScrollArea, so the dock can shrink in height until the page
    // scrolls.
    return QSize(width + verticalScrollBar()->sizeHint().width() + frame,
                 QScrollArea::minimumSizeHint().height());
}

QSize PageScrollArea::sizeHint() const {
    if (!widget())
        return QScrollArea::sizeHint();
    const QWidget* page = widget();
    QSize size = page->sizeHint().expandedTo(leastSize(page));
    if (page->hasHeightForWidth())
        size.setHeight(std::max(size.height(), page->heightForWidth(size.width())));
    const int frame = 2 * frameWidth();
    return size + QSize(frame, frame);
}

bool PageScrollArea::event(QEvent* event) {
    // The page's layout request reaches the area through its port.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::event(event);
}

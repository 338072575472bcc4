#pragma once
// A dock's page that keeps every control within reach however little height its dock is given:
// the page is laid out at no less than its least size (its height for its width, where it has
// one) and scrolls up and down when the dock is lower than that. The dock never gets narrower
// than the page with the scroll bar beside it, so nothing is hidden sideways. GUI thread only.

#include <QScrollArea>

class PageScrollArea : public QScrollArea {
    Q_OBJECT
public:
    // Takes the page as its widget.
    explicit PageScrollArea(QWidget* page, QWidget* parent = nullptr);

    // As narrow as the page with the scroll bar; as low as a scroll bar can still be worked.
    QSize minimumSizeHint() const override;
    // The page's own size, whole, with no scroll bar.
    QSize sizeHint() const override;

protected:
    // A page whose least size changes (a text set, a part shown) passes that on to the dock.
    bool event(QEvent* event) override;
};

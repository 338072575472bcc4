#pragma once
// The small notice that newer node firmware exists: it slides up into the bottom right corner of
// the primary screen, stays a while, slides back down and destroys itself. Parentless and
// frameless; GUI thread.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPropertyAnimation;
class QTimer;

class NodeUpdateNoticeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SlideMs = 3000;
    static constexpr int StayMs = 6000;
    // The usual size; a text with longer lines widens it.
    static constexpr int Width = 360;
    static constexpr int Height = 140;

    NodeUpdateNoticeDialog();

    // Sized to the text: each of its lines shows as one.
    void setText(const QString& text);
    // Slides into view and starts the timer after which it slides out again.
    void startSlideIn();

    // The corner of the screen it slides to, and where it hides below the visible area.
    QPoint shownPosition() const;
    QPoint hiddenPosition() const;

    QLabel* label;
    QPointer<QPropertyAnimation> animation;
    QPointer<QTimer> closeTimer;

public slots:
    void closeAnimation();
    void clearAll();

private:
    void slideTo(const QPoint& end);
};

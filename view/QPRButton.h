#pragma once
// A push button that reports press and release with the mouse event, for buttons that act while
// the mouse button is held (the 3D view's roll, move and scale buttons). It never shows as
// pressed, never grabs the following mouse moves and never emits clicked().

#include <QPushButton>

class QMouseEvent;

class QPRButton : public QPushButton {
    Q_OBJECT
public:
    explicit QPRButton(QWidget* parent = nullptr);

signals:
    void pressedBtn(QMouseEvent* event);
    void releasedBtn();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

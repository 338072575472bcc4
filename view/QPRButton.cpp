/*
 * Emits signals in place of QPushButton's press handling: pressed before pressedBtn, then
 * releasedBtn before released.
 */
#include "QPRButton.h"

QPRButton::QPRButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void QPRButton::mousePressEvent(QMouseEvent* event) {
    emit pressed();
    emit pressedBtn(event);
}

void QPRButton::mouseReleaseEvent(QMouseEvent*) {
    emit releasedBtn();
    emit released();
}

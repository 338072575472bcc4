#include "CustomComboBox.h"

CustomComboBox::CustomComboBox(QWidget* parent) : QComboBox(parent) {}

void CustomComboBox::mousePressEvent(QMouseEvent* event) {
    QComboBox::mousePressEvent(event);
    emit Comclicked();
}

// Every way the list closes (a choice, Escape, a click outside) passes through here.
void CustomComboBox::hidePopup() {
    QComboBox::hidePopup();
    emit WidgetHide();
}

#pragma once
// A combo box that tells its owner when it is pressed (its list already open) and when its list
// has closed, whether by a choice or dismissed. The owner keeps two values of its own in it.
// GUI thread only.

#include <QComboBox>

class QMouseEvent;

class CustomComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CustomComboBox(QWidget* parent = nullptr);

    // Written and read by the owner only: the last value entered for the custom entry and the
    // index last chosen from the list. A double: a float holds 999999999 as 1000000000.
    double customValue = 0;
    int chosenIndex = 0;

    void hidePopup() override;

signals:
    void Comclicked();
    void WidgetHide();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

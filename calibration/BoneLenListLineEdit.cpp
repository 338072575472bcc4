#include "BoneLenListLineEdit.h"

#include <QMouseEvent>

BoneLenListLineEdit::BoneLenListLineEdit(QWidget* parent) : QLineEdit(parent) {}

int BoneLenListLineEdit::row() const {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const auto* data = static_cast<BoneLenListUserData*>(userData(BoneLenListUserData::Id));
    QT_WARNING_POP
    return data ? data->row : -1;
}

void BoneLenListLineEdit::mousePressEvent(QMouseEvent* event) {
    if (!isReadOnly())
        setStyleSheet(QStringLiteral("background-color:rgb(80,80,80)"));
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

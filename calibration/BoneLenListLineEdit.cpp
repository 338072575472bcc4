/*
 * Marks rejected values and reports edit attempts on one cell of the bone-length table: row()
 * reads the cell's row from its user data, a press clears the red background without moving the
 * cursor, and a read-only cell reports keys that would edit it.
 */
#include "BoneLenListLineEdit.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

BoneLenListLineEdit::BoneLenListLineEdit(QWidget* parent) : QLineEdit(parent) {}

// Returns -1 when no BoneLenListUserData was attached to the cell.
int BoneLenListLineEdit::row() const {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const auto* data = static_cast<BoneLenListUserData*>(userData(BoneLenListUserData::Id));
    QT_WARNING_POP
    return data ? data->row : -1;
}

// QLineEdit::mousePressEvent is not called, so focus must be taken by hand here.
void BoneLenListLineEdit::mousePressEvent(QMouseEvent* event) {
    if (!isReadOnly())
        setStyleSheet(QStringLiteral("background-color:rgb(80,80,80)"));
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void BoneLenListLineEdit::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        // Editing keys are printable text without Ctrl or Alt, Backspace, Delete, or the paste,
        // cut, undo and redo shortcuts.
        const bool edits = (!event->text().isEmpty() && event->text().at(0).isPrint() &&
                            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) ||
                           event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
                           event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
        if (edits)
            emit readOnlyEditTried();
    }
    // Always passed on, so arrows and copy still work in a read-only cell.
    QLineEdit::keyPressEvent(event);
}

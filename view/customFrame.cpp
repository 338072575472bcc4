#include "customFrame.h"
#include "ui_customFrame.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

customFrame::customFrame() : QDialog(nullptr), ui(new Ui::customFrame) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->_cancleBtn, &QPushButton::clicked, this, &customFrame::onCancle);
    connect(ui->_confirmBtn, &QPushButton::clicked, this, &customFrame::onConfirm);
    // Shorter text that can still become valid (empty, one digit) stays in the field while typing;
    // confirming takes the field as it is.
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("^[1-9][0-9]{1,8}$"), ui->lineEdit));
}

customFrame::~customFrame() {
    delete ui;
}

void customFrame::onConfirm() {
    value = ui->lineEdit->text().toFloat(); // 0 when the field holds no number
    hide();                                 // also ends the owner's modal run
}

void customFrame::onCancle() {
    value = 0;
    hide();
}

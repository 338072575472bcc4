#include "customFrame.h"
#include "ui_customFrame.h"

#include "InputRuleValidator.h"
#include "ReaderLines.h"

customFrame::customFrame() : QDialog(nullptr), ui(new Ui::customFrame) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->_cancleBtn, &QPushButton::clicked, this, &customFrame::onCancle);
    connect(ui->_confirmBtn, &QPushButton::clicked, this, &customFrame::onConfirm);
    // Shorter text that can still become valid (empty, one digit) stays in the field while typing;
    // confirming takes the field as it is. A refused keystroke or paste is said under the field
    // until the next accepted edit.
    auto* rule = new InputRuleValidator(ui->lineEdit, QStringLiteral("^[1-9][0-9]{1,8}$"),
                                        QStringLiteral("[0-9]"), QString::fromUtf8("须为 10–999999999"));
    ui->lineEdit->setValidator(rule);
    connect(rule, &InputRuleValidator::refused, this,
            [this](const QString& notice) { setReaderText(ui->noticeLabel, notice); });
    connect(ui->lineEdit, &QLineEdit::textEdited, ui->noticeLabel, &QLabel::clear);
}

customFrame::~customFrame() {
    delete ui;
}

void customFrame::onConfirm() {
    value = ui->lineEdit->text().toFloat(); // 0 when the field holds no number
    ui->noticeLabel->clear();
    hide(); // also ends the owner's modal run
}

void customFrame::onCancle() {
    value = 0;
    ui->noticeLabel->clear();
    hide();
}

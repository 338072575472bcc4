/*
 * Shows the warning text from its form, rebroken at reading pauses; its exit button closes it, and
 * closing deletes it.
 */
#include "SeriousWarnDialog.h"
#include "ReaderLines.h"
#include "ui_SeriousWarnDialog.h"

SeriousWarnDialog::SeriousWarnDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SeriousWarnDialog) {
    ui->setupUi(this);
    setReaderText(ui->messageLabel, ui->messageLabel->text());
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->exit_button, &QAbstractButton::clicked, this, &SeriousWarnDialog::onClose);
}

SeriousWarnDialog::~SeriousWarnDialog() {
    delete ui;
}

void SeriousWarnDialog::onClose() {
    close();
}

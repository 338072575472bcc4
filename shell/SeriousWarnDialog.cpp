#include "SeriousWarnDialog.h"
#include "ui_SeriousWarnDialog.h"

SeriousWarnDialog::SeriousWarnDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SeriousWarnDialog) {
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->exit_button, &QAbstractButton::clicked, this, &SeriousWarnDialog::onClose);
}

SeriousWarnDialog::~SeriousWarnDialog() {
    delete ui;
}

void SeriousWarnDialog::onClose() {
    close();
}

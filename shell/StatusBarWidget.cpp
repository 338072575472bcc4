#include "StatusBarWidget.h"

#include "ui_StatusBarWidget.h"

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent), ui(new Ui::StatusBarWidget) {
    ui->setupUi(this);
}

StatusBarWidget::~StatusBarWidget() {
    delete ui;
}

void StatusBarWidget::onStatusMsgChanged(QString message) {
    ui->MsgLable->setText(message);
}

void StatusBarWidget::onDeviceStatusChanged(int device, int status) {
    if (device == 0) {
        ui->usbStatusCheck->setChecked(status != 0);
        ui->usbStatusCheck->setText(QString::number(status));
    } else {
        ui->chargeStatusCheck->setChecked(status != 0);
    }
}

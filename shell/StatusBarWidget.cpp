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

void StatusBarWidget::onDeviceAccessDenied(int device, QString rule) {
    const QString text = (device == 0 ? QString::fromUtf8("无权限打开接收器，请安装 udev 规则 %1")
                                      : QString::fromUtf8("无权限打开充电座，请安装 udev 规则 %1"))
                             .arg(rule);
    ui->MsgLable->setText(text);
    (device == 0 ? ui->usbStatusCheck : ui->chargeStatusCheck)->setToolTip(text);
}

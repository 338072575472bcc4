#include "StatusBarWidget.h"

#include "ui_StatusBarWidget.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent), ui(new Ui::StatusBarWidget) {
    ui->setupUi(this);
    // The label takes the room left of the indicators and no more: its text never widens the
    // status bar, and with it the main window. What does not fit is elided where it is drawn.
    // The spacer that kept the indicators at the right gives its room to the label.
    QLabel* label = ui->MsgLable;
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    ui->horizontalLayout_2->setStretchFactor(label, 1);
    ui->horizontalSpacer->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->installEventFilter(this);
    fullMessage = label->text();
}

StatusBarWidget::~StatusBarWidget() {
    delete ui;
}

QString StatusBarWidget::message() const {
    return fullMessage;
}

void StatusBarWidget::onStatusMsgChanged(QString message) {
    showMessage(message);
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
    showMessage(text);
    (device == 0 ? ui->usbStatusCheck : ui->chargeStatusCheck)->setToolTip(text);
}

bool StatusBarWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->MsgLable && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
                                    event->type() == QEvent::StyleChange))
        fitMessage();
    return QWidget::eventFilter(watched, event);
}

void StatusBarWidget::showMessage(const QString& text) {
    fullMessage = text;
    fitMessage();
}

void StatusBarWidget::fitMessage() {
    QLabel* label = ui->MsgLable;
    // The font the theme gives the label, before it is first shown too.
    label->ensurePolished();
    const int room = label->contentsRect().width() - 2 * label->margin();
    const QString shown = label->fontMetrics().elidedText(fullMessage, Qt::ElideRight, std::max(room, 0));
    label->setText(shown);
    label->setToolTip(shown == fullMessage ? QString() : fullMessage);
}

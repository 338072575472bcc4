#include "StatusBarWidget.h"

#include "ui_StatusBarWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QToolTip>

#include <algorithm>

namespace {

// The text in lines no wider than `width`, each broken after a blank, a slash, an underscore or a
// dash where one is near its end, anywhere else otherwise: a tool tip does not break a long name by
// itself, and the screen's edge would cut it.
QString wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString rest = text;
    while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
        int fits = 1;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
            ++fits;
        int cut = fits;
        for (int i = fits; i > fits * 2 / 3; --i)
            if (QStringLiteral(" /_-").contains(rest[i - 1])) {
                cut = i;
                break;
            }
        lines << rest.left(cut);
        rest = rest.mid(cut);
    }
    lines << rest;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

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
    wrappedMessage.clear();
    fitMessage();
}

void StatusBarWidget::fitMessage() {
    QLabel* label = ui->MsgLable;
    // The font the theme gives the label, before it is first shown too.
    label->ensurePolished();
    const int room = label->contentsRect().width() - 2 * label->margin();
    const QString shown = label->fontMetrics().elidedText(fullMessage, Qt::ElideRight, std::max(room, 0));
    label->setText(shown);
    if (shown == fullMessage) {
        label->setToolTip(QString());
        return;
    }
    // Wrapped once per message, when it is first cut.
    if (wrappedMessage.isEmpty()) {
        const QScreen* screen = this->screen();
        const int width = screen ? screen->availableGeometry().width() / 2 : 600;
        wrappedMessage = wrapped(fullMessage, QFontMetrics(QToolTip::font()), std::max(width, 300));
    }
    label->setToolTip(wrappedMessage);
}

#include "StatusBarWidget.h"

#include "ui_StatusBarWidget.h"

#include "DisabledReason.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QToolTip>

#include <algorithm>

namespace {

// CJK punctuation that ends a clause or closes a pair: a line may end after it, never start with it.
bool closes(QChar c) {
    return QStringLiteral("，。、；：！？）》」』】〉〕”’…．］｝").contains(c);
}
// CJK punctuation that opens a pair: a line may start with it, never end with it.
bool opens(QChar c) {
    return QStringLiteral("（《「『【〈〔“‘［｛").contains(c);
}
// Whether a line may end between text[at - 1] and text[at]: after a blank, a path separator or
// closing punctuation, before opening punctuation. Never inside a name such as "take_01.bvh".
bool mayBreak(const QString& text, int at) {
    const QChar before = text[at - 1], after = text[at];
    if (closes(after))
        return false;
    if (before.isSpace() || before == QLatin1Char('/') || before == QLatin1Char('\\') || closes(before))
        return true;
    return opens(after) && !opens(before);
}

// Whether the run of `text` from `at` to its next place to break, blanks at its end not counted,
// is wider than `width`.
bool runWiderThan(const QString& text, int at, const QFontMetrics& metrics, int width) {
    int end = at + 1;
    while (end < text.size() && !mayBreak(text, end))
        ++end;
    while (end > at && text[end - 1].isSpace())
        --end;
    return metrics.horizontalAdvance(text.mid(at, end - at)) > width;
}

// The text in lines no wider than `width`, each as long as it can be, broken where mayBreak allows
// (blanks at a line's end may stand past it, unseen). Only a run with no such place that is wider
// than a line by itself is cut. A tool tip does not break a long name by itself, and the screen's
// edge would cut it.
QString wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString rest = text;
    for (;;) {
        // The longest start of the rest that fits: at least one character, a surrogate pair whole.
        int low = 1, high = rest.size();
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(rest.left(middle)) <= width)
                low = middle;
            else
                high = middle - 1;
        }
        int fits = low;
        if (fits < rest.size() && rest.at(fits).isLowSurrogate())
            fits += fits > 1 ? -1 : 1;
        int end = fits;
        while (end < rest.size() && rest[end].isSpace())
            ++end;
        if (end >= rest.size())
            break;
        int cut = end;
        while (cut > 0 && !mayBreak(rest, cut))
            --cut;
        // A run wider than a line is cut wherever it starts, so it starts on this line: after the
        // last word of it that fits ("take_" of "take_0001.bvh"), else where the line is full.
        if (cut == 0 || (cut < fits && runWiderThan(rest, cut, metrics, width))) {
            int inside = fits;
            while (inside > cut + 1 && !QStringLiteral("_-.").contains(rest[inside - 1]))
                --inside;
            cut = inside > cut + 1 ? inside : fits;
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
    // The indicators are grey because they only show a state, which their tips say, with a
    // refused access below it.
    auto withDenied = [](const QString& state, const QWidget* lamp) {
        return lamp->toolTip().isEmpty() ? state : state + QLatin1Char('\n') + lamp->toolTip();
    };
    QCheckBox* usb = ui->usbStatusCheck;
    setDisabledReason(usb, [usb, withDenied] {
        return withDenied(
            QString::fromUtf8("接收器指示：已打开 %1 个接收器").arg(usb->isChecked() ? usb->text() : "0"),
            usb);
    });
    QCheckBox* dock = ui->chargeStatusCheck;
    setDisabledReason(dock, [dock, withDenied] {
        return withDenied(dock->isChecked() ? QString::fromUtf8("充电座指示：充电座已连接")
                                            : QString::fromUtf8("充电座指示：充电座未连接"),
                          dock);
    });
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

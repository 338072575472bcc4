/*
 * Builds the set-up guide from its form: three pages behind a hidden tab bar, back, next and
 * finish buttons, a "do not show again" box, and the magnetic calibration page placed in the
 * calibration tab. The constructor sets the box from config.ini before connecting it. It then
 * embeds the magnetic page and forwards the frame buffer's calibrate status to that page. The page
 * buttons enable each other by the index the user leaves, and a failed write of the box's choice
 * puts the box back to what the file still holds.
 */
#include "CalibrationNoticeDialog.h"

#include "ConfigFile.h"
#include "DisabledReason.h"
#include "GlobalObjectManage.h"
#include "MagneticCalibrationDialog.h"
#include "frameDataBuffer.h"
#include "ui_CalibrationNoticeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char NoticeGroup[] = "MagneticCalibration";
const char NoticeKey[] = "NOTICE";

QString noticeKey() {
    return QStringLiteral("%1/%2").arg(QLatin1String(NoticeGroup), QLatin1String(NoticeKey));
}

} // namespace

// An empty failure passes through as is, so an empty result always means the key was written; any
// other text gets the not-saved prefix.
QString CalibrationNoticeDialog::storeNotice(bool notice) {
    const QString failure = writeConfigValues(QStringLiteral("config.ini"), {{noticeKey(), notice}});
    return failure.isEmpty() ? failure : QString::fromUtf8("“不再提示”未保存：") + failure;
}

CalibrationNoticeDialog::CalibrationNoticeDialog(QWidget* parent, std::nullptr_t,
                                                 std::shared_ptr<TimerClock> clock)
    : QDialog(parent), ui(new Ui::CalibrationNoticeDialog) {
    ui->setupUi(this);
    showCalibrationStepsWidget = ui->showCalibrationStepsWidget;
    calibrationTab = ui->calibrationTab;
    notNoticeCheckBox = ui->notNoticeCheckBox;
    noticeMessage = ui->noticeMessageLabel;
    preBtn = ui->preBtn;
    nextBtn = ui->nextBtn;
    finishBtn = ui->finishBtn;

    preBtn->setEnabled(false);
    // The two ends of the pages: each grey button says where the user stands.
    setDisabledReason(preBtn, QString::fromUtf8("已是第一页"));
    setDisabledReason(nextBtn, QString::fromUtf8("已是最后一页，请按“完成”"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Without the tab bar, pages change only through the back and next buttons, which keeps their
    // enabled states in step with the index.
    showCalibrationStepsWidget->tabBar()->hide();
    // Before the connections, so reading the setting writes nothing back.
    notNoticeCheckBox->setChecked(!noticeAtStart());
    magneticDialog = new MagneticCalibrationDialog(this, std::move(clock));
    magneticDialog->show();
    auto* pageLayout = new QVBoxLayout(calibrationTab);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(magneticDialog);

    connect(finishBtn, &QPushButton::clicked, this, &CalibrationNoticeDialog::onExit);
    connect(preBtn, &QPushButton::clicked, this, &CalibrationNoticeDialog::onLastTab);
    connect(nextBtn, &QPushButton::clicked, this, &CalibrationNoticeDialog::onNextTab);
    connect(notNoticeCheckBox, &QCheckBox::stateChanged, this,
            &CalibrationNoticeDialog::onChangeNoticeStatus);
    // Without a frame buffer nothing is connected and the page's cells get no calibrate status;
    // queued, so the slot runs in the page's thread.
    if (frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer)
        connect(buffer, &frameDataBuffer::MagneticCalibrateStatus, magneticDialog,
                &MagneticCalibrationDialog::onShowMagneticCalibrateStatus, Qt::QueuedConnection);
}

// Only the form struct is owned here; the widgets it points to are the dialog's children and are
// deleted with it.
CalibrationNoticeDialog::~CalibrationNoticeDialog() {
    delete ui;
}

// A missing file or key reads as false, so the guide stays closed at start-up until true is
// written.
bool CalibrationNoticeDialog::noticeAtStart() {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    return settings.value(noticeKey(), false).toBool();
}

// Buttons follow the index being left, for three pages: leaving 0 enables back, and leaving 1
// disables next because 2 is the last. At index 2 nothing changes and the count check stops the
// move.
void CalibrationNoticeDialog::onNextTab() {
    const int i = showCalibrationStepsWidget->currentIndex();
    if (i == 0)
        preBtn->setEnabled(true);
    else if (i == 1)
        nextBtn->setEnabled(false);
    if (i < showCalibrationStepsWidget->count() - 1)
        showCalibrationStepsWidget->setCurrentIndex(i + 1);
}

// The mirror of onNextTab: leaving 2 enables next, leaving 1 greys back; at index 0 nothing moves.
void CalibrationNoticeDialog::onLastTab() {
    const int i = showCalibrationStepsWidget->currentIndex();
    if (i == 2)
        nextBtn->setEnabled(true);
    else if (i == 1)
        preBtn->setEnabled(false);
    if (i > 0)
        showCalibrationStepsWidget->setCurrentIndex(i - 1);
}

// A checked box means do not show again, so the stored value is its negation: checked stores
// false.
void CalibrationNoticeDialog::onChangeNoticeStatus(int state) {
    const QString failure = storeNotice(state != Qt::Checked);
    noticeMessage->setText(failure);
    noticeMessage->setVisible(!failure.isEmpty());
    if (failure.isEmpty())
        return;
    // The box shows what the next start will do: the choice the file still holds.
    // setCheckState, not setChecked: inside a click the box would take the next click for no change.
    const QSignalBlocker quiet(notNoticeCheckBox);
    notNoticeCheckBox->setCheckState(noticeAtStart() ? Qt::Unchecked : Qt::Checked);
}

// With WA_DeleteOnClose set in the constructor, closing also deletes the dialog.
void CalibrationNoticeDialog::onExit() {
    close();
}

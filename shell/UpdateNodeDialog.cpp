#include "UpdateNodeDialog.h"
#include "ui_UpdateNodeDialog.h"

#include "DisabledReason.h"
#include "FirstOpening.h"
#include "GlobalObjectManage.h"
#include "HeaderFit.h"
#include "NetworkAssistant.h"
#include "NodeUpdateNoticeDialog.h"
#include "SeriousWarnDialog.h"
#include "tvusb.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHideEvent>
#include <QStyle>
#include <QTableWidgetItem>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>

namespace {

const char* const ProductName = "TALVERN R4";
QString softCatName() {
    return QString::fromUtf8("节点");
}
QString connectDockText() {
    return QString::fromUtf8("更新节点程序请连接充电板");
}
QString waitingText() {
    return QString::fromUtf8("正在下载中，请耐心等待……");
}
QString readingText() {
    return QString::fromUtf8("正在读取充电板上的节点，请稍候……");
}
QString readingAgainText() {
    return QString::fromUtf8("正在重新读取充电板上的节点，请稍候……");
}
QString askingText() {
    return QString::fromUtf8("正在查询可更新的版本，请稍候……");
}

constexpr int SlotCount = 17;
constexpr int RowsPerTable = 9;
constexpr int SlotRowHeight = 20;

} // namespace

UpdateNodeDialog::UpdateNodeDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::UpdateNodeDialog), assistant(nullptr) {
    ui->setupUi(this);
    fitSlotColumns(ui->NodeSlotTable);
    fitSlotColumns(ui->NodeSlotTable2);
    ui->versionBox->setCurrentIndex(-1);
    ui->updateBtn->setEnabled(false);
    setDisabledReason(ui->updateBtn, [this] { return whyNoUpdate(); });
    refreshTimer.setInterval(RefreshMs);
    assistant = new NetworkAssistant(this);

    connect(ui->updateBtn, &QAbstractButton::clicked, this, &UpdateNodeDialog::onStartUpdate);
    connect(assistant, &NetworkAssistant::newVersion, this, &UpdateNodeDialog::onNewVersionNotice);
    connect(&refreshTimer, &QTimer::timeout, this, &UpdateNodeDialog::onRefreshDialog);
    connect(&refreshTimer, &QTimer::timeout, this, &UpdateNodeDialog::onCheckNodesStatus);
    if (tvusb* usb = GlobalObjectManage::instance()->usbDevice)
        connect(usb->getUsbManager(), &USBManager::deviceLinkStatusChanged, this,
                &UpdateNodeDialog::onDeviceStatusChanged);
    // The text form of activated, under the name that is not deprecated; emitted together.
    connect(ui->versionBox, &QComboBox::textActivated, this, &UpdateNodeDialog::onSelectVersion);
    connect(assistant, &NetworkAssistant::workStatus, this, &UpdateNodeDialog::onShowUpdateStatus);

    refreshTables();
    setStatus(connectDockText(), FirmwareStatus::Red);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Kept by the main window: each opening gives the focus where the first one did.
    openEachTimeAsFirst(this);
}

// The slot number and the node id take what their widest text needs, the version the rest: the
// three columns fit the table, and no scroll bar hides a slot.
void UpdateNodeDialog::fitSlotColumns(QTableWidget* table) {
    table->ensurePolished();
    const QFontMetrics fm(table->font());
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    QHeaderView* header = table->horizontalHeader();
    table->setColumnWidth(0, std::max(headerSectionNeed(header, 0),
                                      fm.horizontalAdvance(QString::number(SlotCount - 1)) + margins));
    // Eight of the widest hex digit: in a proportional font "f" is narrow, "8" or "d" wide.
    int digit = 0;
    for (const QChar c : QStringLiteral("0123456789abcdef"))
        digit = std::max(digit, fm.horizontalAdvance(c));
    table->setColumnWidth(1, std::max(headerSectionNeed(header, 1),
                                      fm.horizontalAdvance(QStringLiteral("0x")) + 8 * digit + margins));
    // Nine rows of 20 pixels under the header fill the table; the header's least row height,
    // taken from the font with room to spare, would push the last slot out of sight.
    QHeaderView* rows = table->verticalHeader();
    rows->setMinimumSectionSize(std::min(fm.height(), SlotRowHeight));
    rows->setDefaultSectionSize(SlotRowHeight);
}

QTextBrowser* UpdateNodeDialog::resultLabel() const {
    return ui->resultLabel;
}
QPushButton* UpdateNodeDialog::updateButton() const {
    return ui->updateBtn;
}
QComboBox* UpdateNodeDialog::versionBox() const {
    return ui->versionBox;
}
QTableWidget* UpdateNodeDialog::nodeSlotTable() const {
    return ui->NodeSlotTable;
}
QTableWidget* UpdateNodeDialog::nodeSlotTable2() const {
    return ui->NodeSlotTable2;
}
QLabel* UpdateNodeDialog::noticeLabel() const {
    return ui->noticeLabel;
}

UpdateNodeDialog::~UpdateNodeDialog() {
    refreshTimer.stop();
    delete assistant;
    delete ui;
}

QString UpdateNodeDialog::versionText(uint32_t version) {
    return QStringLiteral("%1.%2.%3")
        .arg((version >> 16) & 0xFF)
        .arg((version >> 8) & 0xFF)
        .arg(version & 0xFF);
}

void UpdateNodeDialog::setStatus(const QString& text, const char* styleSheet) {
    onShowUpdateStatus(text, QLatin1String(styleSheet));
}

void UpdateNodeDialog::onShowUpdateStatus(QString text, QString styleSheet) {
    ui->resultLabel->setText(text);
    ui->resultLabel->setStyleSheet(styleSheet);
    if (updating && !assistant->updateUnderWay()) {
        // The outcome of the update, told beside what the dock holds now rather than the versions
        // the nodes had before: flashed nodes list their new ones, and while the dock still
        // flashes the tables stay empty. The button comes back only with a tick that finds the
        // nodes listed, a whole interval from now at the earliest, so clicks made while the
        // flashing held the GUI thread find it disabled and start no other update.
        updating = false;
        refreshTables();
        // A dock still flashing lists nothing: said at once, below the outcome.
        sayWhyNoStart();
        if (refreshTimer.isActive())
            refreshTimer.start();
    }
}

void UpdateNodeDialog::onDeviceStatusChanged(int device, int status) {
    if (device == 1)
        onChargeLinked(status > 0);
}

void UpdateNodeDialog::onChargeLinked(bool linked) {
    chargeLinked = linked;
    if (linked) {
        if (detecting)
            refreshTimer.start(RefreshMs);
        ui->resultLabel->clear();
        ui->resultLabel->setStyleSheet(QLatin1String(FirmwareStatus::White));
        sayReading();
        return;
    }
    ui->updateBtn->setEnabled(false);
    // Nothing of the dock gone stays listed, and the dialog stays open: a dock plugged in again
    // is read and polled again.
    refreshTables();
    refreshTimer.stop();
    setStatus(connectDockText(), FirmwareStatus::Red);
}

void UpdateNodeDialog::onStartDetectNode(bool open) {
    detecting = open;
    if (open) {
        if (chargeLinked) {
            refreshTimer.start(RefreshMs);
            sayReading();
        }
    } else {
        refreshTimer.stop();
    }
}

void UpdateNodeDialog::onRefreshDialog() {
    refreshTables();
    updateChoices();
    if (!sameSuit) {
        setStatus(FirmwareStatus::otherSuits(), FirmwareStatus::Red);
        ui->updateBtn->setEnabled(false);
    }
    sayWhyNoStart();
}

QString UpdateNodeDialog::whyNoUpdate() const {
    if (updating)
        return waitingText();
    if (!chargeLinked)
        return connectDockText();
    if (!sameSuit)
        return FirmwareStatus::otherSuits();
    if (!nodesListed) {
        tvusb* usb = GlobalObjectManage::instance()->usbDevice;
        return detecting && usb && !usb->dockEmpty() ? readingText() : FirmwareStatus::noNodeDocked();
    }
    // The service's answer is taken at the next tick: until then it is still being asked.
    if (versionChoices.isEmpty()) {
        QString refusal;
        if (assistant->pendingRequests() == 0 && NetworkAssistant::serviceAddress(&refusal).isEmpty())
            return refusal.isEmpty() ? FirmwareStatus::serviceNotSet() : refusal;
        return assistant->pendingRequests() > 0 || !assistant->versionList().isEmpty()
                   ? askingText()
                   : FirmwareStatus::noVersion();
    }
    // An update's outcome told, the button waits for the tick that lists the nodes again.
    return readingAgainText();
}

void UpdateNodeDialog::sayReading() {
    // Until the first tick has looked at the dock the button is grey for that reason alone.
    if (!detecting || nodesListed || updating || !ui->resultLabel->toPlainText().isEmpty())
        return;
    setStatus(readingText(), FirmwareStatus::White);
    reasonShown = readingText();
}

void UpdateNodeDialog::sayWhyNoStart() {
    QString shown = ui->resultLabel->toPlainText();
    bool ownReason = !reasonShown.isEmpty() && shown == reasonShown;
    tvusb* usb = GlobalObjectManage::instance()->usbDevice;
    // A dock that is busy (it flashes for a while after an update) or does not answer is not
    // empty: it is read again at every tick.
    const bool reading = !ui->updateBtn->isEnabled() && !updating && chargeLinked && sameSuit &&
                         !nodesListed && usb && !usb->dockEmpty();
    if (ownReason && !reading && !keptOutcome.isEmpty()) {
        // The dock answers again: the outcome stays, alone.
        ui->resultLabel->setText(keptOutcome);
        ui->resultLabel->setStyleSheet(keptStyle);
        keptOutcome.clear();
        reasonShown.clear();
        shown = ui->resultLabel->toPlainText();
        ownReason = false;
    }
    if (ui->updateBtn->isEnabled()) {
        // The reason no longer holds.
        if (ownReason)
            ui->resultLabel->clear();
        reasonShown.clear();
        return;
    }
    // The dock's absence, the download and two suits say so themselves.
    if (updating || !chargeLinked || !sameSuit)
        return;
    QString reason;
    const char* style = FirmwareStatus::Red;
    if (reading) {
        sayReadingAgain(ownReason);
        return;
    }
    if (!nodesListed) {
        if (!usb)
            return;
        reason = FirmwareStatus::noNodeDocked();
    } else if (versionChoices.isEmpty()) {
        // The service's answer, when it came, said why it offers nothing (up to date, not set,
        // unreachable...); it stays.
        if (!shown.isEmpty() && !ownReason)
            return;
        if (assistant->pendingRequests() > 0) {
            reason = askingText();
            style = FirmwareStatus::White;
        } else {
            reason = FirmwareStatus::noVersion();
        }
    } else {
        return;
    }
    if (shown != reason || ui->resultLabel->styleSheet() != QLatin1String(style))
        setStatus(reason, style);
    reasonShown = reason;
    keptOutcome.clear();
}

void UpdateNodeDialog::sayReadingAgain(bool ownReason) {
    // What the box says that is not this reason (the update's outcome, above all) stays, with
    // the reason below it in the box's neutral colour.
    if (!ownReason) {
        keptOutcome = ui->resultLabel->toPlainText();
        keptStyle = ui->resultLabel->styleSheet();
    }
    if (keptOutcome.isEmpty()) {
        if (!ownReason || ui->resultLabel->toPlainText() != readingText())
            setStatus(readingText(), FirmwareStatus::White);
        reasonShown = readingText();
        return;
    }
    if (ownReason)
        return;
    QTextCursor cursor(ui->resultLabel->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat neutral;
    neutral.setForeground(QColor(Qt::white));
    cursor.insertBlock(QTextBlockFormat(), neutral);
    cursor.insertText(readingAgainText(), neutral);
    reasonShown = ui->resultLabel->toPlainText();
}

void UpdateNodeDialog::setRow(int slot, const NodeLinkInfo* record) {
    QTableWidget* table = slot < RowsPerTable ? ui->NodeSlotTable : ui->NodeSlotTable2;
    const int row = slot % RowsPerTable;
    const QString texts[3] = {QString::number(slot),
                              record ? QStringLiteral("0x") + QString::number(record->id, 16) : QString(),
                              record ? versionText(record->version) : QString()};
    for (int column = 0; column < 3; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, column, item);
    }
}

void UpdateNodeDialog::refreshTables() {
    ui->NodeSlotTable->clearContents();
    ui->NodeSlotTable2->clearContents();
    tvusb* usb = GlobalObjectManage::instance()->usbDevice;
    if (!usb || !usb->deviceReady()) {
        nodesListed = false;
        return;
    }
    NodeLinkInfo records[SlotCount] = {};
    int count = 0;
    usb->getNodeInfoFromCharge(count, records);
    suitPackage = 0;
    sameSuit = true;
    dockedCount = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const NodeLinkInfo& record = records[slot];
        // A slot whose query failed reports id 0: a node of no known suit, not one to update.
        if (record.linked == 1 && record.id != 0) {
            noteNode(record);
            ++dockedCount;
            setRow(slot, &record);
        } else {
            setRow(slot, nullptr);
        }
    }
    nodesListed = dockedCount > 0;
}

void UpdateNodeDialog::noteNode(const NodeLinkInfo& record) {
    const uint32_t package = record.id >> 8;
    if (suitPackage == 0)
        suitPackage = package;
    else if (package != suitPackage)
        sameSuit = false;
    if (lowestVersion != 0 && record.version >= lowestVersion)
        return;
    lowestVersion = record.version;
    ui->versionBox->clear();
    versionChoices.clear();
    assistant->requestVersions(QLatin1String(ProductName), softCatName(), versionText(lowestVersion),
                               QString::number(suitPackage), NetworkAssistant::ListQuery);
}

void UpdateNodeDialog::updateChoices() {
    if (dockedCount == 0) {
        ui->versionBox->clear();
        ui->updateBtn->setEnabled(false);
        return;
    }
    versionChoices = assistant->versionList();
    if (versionChoices.isEmpty())
        ui->updateBtn->setEnabled(false);
    else if (sameSuit && !updating && nodesListed)
        ui->updateBtn->setEnabled(true);
    for (auto it = versionChoices.constBegin(); it != versionChoices.constEnd(); ++it)
        if (ui->versionBox->findText(it.key(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            ui->versionBox->addItem(it.key());
}

void UpdateNodeDialog::onCheckNodesStatus() {
    if (tvusb* usb = GlobalObjectManage::instance()->usbDevice)
        usb->refreshNodeStatus();
}

void UpdateNodeDialog::onSelectVersion(QString version) {
    ui->resultLabel->setStyleSheet(QLatin1String(FirmwareStatus::White));
    ui->resultLabel->setText(versionChoices.value(version));
    assistant->selectVersion(version);
}

void UpdateNodeDialog::onStartUpdate() {
    if (updating)
        return;
    if (!chargeLinked) {
        setStatus(connectDockText(), FirmwareStatus::Red);
        return;
    }
    // What the dock holds now, not at the last tick: nodes taken out since are not downloaded for.
    refreshTables();
    if (!nodesListed) {
        setStatus(FirmwareStatus::noNodeDocked(), FirmwareStatus::Red);
        return;
    }
    if (!sameSuit) {
        setStatus(FirmwareStatus::otherSuits(), FirmwareStatus::Red);
        return;
    }
    if (!assistant->versionFound) {
        if (versionChoices.isEmpty()) {
            setStatus(FirmwareStatus::noVersion(), FirmwareStatus::Red);
            return;
        }
        // A version the user picked stays the one to update to, read again from the last list, even
        // when its size was refused: the refusal is told, never another version fetched instead.
        // Without such a pick, the first offered version that the last list holds.
        if (assistant->versionListed)
            assistant->selectVersion(assistant->chosenVersion);
        for (auto it = versionChoices.constBegin();
             !assistant->versionListed && it != versionChoices.constEnd(); ++it)
            assistant->selectVersion(it.key());
    }
    // The waiting text only while the download runs; a refusal says why instead.
    if (!assistant->startDownload())
        return;
    updating = true;
    ui->updateBtn->setEnabled(false);
    // The last result and its colour go, on screen at once: a deferred paint can come after the
    // download's reply, whose flashing then holds the GUI thread for the whole update.
    setStatus(waitingText(), FirmwareStatus::White);
    ui->resultLabel->repaint();
}

void UpdateNodeDialog::onReciveNodeVersion(uint package, uint32_t version) {
    auto known = reportedVersions.constFind(package);
    if (known == reportedVersions.constEnd()) {
        reportedVersions.insert(package, version);
        assistant->requestVersions(QLatin1String(ProductName), softCatName(), versionText(version),
                                   QString::number(package), NetworkAssistant::NoticeQuery);
        return;
    }
    if (known.value() == version)
        return;
    // Reports arrive with every live frame: one warning per suit and run, never one per frame.
    if (warning || warnedPackages.contains(package))
        return;
    warnedPackages.insert(package);
    warning = new SeriousWarnDialog(this);
    warning->show();
}

void UpdateNodeDialog::onNewVersionNotice() {
    auto* notice = new NodeUpdateNoticeDialog;
    // Whole lines: the steps break after their first clause, where a reader pauses.
    notice->setText(QString::fromUtf8("有更新版本的程序可更新\r\n\r\n"
                                      "更新步骤：将充电板连接电脑，将节点插入充电板，\r\n"
                                      "点击软件菜单栏“帮助”，然后点击“固件升级”即可更新"));
    notice->startSlideIn();
    notice->show();
}

void UpdateNodeDialog::closeEvent(QCloseEvent* event) {
    emit updateNodeDialogOpen(false);
    QDialog::closeEvent(event);
}

void UpdateNodeDialog::hideEvent(QHideEvent* event) {
    // Esc and reject hide the dialog without a close event: polling stops all the same.
    if (!event->spontaneous())
        onStartDetectNode(false);
    QDialog::hideEvent(event);
}

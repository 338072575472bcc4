#include "MagneticCalibrationDialog.h"

#include "CalibrationNoticeDialog.h"
#include "GlobalObjectManage.h"
#include "ReaderLines.h"
#include "frameDataBuffer.h"
#include "tvusb.h"
#include "ui_MagneticCalibrationDialog.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

#include <algorithm>

namespace {

const QString Stored = QString::fromUtf8("√");
const QString Empty = QString::fromUtf8("×");
const QString Strong = QStringLiteral("M");

} // namespace

MagneticCalibrationDialog::MagneticCalibrationDialog(QWidget* parent, std::shared_ptr<TimerClock> clockIn)
    : QDialog(parent), ui(new Ui::MagneticCalibrationDialog),
      clock(clockIn ? std::move(clockIn) : std::make_shared<SteadyTimerClock>()) {
    ui->setupUi(this);
    actorNameLabel = ui->actorNameLabel;
    nodeCalibrationTable = ui->nodeCalibrationTable;
    clearAllMagneticBtn = ui->clearAllMagneticBtn;
    clearNodeAction = ui->clearNodeAction;
    for (QLabel* step : {ui->step1TextLabel, ui->step2TextLabel, ui->step3TextLabel})
        setReaderText(step, step->text());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Designer's header attributes carry no resize mode.
    nodeCalibrationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Seventeen node names share the table's width: the theme's section padding would cut them.
    nodeCalibrationTable->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { padding-left: 1px; padding-right: 1px; }"));
    nodeCalibrationTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fitNodeTable();

    clearTimer.setInterval(1);
    clearTimer.setTimerType(Qt::PreciseTimer);
    connect(&clearTimer, &QTimer::timeout, this, &MagneticCalibrationDialog::onClearStep);
    connect(clearNodeAction, &QAction::triggered, this,
            &MagneticCalibrationDialog::onClearNodeCalibrationData);
    connect(clearAllMagneticBtn, &QPushButton::clicked, this,
            &MagneticCalibrationDialog::onClearAllNodesCalibrationData);
    connect(nodeCalibrationTable, &QTableWidget::customContextMenuRequested, this,
            &MagneticCalibrationDialog::onConnectionListMenu);
    if (frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer) {
        connect(buffer, &frameDataBuffer::InStrongMagneticFiled, this,
                &MagneticCalibrationDialog::onUpdateMagneticStatus);
        connect(buffer, &frameDataBuffer::FrameSendNodeStatus, this,
                &MagneticCalibrationDialog::onUpdateNodeLinkedStatus);
    }
}

MagneticCalibrationDialog::~MagneticCalibrationDialog() {
    delete ui;
}

void MagneticCalibrationDialog::fitNodeTable() {
    QTableWidget* table = nodeCalibrationTable;
    // Heights as the theme draws them.
    table->ensurePolished();
    QHeaderView* columns = table->horizontalHeader();
    QHeaderView* rows = table->verticalHeader();
    columns->ensurePolished();
    rows->ensurePolished();
    // The form's 50 pixels leave the node names' header and the row "校准状态" under it no room
    // with the theme's header padding: the row was cut at its bottom. The table takes the height
    // they need, and never less than the form's.
    // The row is never drawn lower than the header's default section, which the theme's font sets.
    const int row =
        std::max({rows->minimumSectionSize(), rows->sectionSizeHint(0), rows->defaultSectionSize()});
    const int need = 2 * table->frameWidth() + columns->sizeHint().height() + row;
    table->setFixedHeight(std::max(need, DesignedTableHeight));
}

void MagneticCalibrationDialog::showEvent(QShowEvent* event) {
    // A style sheet set after construction reaches the table only now.
    fitNodeTable();
    QDialog::showEvent(event);
}

QString MagneticCalibrationDialog::cellText(int column) const {
    const QTableWidgetItem* item = nodeCalibrationTable->item(0, column);
    return item ? item->text() : QString();
}

void MagneticCalibrationDialog::setCell(int column, const QString& text) {
    if (QTableWidgetItem* item = nodeCalibrationTable->item(0, column))
        item->setText(text);
}

int MagneticCalibrationDialog::columnOf(uint package, uint id) const {
    if (package != currentSuit)
        return -1;
    // Finger nodes (kind 01 in bits 7..6) share the low six bits with the body nodes; the table
    // shows body nodes only.
    if (((id >> 6) & 0x3) != 0)
        return -1;
    const int node = int(id & 0x3F);
    return node < NodeCount ? node : -1;
}

void MagneticCalibrationDialog::onSetCurActor(uint package, QString name) {
    currentSuit = package;
    actorNameLabel->setText(tr("当前模型：") + name);
}

void MagneticCalibrationDialog::onUpdateMagneticStatus(uint package, uint id, bool inField) {
    const int n = columnOf(package, id);
    if (n < 0)
        return;
    inStrongField[size_t(n)] = inField;
    setCell(n, inField ? Strong : QString());
}

void MagneticCalibrationDialog::onShowMagneticCalibrateStatus(uint package, uint id, bool stored) {
    const int n = columnOf(package, id);
    if (n < 0 || inStrongField[size_t(n)])
        return;
    setCell(n, stored ? Stored : Empty);
}

void MagneticCalibrationDialog::onUpdateNodeLinkedStatus(uint package, uint id, int status) {
    const int n = columnOf(package, id);
    if (n < 0 || status != 0)
        return;
    setCell(n, QString());
}

void MagneticCalibrationDialog::onConnectionListMenu(const QPoint&) {
    const QModelIndex index = nodeCalibrationTable->currentIndex();
    if (!index.isValid() || cellText(index.column()).isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(clearNodeAction);
    menu.exec(QCursor::pos());
}

qint64 MagneticCalibrationDialog::nowMs() const {
    return qint64(double(clock->counter()) * 1000.0 / clock->frequency());
}

void MagneticCalibrationDialog::send(int column) {
    const uint target = currentSuit * 256 + uint(column);
    if (tvusb* usb = GlobalObjectManage::instance()->usbDevice)
        usb->clearNodeCalibrationData(target);
    emit clearSent(target);
}

void MagneticCalibrationDialog::onClearNodeCalibrationData() {
    if (currentSuit == NoSuit || clearing())
        return;
    const QModelIndex index = nodeCalibrationTable->currentIndex();
    if (!index.isValid())
        return;
    clearColumn = index.column();
    send(clearColumn);
    clearStart = nowMs();
    nextDue = clearStart + SingleRepeatMs;
    clearMode = Mode::OneNode;
    clearTimer.start();
}

bool MagneticCalibrationDialog::nextStoredColumn() {
    while (clearColumn < NodeCount && cellText(clearColumn) != Stored)
        ++clearColumn;
    return clearColumn < NodeCount;
}

void MagneticCalibrationDialog::onClearAllNodesCalibrationData() {
    if (currentSuit == NoSuit || clearing())
        return;
    clearStart = nowMs();
    clearColumn = 0;
    sentInPass = false;
    // No node holds a field: one empty pass, nothing to send.
    if (!nextStoredColumn())
        return finishClear();
    nextDue = clearStart + AllNodesGapMs;
    clearMode = Mode::AllNodes;
    clearTimer.start();
}

void MagneticCalibrationDialog::onClearStep() {
    const qint64 now = nowMs();
    if (clearMode == Mode::Idle || now < nextDue) {
        if (clearMode == Mode::Idle)
            clearTimer.stop();
        return;
    }
    if (clearMode == Mode::OneNode) {
        nextDue += SingleRepeatMs;
        // Unlike a loop that blocks the GUI, the cell follows the node's reports meanwhile, so
        // the repeats stop once the node reports its field cleared.
        if (cellText(clearColumn) == Stored)
            send(clearColumn);
        if (now - clearStart >= ClearWindowMs)
            finishClear();
        return;
    }
    // The due column still reads "√" or it was skipped by nextStoredColumn at the last step.
    send(clearColumn);
    sentInPass = true;
    ++clearColumn;
    if (!nextStoredColumn()) {
        if (!sentInPass || now - clearStart >= ClearWindowMs)
            return finishClear();
        clearColumn = 0;
        sentInPass = false;
        if (!nextStoredColumn())
            return finishClear();
    }
    nextDue = now + AllNodesGapMs;
}

void MagneticCalibrationDialog::finishClear() {
    clearTimer.stop();
    clearMode = Mode::Idle;
    emit clearFinished();
}

void MagneticCalibrationDialog::onChangeNoticeStatus(int state) {
    // This form has no box of its own: the notice dialog around it shows the choice and a failure.
    if (auto* notice = qobject_cast<CalibrationNoticeDialog*>(window()))
        return notice->onChangeNoticeStatus(state);
    const QString failure = CalibrationNoticeDialog::storeNotice(state != Qt::Checked);
    if (!failure.isEmpty())
        QMessageBox::warning(this, windowTitle(), failure);
}

#include "MagneticCalibrationDialog.h"

#include "GlobalObjectManage.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString Stored = QString::fromUtf8("√");
const QString Empty = QString::fromUtf8("×");
const QString Strong = QStringLiteral("M");

} // namespace

MagneticCalibrationDialog::MagneticCalibrationDialog(QWidget* parent, std::shared_ptr<TimerClock> clockIn)
    : QDialog(parent), clock(clockIn ? std::move(clockIn) : std::make_shared<SteadyTimerClock>()) {
    setObjectName(QStringLiteral("MagneticCalibrationDialog"));
    setWindowTitle(tr("节点校准"));
    resize(866, 580);
    setMinimumSize(0, 500);
    setMaximumSize(980, 580);
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    actorNameLabel = new QLabel(tr("当前模型：无"), this);
    actorNameLabel->setObjectName(QStringLiteral("actorNameLabel"));
    actorNameLabel->setFixedWidth(230);
    actorNameLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(actorNameLabel, 0, Qt::AlignHCenter);

    struct Step {
        const char* picture;
        const char* caption;
        const char* text;
        bool large;
    };
    static const Step steps[] = {{"Resources/Images/pose1.png", "节点水平放置，俯视图",
                                  "步骤一：节点水平放置，同一方向旋转4圈以上。", true},
                                 {"Resources/Images/pose2.png", "节点竖直放置，俯视图",
                                  "步骤二：节点竖直放置，面向节点正面，同一方向旋转4圈以上。", false},
                                 {"Resources/Images/pose3.png", "节点竖直放置，俯视图",
                                  "步骤三：节点竖直放置，面向节点侧面，同一方向旋转4圈以上。", true}};
    auto* stepRow = new QHBoxLayout;
    for (const Step& step : steps) {
        auto* column = new QVBoxLayout;
        auto* picture = new QLabel(this);
        picture->setPixmap(QPixmap(QString::fromLatin1(step.picture)));
        picture->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(tr(step.caption), this);
        caption->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(tr(step.text), this);
        text->setWordWrap(true);
        if (step.large) {
            picture->setMinimumSize(230, 230);
            text->setMinimumWidth(230);
        }
        column->addWidget(picture);
        column->addWidget(caption);
        column->addWidget(text);
        stepRow->addLayout(column);
    }
    layout->addLayout(stepRow);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    nodeCalibrationTable = new QTableWidget(1, NodeCount, this);
    nodeCalibrationTable->setObjectName(QStringLiteral("nodeCalibrationTable"));
    nodeCalibrationTable->setMinimumWidth(830);
    nodeCalibrationTable->setMaximumHeight(50);
    nodeCalibrationTable->setContextMenuPolicy(Qt::CustomContextMenu);
    nodeCalibrationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    nodeCalibrationTable->setSelectionMode(QAbstractItemView::NoSelection);
    nodeCalibrationTable->horizontalHeader()->setDefaultSectionSize(45);
    nodeCalibrationTable->horizontalHeader()->setStretchLastSection(true);
    nodeCalibrationTable->verticalHeader()->setStretchLastSection(true);
    nodeCalibrationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    nodeCalibrationTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    static const char* const headers[NodeCount] = {"骻 部",  "后 背", "头 部",  "左 肩",  "左上臂", "左小臂",
                                                   "左 手",  "右 肩", "右上臂", "右小臂", "右 手",  "左大腿",
                                                   "左小腿", "左 脚", "右大腿", "右小腿", "右 脚"};
    QStringList headerTexts;
    for (const char* header : headers)
        headerTexts << tr(header);
    nodeCalibrationTable->setHorizontalHeaderLabels(headerTexts);
    nodeCalibrationTable->setVerticalHeaderLabels(QStringList() << tr("校准状态"));
    for (int c = 0; c < NodeCount; ++c) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        nodeCalibrationTable->setItem(0, c, item);
    }
    layout->addWidget(nodeCalibrationTable);

    auto* instruction = new QLabel(
        tr("为了保证节点校准的准确性，请保证节点远离磁场干扰。点击开始校准按钮，清空节点内原有磁场，"
           "如果一次未全部清空，反复操作。"),
        this);
    instruction->setAlignment(Qt::AlignCenter);
    layout->addWidget(instruction);
    auto* legend = new QHBoxLayout;
    auto* legendStored = new QLabel(tr("√：节点内保存有磁场"), this);
    legendStored->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* legendEmpty = new QLabel(tr("×：节点内磁场为空"), this);
    legendEmpty->setAlignment(Qt::AlignCenter);
    auto* legendStrong = new QLabel(tr("M：节点收到强磁场干扰，校准时需要移动节点使其远离磁场干扰"), this);
    legendStrong->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    legend->addWidget(legendStored);
    legend->addWidget(legendEmpty);
    legend->addWidget(legendStrong);
    layout->addLayout(legend);

    auto* bottom = new QWidget(this);
    bottom->setMinimumHeight(35);
    auto* bottomLayout = new QHBoxLayout(bottom);
    clearAllMagneticBtn = new QPushButton(tr("开 始 校 准"), bottom);
    clearAllMagneticBtn->setObjectName(QStringLiteral("clearAllMagneticBtn"));
    clearAllMagneticBtn->setFixedSize(90, 30);
    bottomLayout->addWidget(clearAllMagneticBtn);
    layout->addWidget(bottom);

    clearNodeAction = new QAction(tr("清空磁场"), this);
    clearNodeAction->setObjectName(QStringLiteral("clearNodeAction"));

    clearTimer.setInterval(1);
    clearTimer.setTimerType(Qt::PreciseTimer);
    connect(&clearTimer, SIGNAL(timeout()), this, SLOT(onClearStep()));
    connect(clearNodeAction, SIGNAL(triggered()), this, SLOT(onClearNodeCalibrationData()));
    connect(clearAllMagneticBtn, SIGNAL(clicked()), this, SLOT(onClearAllNodesCalibrationData()));
    connect(nodeCalibrationTable, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(onConnectionListMenu(QPoint)));
    if (frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer) {
        connect(buffer, SIGNAL(InStrongMagneticFiled(uint, uint, bool)), this,
                SLOT(onUpdateMagneticStatus(uint, uint, bool)));
        connect(buffer, SIGNAL(FrameSendNodeStatus(uint, uint, int)), this,
                SLOT(onUpdateNodeLinkedStatus(uint, uint, int)));
    }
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
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MagneticCalibration"));
    settings.setValue(QStringLiteral("NOTICE"), state != Qt::Checked);
    settings.endGroup();
}

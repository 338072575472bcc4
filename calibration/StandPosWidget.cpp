#include "StandPosWidget.h"
#include "ui_StandPosWidget.h"

#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "CalibrationShellLink.h"
#include "ConnectionEntry.h"
#include "FootTrackRecorder.h"
#include "GlobalObjectManage.h"
#include "MainView.h"
#include "ModelConnection.h"
#include "ReaderLines.h"
#include "ToolkitDraw.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QMessageBox>
#include <QMutexLocker>
#include <QPixmap>
#include <QQuaternion>
#include <QResizeEvent>
#include <QTreeWidgetItem>
#include <algorithm>
#include <chrono>
#include <osg/Geometry>

namespace {

// Milliseconds of a monotonic clock, as the nodes' calibrate command carries them.
uint32_t tickCountMs() {
    // Truncated to 32 bits, so the value wraps after 2^32 ms, about 49.7 days; commandTick and the
    // resend stamp carry it as is.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void showPicture(QLabel* label, const char* file) {
    label->setPixmap(QPixmap(QString::fromLatin1(file)));
}

} // namespace

QString StandPosWidget::calibratedText() {
    return QString::fromUtf8("已校准");
}

QString StandPosWidget::calibratedWithFaultsText() {
    return QString::fromUtf8("已校准（校准时存在异常节点）");
}

QString StandPosWidget::failedText() {
    return QString::fromUtf8("校准失败");
}

// frameScratch is sized once to the most frames a package can carry, and that size is the cap
// handed to every copy from the frame buffer.
StandPosWidget::StandPosWidget(QWidget* parent, CalibrationShellLink* shellLink,
                               std::shared_ptr<TimerClock> clock)
    : QWidget(parent), ui(new Ui::StandPosWidget), timerThread(std::move(clock)),
      frameScratch(frameDataBuffer::MaxFramesPerPackage), link(shellLink) {
    ui->setupUi(this);
    // Its height depends on its width (the picture is square): what holds it asks for that.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The timer thread runs from construction on; timers are only added to it when a calibration
    // starts.
    timerThread.start(QThread::InheritPriority);

    if (link)
        link->connectActorSelection(this);
    connect(&compassTimer, &QTimer::timeout, this, &StandPosWidget::onCompassTimer);
    connect(ui->posListTreeWidget, &QTreeWidget::itemClicked, this, &StandPosWidget::onPosItemClicked);
    connect(ui->pushButton_startStandard, &QPushButton::clicked, this, &StandPosWidget::onAutoStartStandard);
    connect(&timerThread, &timerMainThread::arrival, this,
            QOverload<int>::of(&StandPosWidget::onTimerAutoStandard));
    connect(ui->oraginalPointBtn, &QPushButton::clicked, this, &StandPosWidget::onBack2OriginalPoint);
    connect(ui->floorCheckBox, &QCheckBox::stateChanged, this, &StandPosWidget::onShowFloorChecked);
    connect(ui->Unity3DCheckBox, &QCheckBox::stateChanged, this, &StandPosWidget::onShowUnity3DChecked);

    // Shows the floor at start; stateChanged only fires on later changes of the check box.
    onShowFloorChecked(Qt::Checked);
    // With the node list and the failure reason hidden, heightForWidth ends at the property box.
    ui->posListTreeWidget->hide();
    ui->StandardingTipsTitle->hide();
    ui->StandardingTips->hide();
}

StandPosWidget::~StandPosWidget() {
    // Stopped and joined first, so the thread's loop has ended before the members its signals
    // reach are destroyed.
    timerThread.stop();
    timerThread.wait();
    currentActorModel = nullptr;
    delete ui;
}

QPushButton* StandPosWidget::startButton() const {
    return ui->pushButton_startStandard;
}

QLabel* StandPosWidget::statusLabel() const {
    return ui->label_standardStatusTime;
}

QLabel* StandPosWidget::tipsLabel() const {
    return ui->StandardingTips;
}

QProgressBar* StandPosWidget::zPoseBar() const {
    return ui->progressBar_ZPos;
}

QProgressBar* StandPosWidget::iPoseBar() const {
    return ui->progressBar_IPos;
}

QCheckBox* StandPosWidget::floorCheckBox() const {
    return ui->floorCheckBox;
}

QCheckBox* StandPosWidget::unity3DCheckBox() const {
    return ui->Unity3DCheckBox;
}

// The panel's parts stand under its square picture, which is as wide as the panel: the calibration
// row, the property box, the failure reason's title and text, and the node list.
namespace {
constexpr int RowTop = 5, RowHeight = 60;
constexpr int BoxTop = 70, BoxHeight = 130;
constexpr int ReasonTitleTop = 205, ReasonTop = 230, ReasonHeight = 20;
constexpr int ListTop = 255;
} // namespace

void StandPosWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Each part is placed by hand below the square picture; e.g. width 300 and height 800 put the
    // row at 305, the box at 370, the reason at 505 and 530, and give the list 800 - 300 - 255 =
    // 245 pixels.
    ui->pictureLabel->setGeometry(0, 0, w, w);
    ui->calibrationWidget->setGeometry(0, w + RowTop, w, RowHeight);
    ui->propertyGroupBox->setGeometry(0, w + BoxTop, w, BoxHeight);
    ui->StandardingTipsTitle->setGeometry(0, w + ReasonTitleTop, w, ReasonHeight);
    ui->StandardingTips->setGeometry(0, w + ReasonTop, w, ReasonHeight);
    ui->posListTreeWidget->setGeometry(0, w + ListTop, w, h - w - ListTop);
}

int StandPosWidget::heightForWidth(int w) const {
    // Down to the lowest part that shows: the controls must not lie below what a holder gives.
    if (!ui->posListTreeWidget->isHidden())
        return w + ListTop + ui->posListTreeWidget->minimumHeight();
    if (!ui->StandardingTips->isHidden())
        return w + ReasonTop + ReasonHeight;
    // Only the box shows: e.g. width 300 gives 300 + 70 + 130 = 500, against 300 + 230 + 20 = 550
    // when the reason shows.
    return w + BoxTop + BoxHeight;
}

QSize StandPosWidget::minimumSizeHint() const {
    // The width is that of the wider of the two control rows, and the height follows from it, so
    // the picture is never narrower than those controls.
    const int w = std::max(ui->calibrationWidget->minimumSizeHint().width(),
                           ui->propertyGroupBox->minimumSizeHint().width());
    return QSize(w, heightForWidth(w));
}

QSize StandPosWidget::sizeHint() const {
    return minimumSizeHint();
}

void StandPosWidget::showInformation(const char* styleSheet) {
    QMessageBox box(QMessageBox::Information, QString(), QString());
    box.setStyleSheet(QString::fromLatin1(styleSheet));
    for (QWidget* child : box.findChildren<QWidget*>())
        child->setStyleSheet(QStringLiteral("background-color: transparent"));
    // Broken once the style, which may set the font, is in place.
    setReaderMessage(&box, QString::fromUtf8("正在校准中，请等待校准执行完成!"));
    // exec runs a local event loop, so the ticks of a running calibration keep being handled while
    // the box is open.
    box.exec();
}

void StandPosWidget::onCurrentActor(uint package) {
    if (!link)
        return;
    QSharedPointer<QObject> item = link->findActorItem(package);
    if (!item)
        return;
    // Reselecting the current actor changes nothing, even during a calibration.
    if (item == currentItem.toStrongRef())
        return;
    // No other actor can become current while a calibration runs; the user is asked to wait
    // instead.
    if (isCalibrating) {
        showInformation("QPushButton { width:50px; height:20px; }");
        return;
    }
    QSharedPointer<ModelConnection> connection = link->actorConnection(package);
    // An actor without a model must not leave the previous actor's model behind: a calibration
    // started then would mix two actors.
    currentActorModel = connection ? connection->model() : osg::ref_ptr<ActorModel>();
    currentItem = item;
    currentPackage = package;
    refreshNodeList();
    // Restarts the poll that onCompassTimer stops for package 0.
    if (!compassTimer.isActive())
        compassTimer.start(200);
    // Only the current actor's name label stays green; every other model gets its default color
    // back.
    for (const osg::ref_ptr<ActorModel>& model : link->actorModels())
        if (model)
            model->resetNameLabelColor();
    if (currentActorModel)
        currentActorModel->setNameLabelColor(0.0f, 1.0f, 0.0f);
    // The previous actor's samples and bars are dropped; the bars go to 100 only when the actor
    // list already marks this actor as calibrated, with or without faults.
    resetCalibrationState();
    showFailureReason(false);
    const QString text = link->calibrationText(package);
    if (text == calibratedText() || text == calibratedWithFaultsText()) {
        ui->progressBar_ZPos->setValue(100);
        ui->progressBar_IPos->setValue(100);
        onSetStandardStatus(text);
        setCountdownText(calibratedText(), 12, true);
    } else {
        setCountdownText(QString::fromUtf8("未校准"), 12, false);
    }
}

void StandPosWidget::refreshNodeList() {
    ui->posListTreeWidget->clear();
    // With no actor or no link the list stays empty.
    if (currentPackage == 0 || !link)
        return;
    QSharedPointer<ModelConnection> connection = link->actorConnection(currentPackage);
    if (!connection)
        return;
    for (const ConnectionEntry* row : connection->entries()) {
        auto* item = new QTreeWidgetItem(ui->posListTreeWidget);
        item->setText(0, row->nodeName);
        // Items are checked but not user-checkable; onPosItemClicked toggles the mark on a click.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setData(0, Qt::UserRole, int(row->sensorType));
        // The node kind tells a finger row from the body row of the same node number.
        item->setData(0, Qt::UserRole + 1, int(row->nodeKind()));
    }
}

void StandPosWidget::onPosItemClicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    item->setCheckState(0, item->checkState(0) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}

void StandPosWidget::onCheckCompassClicked() {
    if (!compassTimer.isActive())
        compassTimer.start(200);
}

void StandPosWidget::onCompassTimer() {
    // With no current actor the poll stops itself, but this pass still runs to its end.
    if (currentPackage == 0 && compassTimer.isActive())
        compassTimer.stop();
    frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer;
    uint count = 0;
    if (buffer)
        buffer->copySuitFrames(currentPackage, frameScratch.data(), uint(frameScratch.size()), count, true);
    for (int r = 0; r < ui->posListTreeWidget->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = ui->posListTreeWidget->topLevelItem(r);
        // Column 0 holds the row's sensor type and node kind; a frame matches when its node number
        // is the type minus one and its kind is equal, e.g. type 6 matches node number 5.
        const uint s = item->data(0, Qt::UserRole).toUInt();
        const uint kind = item->data(0, Qt::UserRole + 1).toUInt();
        const SensorFrame* found = nullptr;
        for (uint i = 0; i < count && !found; ++i)
            if (NodeAddress::nodeNumber(frameScratch[i].id) == s - 1 &&
                NodeAddress::nodeKind(frameScratch[i].id) == kind)
                found = &frameScratch[i];
        // A node with no frame in this copy shows an empty reading rather than an old one.
        if (!found) {
            item->setText(1, QString());
            continue;
        }
        // The frame holds w first, and osg::Quat takes x, y, z, w, hence the reordering.
        const osg::Quat q(found->quat[1], found->quat[2], found->quat[3], found->quat[0]);
        double angle = 0.0;
        osg::Vec3f axis;
        q.getRotate(angle, axis);
        // The angle goes in where degrees are expected, and the roll comes back through a
        // radians-to-degrees factor: the two cancel for a turn about z alone.
        const QQuaternion qq = QQuaternion::fromAxisAndAngle(axis.x(), axis.y(), axis.z(), float(angle));
        float pitch = 0, yaw = 0, roll = 0;
        qq.getEulerAngles(&pitch, &yaw, &roll);
        item->setText(1, QString::number(double(roll * 180.0f / 3.1415927f), 'g', 6));
    }
}

void StandPosWidget::onShowFloorChecked(int state) {
    ToolkitDraw* toolkit = GlobalObjectManage::instance()->toolkitDraw;
    // Node mask 1 shows and 0 hides the floor; any non-zero check state, partial included, counts
    // as shown.
    if (toolkit && toolkit->floorSurface)
        toolkit->floorSurface->setNodeMask(state != 0 ? 1 : 0);
}

void StandPosWidget::onShowUnity3DChecked(int state) {
    if (link)
        link->setPoseForwarding(state != 0);
}

void StandPosWidget::onBack2OriginalPoint() {
    // Without a model or its callback object the click does nothing.
    if (currentActorModel && currentActorModel->callbackObject())
        currentActorModel->callbackObject()->markOrigin();
}

void StandPosWidget::setCountdownText(const QString& text, int fontSize, bool highlight) {
    // A fontSize of 0 or less keeps the label's last style; the countdown's 38 px become 38 * 72 /
    // 96 = 28.5 pt.
    ui->label_standardStatusTime->setText(text);
    // The sizes are pixels at 96 dpi, given in points so that a screen of any resolution shows
    // them as large: 12 px is the 9 pt of the smallest text a reader reads.
    if (fontSize > 0)
        ui->label_standardStatusTime->setStyleSheet(
            QStringLiteral("font-size:") + QString::number(fontSize * 72.0 / 96.0) +
            QStringLiteral("pt;border-radius: 3px;color:#fff;") +
            (highlight ? QStringLiteral("background-color:rgb(0, 134, 191)")
                       : QStringLiteral("background-color:rgb(48, 48, 48)")));
}

// Clears all that one run gathers except the node reports, enteredCalibration and
// reportedCalibrating, which only onAutoStartStandard empties.
void StandPosWidget::resetCalibrationState() {
    ui->progressBar_IPos->setValue(0);
    ui->progressBar_ZPos->setValue(0);
    tickCount = 0;
    commandTick = 0;
    commandTickLow = 0;
    samples.clear();
    zPoseMeans.clear();
}

void StandPosWidget::onSetStandardStatus(QString text) {
    ui->StandardingTips->setText(text);
}

void StandPosWidget::sendCalibrate(bool resend) {
    tvusb* usb = GlobalObjectManage::instance()->usbDevice;
    if (!usb)
        return;
    _cali_TypeDef record;
    // t1 always carries the start's tick; t2 is that same tick on the first send and the current
    // time on each resend from the check. Nothing is sent without a USB device.
    record.tick = commandTickLow;
    record.p1 = 3000;
    record.p2 = 1000;
    record.p3 = 9000;
    record.t1 = commandTick;
    record.t2 = resend ? tickCountMs() : commandTick;
    for (int i = 0; i < 3; ++i)
        usb->allNodes2Calibration(currentPackage, record);
}

void StandPosWidget::onAutoStartStandard() {
    // No device package or no model ends the press silently.
    if (currentPackage == NodeAddress::NoDevicePackage || !currentActorModel)
        return;
    MainView* mainView = GlobalObjectManage::instance()->mainView;
    // In replay mode a press only leaves replay; a second press starts the calibration.
    if (mainView && mainView->replayMode) {
        mainView->setMode(false);
        return;
    }
    // The solver's set-up is requested before the remaining checks, so it happens even when the
    // start is then refused.
    if (currentActorModel->solver())
        currentActorModel->solver()->requestSetUp();
    if (!link || !link->findActorItem(currentPackage))
        return;
    QSharedPointer<ModelConnection> connection = link->actorConnection(currentPackage);
    if (!connection)
        return;
    if (isCalibrating) {
        showInformation("QPushButton { width:40px; height:20px; }");
        return;
    }
    resetCalibrationState();
    showFailureReason(false);
    // The suit's nodes are judged afresh by every calibration.
    enteredCalibration.clear();
    reportedCalibrating.clear();
    isCalibrating = 1;
    calibratedConnection = connection;
    {
        // The state before calibrating is saved under the binding's lock so that finish can
        // restore it when the evaluation fails.
        QMutexLocker lock(&connection->connectionMutex);
        previousState = connection->state;
        connection->state = ModelConnection::Calibrating;
    }
    osg::ref_ptr<ActorModel> model = connection->model();
    if (model) {
        if (model->callbackObject())
            model->callbackObject()->paused = 1;
        if (model->footTrackRecorder())
            model->footTrackRecorder()->clear();
    }
    // Bones are measured and bound once per binding; later calibrations reuse that binding and the
    // rotations captured then.
    if (connection->bonesBound == 0) {
        currentActorModel->measureBoneLengths();
        connection->bonesBound = 1;
        connection->bindBones();
        if (model)
            model->captureCalibrationRotations();
    }
    onSetStandardStatus(QString::fromUtf8("校准中..."));
    showPicture(ui->pictureLabel, "Resources/Images/actor2.png");
    setCountdownText(QStringLiteral("3"), 38, true);
    // Two reads of the clock; the low half keeps only the last 16 bits, e.g. 70000 gives 70000 &
    // 0xFFFF = 4464.
    commandTick = tickCountMs();
    commandTickLow = uint16_t(tickCountMs() & 0xFFFF);
    sendCalibrate(false);
    // The tick timer drives the timeline every 50 ms, the check timer the node check; their ids
    // route each arrival of the thread's signal.
    tickTimerId = timerThread.addTimer(TickMs, 0);
    checkTimerId = timerThread.addTimer(TickMs, 3000);
}

void StandPosWidget::onTimerAutoStandard(int id) {
    // An arrival with any other id is ignored.
    if (id == tickTimerId)
        onTimerAutoStandard();
    else if (id == checkTimerId)
        onTimerCheckStandardStatus();
}

// Frames are judged by their receive stamps, not by the ticks that look at them: a frame received
// since the pose was shown is a measurement of that pose, whether or not the compass has read it
// and however late or bunched the ticks come.
void StandPosWidget::sample(bool iPose, bool onlyMissing) {
    frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer;
    uint count = 0;
    if (buffer)
        buffer->copyLatestSuitFrames(currentPackage, frameScratch.data(), uint(frameScratch.size()), count);
    for (uint i = 0; i < count; ++i) {
        const SensorFrame& frame = frameScratch[i];
        // The calibrating flag is recorded before the time filter, so even a frame from before the
        // pose counts as the node's report.
        if (frame.calibrating)
            reportedCalibrating.insert(frame.id);
        if (frame.receiveTimeMs < poseShownMs)
            continue;
        // With onlyMissing a node already sampled in this pose is skipped; otherwise only a frame
        // whose stamp equals the last sampled one, the same frame read again, is skipped.
        const auto last = lastSampledMs.find(frame.id);
        if (last != lastSampledMs.end() && (onlyMissing || last->second == frame.receiveTimeMs))
            continue;
        // Zero or non-finite values are no measurement; they must not pull the means.
        if (!PoseEvaluation::usableFrame(frame, iPose))
            continue;
        PoseEvaluation::addSample(samples, frame, iPose);
        lastSampledMs[frame.id] = frame.receiveTimeMs;
    }
}

void StandPosWidget::showPose(const char* text) {
    setCountdownText(QString::fromLatin1(text), 18, true);
    frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer;
    // With no frame hub the start is 0 and every frame passes the filter; clearing the stamps lets
    // each node be sampled afresh in the new pose.
    poseShownMs = buffer ? buffer->receiveClockMs() : 0;
    lastSampledMs.clear();
}

// One tick of a pose's second: its bar follows the time, and the middle of the second is sampled.
void StandPosWidget::holdPose(int elapsedMs, QProgressBar* bar, bool iPose) {
    // elapsedMs runs 0, 50, ... 950, e.g. 450 gives 45 percent; the seven ticks from 400 to 700 ms
    // sample and refresh the interference list.
    const int percent = elapsedMs * 100 / 1000;
    bar->setValue(percent);
    if (percent >= 40 && percent <= 70) {
        sample(iPose);
        calculateAndShowCurStandardingStatus();
    }
    // The pose's last tick: a node whose frames came only after the sampling ticks (its reader or
    // the timer thread ran late) is still measured in the pose.
    if (elapsedMs == 1000 - TickMs)
        sample(iPose, true);
}

void StandPosWidget::onTimerAutoStandard() {
    ++tickCount;
    const int t = tickCount * TickMs;
    if (t == 1000)
        setCountdownText(QStringLiteral("2"), 38, true);
    if (t == 2000)
        setCountdownText(QStringLiteral("1"), 38, true);
    if (t == 3000)
        showPose("Z Pose");
    if (t >= 3000 && t < 4000)
        holdPose(t - 3000, ui->progressBar_ZPos, false);
    if (t == 4000) {
        ui->progressBar_ZPos->setValue(100);
        zPoseMeans = PoseEvaluation::zPoseMeans(samples);
        samples.vectorSamples.clear();
        showPicture(ui->pictureLabel, "Resources/Images/actor3.png");
        setCountdownText(QStringLiteral("3"), 38, true);
    }
    if (t == 5000)
        setCountdownText(QStringLiteral("2"), 38, true);
    if (t == 6000)
        setCountdownText(QStringLiteral("1"), 38, true);
    if (t == 7000)
        showPose("I Pose");
    if (t >= 7000 && t < 8000)
        holdPose(t - 7000, ui->progressBar_IPos, true);
    // finish sets isCalibrating to 0 and removes the tick timer, so it runs once.
    if (t > 8000 && isCalibrating == 1)
        finish();
}

QString StandPosWidget::evaluate(ModelConnection& connection) {
    samples.averageSamples();
    const QList<ConnectionEntry*> rows = connection.entries();
    const std::map<int, osg::Vec3f> iMeans = PoseEvaluation::vectorMeans(samples);
    bool orientations = false;
    for (const ConnectionEntry* row : rows) {
        const auto q = samples.quatSamples.find(PoseEvaluation::nodeKeyOfRow(*row));
        orientations = orientations || (q != samples.quatSamples.end() && !q->second.empty());
    }
    // Without a usable sample of a bound node in both poses there is nothing to calibrate with:
    // the rows keep what they had.
    if (PoseEvaluation::rowsWithSamples(rows, zPoseMeans) == 0)
        return QString::fromUtf8("Z Pose 时未收到可用的节点数据");
    // Checked after the Z pose, so a run lacking both reports the Z reason.
    if (PoseEvaluation::rowsWithSamples(rows, iMeans) == 0 || !orientations)
        return QString::fromUtf8("I Pose 时未收到可用的节点数据");
    // The lock is held only for the write and released on return.
    QMutexLocker lock(&connection.connectionMutex);
    PoseEvaluation::writeRows(rows, zPoseMeans, samples);
    return QString();
}

// The status line is kept out of sight while things go well; a failure must say why on screen.
void StandPosWidget::showFailureReason(bool shown) {
    ui->StandardingTipsTitle->setVisible(shown);
    ui->StandardingTips->setVisible(shown);
    // The tooltip repeats the reason only while it shows.
    ui->label_standardStatusTime->setToolTip(shown ? ui->StandardingTips->text() : QString());
    // The panel's height follows what shows.
    updateGeometry();
}

void StandPosWidget::finish() {
    timerThread.removeTimer(tickTimerId);
    ui->progressBar_IPos->setValue(100);
    QSharedPointer<ModelConnection> connection = calibratedConnection;
    // Emptied before evaluating, so the panel holds no binding once the run is over.
    calibratedConnection.reset();
    const QString reason = connection ? evaluate(*connection) : QString::fromUtf8("演员已不存在");
    const bool ok = reason.isEmpty();
    if (connection) {
        // A calibrated binding drives; a failed one returns to the state saved at start.
        const int state = ok ? int(ModelConnection::Driving) : previousState;
        osg::ref_ptr<ActorModel> model = connection->model();
        // Driving restarts before frames are let in again: a calibrated binding, or the binding as
        // it was before a failed calibration when it was driving then.
        if (model && state >= ModelConnection::Driving)
            model->startDriving(connection.toWeakRef());
        QMutexLocker lock(&connection->connectionMutex);
        connection->state = state;
    }
    // Counted from the field states of both poses: any node at 0 makes the result calibrated with
    // faults.
    const int magnetic = calculateAndShowCurStandardingStatus();
    if (!ok) {
        onSetStandardStatus(failedText() + QString::fromUtf8("：") + reason);
        setCountdownText(failedText(), 12, false);
        showFailureReason(true);
        showPicture(ui->pictureLabel, "Resources/Images/actor1.png");
        // A failed run leaves the actor list's text unchanged and emits nothing.
        isCalibrating = 0;
        return;
    }
    QString missing;
    // Nodes the check saw that never reported calibrating in any frame are listed as not entered.
    for (const auto& entry : enteredCalibration)
        if (!reportedCalibrating.count(entry.first))
            missing += nodeLabel(PoseEvaluation::nodeKeyOfAddress(entry.first)) + QLatin1Char(',');
    const QString text = magnetic > 0 || !missing.isEmpty() ? calibratedWithFaultsText() : calibratedText();
    QString tips = text;
    if (!missing.isEmpty())
        tips += QString::fromUtf8(" 未进入校准节点：") + missing;
    onSetStandardStatus(tips);
    if (link && link->findActorItem(currentPackage))
        link->setCalibrationText(currentPackage, text);
    setCountdownText(calibratedText(), 12, true);
    showPicture(ui->pictureLabel, "Resources/Images/actor1.png");
    isCalibrating = 0;
    // Emitted only after a successful evaluation.
    emit startStandarding();
}

QString StandPosWidget::nodeLabel(int nodeKey) {
    // Finger nodes share node numbers with the body nodes; their kind is shown with the number.
    const QString number = QString::number(nodeKey & 0x3F);
    // E.g. key 133 gives number 133 & 63 = 5 and kind 133 >> 6 = 2, shown as F5 only when 2 is the
    // finger kind.
    return (nodeKey >> 6) == int(NodeAddress::FingerKind) ? QStringLiteral("F") + number : number;
}

void StandPosWidget::onTimerCheckStandardStatus() {
    frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer;
    uint count = 0;
    if (buffer)
        buffer->copySuitFrames(currentPackage, frameScratch.data(), uint(frameScratch.size()), count, false);
    for (uint i = 0; i < count; ++i) {
        const SensorFrame& frame = frameScratch[i];
        // Only addresses of the current package are judged.
        if (NodeAddress::package(frame.id) != currentPackage)
            continue;
        // Each check overwrites a node's entry with its latest flag, so a listed node drops off
        // once a frame reports calibrating.
        enteredCalibration[frame.id] = frame.calibrating;
        if (frame.calibrating)
            reportedCalibrating.insert(frame.id);
    }
    QString list;
    for (const auto& entry : enteredCalibration)
        if (entry.second == 0)
            list += nodeLabel(PoseEvaluation::nodeKeyOfAddress(entry.first)) + QLatin1Char(',');
    // Only nodes still at 0 trigger a resend, with the current time in t2.
    if (!list.isEmpty())
        sendCalibrate(true);
    // Rewritten on every check; the list is empty once all nodes report.
    onSetStandardStatus(QString::fromUtf8("未进入校准节点：") + list);
}

int StandPosWidget::calculateAndShowCurStandardingStatus() {
    QString list;
    int n = 0;
    // Counts nodes whose last sample had field state 0; the status line changes only when there is
    // one, else it keeps its previous text.
    for (const auto& entry : samples.fieldState) {
        if (entry.second == 0) {
            list += nodeLabel(entry.first) + QLatin1Char(';');
            ++n;
        }
    }
    if (n > 0)
        onSetStandardStatus(QString::fromUtf8("受干扰节点：") + list);
    return n;
}

#include "TimeLineDock.h"

#include "AnimationRecordManage.h"
#include "CustomComboBox.h"
#include "DisabledReason.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "ScrollBar.h"
#include "SharedDefs.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "customFrame.h"
#include "ui_TimeLineDock.h"

#include <QCloseEvent>
#include <QLCDNumber>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>
#include <cmath>

namespace {

QString numberText(float v, const char* unit) {
    return QString::number(double(v), 'g', 6) + QLatin1String(unit);
}

// The value of one entry of a choice combo: its text without the unit, or for the custom entry the
// value entered last; 0 when neither gives a number.
float entryValue(const CustomComboBox* box, int index, int unitLength) {
    if (index == box->count() - 1)
        return box->customValue;
    QString text = box->itemText(index);
    text.chop(unitLength);
    return text.toFloat();
}

float comboValue(const CustomComboBox* box, int unitLength) {
    QString text = box->currentText();
    text.chop(unitLength);
    bool number = false;
    const float v = text.toFloat(&number);
    // "Custom" stands in the current entry's place while the list is open over it or its dialog
    // runs: the choice in force is still the last one made.
    return number ? v : entryValue(box, box->chosenIndex, unitLength);
}

} // namespace

TimeLineDock::TimeLineDock(QWidget* parent)
    : QDockWidget(parent), customFrameRateDialog(new customFrame), customSpeedDialog(new customFrame),
      ui(new Ui::TimeLineDock) {
    ui->setupUi(this);

    connect(ui->horizontalSlider, &SliderWidget::setLCDnum, this, &TimeLineDock::onSetLCKnum);
    connect(ui->lcdNumber, &LCDNumber::LCDvalueChange, this, &TimeLineDock::onSendSliderStep);
    connect(ui->_stopBtn, &QToolButton::clicked, this, &TimeLineDock::onStopPlay);
    connect(ui->_comkeyFrameCom, QOverload<int>::of(&CustomComboBox::activated), this,
            &TimeLineDock::onSelectKeyFrame);
    connect(ui->_comkeyFrameCom, &CustomComboBox::Comclicked, this, &TimeLineDock::onClickedKeyFrame);
    connect(ui->_comkeyFrameCom, &CustomComboBox::WidgetHide, this, &TimeLineDock::onHideKeyFrame);
    connect(ui->_forwardPlayBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayForward);
    connect(ui->_toPlayEndBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayForwardToEnd);
    connect(ui->_forAddFrameBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayForwardFrame);
    connect(ui->_backwordPlayBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayBackward);
    connect(ui->_backReduceFrameBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayBackwardFrame);
    connect(ui->_toPlayStartBtn, &QToolButton::clicked, this, &TimeLineDock::onPlayBackwardToStart);
    connect(ui->_playSpeedCom, QOverload<int>::of(&CustomComboBox::activated), this,
            &TimeLineDock::onSetPlaySpeed);
    connect(ui->_playSpeedCom, &CustomComboBox::Comclicked, this, &TimeLineDock::onClickedSpeed);
    connect(ui->_playSpeedCom, &CustomComboBox::WidgetHide, this, &TimeLineDock::onHideSpeed);
    connect(ui->_loopPlayBtn, &QToolButton::clicked, this, &TimeLineDock::onLoopPlay);
    connect(ui->_recordBtn, &QToolButton::clicked, this, &TimeLineDock::onRecord);
    connect(ui->_PlayModelCom, QOverload<int>::of(&QComboBox::activated), this,
            &TimeLineDock::onSelectPlayModel);
    connect(&recordTimer, &QTimer::timeout, this, &TimeLineDock::onRecordTimeChange);

    frameStepMode = false;
    setFocusPolicy(Qt::NoFocus);
    ui->_recordBtn->setCheckable(true);
    ui->_loopPlayBtn->setCheckable(true);
    ui->_loopPlayBtn->setChecked(true);
    customFrameRateDialog->setWindowTitle(QString::fromUtf8("自定义帧速率"));
    customSpeedDialog->setWindowTitle(QString::fromUtf8("自定义播放速度"));
    ui->_recordBtn->setEnabled(false);
    // The entries shown at start are the ones in force.
    ui->_comkeyFrameCom->chosenIndex = ui->_comkeyFrameCom->currentIndex();
    ui->_playSpeedCom->chosenIndex = ui->_playSpeedCom->currentIndex();
    // The record manager is registered before this dock is built: its takes drive the button's
    // seconds, and the button drives its takes.
    if (AnimationRecordManage* recordManage = GlobalObjectManage::instance()->recordManage) {
        connect(recordManage, &AnimationRecordManage::onStartRAWRecordSignal, this,
                &TimeLineDock::onStartTimer);
        connect(recordManage, &AnimationRecordManage::onEndRAWRecordSignal, this, &TimeLineDock::onStopTimer);
        connect(recordManage, &AnimationRecordManage::onRecordTime, this, &TimeLineDock::onSetRecordTime);
        recorder.begin = [recordManage] {
            recordManage->beginRecording();
            return recordManage->isRecording();
        };
        recorder.end = [recordManage] { recordManage->endRecording(); };
        recorder.notStarted = [recordManage] { return recordManage->notStartedMessage(); };
        recorder.blocked = [recordManage] {
            const auto why = recordManage->whyNoTake();
            return why ? AnimationRecordManage::cannotRecordTip(*why) : QString();
        };
        recorder.silent = [recordManage] { return recordManage->silentRecordedActors(); };
        // Suits come and go, are calibrated and stop sending without a signal of their own that
        // reaches this layer: the button is looked at a few times a second.
        connect(&recordWatch, &QTimer::timeout, this, &TimeLineDock::watchRecording);
        recordWatch.start(250);
        watchRecording();
    }
}

TimeLineDock::~TimeLineDock() {
    delete customFrameRateDialog;
    delete customSpeedDialog;
    delete ui;
}

QToolButton* TimeLineDock::recordButton() const {
    return ui->_recordBtn;
}

QLCDNumber* TimeLineDock::recordSecondsDisplay() const {
    return ui->recordTimeShower;
}

QToolButton* TimeLineDock::loopButton() const {
    return ui->_loopPlayBtn;
}

QComboBox* TimeLineDock::playModeBox() const {
    return ui->_PlayModelCom;
}

CustomComboBox* TimeLineDock::frameRateBox() const {
    return ui->_comkeyFrameCom;
}

CustomComboBox* TimeLineDock::speedBox() const {
    return ui->_playSpeedCom;
}

LCDNumber* TimeLineDock::frameDisplay() const {
    return ui->lcdNumber;
}

SliderWidget* TimeLineDock::sliderWidget() const {
    return ui->horizontalSlider;
}

float TimeLineDock::currentFps() const {
    return comboValue(ui->_comkeyFrameCom, 3);
}

float TimeLineDock::currentSpeed() const {
    return comboValue(ui->_playSpeedCom, 1);
}

float TimeLineDock::playRangeStart() const {
    return ui->horizontalSlider->slider->rangeStart;
}

float TimeLineDock::playRangeEnd() const {
    return ui->horizontalSlider->slider->rangeEnd;
}

bool TimeLineDock::loopChecked() const {
    return ui->_loopPlayBtn->isChecked();
}

int TimeLineDock::wholeFps() const {
    const float fps = currentFps();
    // A rate below one frame per second has no whole frames: no conversion is made with it.
    return fps >= 1.0f ? int(fps) : 0;
}

void TimeLineDock::showFrame(float f) {
    // Counted in hundredths as an integer, so that 12.70 does not show as 12.69.
    const int hundredths = f > 0 ? int((f + 0.005f) * 100) : 0;
    ui->lcdNumber->showParts(hundredths / 100, hundredths % 100);
}

void TimeLineDock::showPlayHead(float f) {
    showFrame(f);
    ui->horizontalSlider->slider->setCurrentFrame(f);
}

void TimeLineDock::onSetLCKnum(float f) {
    emit stopAnimation();
    const float x = float(int((f + 0.005f) * 100)) / 100;
    showFrame(f);
    if (const int n = wholeFps())
        emit setPlayTime(double(x) / n);
}

void TimeLineDock::onSendSliderStep(float f) {
    // A typed frame stays within the time line's frames, which span the take.
    const ScrollBar* bar = ui->horizontalSlider->rangeBar;
    const float lowest = float(bar->rangeMinimum);
    const float highest = float(bar->rangeMaximum);
    if (!(f >= lowest) || f > highest) {
        f = f > highest ? highest : lowest;
        showFrame(f);
    }
    ui->horizontalSlider->slider->setCurrentFrame(f);
    emit stopAnimation();
    if (const int n = wholeFps())
        emit setPlayTime(double(f) / n);
}

void TimeLineDock::onSetCurrentPlayTime(double t) {
    const float f = currentFps() * float(t);
    showFrame(f);
    ui->horizontalSlider->slider->setCurrentFrame(f);
}

void TimeLineDock::onStopPlay() {
    emit stopAnimation();
}

void TimeLineDock::onPlayForward() {
    const int n = wholeFps();
    if (!n)
        return;
    float c = ui->lcdNumber->frame();
    const float s = playRangeStart();
    const float e = playRangeEnd();
    if (s >= c || c >= e) {
        c = s;
        showFrame(s);
        onSendSliderStep(s);
    }
    emit setplayData(double(c) / n, double(e) / n);
    emit setPlayModel(frameStepMode ? 2 : 0);
}

void TimeLineDock::onPlayBackward() {
    const int n = wholeFps();
    if (!n)
        return;
    const float c = ui->lcdNumber->frame();
    const float s = playRangeStart();
    const float e = playRangeEnd();
    int k = int(c) - 1;
    if (k >= e)
        k = int(e);
    showFrame(float(k));
    ui->horizontalSlider->slider->setCurrentFrame(float(k));
    emit setplayData(double(s) / n, double(k) / n);
    emit setPlayModel(frameStepMode ? 3 : 1);
}

void TimeLineDock::onPlayForwardFrame() {
    emit stopAnimation();
    const float c = ui->lcdNumber->frame();
    const float e = playRangeEnd();
    int k = int(c) + 1;
    if (k >= e)
        k = int(e);
    showFrame(float(k));
    ui->horizontalSlider->slider->setCurrentFrame(float(k));
    if (const int n = wholeFps())
        emit setPlayTime(double(k) / n);
}

void TimeLineDock::onPlayBackwardFrame() {
    emit stopAnimation();
    const float c = ui->lcdNumber->frame();
    const float s = playRangeStart();
    int k = float(int(c)) == c ? int(c) - 1 : int(c);
    if (k <= int(s))
        k = int(s);
    showFrame(float(k));
    ui->horizontalSlider->slider->setCurrentFrame(float(k));
    if (const int n = wholeFps())
        emit setPlayTime(double(k) / n);
}

void TimeLineDock::onPlayForwardToEnd() {
    emit stopAnimation();
    const float e = playRangeEnd();
    showFrame(e);
    ui->horizontalSlider->slider->setCurrentFrame(e);
    if (const int n = wholeFps())
        emit setPlayTime(double(e) / n);
}

void TimeLineDock::onPlayBackwardToStart() {
    emit stopAnimation();
    const float s = playRangeStart();
    showFrame(s);
    ui->horizontalSlider->slider->setCurrentFrame(s);
    if (const int n = wholeFps())
        emit setPlayTime(double(s) / n);
}

void TimeLineDock::onSelectPlayModel(int m) {
    emit stopAnimation();
    if (m < 0 || m > 3)
        return;
    frameStepMode = m >= 2;
    ui->horizontalSlider->snapToFrames = m == 1 || m == 3;
    if (frameStepMode) {
        const int whole = int(ui->lcdNumber->frame() + 0.5f);
        ui->lcdNumber->showParts(whole, 0);
    }
}

void TimeLineDock::setMaximumFrame(int frames) {
    ui->horizontalSlider->maxEdit->setText(QString::number(frames));
    ui->horizontalSlider->onSetMaxValue();
}

void TimeLineDock::onSetCurAnimationRange(double duration) {
    takeDuration = std::isfinite(duration) && duration > 0 ? duration : 0;
    // A take always spans at least one frame of the time line.
    const int F = qMax(1, int(wholeFps() * takeDuration));
    ui->horizontalSlider->minEdit->setText(QStringLiteral("0"));
    ui->horizontalSlider->onSetMinValue();
    setMaximumFrame(F);
    setPlayRange(0, F);
}

void TimeLineDock::setPlayRange(int start, int end) {
    ScrollBar* bar = ui->horizontalSlider->rangeBar;
    // The left end first goes to the track's start, so that neither end is held by the other's old
    // place whichever way the range moves.
    bar->leftValue = float(bar->rangeMinimum);
    bar->applyLeftValue();
    bar->rightValue = float(end);
    bar->applyRightValue();
    bar->leftValue = float(start);
    bar->applyLeftValue();
    bar->leftLabel->show();
    bar->leftEdit->setEnabled(false);
    bar->leftEdit->releaseMouse();
    bar->rightLabel->show();
    bar->rightEdit->setEnabled(false);
    bar->rightEdit->releaseMouse();
    ui->horizontalSlider->onSetSliderRange(bar->leftValue, bar->rightValue);
}

void TimeLineDock::followRate(float before) {
    const int n = wholeFps();
    const int n0 = before >= 1.0f ? int(before) : 0;
    const int F = qMax(1, int(n * takeDuration));
    const float s = playRangeStart();
    const float e = playRangeEnd();
    const float c = ui->lcdNumber->frame();
    setMaximumFrame(F);
    if (!n || !n0) {
        setPlayRange(0, F);
        return;
    }
    const double scale = double(n) / n0;
    // A range that reached the take's end at the old rate reaches it at the new one (the frame
    // counts are whole parts, so scaling alone could fall short of it).
    const int oldF = qMax(1, int(n0 * takeDuration));
    const int end = e >= float(oldF) ? F : qBound(1, int(e * scale + 0.5), F);
    const int start = qBound(0, int(s * scale + 0.5), end - 1);
    setPlayRange(start, end);
    // The frame shown stands for the same time as before.
    const float shown = qBound(0.0f, float(c * scale), float(F));
    showFrame(shown);
    ui->horizontalSlider->slider->setCurrentFrame(shown);
}

float TimeLineDock::askCustomValue(customFrame* dialog) {
    dialog->show();
    dialog->exec();
    // Cancelled (0) or a rate below one frame: one, so that every conversion has a whole frame.
    return dialog->value >= 1.0f ? dialog->value : 1.0f;
}

void TimeLineDock::onSelectKeyFrame(int i) {
    CustomComboBox* combo = ui->_comkeyFrameCom;
    const int last = combo->count() - 1;
    // The rate in force until now: the combo already shows the new entry.
    const float before = entryValue(combo, combo->chosenIndex, 3);
    if (i == last) {
        // The dialog holds the window: play stops first, as a press on the combo stops it, so that
        // the keys and the mouse leave the same state.
        emit stopAnimation();
        const float v = askCustomValue(customFrameRateDialog);
        combo->setItemText(combo->currentIndex(), numberText(v, "fps"));
        combo->customValue = v;
    }
    combo->chosenIndex = i;
    followRate(before);
}

void TimeLineDock::onClickedKeyFrame() {
    emit stopAnimation();
    ui->_comkeyFrameCom->setItemText(ui->_comkeyFrameCom->count() - 1, QStringLiteral("Custom"));
}

void TimeLineDock::onHideKeyFrame() {
    const int last = ui->_comkeyFrameCom->count() - 1;
    if (ui->_comkeyFrameCom->chosenIndex == last)
        ui->_comkeyFrameCom->setItemText(last, numberText(ui->_comkeyFrameCom->customValue, "fps"));
}

void TimeLineDock::onSetPlaySpeed(int i) {
    emit stopAnimation();
    const int last = ui->_playSpeedCom->count() - 1;
    if (i == last) {
        const float v = askCustomValue(customSpeedDialog);
        ui->_playSpeedCom->setItemText(ui->_playSpeedCom->currentIndex(), numberText(v, "X"));
        ui->_playSpeedCom->customValue = v;
    }
    ui->_playSpeedCom->chosenIndex = i;
}

void TimeLineDock::onClickedSpeed() {
    emit stopAnimation();
    ui->_playSpeedCom->setItemText(ui->_playSpeedCom->count() - 1, QStringLiteral("Custom"));
}

void TimeLineDock::onHideSpeed() {
    const int last = ui->_playSpeedCom->count() - 1;
    if (ui->_playSpeedCom->chosenIndex == last)
        ui->_playSpeedCom->setItemText(last, numberText(ui->_playSpeedCom->customValue, "X"));
}

void TimeLineDock::onLoopPlay() {}

void TimeLineDock::onRecord() {
    if (ui->_recordBtn->isChecked()) {
        // The button shows a take only when one started: without a live actor none does.
        if (recorder.begin && recorder.begin()) {
            emit setStartRecord(true);
            return;
        }
        ui->_recordBtn->setChecked(false);
        const QString why =
            recorder.notStarted ? recorder.notStarted() : AnimationRecordManage::noLiveActorMessage();
        QStatusBar* bar = GlobalObjectManage::instance()->statusBar;
        if (bar && !why.isEmpty())
            bar->showMessage(why, 5000);
    } else {
        emit setStartRecord(false);
        if (recorder.end)
            recorder.end();
    }
}

void TimeLineDock::onStartTimer() {
    recordTimer.start(1000);
}

void TimeLineDock::onStopTimer() {
    recordTimer.stop();
    ui->recordTimeShower->display(0);
}

void TimeLineDock::onSetRecordTime(int seconds) {
    // The recording thread's last report of a take can arrive after the take has ended.
    if (!recordTimer.isActive())
        return;
    ui->recordTimeShower->display(seconds);
}

void TimeLineDock::onRecordTimeChange() {}

void TimeLineDock::watchRecording() {
    if (!recorder.blocked)
        return;
    QToolButton* button = ui->_recordBtn;
    QStatusBar* bar = GlobalObjectManage::instance()->statusBar;
    const QString saidStopped = AnimationRecordManage::suitStoppedText(silentSaid);
    if (button->isChecked()) {
        // A take goes on when its suits stop sending (the actors keep their last pose); the user
        // is told, and told again when every suit sends once more.
        button->setEnabled(true);
        const QStringList silent = recorder.silent ? recorder.silent() : QStringList();
        if (silent == silentSaid)
            return;
        if (bar && !silent.isEmpty())
            bar->showMessage(AnimationRecordManage::suitStoppedText(silent));
        else if (bar && bar->currentMessage() == saidStopped)
            bar->showMessage(AnimationRecordManage::suitBackText(), 5000);
        silentSaid = silent;
        return;
    }
    // The take has ended: what was said of its suits no longer holds.
    if (!silentSaid.isEmpty() && bar && bar->currentMessage() == saidStopped)
        bar->clearMessage();
    silentSaid.clear();
    const QString why = recorder.blocked();
    setEnabledOr(button, why.isEmpty(), why);
}

void TimeLineDock::setRecordChecked(bool on) {
    QToolButton* button = ui->_recordBtn;
    QMetaObject::invokeMethod(
        button, [button, on] { button->setChecked(on); }, Qt::AutoConnection);
}

void TimeLineDock::closeEvent(QCloseEvent* event) {
    emit timeLineDockClose();
    event->accept();
}

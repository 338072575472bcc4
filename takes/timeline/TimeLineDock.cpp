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
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

QString numberText(double v, const char* unit) {
    return TimeLineDock::choiceText(v, unit);
}

// The value of one entry of a choice combo: its text without the unit, or for the custom entry the
// value entered last; 0 when neither gives a number.
double entryValue(const CustomComboBox* box, int index, int unitLength) {
    if (index == box->count() - 1)
        return box->customValue;
    QString text = box->itemText(index);
    text.chop(unitLength);
    return text.toDouble();
}

double comboValue(const CustomComboBox* box, int unitLength) {
    QString text = box->currentText();
    text.chop(unitLength);
    bool number = false;
    const double v = text.toDouble(&number);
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
    fitChoiceBoxes();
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
    // The base class hides the form's widgets after the form is gone: what they report then (a
    // combo's list closing) must no longer reach this dock.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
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

QString TimeLineDock::choiceText(double value, const char* unit) {
    // The whole number confirmed, never six significant digits: 999999999 is not "1e+09".
    const bool whole = std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15;
    return (whole ? QString::number(qint64(value)) : QString::number(value, 'g', 15)) + QLatin1String(unit);
}

void TimeLineDock::fitChoiceBoxes() {
    const std::pair<CustomComboBox*, const char*> boxes[] = {{ui->_comkeyFrameCom, "fps"},
                                                             {ui->_playSpeedCom, "X"}};
    for (const auto& [box, unit] : boxes) {
        box->ensurePolished();
        const customFrame* dialog = box == ui->_comkeyFrameCom ? customFrameRateDialog : customSpeedDialog;
        QStringList texts{choiceText(dialog->largestValue(), unit)};
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        const QFontMetrics fm = box->fontMetrics();
        int widest = 0;
        for (const QString& text : texts)
            widest = std::max(widest, fm.horizontalAdvance(text));
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.frame = box->hasFrame();
        option.subControls = QStyle::SC_All;
        // What the style puts around the text: the combo's width less its edit field's.
        option.rect = QRect(0, 0, 1000, box->height());
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const int need = widest + option.rect.width() - field.width();
        if (need > box->minimumWidth())
            box->setMinimumWidth(need);
        if (need > box->maximumWidth())
            box->setMaximumWidth(need);
    }
}

double TimeLineDock::currentFps() const {
    return comboValue(ui->_comkeyFrameCom, 3);
}

double TimeLineDock::currentSpeed() const {
    return comboValue(ui->_playSpeedCom, 1);
}

double TimeLineDock::playRangeStart() const {
    return ui->horizontalSlider->slider->rangeStart;
}

double TimeLineDock::playRangeEnd() const {
    return ui->horizontalSlider->slider->rangeEnd;
}

bool TimeLineDock::loopChecked() const {
    return ui->_loopPlayBtn->isChecked();
}

qint64 TimeLineDock::wholeFps() const {
    const double fps = currentFps();
    // A rate below one frame per second has no whole frames: no conversion is made with it.
    return fps >= 1.0 ? qint64(fps) : 0;
}

void TimeLineDock::showFrame(double f) {
    // Counted in hundredths as an integer, so that 12.70 does not show as 12.69; in 64 bits, as the
    // frames of a long take at a high rate pass an int.
    const qint64 hundredths = f > 0 ? qint64((f + 0.005) * 100) : 0;
    ui->lcdNumber->fitWholeDigits(ui->horizontalSlider->rangeBar->rangeMaximum);
    ui->lcdNumber->showParts(hundredths / 100, int(hundredths % 100));
}

void TimeLineDock::showPlayHead(double f) {
    showFrame(f);
    ui->horizontalSlider->slider->setCurrentFrame(f);
}

void TimeLineDock::onSetLCKnum(double f) {
    emit stopAnimation();
    const double x = double(qint64((f + 0.005) * 100)) / 100;
    showFrame(f);
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(x) / n);
}

void TimeLineDock::onSendSliderStep(double f) {
    // A typed frame stays within the time line's frames, which span the take.
    const ScrollBar* bar = ui->horizontalSlider->rangeBar;
    const double lowest = double(bar->rangeMinimum);
    const double highest = double(bar->rangeMaximum);
    if (!(f >= lowest) || f > highest) {
        f = f > highest ? highest : lowest;
        showFrame(f);
    }
    ui->horizontalSlider->slider->setCurrentFrame(f);
    emit stopAnimation();
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(f) / n);
}

void TimeLineDock::onSetCurrentPlayTime(double t) {
    const double f = currentFps() * t;
    showFrame(f);
    ui->horizontalSlider->slider->setCurrentFrame(f);
}

void TimeLineDock::onStopPlay() {
    emit stopAnimation();
}

void TimeLineDock::onPlayForward() {
    const qint64 n = wholeFps();
    if (!n)
        return;
    double c = ui->lcdNumber->frame();
    const double s = playRangeStart();
    const double e = playRangeEnd();
    if (s >= c || c >= e) {
        c = s;
        showFrame(s);
        onSendSliderStep(s);
    }
    emit setplayData(double(c) / n, double(e) / n);
    emit setPlayModel(frameStepMode ? 2 : 0);
}

void TimeLineDock::onPlayBackward() {
    const qint64 n = wholeFps();
    if (!n)
        return;
    const double c = ui->lcdNumber->frame();
    const double s = playRangeStart();
    const double e = playRangeEnd();
    qint64 k = qint64(c) - 1;
    if (double(k) >= e)
        k = qint64(e);
    showFrame(double(k));
    ui->horizontalSlider->slider->setCurrentFrame(double(k));
    emit setplayData(double(s) / n, double(k) / n);
    emit setPlayModel(frameStepMode ? 3 : 1);
}

void TimeLineDock::onPlayForwardFrame() {
    emit stopAnimation();
    const double c = ui->lcdNumber->frame();
    const double e = playRangeEnd();
    qint64 k = qint64(c) + 1;
    if (double(k) >= e)
        k = qint64(e);
    showFrame(double(k));
    ui->horizontalSlider->slider->setCurrentFrame(double(k));
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(k) / n);
}

void TimeLineDock::onPlayBackwardFrame() {
    emit stopAnimation();
    const double c = ui->lcdNumber->frame();
    const double s = playRangeStart();
    qint64 k = double(qint64(c)) == c ? qint64(c) - 1 : qint64(c);
    if (k <= qint64(s))
        k = qint64(s);
    showFrame(double(k));
    ui->horizontalSlider->slider->setCurrentFrame(double(k));
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(k) / n);
}

void TimeLineDock::onPlayForwardToEnd() {
    emit stopAnimation();
    const double e = playRangeEnd();
    showFrame(e);
    ui->horizontalSlider->slider->setCurrentFrame(e);
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(e) / n);
}

void TimeLineDock::onPlayBackwardToStart() {
    emit stopAnimation();
    const double s = playRangeStart();
    showFrame(s);
    ui->horizontalSlider->slider->setCurrentFrame(s);
    if (const qint64 n = wholeFps())
        emit setPlayTime(double(s) / n);
}

void TimeLineDock::onSelectPlayModel(int m) {
    emit stopAnimation();
    if (m < 0 || m > 3)
        return;
    frameStepMode = m >= 2;
    ui->horizontalSlider->snapToFrames = m == 1 || m == 3;
    if (frameStepMode) {
        const qint64 whole = qint64(ui->lcdNumber->frame() + 0.5);
        ui->lcdNumber->showParts(whole, 0);
    }
}

void TimeLineDock::setMaximumFrame(qint64 frames) {
    ui->horizontalSlider->maxEdit->setText(QString::number(frames));
    ui->horizontalSlider->onSetMaxValue();
    // The display has room for every frame of the time line.
    ui->lcdNumber->fitWholeDigits(ui->horizontalSlider->rangeBar->rangeMaximum);
}

void TimeLineDock::onSetCurAnimationRange(double duration) {
    takeDuration = std::isfinite(duration) && duration > 0 ? duration : 0;
    // A take always spans at least one frame of the time line.
    const qint64 F = qMax<qint64>(1, qint64(double(wholeFps()) * takeDuration));
    ui->horizontalSlider->minEdit->setText(QStringLiteral("0"));
    ui->horizontalSlider->onSetMinValue();
    setMaximumFrame(F);
    setPlayRange(0, F);
}

void TimeLineDock::setPlayRange(qint64 start, qint64 end) {
    ScrollBar* bar = ui->horizontalSlider->rangeBar;
    // The left end first goes to the track's start, so that neither end is held by the other's old
    // place whichever way the range moves.
    bar->leftValue = double(bar->rangeMinimum);
    bar->applyLeftValue();
    bar->rightValue = double(end);
    bar->applyRightValue();
    bar->leftValue = double(start);
    bar->applyLeftValue();
    bar->leftLabel->show();
    bar->leftEdit->setEnabled(false);
    bar->leftEdit->releaseMouse();
    bar->rightLabel->show();
    bar->rightEdit->setEnabled(false);
    bar->rightEdit->releaseMouse();
    ui->horizontalSlider->onSetSliderRange(bar->leftValue, bar->rightValue);
}

void TimeLineDock::followRate(double before) {
    const qint64 n = wholeFps();
    const qint64 n0 = before >= 1.0 ? qint64(before) : 0;
    const qint64 F = qMax<qint64>(1, qint64(double(n) * takeDuration));
    const double s = playRangeStart();
    const double e = playRangeEnd();
    const double c = ui->lcdNumber->frame();
    setMaximumFrame(F);
    if (!n || !n0) {
        setPlayRange(0, F);
        return;
    }
    const double scale = double(n) / double(n0);
    // A range that reached the take's end at the old rate reaches it at the new one (the frame
    // counts are whole parts, so scaling alone could fall short of it).
    const qint64 oldF = qMax<qint64>(1, qint64(double(n0) * takeDuration));
    const qint64 end = e >= double(oldF) ? F : qBound<qint64>(1, qint64(e * scale + 0.5), F);
    const qint64 start = qBound<qint64>(0, qint64(s * scale + 0.5), end - 1);
    setPlayRange(start, end);
    // The frame shown stands for the same time as before.
    const double shown = qBound(0.0, c * scale, double(F));
    showFrame(shown);
    ui->horizontalSlider->slider->setCurrentFrame(shown);
}

bool TimeLineDock::askCustomValue(customFrame* dialog, double* value) {
    dialog->show();
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // A confirmed field without a number (0): one, so that every conversion has a whole frame.
    *value = dialog->value >= 1.0 ? dialog->value : 1.0;
    return true;
}

bool TimeLineDock::keepChoiceOnCancel(CustomComboBox* combo, customFrame* dialog, double* value) {
    // Without a parent the dialog is stacked as the window manager likes, and a modal one behind
    // the window it holds leaves the user nothing to click: it belongs to the combo's window.
    dialog->winId();
    if (QWindow* owner = combo->window()->windowHandle())
        dialog->windowHandle()->setTransientParent(owner);
    if (askCustomValue(dialog, value))
        return false;
    // Cancelled (its button, Escape, the window's close): the entry chosen before is shown again,
    // with its value, and nothing else changes.
    combo->setCurrentIndex(combo->chosenIndex);
    return true;
}

void TimeLineDock::onSelectKeyFrame(int i) {
    CustomComboBox* combo = ui->_comkeyFrameCom;
    const int last = combo->count() - 1;
    // The rate in force until now: the combo already shows the new entry.
    const double before = entryValue(combo, combo->chosenIndex, 3);
    if (i == last) {
        // The dialog holds the window: play stops first, as a press on the combo stops it, so that
        // the keys and the mouse leave the same state.
        emit stopAnimation();
        double v = 0;
        if (keepChoiceOnCancel(combo, customFrameRateDialog, &v))
            return;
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
        double v = 0;
        if (keepChoiceOnCancel(ui->_playSpeedCom, customSpeedDialog, &v))
            return;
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

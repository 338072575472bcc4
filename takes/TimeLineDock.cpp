/*
 * Builds the time-line dock. Its top strip holds the record button with its seconds display, the
 * play-mode combo, the frame display, eight transport buttons and the frame-rate and speed combos;
 * the SliderWidget sits below them. Positions are kept in frames, and each handler that sends a
 * time divides frames by wholeFps(), sending none when that is 0. Most handlers first emit
 * stopAnimation, then move the frame display and the slider together, then send the time or the
 * play range. Custom rates and speeds come from modal customFrame dialogs and stay on the combos
 * between openings.
 */
#include "TimeLineDock.h"

#include "CustomComboBox.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "ScrollBar.h"
#include "SharedDefs.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "customFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Every string of the dock is translated under the one context TimeLineDock.
QString tr2(const char* text) {
    return QCoreApplication::translate("TimeLineDock", text);
}

// One 24-pixel transport button with shared press and hover colours; text and tip are translated,
// and the icon path is used as given.
QToolButton* transportButton(QWidget* parent, const char* name, const char* text, const char* tip,
                             const char* icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(24, 24);
    b->setText(tr2(text));
    b->setToolTip(tr2(tip));
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setStyleSheet(
        QStringLiteral("QToolButton:pressed{background:#505050;} QToolButton:hover{background:#58616B;}"));
    return b;
}

// The items are added before the index is set, so the index refers to one of them.
CustomComboBox* choiceCombo(QWidget* parent, const char* name, const QStringList& items, int index) {
    auto* c = new CustomComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setMinimumWidth(80);
    c->setMaximumWidth(150);
    c->setStyleSheet(QStringLiteral("height:23px;"));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

// Up to six significant digits followed by the unit: 90 with "fps" gives "90fps" and 2.5 with "X"
// gives "2.5X", the forms from which currentFps and currentSpeed chop 3 or 1 characters.
QString numberText(float v, const char* unit) {
    return QString::number(double(v), 'g', 6) + QLatin1String(unit);
}

} // namespace

TimeLineDock::TimeLineDock(QWidget* parent)
    : QDockWidget(parent), customFrameRateDialog(new customFrame), customSpeedDialog(new customFrame) {
    buildForm();

    // String-based connections are checked only at run time: a renamed slot or a changed signature
    // fails with a warning, not a compile error.
    connect(horizontalSlider, SIGNAL(setLCDnum(float)), this, SLOT(onSetLCKnum(float)));
    connect(lcdNumber, SIGNAL(LCDvalueChange(float)), this, SLOT(onSendSliderStep(float)));
    connect(_stopBtn, SIGNAL(clicked()), this, SLOT(onStopPlay()));
    connect(_comkeyFrameCom, SIGNAL(activated(int)), this, SLOT(onSelectKeyFrame(int)));
    connect(_comkeyFrameCom, SIGNAL(Comclicked()), this, SLOT(onClickedKeyFrame()));
    connect(_comkeyFrameCom, SIGNAL(WidgetHide()), this, SLOT(onHideKeyFrame()));
    connect(_forwardPlayBtn, SIGNAL(clicked()), this, SLOT(onPlayForward()));
    connect(_toPlayEndBtn, SIGNAL(clicked()), this, SLOT(onPlayForwardToEnd()));
    connect(_forAddFrameBtn, SIGNAL(clicked()), this, SLOT(onPlayForwardFrame()));
    connect(_backwordPlayBtn, SIGNAL(clicked()), this, SLOT(onPlayBackward()));
    connect(_backReduceFrameBtn, SIGNAL(clicked()), this, SLOT(onPlayBackwardFrame()));
    connect(_toPlayStartBtn, SIGNAL(clicked()), this, SLOT(onPlayBackwardToStart()));
    connect(_playSpeedCom, SIGNAL(activated(int)), this, SLOT(onSetPlaySpeed(int)));
    connect(_playSpeedCom, SIGNAL(Comclicked()), this, SLOT(onClickedSpeed()));
    connect(_playSpeedCom, SIGNAL(WidgetHide()), this, SLOT(onHideSpeed()));
    connect(_loopPlayBtn, SIGNAL(clicked()), this, SLOT(onLoopPlay()));
    connect(_recordBtn, SIGNAL(clicked()), this, SLOT(onRecord()));
    connect(_PlayModelCom, SIGNAL(activated(int)), this, SLOT(onSelectPlayModel(int)));
    connect(&recordTimer, SIGNAL(timeout()), this, SLOT(onRecordTimeChange()));

    frameStepMode = false;
    setFocusPolicy(Qt::NoFocus);
    _recordBtn->setCheckable(true);
    _loopPlayBtn->setCheckable(true);
    // Looping is on by default.
    _loopPlayBtn->setChecked(true);
    customFrameRateDialog->setWindowTitle(QString::fromUtf8("自定义帧速率"));
    customSpeedDialog->setWindowTitle(QString::fromUtf8("自定义播放速度"));
    _recordBtn->setEnabled(false);
}

// Both dialogs were made without a parent argument, so the dock deletes them itself.
TimeLineDock::~TimeLineDock() {
    delete customFrameRateDialog;
    delete customSpeedDialog;
}

// Must run before any connect, since the constructor dereferences every pointer assigned here.
void TimeLineDock::buildForm() {
    setObjectName(QStringLiteral("TimeLineDock"));
    resize(895, 90);
    // A minimum and a maximum height of 90 fix the dock's height, so only its width can change.
    setMinimumSize(688, 90);
    setMaximumSize(524287, 90);
    setFloating(false);
    setFeatures(QDockWidget::DockWidgetFeatures(15));
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    setWindowTitle(tr2("时间轴"));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widget"));
    auto* column = new QVBoxLayout(content);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    widget1 = new QWidget(content);
    widget1->setObjectName(QStringLiteral("widget1"));
    widget1->setFixedHeight(33);
    widget1->setStyleSheet(QStringLiteral("height:48px;\nbackground:#404040;"));
    auto* strip = new QHBoxLayout(widget1);
    strip->setSpacing(6);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addItem(new QSpacerItem(130, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    _recordBtn = new QToolButton(widget1);
    _recordBtn->setObjectName(QStringLiteral("_recordBtn"));
    _recordBtn->setFixedSize(24, 24);
    _recordBtn->setToolTip(tr2("录制"));
    _recordBtn->setIcon(QIcon(QStringLiteral("Resources/Images/record.png")));
    _recordBtn->setStyleSheet(
        QStringLiteral("QToolButton{background:#505050; image:url(./Resources/Images/record.png);}"
                       "QToolButton:checked{image:url(./Resources/Images/stopRecord.png);}"
                       "QToolButton:hover{background:#58616B;}"));
    strip->addWidget(_recordBtn);

    recordTimeShower = new QLCDNumber(widget1);
    recordTimeShower->setObjectName(QStringLiteral("recordTimeShower"));
    recordTimeShower->setDigitCount(6);
    recordTimeShower->setMaximumHeight(24);
    strip->addWidget(recordTimeShower);

    unitLabel = new QLabel(tr2("s     "), widget1);
    unitLabel->setObjectName(QStringLiteral("unitLabel"));
    QFont unitFont(QStringLiteral("Andalus"));
    unitFont.setPointSize(14);
    unitLabel->setFont(unitFont);
    strip->addWidget(unitLabel);

    _PlayModelCom = new QComboBox(widget1);
    _PlayModelCom->setObjectName(QStringLiteral("_PlayModelCom"));
    _PlayModelCom->setMinimumWidth(80);
    _PlayModelCom->setMaximumWidth(150);
    _PlayModelCom->setStyleSheet(QStringLiteral("height:23px;"));
    // The item index is the play model: onSelectPlayModel reads 2 and 3 as frame stepping and 1
    // and 3 as snapping the slider to frames, so the order of these four items matters.
    _PlayModelCom->addItems({tr2("正常播放"), tr2("按帧拖动"), tr2("按帧播放"), tr2("按帧拖动播放")});
    strip->addWidget(_PlayModelCom);

    lcdNumber = new LCDNumber(widget1);
    lcdNumber->setObjectName(QStringLiteral("lcdNumber"));
    lcdNumber->setFixedHeight(23);
    lcdNumber->setStyleSheet(QStringLiteral("height:26px;"));
    strip->addWidget(lcdNumber);

    widget_2 = new QWidget(widget1);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto* transport = new QHBoxLayout(widget_2);
    transport->setObjectName(QStringLiteral("horizontalLayout"));
    transport->setSpacing(4);
    transport->setContentsMargins(0, 0, 0, 0);
    _toPlayStartBtn =
        transportButton(widget_2, "_toPlayStartBtn", "|<<", "至文件开始", "Resources/Images/leftMax.png");
    _backReduceFrameBtn =
        transportButton(widget_2, "_backReduceFrameBtn", "|<", "快退", "Resources/Images/toLeft.png");
    _backwordPlayBtn =
        transportButton(widget_2, "_backwordPlayBtn", "<", "反向播放", "Resources/Images/left.png");
    _stopBtn = transportButton(widget_2, "_stopBtn", "口", "暂停", "Resources/Images/pause.png");
    _forwardPlayBtn =
        transportButton(widget_2, "_forwardPlayBtn", ">", "正向播放", "Resources/Images/right.png");
    _forAddFrameBtn =
        transportButton(widget_2, "_forAddFrameBtn", ">|", "快进", "Resources/Images/toRight.png");
    _toPlayEndBtn =
        transportButton(widget_2, "_toPlayEndBtn", ">>|", "至文件结束", "Resources/Images/rightMax.png");
    _loopPlayBtn = transportButton(widget_2, "_loopPlayBtn", "", "循环播放", "Resources/Images/loop.png");
    _loopPlayBtn->setText(QString());
    _loopPlayBtn->setIconSize(QSize(24, 24));
    _loopPlayBtn->setStyleSheet(
        QStringLiteral("QToolButton{image:url(./Resources/Images/loop.png);}"
                       "QToolButton:checked{image:url(./Resources/Images/stopLoop.png);}"
                       "QToolButton:pressed{background:#505050;} QToolButton:hover{background:#58616B;}"));
    for (QToolButton* b : {_toPlayStartBtn, _backReduceFrameBtn, _backwordPlayBtn, _stopBtn, _forwardPlayBtn,
                           _forAddFrameBtn, _toPlayEndBtn, _loopPlayBtn})
        transport->addWidget(b);
    strip->addWidget(widget_2);

    // Index 1 is the starting rate. Every item but the last ends in "fps", which currentFps chops
    // off, and the last opens the custom dialog.
    _comkeyFrameCom =
        choiceCombo(widget1, "_comkeyFrameCom",
                    {QStringLiteral("50fps"), QStringLiteral("60fps"), QStringLiteral("90fps"),
                     QStringLiteral("120fps"), QStringLiteral("1000fps"), QStringLiteral("Custom")},
                    1);
    strip->addWidget(_comkeyFrameCom);
    // Every item but the last ends in "X", which currentSpeed chops off; index 2 is the starting
    // speed.
    _playSpeedCom = choiceCombo(widget1, "_playSpeedCom",
                                {QStringLiteral("0.2X"), QStringLiteral("0.5X"), QStringLiteral("1X"),
                                 QStringLiteral("2X"), QStringLiteral("5X"), QStringLiteral("Custom")},
                                2);
    strip->addWidget(_playSpeedCom);
    strip->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(widget1);

    auto* sliderRow = new QHBoxLayout;
    sliderRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    sliderRow->setSpacing(6);
    // horizontalSlider is the SliderWidget; its own slider, which holds the range and the current
    // frame, is horizontalSlider->slider.
    horizontalSlider = new SliderWidget(content);
    sliderRow->addWidget(horizontalSlider);
    column->addLayout(sliderRow);
    setWidget(content);
}

// Drops the three-character suffix and parses the rest, so "60fps" gives 60. While the last item
// reads "Custom", the parse of "Cus" gives 0, which wholeFps turns into no conversion.
float TimeLineDock::currentFps() const {
    QString text = _comkeyFrameCom->currentText();
    text.chop(3);
    return text.toFloat();
}

// Drops the trailing "X": "0.5X" gives 0.5.
float TimeLineDock::currentSpeed() const {
    QString text = _playSpeedCom->currentText();
    text.chop(1);
    return text.toFloat();
}

// The play range is in frames, as the slider holds it.
float TimeLineDock::playRangeStart() const {
    return horizontalSlider->slider->rangeStart;
}

float TimeLineDock::playRangeEnd() const {
    return horizontalSlider->slider->rangeEnd;
}

bool TimeLineDock::loopChecked() const {
    return _loopPlayBtn->isChecked();
}

// A custom 29.97 gives 29: the rate is truncated before any frame is divided by it.
int TimeLineDock::wholeFps() const {
    const float fps = currentFps();
    // A rate below one frame per second has no whole frames: no conversion is made with it.
    return fps >= 1.0f ? int(fps) : 0;
}

// For example, 12.7 becomes 1270 hundredths and shows as 12 and 70; zero and negative frames show
// 0.
void TimeLineDock::showFrame(float f) {
    // Counted in hundredths as an integer, so that 12.70 does not show as 12.69.
    const int hundredths = f > 0 ? int((f + 0.005f) * 100) : 0;
    lcdNumber->wholeDisplay->display(hundredths / 100);
    lcdNumber->hundredthsDisplay->display(hundredths % 100);
}

// Slot for the slider's setLCDnum while it is dragged. The time sent uses the frame rounded to
// hundredths like the display, so it matches what is shown: frame 30.004 at 60 fps shows 30.00 and
// sends 0.5 s.
void TimeLineDock::onSetLCKnum(float f) {
    emit stopAnimation();
    const float x = float(int((f + 0.005f) * 100)) / 100;
    showFrame(f);
    if (const int n = wholeFps())
        emit setPlayTime(double(x) / n);
}

// Reached when the frame display is edited: the slider follows, and the time is sent without
// rounding.
void TimeLineDock::onSendSliderStep(float f) {
    horizontalSlider->slider->setCurrentFrame(f);
    emit stopAnimation();
    if (const int n = wholeFps())
        emit setPlayTime(double(f) / n);
}

// Playback's time turned back into a frame with the rate as chosen; this slot emits nothing
// itself, only moving the display and the slider.
void TimeLineDock::onSetCurrentPlayTime(double t) {
    const float f = currentFps() * float(t);
    showFrame(f);
    horizontalSlider->slider->setCurrentFrame(f);
}

void TimeLineDock::onStopPlay() {
    emit stopAnimation();
}

// A current frame at or before the range start, or at or past its end, restarts play at the start,
// after moving the display and slider there. At 60 fps with range 0 to 120 and frame 30 it sends
// setplayData(0.5, 2.0) and play model 2 when stepping by frames, else 0.
void TimeLineDock::onPlayForward() {
    const int n = wholeFps();
    if (!n)
        return;
    float c = lcdNumber->frame();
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

// Starts one whole frame below the truncated current frame, so 30.6 gives 29, limited by the range
// end only; then sends the range start and that frame as times, with play model 3 when stepping by
// frames, else 1.
void TimeLineDock::onPlayBackward() {
    const int n = wholeFps();
    if (!n)
        return;
    const float c = lcdNumber->frame();
    const float s = playRangeStart();
    const float e = playRangeEnd();
    int k = int(c) - 1;
    if (k >= e)
        k = int(e);
    showFrame(float(k));
    horizontalSlider->slider->setCurrentFrame(float(k));
    emit setplayData(double(s) / n, double(k) / n);
    emit setPlayModel(frameStepMode ? 3 : 1);
}

// Truncates, then adds one, so 12.4 and 12 both give 13; the result never passes the range end's
// whole part.
void TimeLineDock::onPlayForwardFrame() {
    emit stopAnimation();
    const float c = lcdNumber->frame();
    const float e = playRangeEnd();
    int k = int(c) + 1;
    if (k >= e)
        k = int(e);
    showFrame(float(k));
    horizontalSlider->slider->setCurrentFrame(float(k));
    if (const int n = wholeFps())
        emit setPlayTime(double(k) / n);
}

// A whole frame steps back by one and a fractional frame drops to its whole part, so 12 gives 11
// and 12.4 gives 12; the result never goes below the range start's whole part.
void TimeLineDock::onPlayBackwardFrame() {
    emit stopAnimation();
    const float c = lcdNumber->frame();
    const float s = playRangeStart();
    int k = float(int(c)) == c ? int(c) - 1 : int(c);
    if (k <= int(s))
        k = int(s);
    showFrame(float(k));
    horizontalSlider->slider->setCurrentFrame(float(k));
    if (const int n = wholeFps())
        emit setPlayTime(double(k) / n);
}

// Jumps to the range end; with no whole rate the display and slider still move but no time is
// sent.
void TimeLineDock::onPlayForwardToEnd() {
    emit stopAnimation();
    const float e = playRangeEnd();
    showFrame(e);
    horizontalSlider->slider->setCurrentFrame(e);
    if (const int n = wholeFps())
        emit setPlayTime(double(e) / n);
}

// Jumps to the range start, in the same way as onPlayForwardToEnd.
void TimeLineDock::onPlayBackwardToStart() {
    emit stopAnimation();
    const float s = playRangeStart();
    showFrame(s);
    horizontalSlider->slider->setCurrentFrame(s);
    if (const int n = wholeFps())
        emit setPlayTime(double(s) / n);
}

// An index outside 0 to 3, such as -1, changes nothing beyond stopping playback. Entering a
// frame-step mode rounds only the display to the nearest frame, so 12.6 shows as 13.00, while the
// slider stays where it was.
void TimeLineDock::onSelectPlayModel(int m) {
    emit stopAnimation();
    if (m < 0 || m > 3)
        return;
    frameStepMode = m >= 2;
    horizontalSlider->snapToFrames = m == 1 || m == 3;
    if (frameStepMode) {
        const int whole = int(lcdNumber->frame() + 0.5f);
        lcdNumber->wholeDisplay->display(whole);
        lcdNumber->hundredthsDisplay->display(0);
    }
}

// Goes through the maximum edit and its handler so the same rule applies: a value not above the
// minimum becomes the minimum plus one, so 0 with a minimum of 0 becomes 1.
void TimeLineDock::setMaximumFrame(int frames) {
    horizontalSlider->maxEdit->setText(QString::number(frames));
    horizontalSlider->onSetMaxValue();
}

// Non-finite or non-positive durations count as 0. At 60 fps a 2.5 s take gives F = 150, while 0 s
// or a rate of 0 gives 1. The minimum is reset before the maximum, so the maximum's check already
// sees 0.
void TimeLineDock::onSetCurAnimationRange(double duration) {
    takeDuration = std::isfinite(duration) && duration > 0 ? duration : 0;
    // A take always spans at least one frame of the time line.
    const int F = qMax(1, int(wholeFps() * takeDuration));
    horizontalSlider->minEdit->setText(QStringLiteral("0"));
    horizontalSlider->onSetMinValue();
    setMaximumFrame(F);

    // The range bar's handles are set to the whole take and its edits disabled; releaseMouse drops
    // any grab either edit still holds.
    ScrollBar* bar = horizontalSlider->rangeBar;
    bar->leftValue = 0;
    bar->applyLeftValue();
    bar->leftLabel->show();
    bar->leftEdit->setEnabled(false);
    bar->leftEdit->releaseMouse();
    bar->rightValue = float(F);
    bar->applyRightValue();
    bar->rightLabel->show();
    bar->rightEdit->setEnabled(false);
    bar->rightEdit->releaseMouse();

    // The slider's range is set directly to 0 to F; its current frame is kept if it lies inside,
    // otherwise the handle is hidden.
    horizontalSlider->onSetSliderRange(0, float(F));
}

// exec is modal: the value is read only after the dialog is closed.
float TimeLineDock::askCustomValue(customFrame* dialog) {
    dialog->show();
    dialog->exec();
    // Cancelled (0) or a rate below one frame: one, so that every conversion has a whole frame.
    return dialog->value >= 1.0f ? dialog->value : 1.0f;
}

// Choosing the last item asks for a rate and writes it into that item as text such as "29.97fps",
// so that currentFps can parse it; customValue keeps it to restore the text later. The maximum
// frame is then recomputed, truncated, so 2.5 s at 90 fps gives 225; a result of 0 is raised by
// onSetMaxValue.
void TimeLineDock::onSelectKeyFrame(int i) {
    const int last = _comkeyFrameCom->count() - 1;
    if (i == last) {
        const float v = askCustomValue(customFrameRateDialog);
        _comkeyFrameCom->setItemText(_comkeyFrameCom->currentIndex(), numberText(v, "fps"));
        _comkeyFrameCom->customValue = v;
    }
    _comkeyFrameCom->chosenIndex = i;
    setMaximumFrame(int(wholeFps() * takeDuration));
}

// While the list is open the last item reads "Custom" again, so that it can be picked anew.
void TimeLineDock::onClickedKeyFrame() {
    emit stopAnimation();
    _comkeyFrameCom->setItemText(_comkeyFrameCom->count() - 1, QStringLiteral("Custom"));
}

// Without this, a closed list with the custom rate chosen would read "Custom", and currentFps
// would give 0.
void TimeLineDock::onHideKeyFrame() {
    const int last = _comkeyFrameCom->count() - 1;
    if (_comkeyFrameCom->chosenIndex == last)
        _comkeyFrameCom->setItemText(last, numberText(_comkeyFrameCom->customValue, "fps"));
}

// Works like onSelectKeyFrame, but with no frame range to recompute.
void TimeLineDock::onSetPlaySpeed(int i) {
    emit stopAnimation();
    const int last = _playSpeedCom->count() - 1;
    if (i == last) {
        const float v = askCustomValue(customSpeedDialog);
        _playSpeedCom->setItemText(_playSpeedCom->currentIndex(), numberText(v, "X"));
        _playSpeedCom->customValue = v;
    }
    _playSpeedCom->chosenIndex = i;
}

// While the list is open the last item reads "Custom" again.
void TimeLineDock::onClickedSpeed() {
    emit stopAnimation();
    _playSpeedCom->setItemText(_playSpeedCom->count() - 1, QStringLiteral("Custom"));
}

// Puts the custom speed back as text when it is still the chosen one.
void TimeLineDock::onHideSpeed() {
    const int last = _playSpeedCom->count() - 1;
    if (_playSpeedCom->chosenIndex == last)
        _playSpeedCom->setItemText(last, numberText(_playSpeedCom->customValue, "X"));
}

void TimeLineDock::onLoopPlay() {}

// The button is checkable, so isChecked already holds the new state. Starting needs a
// recorder.begin callback that returns true; otherwise the button is unchecked again and a status
// message shows for 5 s.
void TimeLineDock::onRecord() {
    if (_recordBtn->isChecked()) {
        // The button shows a take only when one started: without a live actor none does.
        if (recorder.begin && recorder.begin()) {
            emit setStartRecord(true);
            return;
        }
        _recordBtn->setChecked(false);
        if (QStatusBar* bar = GlobalObjectManage::instance()->statusBar)
            bar->showMessage(
                fromGbk("\xce\xb4\xbf\xaa\xca\xbc\xc2\xbc\xd6\xc6\xa3\xba\xc3\xbb\xd3\xd0\xd5\xfd"
                        "\xd4\xda\xc7\xfd\xb6\xaf\xb5\xc4\xd1\xdd\xd4\xb1"),
                5000);
    } else {
        // Listeners learn that recording stopped before the recorder's end callback runs.
        emit setStartRecord(false);
        if (recorder.end)
            recorder.end();
    }
}

// Ticks once a second into onRecordTimeChange.
void TimeLineDock::onStartTimer() {
    recordTimer.start(1000);
}

// Stopping also resets the seconds display to 0.
void TimeLineDock::onStopTimer() {
    recordTimer.stop();
    recordTimeShower->display(0);
}

void TimeLineDock::onSetRecordTime(int seconds) {
    recordTimeShower->display(seconds);
}

void TimeLineDock::onRecordTimeChange() {}

// Announces the close and then accepts it, so the dock closes as usual.
void TimeLineDock::closeEvent(QCloseEvent* event) {
    emit timeLineDockClose();
    event->accept();
}

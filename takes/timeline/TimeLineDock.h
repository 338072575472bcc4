#pragma once
// The time line at the bottom of the main window: transport buttons, record button and seconds,
// play mode, frame rate, speed, the current-frame display and the time slider with its range bar.
// It plays nothing itself: it drives the scene animation by its signals and is moved back by the
// scene animation's current time. Positions are frames; times sent out are seconds (frame / rate).
// GUI thread only.

#include "RegistryEntries.h"

#include <QDockWidget>
#include <QStringList>
#include <QTimer>
#include <functional>

class CustomComboBox;
class LCDNumber;
class QComboBox;
class QLCDNumber;
class QToolButton;
class SliderWidget;
class customFrame;

namespace Ui {
class TimeLineDock;
}

class TimeLineDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TimeLineDock(QWidget* parent = nullptr);
    ~TimeLineDock() override;

    // The frame rate and the speed factor of the two combos. While a combo's current entry reads
    // "Custom" (its list open over it, or its dialog running) the value in force is the one chosen
    // last; 0 only when no entry gives a number.
    double currentFps() const;
    double currentSpeed() const;
    // The slider's play range (frames) and the loop choice, as the play clock reads them.
    double playRangeStart() const;
    double playRangeEnd() const;
    bool loopChecked() const;
    // Shows frame f rounded to hundredths.
    void showFrame(double f);
    // Puts the play head on frame f: the display shows it and the slider stands on it (its handle
    // shown when f lies in the play range). No signal: the take shown does not change.
    void showPlayHead(double f);
    // The text a choice combo shows for a value entered through its dialog: every digit of it.
    static QString choiceText(double value, const char* unit);
    // The record button: whether a take runs. May be called from any thread; the button changes
    // in its own thread.
    void setRecordChecked(bool on);

    // How the record button starts and ends a take: the record manager's operations, handed over
    // by the main window. begin returns whether a take started; notStarted says why it did not
    // (empty when the record manager has said it otherwise).
    struct Recorder {
        std::function<bool()> begin;
        std::function<void()> end;
        std::function<QString()> notStarted;
        // Why no take could start now, as the grey button's tip; empty when one could.
        std::function<QString()> blocked;
        // The running take's actors whose suit stopped sending.
        std::function<QStringList()> silent;
    };
    Recorder recorder;
    // Keeps the record button usable exactly while a take could start or runs, with the reason
    // as its tip while it is grey, and tells the status bar when a take's suits stop sending.
    QTimer recordWatch;

    QTimer recordTimer;
    double takeDuration = 0; // seconds, of the loaded take
    bool frameStepMode = false;
    customFrame* customFrameRateDialog;
    customFrame* customSpeedDialog;

    // The form: the buttons, combos, displays and the slider widget by their object names.
    Ui::TimeLineDock* ui;

    // The dock's own widgets, for code that drives or reads them as the user would.
    QToolButton* recordButton() const;
    QLCDNumber* recordSecondsDisplay() const;
    QToolButton* loopButton() const;
    QComboBox* playModeBox() const;
    CustomComboBox* frameRateBox() const;
    CustomComboBox* speedBox() const;
    LCDNumber* frameDisplay() const;
    SliderWidget* sliderWidget() const;

signals:
    void setplayData(double forwardFrom, double backwardFrom);
    void stopAnimation();
    void setPlayTime(double seconds);
    void setPlayModel(int mode);
    void setStartRecord(bool recording);
    void timeLineDockClose();

public slots:
    void onSetLCKnum(double f);
    void onSendSliderStep(double f);
    void onStopPlay();
    void onSetCurAnimationRange(double duration);
    void onSetCurrentPlayTime(double t);
    void onSelectKeyFrame(int i);
    void onClickedKeyFrame();
    void onHideKeyFrame();
    void onPlayForward();
    void onPlayForwardToEnd();
    void onPlayForwardFrame();
    void onPlayBackward();
    void onPlayBackwardFrame();
    void onPlayBackwardToStart();
    void onSetPlaySpeed(int i);
    void onClickedSpeed();
    void onHideSpeed();
    void onLoopPlay();
    void onRecord();
    void onSelectPlayModel(int m);
    void onStartTimer();
    void onStopTimer();
    void onSetRecordTime(int seconds);
    void onRecordTimeChange();
    // The record button and the running take looked at now (recordWatch's tick).
    void watchRecording();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The frame rate as a whole number; 0 means no conversion between frames and seconds. Frames
    // are counted in 64 bits: a take at the fastest custom rate has hundreds of billions.
    qint64 wholeFps() const;
    // Runs a custom dialog: false when it was cancelled; a value confirmed below one becomes 1.
    static bool askCustomValue(customFrame* dialog, double* value);
    // Runs the combo's custom dialog; after a cancel the combo shows the entry chosen before and
    // true is returned, so that the caller changes nothing.
    static bool keepChoiceOnCancel(CustomComboBox* combo, customFrame* dialog, double* value);
    void setMaximumFrame(qint64 frames);
    // The range bar's ends, applied as when each end's edit is finished, and the slider's range.
    void setPlayRange(qint64 start, qint64 end);
    // After a new frame rate: the take spans its frames at the new rate, and the play range and the
    // current frame keep the times they stood for at the old rate.
    void followRate(double before);
    // Each choice combo at least as wide as its widest entry, the largest custom value included.
    void fitChoiceBoxes();

    QStringList silentSaid; // the take's actors the status bar was last told had stopped sending
};

// The registry's entry of this class.
template <> struct RegistryEntryType<TimeLineDockEntry> { using type = TimeLineDock; };

// The time line dock on the numbers of its design: frames shown, seconds sent.
#include "TimeLineDock.h"

#include "AnimationRecordManage.h"
#include "CustomComboBox.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "SceneAnimationManager.h"
#include "ScrollBar.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "customFrame.h"

#include "LcdDigits.h"
#include "ProgramTheme.h"

#include <QAbstractItemView>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>

namespace {

struct TimeLineDockTest : ::testing::Test {
    std::unique_ptr<TimeLineDock> dock = std::make_unique<TimeLineDock>();
    QSignalSpy stops{dock.get(), &TimeLineDock::stopAnimation};
    QSignalSpy times{dock.get(), &TimeLineDock::setPlayTime};
    QSignalSpy plays{dock.get(), &TimeLineDock::setplayData};
    QSignalSpy modes{dock.get(), &TimeLineDock::setPlayModel};

    // The frame as the display draws it: "13.00", never "13.0".
    QString shown() const {
        return QString::fromStdString(lcdShownText(dock->frameDisplay()->wholeDisplay) + "." +
                                      lcdShownText(dock->frameDisplay()->hundredthsDisplay));
    }
    double lastTime() const { return times.last().at(0).toDouble(); }
    void show(float f) { dock->showFrame(f); }
    // Answers the custom dialog once it runs: confirmed with text, or left by each way a user
    // leaves it without confirming.
    enum Answer { Confirm, CancelButton, Escape, CloseWindow };
    // The window the running dialog was stacked over, as the window manager is told.
    static inline QPointer<QWindow> dialogOwner;
    // Whether the running dialog held the window behind it (modal), as the user meets it.
    static inline bool dialogHeldTheWindow = false;
    static void answer(customFrame* dialog, const QString& text, Answer how) {
        QTimer::singleShot(0, dialog, [=] {
            dialogOwner = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            dialogHeldTheWindow = QApplication::activeModalWidget() == dialog;
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
            edit->setText(text);
            switch (how) {
            case Confirm:
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("_confirmBtn")),
                                  Qt::LeftButton);
                break;
            case CancelButton:
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("_cancleBtn")),
                                  Qt::LeftButton);
                break;
            case Escape:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case CloseWindow:
                dialog->close();
                break;
            }
        });
    }
    static void answer(customFrame* dialog, const QString& text, bool confirm) {
        answer(dialog, text, confirm ? Confirm : CancelButton);
    }
    void chooseRate(int index) {
        dock->frameRateBox()->setCurrentIndex(index);
        dock->onSelectKeyFrame(index);
    }
};

} // namespace

TEST_F(TimeLineDockTest, StartsReadyToPlaySixtyFramesAtOneX) {
    EXPECT_EQ(dock->windowTitle(), QString::fromUtf8("时间轴"));
    EXPECT_EQ(dock->frameRateBox()->currentText(), "60fps");
    EXPECT_EQ(dock->speedBox()->currentText(), "1X");
    EXPECT_FLOAT_EQ(dock->currentFps(), 60.0f);
    EXPECT_FLOAT_EQ(dock->currentSpeed(), 1.0f);
    EXPECT_TRUE(dock->loopButton()->isChecked());
    EXPECT_FALSE(dock->recordButton()->isEnabled());
    EXPECT_FALSE(dock->recordButton()->isChecked());
    EXPECT_EQ(dock->playModeBox()->count(), 4);
    EXPECT_EQ(shown(), "0.00");
    EXPECT_FLOAT_EQ(dock->playRangeEnd(), 60.0f);
    EXPECT_EQ(dock->takeDuration, 0.0);
    EXPECT_EQ(dock->customFrameRateDialog->windowTitle(), QString::fromUtf8("自定义帧速率"));
    EXPECT_EQ(dock->customSpeedDialog->windowTitle(), QString::fromUtf8("自定义播放速度"));
}

TEST_F(TimeLineDockTest, ThePlayClockMovesTheDisplayInFrames) {
    dock->onSetCurAnimationRange(10.5);
    dock->onSetCurrentPlayTime(2.5);
    EXPECT_EQ(shown(), "150.00");
    EXPECT_FLOAT_EQ(dock->sliderWidget()->slider->currentFrame, 150.0f);
    dock->onSetCurrentPlayTime(12.7 / 60);
    EXPECT_EQ(shown(), "12.70");
    EXPECT_EQ(times.count(), 0);
}

TEST_F(TimeLineDockTest, ALoadedTakeSetsTheRangeAndANewRateKeepsItsTimes) {
    dock->onSetCurAnimationRange(10.5);
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "630");
    EXPECT_FLOAT_EQ(dock->playRangeStart(), 0.0f);
    EXPECT_FLOAT_EQ(dock->playRangeEnd(), 630.0f);
    EXPECT_EQ(dock->sliderWidget()->rangeBar->rightEdit->text(), "630");
    show(315);
    chooseRate(3); // 120 fps: the whole take is frames 0 to 1260
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "1260");
    EXPECT_EQ(dock->sliderWidget()->rangeBar->rightEdit->text(), "1260");
    EXPECT_FLOAT_EQ(dock->playRangeEnd(), 1260.0f);
    EXPECT_EQ(shown(), "630.00"); // the same 5.25 s
    EXPECT_EQ(stops.count(), 0);  // a preset rate does not stop play

    // A marked range keeps its times: 1 s to 2 s.
    dock->sliderWidget()->rangeBar->leftValue = 120;
    dock->sliderWidget()->rangeBar->applyLeftValue();
    dock->sliderWidget()->rangeBar->rightValue = 240;
    dock->sliderWidget()->rangeBar->applyRightValue();
    dock->sliderWidget()->onSetSliderRange(120, 240);
    chooseRate(0); // 50 fps
    EXPECT_FLOAT_EQ(dock->playRangeStart(), 50.0f);
    EXPECT_FLOAT_EQ(dock->playRangeEnd(), 100.0f);
    EXPECT_EQ(dock->sliderWidget()->rangeBar->leftEdit->text(), "50");
    EXPECT_EQ(dock->sliderWidget()->rangeBar->rightEdit->text(), "100");
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "525");

    // A take without length still has one frame of range.
    dock->onSetCurAnimationRange(0);
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "1");
    EXPECT_FLOAT_EQ(dock->playRangeEnd(), 1.0f);
    EXPECT_EQ(dock->sliderWidget()->rangeBar->rangeMaximum, 1);
}

TEST_F(TimeLineDockTest, PlayStartsFromTheDisplayedFrameOrTheRangeStart) {
    dock->onSetCurAnimationRange(10.5); // frames 0..630
    const struct {
        float shownFrame;
        int step;
        double from;
        bool jumped;
    } cases[] = {{120, 0, 2.0, false}, {630, 0, 0.0, true}, {0, 0, 0.0, true}, {120, 2, 2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownFrame);
        dock->frameStepMode = c.step == 2;
        show(c.shownFrame);
        plays.clear();
        times.clear();
        dock->onPlayForward();
        ASSERT_EQ(plays.count(), 1);
        EXPECT_DOUBLE_EQ(plays.last().at(0).toDouble(), c.from);
        EXPECT_DOUBLE_EQ(plays.last().at(1).toDouble(), 10.5);
        EXPECT_EQ(modes.last().at(0).toInt(), c.step);
        EXPECT_EQ(times.count(), c.jumped ? 1 : 0);
    }
    dock->frameStepMode = false;
    show(12.4f);
    dock->onPlayBackward();
    EXPECT_EQ(shown(), "11.00");
    EXPECT_DOUBLE_EQ(plays.last().at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(plays.last().at(1).toDouble(), 11.0 / 60);
    EXPECT_EQ(modes.last().at(0).toInt(), 1);
}

TEST_F(TimeLineDockTest, FrameStepsAndJumpsStayInsideTheRange) {
    dock->onSetCurAnimationRange(1.0); // frames 0..60
    const struct {
        float from;
        void (TimeLineDock::*press)();
        const char* to;
    } cases[] = {
        {12.4f, &TimeLineDock::onPlayForwardFrame, "13.00"},
        {12.4f, &TimeLineDock::onPlayBackwardFrame, "12.00"},
        {12.0f, &TimeLineDock::onPlayBackwardFrame, "11.00"},
        {59.5f, &TimeLineDock::onPlayForwardFrame, "60.00"},
        {60.0f, &TimeLineDock::onPlayForwardFrame, "60.00"},
        {0.5f, &TimeLineDock::onPlayBackwardFrame, "0.00"},
        {0.0f, &TimeLineDock::onPlayBackwardFrame, "0.00"},
        {30.0f, &TimeLineDock::onPlayForwardToEnd, "60.00"},
        {30.0f, &TimeLineDock::onPlayBackwardToStart, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        show(c.from);
        stops.clear();
        (dock.get()->*c.press)();
        EXPECT_EQ(shown(), QString::fromLatin1(c.to));
        EXPECT_EQ(stops.count(), 1);
        EXPECT_DOUBLE_EQ(lastTime(), QString::fromLatin1(c.to).toDouble() / 60);
    }
}

TEST_F(TimeLineDockTest, PlayModesSetStepsAndSnapping) {
    const struct {
        int mode;
        bool step, snap;
        const char* shownAfter;
    } cases[] = {{0, false, false, "12.50"},
                 {1, false, true, "12.50"},
                 {2, true, false, "13.00"},
                 {3, true, true, "13.00"},
                 {9, true, true, "12.50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode != 9) {
            dock->frameStepMode = !c.step;
            dock->sliderWidget()->snapToFrames = !c.snap;
        }
        show(12.5f);
        stops.clear();
        dock->onSelectPlayModel(c.mode);
        EXPECT_EQ(stops.count(), 1);
        EXPECT_EQ(dock->frameStepMode, c.step);
        EXPECT_EQ(dock->sliderWidget()->snapToFrames, c.snap);
        EXPECT_EQ(shown(), QString::fromLatin1(c.shownAfter));
    }
}

TEST_F(TimeLineDockTest, SliderAndTypedFramesAreSentAsSeconds) {
    dock->onSetLCKnum(150.004f);
    EXPECT_EQ(shown(), "150.00");
    EXPECT_EQ(stops.count(), 1);
    EXPECT_NEAR(lastTime(), 2.5, 1e-6);
    dock->onSendSliderStep(30);
    EXPECT_DOUBLE_EQ(lastTime(), 0.5);
    EXPECT_FLOAT_EQ(dock->sliderWidget()->slider->currentFrame, 30.0f);
}

TEST_F(TimeLineDockTest, CustomRatesAndSpeeds) {
    dock->onSetCurAnimationRange(2.0);
    answer(dock->customFrameRateDialog, QStringLiteral("75"), true);
    chooseRate(5);
    EXPECT_EQ(dock->frameRateBox()->currentText(), "75fps");
    EXPECT_FLOAT_EQ(dock->currentFps(), 75.0f);
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "150");
    dock->onSendSliderStep(75);
    EXPECT_DOUBLE_EQ(lastTime(), 1.0);

    // The open list offers the custom entry again until it closes; the rate in force stays.
    stops.clear();
    dock->onClickedKeyFrame();
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(dock->frameRateBox()->itemText(5), "Custom");
    EXPECT_FLOAT_EQ(dock->currentFps(), 75.0f);
    times.clear();
    dock->onSendSliderStep(15);
    ASSERT_EQ(times.count(), 1);
    EXPECT_DOUBLE_EQ(lastTime(), 0.2);
    dock->onHideKeyFrame();
    EXPECT_EQ(dock->frameRateBox()->itemText(5), "75fps");

    // A cancelled dialog changes nothing: the custom rate chosen before stays, with its value.
    answer(dock->customFrameRateDialog, QString(), false);
    chooseRate(5);
    EXPECT_EQ(dock->frameRateBox()->currentText(), "75fps");
    EXPECT_FLOAT_EQ(dock->currentFps(), 75.0f);
    EXPECT_EQ(dock->sliderWidget()->maxEdit->text(), "150");

    stops.clear();
    dock->speedBox()->setCurrentIndex(3);
    dock->onSetPlaySpeed(3);
    EXPECT_EQ(stops.count(), 1); // a preset speed stops play
    EXPECT_FLOAT_EQ(dock->currentSpeed(), 2.0f);
    answer(dock->customSpeedDialog, QStringLiteral("3"), true);
    dock->speedBox()->setCurrentIndex(5);
    dock->onSetPlaySpeed(5);
    EXPECT_EQ(dock->speedBox()->currentText(), "3X");
    dock->onClickedSpeed();
    EXPECT_EQ(dock->speedBox()->itemText(5), "Custom");
    dock->onHideSpeed();
    EXPECT_EQ(dock->speedBox()->itemText(5), "3X");

    // A preset, then the custom dialog left unconfirmed each way: the preset stays in force, and
    // the custom value waits for the next time the custom entry is chosen.
    dock->speedBox()->setCurrentIndex(4);
    dock->onSetPlaySpeed(4);
    for (Answer how : {CancelButton, Escape, CloseWindow}) {
        SCOPED_TRACE(int(how));
        answer(dock->customSpeedDialog, QStringLiteral("7"), how);
        dock->speedBox()->setCurrentIndex(5);
        dock->onSetPlaySpeed(5);
        EXPECT_EQ(dock->speedBox()->currentText(), "5X");
        EXPECT_FLOAT_EQ(dock->currentSpeed(), 5.0f);
        EXPECT_FLOAT_EQ(dock->speedBox()->customValue, 3.0f);
    }
}

TEST_F(TimeLineDockTest, TheRecordButtonShowsWhetherATakeStarted) {
    QStatusBar bar;
    GlobalObjectManage::instance()->statusBar = &bar;
    QSignalSpy recording(dock.get(), &TimeLineDock::setStartRecord);
    dock->recordButton()->setEnabled(true);

    // No record manager, or one that starts nothing (no live actor): the button stays off.
    bool live = false;
    int ended = 0;
    for (bool withRecorder : {false, true}) {
        SCOPED_TRACE(withRecorder);
        if (withRecorder)
            dock->recorder = {[&] { return live; }, [&] { ++ended; }, [] { return QStringLiteral("why"); }};
        bar.clearMessage();
        dock->recordButton()->click();
        EXPECT_FALSE(dock->recordButton()->isChecked());
        EXPECT_EQ(recording.count(), 0);
        EXPECT_FALSE(bar.currentMessage().isEmpty());
    }
    EXPECT_EQ(bar.currentMessage(), "why") << "the record manager says why no take started";
    // A take file that could not be written has its own dialog: the status bar stays quiet.
    dock->recorder.notStarted = [] { return QString(); };
    bar.clearMessage();
    dock->recordButton()->click();
    EXPECT_FALSE(dock->recordButton()->isChecked());
    EXPECT_TRUE(bar.currentMessage().isEmpty());
    live = true;
    dock->recordButton()->click();
    EXPECT_TRUE(dock->recordButton()->isChecked());
    ASSERT_EQ(recording.count(), 1);
    EXPECT_TRUE(recording.last().at(0).toBool());
    dock->recordButton()->click();
    EXPECT_FALSE(dock->recordButton()->isChecked());
    EXPECT_FALSE(recording.last().at(0).toBool());
    EXPECT_EQ(ended, 1);
    GlobalObjectManage::instance()->statusBar = nullptr;

    dock->onStartTimer();
    EXPECT_TRUE(dock->recordTimer.isActive());
    dock->onSetRecordTime(3);
    EXPECT_EQ(dock->recordSecondsDisplay()->intValue(), 3);
    dock->onStopTimer();
    EXPECT_FALSE(dock->recordTimer.isActive());
    EXPECT_EQ(dock->recordSecondsDisplay()->intValue(), 0);
    // The recording thread's last report arrives after the take ended: the counter stays at 0.
    dock->onSetRecordTime(4);
    EXPECT_EQ(dock->recordSecondsDisplay()->intValue(), 0);
}

TEST_F(TimeLineDockTest, ClosingTellsTheWindow) {
    dock->show();
    QSignalSpy closed(dock.get(), &TimeLineDock::timeLineDockClose);
    dock->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(TimeLineDockTest, ThePlayClockReadsTheDock) {
    GlobalObjectManage::instance()->timeLineDock = dock.get();
    osg::ref_ptr<SceneAnimationManager> clock = new SceneAnimationManager;
    QObject::connect(clock.get(), &SceneAnimationManager::currentUpdateTime, dock.get(),
                     &TimeLineDock::onSetCurrentPlayTime);
    QObject::connect(dock.get(), &TimeLineDock::setplayData, clock.get(),
                     &SceneAnimationManager::setPlayData);
    QObject::connect(dock.get(), &TimeLineDock::setPlayModel, clock.get(),
                     &SceneAnimationManager::setPlayModel);
    dock->onSetCurAnimationRange(1.0); // 60 frames
    dock->loopButton()->setChecked(false);
    clock->update(10.0);
    dock->onPlayForward();
    ASSERT_TRUE(clock->playing);
    clock->update(10.5);
    EXPECT_EQ(shown(), "30.00");
    clock->update(11.5);
    EXPECT_EQ(shown(), "60.00"); // the range end, without loop
    EXPECT_FALSE(clock->playing);
    GlobalObjectManage::instance()->timeLineDock = nullptr;
}

namespace {

// How the user reaches an entry of the frame-rate combo.
enum class Way { KeysOnTheClosedCombo, KeysInTheOpenedList, MousePressThenTheList };

// Moves the combo to entry `to` the way given; a custom dialog is answered by the test first.
void reachEntry(CustomComboBox* combo, Way way, int to) {
    const int steps = to - combo->currentIndex();
    const Qt::Key key = steps > 0 ? Qt::Key_Down : Qt::Key_Up;
    switch (way) {
    case Way::KeysOnTheClosedCombo:
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(combo, key);
        break;
    case Way::KeysInTheOpenedList:
    case Way::MousePressThenTheList:
        if (way == Way::KeysInTheOpenedList)
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        else
            QTest::mouseClick(combo, Qt::LeftButton);
        ASSERT_TRUE(combo->view()->isVisible());
        // The list's own choosing: it closes, then the entry is activated, as a click on it does.
        combo->view()->setCurrentIndex(combo->model()->index(to, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        break;
    }
    ASSERT_FALSE(combo->view()->isVisible());
}

struct RateState {
    QString text;
    double fps;
    double rangeStart, rangeEnd;
    QString maximum;
    QString shown;
    bool operator==(const RateState& o) const {
        return text == o.text && fps == o.fps && rangeStart == o.rangeStart && rangeEnd == o.rangeEnd &&
               maximum == o.maximum && shown == o.shown;
    }
};

std::ostream& operator<<(std::ostream& out, const RateState& s) {
    return out << s.text.toStdString() << " " << s.fps << " fps, range " << s.rangeStart << ".." << s.rangeEnd
               << ", maximum " << s.maximum.toStdString() << ", shown " << s.shown.toStdString();
}

} // namespace

TEST_F(TimeLineDockTest, KeysAndMouseLeaveTheSameStateThroughTheCustomRate) {
    // On a 10.5 s take shown at 5.25 s, with 2 s to 8 s marked: the state at the start and after 75
    // is confirmed. Every way of leaving the dialog unconfirmed keeps the state the combo had just
    // before it reached "Custom" (keys on the closed combo choose each entry on the way).
    const RateState back{"60fps", 60, 120, 480, "630", "315.00"};
    const RateState confirmed{"75fps", 75, 150, 600, "787", "393.75"};
    const struct {
        const char* typed;
        Answer how;
    } answers[] = {{"75", Confirm}, {"75", CancelButton}, {"75", Escape}, {"75", CloseWindow}};
    for (Way way : {Way::KeysOnTheClosedCombo, Way::KeysInTheOpenedList, Way::MousePressThenTheList}) {
        for (const auto& a : answers) {
            SCOPED_TRACE(testing::Message()
                         << "way " << int(way) << ", answer \"" << a.typed << "\" by " << int(a.how));
            dock = std::make_unique<TimeLineDock>();
            QSignalSpy stopped(dock.get(), &TimeLineDock::stopAnimation);
            QSignalSpy played(dock.get(), &TimeLineDock::setplayData);
            dock->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
            CustomComboBox* combo = dock->frameRateBox();
            combo->setFocus();
            dock->onSetCurAnimationRange(10.5);
            dock->sliderWidget()->rangeBar->leftValue = 120;
            dock->sliderWidget()->rangeBar->applyLeftValue();
            dock->sliderWidget()->rangeBar->rightValue = 480;
            dock->sliderWidget()->rangeBar->applyRightValue();
            dock->sliderWidget()->onSetSliderRange(120, 480);
            show(315);
            auto state = [&] {
                return RateState{combo->currentText(),
                                 dock->currentFps(),
                                 dock->playRangeStart(),
                                 dock->playRangeEnd(),
                                 dock->sliderWidget()->maxEdit->text(),
                                 shown()};
            };

            ASSERT_EQ(state(), back);
            RateState expected = confirmed;
            if (a.how != Confirm) {
                reachEntry(combo, way, 4);
                expected = state();
                ASSERT_EQ(expected.text, "1000fps");
            }
            answer(dock->customFrameRateDialog, QString::fromLatin1(a.typed), a.how);
            reachEntry(combo, way, 5);
            EXPECT_EQ(state(), expected);
            EXPECT_FLOAT_EQ(combo->customValue, a.how == Confirm ? 75.0f : 0.0f);
            EXPECT_FALSE(dock->customFrameRateDialog->isVisible());
            EXPECT_TRUE(dialogOwner && dialogOwner == dock->window()->windowHandle())
                << "the dialog ran over no window of the program";
            EXPECT_TRUE(dialogHeldTheWindow) << "the window behind the running dialog still took input";
            EXPECT_GE(stopped.count(), 1); // the dialog stopped play, whichever way it came
            played.clear();
            dock->onPlayForward();
            ASSERT_EQ(played.count(), 1); // play goes on at the new rate
            EXPECT_NEAR(played.last().at(0).toDouble(), 5.25, 0.01);
            EXPECT_NEAR(played.last().at(1).toDouble(), expected.rangeEnd / expected.fps, 1e-6);

            show(expected.fps * 5.25f);
            reachEntry(combo, way, 1);
            EXPECT_EQ(state(), back);
        }
    }
}

TEST_F(TimeLineDockTest, TheFrameDisplayStaysWithinTheTake) {
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
    dock->onSetCurAnimationRange(10.35); // frames 0 to 621
    LCDNumber* lcd = dock->frameDisplay();
    const struct {
        const char* whole;
        const char* hundredths; // typed after the whole part, or none
        const char* shownAfter;
        double seconds;
    } cases[] = {
        {"5000", nullptr, "621.00", 621.0 / 60},
        {"621", "5", "621.00", 621.0 / 60},
        {"300", "25", "300.25", 300.25 / 60},
        {"622", nullptr, "621.00", 621.0 / 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        show(0);
        times.clear();
        QTest::mouseDClick(lcd, Qt::LeftButton, Qt::NoModifier, QPoint(20, lcd->height() / 2));
        ASSERT_TRUE(lcd->wholeEditor->isVisible());
        lcd->wholeEditor->setText(QString::fromLatin1(c.whole));
        QTest::keyClick(lcd->wholeEditor, Qt::Key_Return);
        if (c.hundredths) {
            QTest::mouseDClick(lcd, Qt::LeftButton, Qt::NoModifier,
                               QPoint(lcd->width() - 10, lcd->height() / 2));
            ASSERT_TRUE(lcd->hundredthsEditor->isVisible());
            lcd->hundredthsEditor->setText(QString::fromLatin1(c.hundredths));
            QTest::keyClick(lcd->hundredthsEditor, Qt::Key_Return);
        }
        EXPECT_EQ(shown(), QString::fromLatin1(c.shownAfter));
        ASSERT_FALSE(times.isEmpty());
        EXPECT_NEAR(lastTime(), c.seconds, 1e-5);
        EXPECT_FLOAT_EQ(dock->sliderWidget()->slider->currentFrame,
                        QString::fromLatin1(c.shownAfter).toFloat());
    }
}

// The record seconds and the current frame, as the dock lays them out under the program's theme:
// every digit whole, none running onto a frame or past the display.
TEST(TimeLineDockLook, TheCountersShowTheirDigitsWhole) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    TimeLineDock dock;
    dock.resize(1200, 90);
    // The most seconds a take runs: the recorder's limit.
    dock.recordSecondsDisplay()->display(int(AnimationRecordManage::TakeLimit));
    dock.showFrame(12345.67f);
    dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
    const std::pair<const char*, QLCDNumber*> displays[] = {
        {"recordTimeShower", dock.recordSecondsDisplay()},
        {"whole part", dock.frameDisplay()->wholeDisplay},
        {"hundredths", dock.frameDisplay()->hundredthsDisplay},
    };
    for (const auto& [name, display] : displays) {
        SCOPED_TRACE(name);
        EXPECT_GE(display->height(), 20);
        EXPECT_GE(LCDNumber::digitClearance(display), 1);
    }
}

namespace {

// How wide the ink of a text is, painted whole in a font and colour on black and measured as the
// widgets' pictures are: what is brighter than 80 of 255.
int inkWidthOf(const QString& text, const QFont& font, const QColor& colour) {
    const QFontMetrics fm(font);
    QImage image(fm.horizontalAdvance(text) + 2 * fm.height(), 2 * fm.height(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(fm.height(), fm.height() + fm.ascent() / 2, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 80)
                ink |= QRect(x, y, 1, 1);
    return ink.width();
}

// How a line edit shows its text, as its style lays it out: where the edit draws the text (the
// style's contents of its frame, less the text margins and the edit's own two pixels each side),
// what of that room shows, and the ink painted there. Empty when the whole number shows.
QString editCut(QLineEdit* edit) {
    const QString text = edit->text();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins())
                           .adjusted(2, 0, -2, 0);
    const QFontMetrics fm(edit->font());
    if (fm.horizontalAdvance(text) > room.width())
        return QStringLiteral("\"%1\" needs %2 px, its edit gives it %3")
            .arg(text)
            .arg(fm.horizontalAdvance(text))
            .arg(room.width());
    // Painted: the digits' ink, light on the theme's dark ground, as wide as the whole number.
    QImage image(edit->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    edit->render(&image);
    QRect ink;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            if (qGray(image.pixel(x, y)) > 80)
                ink |= QRect(x, y, 1, 1);
    const int whole = inkWidthOf(text, edit->font(), edit->palette().color(QPalette::Text));
    if (ink.width() < whole)
        return QStringLiteral("\"%1\" shows %2 of its %3 px").arg(text).arg(ink.width()).arg(whole);
    return QString();
}

// How a combo box shows its current text: the room its style gives the text beside the arrow.
QString comboCut(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const int need = QFontMetrics(combo->font()).horizontalAdvance(combo->currentText());
    if (need > field.width())
        return QStringLiteral("\"%1\" needs %2 px, its field gives it %3")
            .arg(combo->currentText())
            .arg(need)
            .arg(field.width());
    return QString();
}

// A counter shows `text` whole: it has the digits for it, draws exactly it (the picture of a
// display like it given the text), keeps every digit clear of its edges, and holds the number.
QString counterCut(QLCDNumber* display, const QString& text) {
    if (display->digitCount() < text.size())
        return QStringLiteral("%1 digits for \"%2\"").arg(display->digitCount()).arg(text);
    if (lcdPicture(display) != lcdPictureOf(display, text))
        return QStringLiteral("does not draw \"%1\"").arg(text);
    if (const int clearance = LCDNumber::digitClearance(display); clearance < 1)
        return QStringLiteral("digits of \"%1\" %2 px from its edge").arg(text).arg(clearance);
    if (display->value() != text.toDouble())
        return QStringLiteral("holds %1, not %2").arg(display->value(), 0, 'f', 0).arg(text);
    return QString();
}

// The frame scale as painted: every number drawn is a whole frame of the range, written out, and
// its ink lies whole inside the slider, as wide as the number painted in the scale's font.
QStringList scaleCuts(Slider* slider, int least) {
    QStringList cuts;
    QImage image(slider->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    slider->render(&image);
    const QFontMetrics fm(slider->scaleFont());
    int numbers = 0;
    for (const Slider::ScaleMark& m : slider->scaleMarks()) {
        if (!m.numbered)
            continue;
        ++numbers;
        bool whole = false;
        const qint64 frame = m.text.toLongLong(&whole);
        if (!whole || double(frame) < std::floor(slider->rangeStart) || double(frame) > slider->rangeEnd)
            cuts << QStringLiteral("\"%1\" is no frame of %2..%3")
                        .arg(m.text)
                        .arg(slider->rangeStart, 0, 'f', 0)
                        .arg(slider->rangeEnd, 0, 'f', 0);
        // Its ink, white on the groove's grey, below the lines that come down from the top.
        QRect ink;
        const QRect around = m.textRect.adjusted(-2, 0, 2, 0) & image.rect();
        for (int y = m.textRect.top(); y <= m.textRect.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (std::min(
                        {qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))}) >= 80)
                    ink |= QRect(x, y, 1, 1);
        const int need = inkWidthOf(m.text, slider->scaleFont(), Qt::white);
        if (ink.width() < need || m.textRect.left() < 0 || m.textRect.right() >= slider->width())
            cuts << QStringLiteral("\"%1\" shows %2 of its %3 px").arg(m.text).arg(ink.width()).arg(need);
    }
    if (numbers < least)
        cuts << QStringLiteral("%1 numbers on the scale").arg(numbers);
    return cuts;
}

} // namespace

// A take as long as the recorder lets one run, at every rate of the frame-rate list and at the
// largest custom rate its dialog takes, with the range moved to the take's end and the play head
// there: every number the time line shows is the right whole number, shown whole, at the widths of
// the program's least window, a 1024 and a 1366 screen. The frames of the largest custom rate pass
// an int and a float's whole numbers.
TEST(TimeLineDockLook, EveryNumberShowsWholeAtTheLimits) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    for (const int width : {905, 1024, 1366}) {
        const int rates = TimeLineDock().frameRateBox()->count();
        for (int entry = 0; entry < rates; ++entry) {
            TimeLineDock dock;
            dock.resize(width, 90);
            dock.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
            dock.onSetCurAnimationRange(AnimationRecordManage::TakeLimit);
            CustomComboBox* rateBox = dock.frameRateBox();
            if (entry == rateBox->count() - 1) {
                // The largest custom rate, as the field takes it: nines typed until it refuses.
                QTimer::singleShot(0, dock.customFrameRateDialog, [&dock] {
                    auto* field =
                        dock.customFrameRateDialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
                    field->setFocus();
                    QTest::keyClicks(field, QString(20, QLatin1Char('9')));
                    dock.customFrameRateDialog->findChild<QPushButton*>(QStringLiteral("_confirmBtn"))
                        ->click();
                });
            }
            rateBox->setCurrentIndex(entry);
            dock.onSelectKeyFrame(entry);
            const double fps = dock.currentFps();
            SCOPED_TRACE(testing::Message() << width << " px, " << rateBox->currentText().toStdString());
            const QString rateText =
                dock.customFrameRateDialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text();
            if (entry == rateBox->count() - 1)
                EXPECT_EQ(rateBox->currentText().toStdString(),
                          (rateText + QStringLiteral("fps")).toStdString())
                    << "the rate shown is not the rate confirmed";
            EXPECT_EQ(fps, rateBox->currentText().chopped(3).toDouble())
                << "the rate used is not the rate shown";
            // The take's frames at this rate, counted as a user would: seconds times frames a second.
            const QString last = QString::number(qint64(AnimationRecordManage::TakeLimit * fps));

            EXPECT_EQ(scaleCuts(dock.sliderWidget()->slider, 2).join("; ").toStdString(), "")
                << "the whole take's scale";
            // The range moved to its end: the largest number typed into its left end.
            SliderWidget* slider = dock.sliderWidget();
            ScrollBar* bar = slider->rangeBar;
            QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier,
                               bar->leftLabel->rect().center());
            ASSERT_TRUE(bar->leftEdit->isEnabled());
            QTest::keyClick(bar->leftEdit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(bar->leftEdit, last);
            EXPECT_EQ(editCut(bar->leftEdit).toStdString(), "") << "the left end while typed";
            QTest::keyClick(bar->leftEdit, Qt::Key_Return);
            dock.findChild<QToolButton*>(QStringLiteral("_toPlayEndBtn"))->click();
            QApplication::processEvents();

            EXPECT_EQ(slider->maxEdit->text().toStdString(), last.toStdString());
            EXPECT_EQ(editCut(slider->maxEdit).toStdString(), "") << "maxEdit";
            EXPECT_EQ(editCut(slider->minEdit).toStdString(), "") << "minEdit";
            EXPECT_EQ(bar->rightEdit->text().toStdString(), last.toStdString());
            QTest::mouseDClick(bar->rightLabel, Qt::LeftButton, Qt::NoModifier,
                               bar->rightLabel->rect().center());
            ASSERT_TRUE(bar->rightEdit->isEnabled());
            QTest::keyClick(bar->rightEdit, Qt::Key_Home);
            EXPECT_EQ(editCut(bar->rightEdit).toStdString(), "") << "the right end opened";
            QTest::keyClick(bar->rightEdit, Qt::Key_Return);
            EXPECT_EQ(counterCut(dock.frameDisplay()->wholeDisplay, last).toStdString(), "")
                << "the frame shown";
            EXPECT_EQ(counterCut(dock.frameDisplay()->hundredthsDisplay, QStringLiteral("00")).toStdString(),
                      "");
            EXPECT_EQ(comboCut(rateBox).toStdString(), "") << "the frame rate";
            EXPECT_EQ(scaleCuts(slider->slider, 1).join("; ").toStdString(), "") << "the scale at the end";
            EXPECT_TRUE(dock.rect().contains(dock.frameDisplay()->geometry().translated(
                dock.frameDisplay()->mapTo(&dock, QPoint()) - dock.frameDisplay()->pos())))
                << "the frame display leaves the dock";
        }
    }
}

// A take as long as the recorder lets one run has more frames than the range bar has pixels at
// every rate of the list and the largest custom rate: each click on an arrow still moves the range,
// by at least one frame, and the other arrow brings it back to the start.
TEST(TimeLineDockLook, ArrowsMoveTheRangeOfTheLongestTake) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    const int rates = TimeLineDock().frameRateBox()->count();
    for (int entry = 0; entry < rates; ++entry) {
        TimeLineDock dock;
        dock.resize(1024, 90);
        dock.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
        dock.onSetCurAnimationRange(AnimationRecordManage::TakeLimit);
        CustomComboBox* rateBox = dock.frameRateBox();
        if (entry == rateBox->count() - 1) {
            QTimer::singleShot(0, dock.customFrameRateDialog, [&dock] {
                auto* field = dock.customFrameRateDialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
                field->setFocus();
                QTest::keyClicks(field, QString(20, QLatin1Char('9')));
                dock.customFrameRateDialog->findChild<QPushButton*>(QStringLiteral("_confirmBtn"))->click();
            });
        }
        rateBox->setCurrentIndex(entry);
        dock.onSelectKeyFrame(entry);
        SCOPED_TRACE(testing::Message() << rateBox->currentText().toStdString());
        const qint64 last = qint64(AnimationRecordManage::TakeLimit * dock.currentFps());
        ScrollBar* bar = dock.sliderWidget()->rangeBar;
        ASSERT_GT(last, bar->trackHandle->width());
        // The first half of the take, its right end typed.
        QTest::mouseDClick(bar->rightLabel, Qt::LeftButton, Qt::NoModifier, bar->rightLabel->rect().center());
        ASSERT_TRUE(bar->rightEdit->isEnabled());
        QTest::keyClick(bar->rightEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(bar->rightEdit, QString::number(last / 2));
        QTest::keyClick(bar->rightEdit, Qt::Key_Return);
        ASSERT_EQ(bar->leftEdit->text().toStdString(), "0");
        const qint64 right = bar->rightEdit->text().toLongLong();

        QTest::mouseClick(bar->rightArrow, Qt::LeftButton);
        const qint64 left = bar->leftEdit->text().toLongLong();
        EXPECT_GE(left, 1) << "the range after a click on the right arrow: " << left << ".."
                           << bar->rightEdit->text().toStdString();
        EXPECT_GE(bar->rightEdit->text().toLongLong(), right + 1);
        QTest::mouseClick(bar->leftArrow, Qt::LeftButton);
        EXPECT_EQ(bar->leftEdit->text().toStdString(), "0")
            << "the range after a click on the left arrow: " << bar->leftEdit->text().toStdString() << ".."
            << bar->rightEdit->text().toStdString();

        // One frame at the take's end, its left end typed past the right: the bar is narrower than
        // a pixel, and a click on the left arrow moves that frame back without losing it.
        QTest::mouseDClick(bar->rightLabel, Qt::LeftButton, Qt::NoModifier, bar->rightLabel->rect().center());
        QTest::keyClick(bar->rightEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(bar->rightEdit, QString::number(last));
        QTest::keyClick(bar->rightEdit, Qt::Key_Return);
        QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier, bar->leftLabel->rect().center());
        QTest::keyClick(bar->leftEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(bar->leftEdit, QString::number(last));
        QTest::keyClick(bar->leftEdit, Qt::Key_Return);
        ASSERT_EQ((bar->leftEdit->text() + ".." + bar->rightEdit->text()).toStdString(),
                  (QString::number(last - 1) + ".." + QString::number(last)).toStdString());
        QSignalSpy sent(bar, &ScrollBar::sendRange);
        QTest::mouseClick(bar->leftArrow, Qt::LeftButton);
        ASSERT_EQ(sent.size(), 1);
        const double l = sent.last().at(0).toDouble();
        const double r = sent.last().at(1).toDouble();
        EXPECT_GE(r - l, 1.0) << "the range sent after a click on the left arrow: " << qint64(l) << ".."
                              << qint64(r);
        EXPECT_LE(r, double(last - 1));
    }
}

// The custom play speed at the largest value its dialog takes: the speed shown is the number
// confirmed, whole, and the speed in force.
TEST(TimeLineDockLook, TheLargestCustomSpeedShowsWhole) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    TimeLineDock dock;
    dock.resize(905, 90);
    dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
    auto* field = dock.customSpeedDialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    QTimer::singleShot(0, dock.customSpeedDialog, [&dock, field] {
        field->setFocus();
        QTest::keyClicks(field, QString(20, QLatin1Char('9')));
        dock.customSpeedDialog->findChild<QPushButton*>(QStringLiteral("_confirmBtn"))->click();
    });
    CustomComboBox* box = dock.speedBox();
    box->setCurrentIndex(box->count() - 1);
    dock.onSetPlaySpeed(box->count() - 1);
    EXPECT_EQ(box->currentText().toStdString(), (field->text() + QStringLiteral("X")).toStdString());
    EXPECT_EQ(dock.currentSpeed(), field->text().toDouble());
    EXPECT_EQ(comboCut(box).toStdString(), "");
    // Its list closed again after a press: the same text.
    dock.onClickedSpeed();
    dock.onHideSpeed();
    EXPECT_EQ(box->currentText().toStdString(), (field->text() + QStringLiteral("X")).toStdString());
}

// A maximum typed past any take (as many nines as a 64-bit count holds) is held at the most frames
// the time line counts exactly, and the edits, the scale and the frame display at its end show that number
// whole.
TEST(TimeLineDockLook, AMaximumTypedPastEveryTakeIsHeldAndShownWhole) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    TimeLineDock dock;
    dock.resize(1024, 90);
    dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
    dock.onSetCurAnimationRange(AnimationRecordManage::TakeLimit);
    SliderWidget* slider = dock.sliderWidget();
    slider->maxEdit->setFocus();
    slider->maxEdit->selectAll();
    QTest::keyClicks(slider->maxEdit, QString(std::numeric_limits<qint64>::digits10, QLatin1Char('9')));
    EXPECT_EQ(editCut(slider->maxEdit).toStdString(), "") << "while typed";
    QTest::keyClick(slider->maxEdit, Qt::Key_Return);
    const QString held = slider->maxEdit->text();
    bool whole = false;
    const qint64 most = held.toLongLong(&whole);
    ASSERT_TRUE(whole) << held.toStdString();
    // Every frame up to it is a whole double: it reaches the slider unrounded.
    EXPECT_EQ(qint64(double(most)), most);
    EXPECT_EQ(qint64(slider->rangeBar->rangeMaximum), most);
    EXPECT_EQ(editCut(slider->maxEdit).toStdString(), "");
    ScrollBar* bar = slider->rangeBar;
    bar->rightValue = double(most);
    bar->applyRightValue();
    bar->leftValue = double(most - 1000);
    bar->applyLeftValue();
    slider->onSetSliderRange(bar->leftValue, bar->rightValue);
    dock.findChild<QToolButton*>(QStringLiteral("_toPlayEndBtn"))->click();
    EXPECT_EQ(counterCut(dock.frameDisplay()->wholeDisplay, held).toStdString(), "");
    EXPECT_EQ(scaleCuts(slider->slider, 1).join("; ").toStdString(), "");
}

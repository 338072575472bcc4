// The range the time line loops over is the range that "导出时间轴范围内的数据" exports, however the
// user set it: an end typed and finished with Return or by a click elsewhere, the ends in either
// order, a grip or the whole bar dragged, and after a whole-take export's dialog was closed without
// exporting. Mouse and keys reach the dock through its window, as the user's do, so the edits'
// mouse grab routes a click elsewhere as it does on screen.
#include "ExportFileDialog.h"

#include "ExportFiles.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "LcdDigits.h"
#include "ProgramTheme.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "ScrollBar.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TimeLineDock.h"
#include "exportData.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int ExportRate = 30;

struct RangeExport : ::testing::Test {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    std::unique_ptr<exportData> driver;
    std::unique_ptr<TimeLineDock> dock;
    std::unique_ptr<ExportFileDialog> dialog;
    osg::ref_ptr<ActorModel> model;
    ScrollBar* bar = nullptr;

    void SetUp() override {
        driver = std::make_unique<exportData>(animation.get());
        animation->exportDriver = driver.get();
        model = ReplayModel::build({3.0, ""});
        animation->exportModel = [this] { return model.get(); };
        dock = std::make_unique<TimeLineDock>();
        // The play clock reads the registry's time line, as in the program.
        GlobalObjectManage::instance()->timeLineDock = dock.get();
        QObject::connect(dock.get(), &TimeLineDock::setplayData, animation.get(),
                         &SceneAnimationManager::setPlayData);
        QObject::connect(dock.get(), &TimeLineDock::setPlayModel, animation.get(),
                         &SceneAnimationManager::setPlayModel);
        QObject::connect(dock.get(), &TimeLineDock::stopAnimation, animation.get(),
                         &SceneAnimationManager::stopPlayAnimation);
        dialog = std::make_unique<ExportFileDialog>(nullptr, driver.get(), animation.get(), dock.get());
        // As the take library sets it when it opens the dialog.
        dialog->takeDuration = 3.0;
        dock->resize(1000, 90);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
        dock->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dock.get()));
        bar = dock->sliderWidget()->rangeBar;
        QDir(QStringLiteral("ExportAnimation")).removeRecursively();
        QDir().mkpath(QStringLiteral("ExportAnimation"));
    }
    void TearDown() override {
        GlobalObjectManage::instance()->timeLineDock = nullptr;
        dialog.reset();
        driver.reset();
        animation->endExport();
    }

    QPoint inDock(QWidget* w, QPoint p) const { return w->mapTo(dock.get(), p); }
    // A click the dock's window receives, routed as on screen (to the grab, when an edit holds it).
    void clickAt(QWidget* w, QPoint p) {
        QTest::mouseClick(dock->windowHandle(), Qt::LeftButton, Qt::NoModifier, inDock(w, p));
    }
    // A press, four moves and a release on w, the moves at screen positions as the pointer's: the
    // grips and the bar follow the pointer's screen position (sent to w itself, as Qt sends the
    // moves of a pressed button to the widget that took the press).
    void drag(QWidget* w, QPoint from, int dx) {
        const QPoint g0 = w->mapToGlobal(from);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QPoint g = g0;
        for (int step = 1; step <= 4; ++step) {
            g = g0 + QPoint(dx * step / 4, 0);
            QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(g));
    }
    // Double-click an end's grip, type the number; Return, or a click on the slider below.
    void typeEnd(bool left, const QString& text, bool pressReturn) {
        MoveLabel* grip = left ? bar->leftLabel : bar->rightLabel;
        ScrollLineEdit* edit = left ? bar->leftEdit : bar->rightEdit;
        QTest::mouseDClick(grip, Qt::LeftButton, Qt::NoModifier, grip->rect().center());
        ASSERT_TRUE(edit->isEnabled()) << "no editor opened";
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        if (pressReturn)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            clickAt(dock->sliderWidget()->slider, QPoint(200, 8));
        ASSERT_FALSE(edit->isEnabled());
        ASSERT_FALSE(grip->isHidden());
    }

    // The seconds the play clock passes through while it loops forward over the range.
    std::vector<double> loopedSeconds() {
        QSignalSpy times(animation.get(), &SceneAnimationManager::currentUpdateTime);
        dock->onPlayForward();
        double x = animation->latestUpdateTime();
        for (int i = 0; i < 1000; ++i) {
            x += 0.005;
            animation->update(x);
        }
        dock->onStopPlay();
        std::vector<double> seconds;
        for (const QList<QVariant>& args : times)
            seconds.push_back(args.at(0).toDouble());
        return seconds;
    }

    // "导出时间轴范围内的数据": the dialog opens on the flag as it stands, the user exports a BVH.
    ExportFiles::Bvh exportRange(const QString& name) {
        dialog->show();
        dialog->nameEdit()->setText(name);
        dialog->rateBox()->setCurrentIndex(dialog->rateBox()->findText(QString::number(ExportRate)));
        dialog->typeBox()->setCurrentIndex(dialog->typeBox()->findText(QStringLiteral("bvh")));
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
        return ExportFiles::parseBvh(
            ExportFiles::readAll(("ExportAnimation/" + name + ".bvh").toStdString()));
    }
};

enum class WholeTakeDialog { NotOpened, Cancelled, Escaped, Closed };

} // namespace

TEST_F(RangeExport, ExportsExactlyTheFramesTheTimeLineLoopsOver) {
    const struct {
        const char* way;
        std::function<void(RangeExport&)> setRange;
        WholeTakeDialog before;
        float start, end; // the frames asked for; both 0 where a drag decides
    } cases[] = {
        {"typed, Return",
         [](RangeExport& t) {
             t.typeEnd(false, "120", true);
             t.typeEnd(true, "30", true);
         },
         WholeTakeDialog::NotOpened, 30, 120},
        {"typed, then a click elsewhere",
         [](RangeExport& t) {
             t.typeEnd(false, "120", false);
             t.typeEnd(true, "30", false);
         },
         WholeTakeDialog::NotOpened, 30, 120},
        {"left end first",
         [](RangeExport& t) {
             t.typeEnd(true, "30", true);
             t.typeEnd(false, "120", true);
         },
         WholeTakeDialog::NotOpened, 30, 120},
        {"left end typed past where the right one goes",
         [](RangeExport& t) {
             t.typeEnd(true, "150", true);
             t.typeEnd(false, "120", true);
         },
         WholeTakeDialog::NotOpened, 150, 151},
        {"grips dragged",
         [](RangeExport& t) {
             t.drag(t.bar->rightLabel, QPoint(15, 5), -333);
             t.drag(t.bar->leftLabel, QPoint(15, 5), 157);
         },
         WholeTakeDialog::NotOpened, 0, 0},
        {"bar dragged",
         [](RangeExport& t) {
             t.typeEnd(false, "120", true);
             t.drag(t.bar->trackHandle, QPoint(t.bar->trackHandle->barX + 100, 5), 77);
         },
         WholeTakeDialog::NotOpened, 0, 0},
        {"after the whole take's export was cancelled",
         [](RangeExport& t) {
             t.typeEnd(false, "120", true);
             t.typeEnd(true, "30", true);
         },
         WholeTakeDialog::Cancelled, 30, 120},
        {"after the whole take's export was left with Escape",
         [](RangeExport& t) {
             t.typeEnd(false, "120", true);
             t.typeEnd(true, "30", true);
         },
         WholeTakeDialog::Escaped, 30, 120},
        {"after the whole take's export dialog was closed",
         [](RangeExport& t) {
             t.typeEnd(false, "120", true);
             t.typeEnd(true, "30", true);
         },
         WholeTakeDialog::Closed, 30, 120},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // A take of 3 s at the time line's 60 fps: frames 0 to 180.
        dock->onSetCurAnimationRange(3.0);
        ASSERT_EQ(dock->playRangeEnd(), 180.0f);
        c.setRange(*this);
        if (c.before != WholeTakeDialog::NotOpened) {
            // "导出" opened the dialog for the whole take; the user left it without exporting.
            dialog->wholeTake = true;
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            if (c.before == WholeTakeDialog::Cancelled)
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            else if (c.before == WholeTakeDialog::Escaped)
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
            else
                dialog->close();
            ASSERT_FALSE(dialog->isVisible());
        }
        const float fps = dock->currentFps();
        if (c.end > 0) {
            EXPECT_FLOAT_EQ(dock->playRangeStart(), c.start);
            EXPECT_FLOAT_EQ(dock->playRangeEnd(), c.end);
        } else {
            EXPECT_GT(dock->playRangeStart(), 0.0f);
            EXPECT_LT(dock->playRangeEnd(), 180.0f);
        }

        const std::vector<double> looped = loopedSeconds();
        ASSERT_FALSE(looped.empty());
        ASSERT_TRUE(std::adjacent_find(looped.begin(), looped.end(), std::greater<double>()) != looped.end())
            << "the clock never looped";
        const double first = *std::min_element(looped.begin(), looped.end());
        const double last = *std::max_element(looped.begin(), looped.end());

        const ExportFiles::Bvh bvh = exportRange(QStringLiteral("range%1").arg(n++));
        // The loop starts at the export's start and turns back within one clock step of its end.
        EXPECT_NEAR(animation->exportStart, first, 1e-5);
        EXPECT_LT(last, animation->exportEnd + 1e-5);
        EXPECT_GE(last + 0.005 + 1e-5, animation->exportEnd);
        EXPECT_NEAR(animation->exportStart, dock->playRangeStart() / fps, 1e-6);
        EXPECT_NEAR(animation->exportEnd, dock->playRangeEnd() / fps, 1e-6);
        // The start frame, then one frame per step up to the end.
        const int expected =
            int(std::floor((animation->exportEnd - animation->exportStart) * ExportRate + 1e-6)) + 1;
        EXPECT_EQ(bvh.declaredFrames, expected);
        EXPECT_LT(bvh.declaredFrames, 3 * ExportRate) << "the whole take was exported";
        if (c.end > 0) {
            EXPECT_EQ(bvh.declaredFrames, int(std::floor((c.end - c.start) / 60.0 * ExportRate + 1e-6)) + 1);
        }
    }
}

namespace {

// The handle's rectangle as the slider's style draws it; no width when hidden. The slider's own
// options reach the style (they are protected: taken through a pointer to the member).
QRect handleRect(Slider* slider) {
    struct Options : Slider {
        static auto of() { return &Options::initStyleOption; }
    };
    QStyleOptionSlider option;
    (slider->*Options::of())(&option);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

} // namespace

// After a range export the play head stands on the range's first frame: the display shows that
// frame as it shows the play head anywhere (frames, two-digit hundredths; never the start's
// seconds), and the slider's handle is shown on it, at the range's left end.
TEST_F(RangeExport, ThePlayHeadStandsOnTheExportedRangesFirstFrame) {
    // The handle as the program's theme draws it.
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    // A take of 40 s: frames 0 to 2400 at the time line's 60 fps.
    model = ReplayModel::build({40.0, ""});
    dialog->takeDuration = 40.0;
    const struct {
        const char* way;
        std::function<void(RangeExport&)> setRange;
        const char *wholeText, *hundredthsText; // as the display draws them; empty: from the range
    } cases[] = {
        {"699 to 1956 typed",
         [](RangeExport& t) {
             t.typeEnd(false, "1956", true);
             t.typeEnd(true, "699", true);
         },
         "699", "00"},
        {"962 to 1820 typed, then a click elsewhere",
         [](RangeExport& t) {
             t.typeEnd(false, "1820", false);
             t.typeEnd(true, "962", false);
         },
         "962", "00"},
        {"the whole bar dragged",
         [](RangeExport& t) {
             t.typeEnd(false, "1000", true);
             t.typeEnd(true, "600", true);
             t.drag(t.bar->trackHandle, QPoint(t.bar->trackHandle->barX + 50, 5), 41);
         },
         nullptr, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        dock->onSetCurAnimationRange(40.0);
        // The play head where a user leaves it after opening the take: before the range to come.
        dock->onPlayBackwardToStart();
        c.setRange(*this);
        const float start = dock->playRangeStart();
        ASSERT_GT(start, 0.0f);
        exportRange(QStringLiteral("head%1").arg(n++));
        EXPECT_NEAR(animation->exportStart, start / 60.0, 1e-6);

        LCDNumber* display = dock->frameDisplay();
        QString wholeText = QString::fromLatin1(c.wholeText);
        QString hundredthsText = QString::fromLatin1(c.hundredthsText);
        if (!c.wholeText) {
            // A dragged bar starts between frames: shown rounded to hundredths.
            const int hundredths = int((start + 0.005f) * 100);
            wholeText = QString::number(hundredths / 100);
            hundredthsText = QString::asprintf("%02d", hundredths % 100);
        }
        EXPECT_EQ(lcdShownText(display->wholeDisplay), wholeText.toStdString());
        EXPECT_EQ(lcdShownText(display->hundredthsDisplay), hundredthsText.toStdString());
        EXPECT_NEAR(display->frame(), start, 0.006);

        Slider* slider = dock->sliderWidget()->slider;
        const QRect handle = handleRect(slider);
        EXPECT_EQ(handle.width(), 22) << "the handle is hidden";
        // The range's first frame is the slider's left end, where the scale's first frame stands.
        EXPECT_EQ(slider->value(), 0);
        EXPECT_EQ(handle.left(), 0);
        EXPECT_FLOAT_EQ(slider->currentFrame, start);
    }
}

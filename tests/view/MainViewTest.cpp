/*
 * Drives MainView inside a shown plain window: its starting state, the mode and layout menus,
 * full-window mode and its escape, follow mode and the press-and-hold grab buttons. Tests reach
 * the parts through MainView's accessors and check the effect on its ViewerWidget and main
 * MCManipulator. Qt log messages are captured by a message handler to count how often each layout
 * request logs. The file has its own main because a QApplication must exist before any widget is
 * built.
 */
#include "MainView.h"

#include "MCManipulator.h"
#include "MCViewManage.h"
#include "QPRButton.h"
#include "ViewTestSupport.h"
#include "ViewerWidget.h"

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace viewtest;

namespace {

// Filled by collect while it is installed as the message handler. It lives for the whole run, so
// the test that uses it clears it first.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

// Places MainView in a window with a layout so it gets a real size. SetUp aborts the test if the
// window is never exposed.
struct MainViewTest : ::testing::Test {
    std::unique_ptr<QWidget> window;
    MainView* view = nullptr;
    void SetUp() override {
        provideAxesModel();
        window = std::make_unique<QWidget>();
        // The window owns the view through Qt parenting and deletes it when the fixture's
        // unique_ptr goes, so view is held as a raw pointer.
        view = new MainView(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(view);
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

} // namespace

TEST_F(MainViewTest, StartsInLiveModeWithOneViewWindowedAndFollowOff) {
    // The starting text has a leading blank that texts set by a mode switch do not have, as the
    // next test checks.
    EXPECT_EQ(view->modeButton()->text(), QStringLiteral(" 实时模式"));
    EXPECT_TRUE(view->liveModeAction()->isChecked());
    EXPECT_FALSE(view->replayModeAction()->isChecked());
    // replayMode is 0 for live and 1 for replay.
    EXPECT_EQ(view->replayMode, 0);
    EXPECT_TRUE(view->oneViewAction()->isChecked());
    EXPECT_FALSE(view->fourViewAction()->isChecked());
    // Full window is a one-shot action, not a toggle, so it is not checkable.
    EXPECT_FALSE(view->fullWindowAction()->isCheckable());
    EXPECT_EQ(view->viewerWidget->getNumViews(), 1u);
    // The viewer sits inside the shower widget, which full-window mode later turns into a window.
    EXPECT_EQ(view->viewerWidget->parentWidget(), view->viewShower());
    EXPECT_FALSE(view->followButton()->isChecked());
    EXPECT_TRUE(view->followButton()->isCheckable());
    EXPECT_FALSE(view->viewerWidget->mainManipulator->followMode);
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);

    // Menus: the mode menu lists live then replay; the view menu one view, four views, full window.
    QMenu* modeMenu = view->modeButton()->menu();
    ASSERT_NE(modeMenu, nullptr);
    ASSERT_EQ(modeMenu->actions().size(), 2);
    EXPECT_EQ(modeMenu->actions()[0], view->liveModeAction());
    EXPECT_EQ(modeMenu->actions()[1], view->replayModeAction());
    QMenu* viewMenu = view->viewStyleButton()->menu();
    ASSERT_NE(viewMenu, nullptr);
    ASSERT_EQ(viewMenu->actions().size(), 3);
    EXPECT_EQ(viewMenu->actions()[0]->text(), QStringLiteral("主视图"));
    EXPECT_EQ(viewMenu->actions()[1]->text(), QStringLiteral("四窗口"));
    EXPECT_EQ(viewMenu->actions()[2]->text(), QStringLiteral("全屏"));

    // The tool strip: fixed sizes, icon buttons without text, the grab buttons never take focus.
    EXPECT_EQ(view->viewStyleButton()->minimumSize(), QSize(60, 26));
    EXPECT_EQ(view->viewStyleButton()->maximumSize(), QSize(60, 26));
    EXPECT_EQ(view->modeButton()->maximumSize(), QSize(80, 26));
    // Roll, move and scale share size and focus rules. With NoFocus, clicking them never moves
    // keyboard focus to them.
    for (QPRButton* grab : {view->rollButton(), view->moveButton(), view->scaleButton()}) {
        EXPECT_EQ(grab->maximumSize(), QSize(30, 24));
        EXPECT_EQ(grab->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(grab->text().isEmpty());
    }
    EXPECT_EQ(view->rollButton()->toolTip(), QStringLiteral("旋转"));
    EXPECT_EQ(view->toolStrip()->maximumHeight(), 30);
}

TEST_F(MainViewTest, ModeSwitchesTextsChecksAndRepeats) {
    // setMode(true) selects replay. Calling it twice leaves replayMode at 1 and the replay action
    // checked.
    view->setMode(true);
    EXPECT_EQ(view->modeButton()->text(), QStringLiteral("回放模式"));
    EXPECT_EQ(view->replayMode, 1);
    EXPECT_TRUE(view->replayModeAction()->isChecked());
    EXPECT_FALSE(view->liveModeAction()->isChecked());
    view->setMode(true);
    EXPECT_EQ(view->replayMode, 1);
    EXPECT_TRUE(view->replayModeAction()->isChecked());

    // Triggering the live action switches back, and the text loses the leading blank it had at
    // start.
    view->liveModeAction()->trigger();
    EXPECT_EQ(view->modeButton()->text(), QStringLiteral("实时模式")) << "no leading blank after a switch";
    EXPECT_EQ(view->replayMode, 0);
    EXPECT_TRUE(view->liveModeAction()->isChecked());
    EXPECT_FALSE(view->replayModeAction()->isChecked());

    view->replayModeAction()->trigger();
    EXPECT_EQ(view->replayMode, 1);
    view->replayModeAction()->trigger(); // triggering a checked action unchecks it; the slot re-checks
    EXPECT_TRUE(view->replayModeAction()->isChecked());
    EXPECT_FALSE(view->liveModeAction()->isChecked());
}

TEST_F(MainViewTest, LayoutActionsSwitchBetweenOneAndFourViews) {
    logged.clear();
    // Capture starts before the first trigger so every layout log line is counted. The handler is
    // removed before the checks at the end.
    qInstallMessageHandler(collect);
    view->fourViewAction()->trigger();
    EXPECT_TRUE(view->fourViewAction()->isChecked());
    EXPECT_FALSE(view->oneViewAction()->isChecked());
    EXPECT_EQ(view->viewerWidget->getNumViews(), 4u);
    // Views are added at once but the grid fills on a later pass, hence the wait.
    EXPECT_TRUE(waitFor([&] { return view->viewerWidget->gridLayout->count() == 4; }));

    view->oneViewAction()->trigger();
    EXPECT_TRUE(view->oneViewAction()->isChecked());
    EXPECT_FALSE(view->fourViewAction()->isChecked());
    EXPECT_EQ(view->viewerWidget->getNumViews(), 1u);
    EXPECT_EQ(view->viewerWidget->gridLayout->count(), 1);
    view->oneViewAction()->trigger(); // again: still checked, logged again, one view
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(view->oneViewAction()->isChecked());
    EXPECT_EQ(view->viewerWidget->getNumViews(), 1u);
    // Each trigger logs once: one fourView line, and two oneView lines because the repeated
    // one-view request still logs.
    EXPECT_EQ(logged.filter(QStringLiteral("fourView")).size(), 1);
    EXPECT_EQ(logged.filter(QStringLiteral("oneView")).size(), 2);
}

TEST_F(MainViewTest, FullWindowAndEscapeBackIntoTheLayout) {
    QWidget* shower = view->viewShower();
    ViewerWidget* viewer = view->viewerWidget;
    // Shower and viewer both become windows and go full screen. The outer window stays as it was,
    // and the viewer keeps shower as its parent.
    view->fullWindowAction()->trigger();
    EXPECT_TRUE(shower->isWindow());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_TRUE(waitFor([&] { return viewer->isFullScreen() && shower->isFullScreen(); }));
    EXPECT_FALSE(window->isFullScreen()) << "the main window stays as it was";
    EXPECT_EQ(viewer->parentWidget(), shower);

    // Escape in the 3D view: the manipulators ask the viewer to leave full window.
    emit viewer->ExitFullWindowWidget();
    // Window type bits back to SubWindow show the flags were reset, not just the window hidden.
    EXPECT_EQ(viewer->windowFlags() & Qt::WindowType_Mask, Qt::SubWindow);
    EXPECT_EQ(shower->windowFlags() & Qt::WindowType_Mask, Qt::SubWindow);
    EXPECT_TRUE(waitFor([&] { return !viewer->isFullScreen() && !shower->isFullScreen(); }));
    EXPECT_TRUE(shower->isVisible());
    EXPECT_TRUE(viewer->isVisible());
    // Shower must be reparented into the central area and back into its layout.
    EXPECT_EQ(shower->parentWidget(), view->centralArea());
    EXPECT_EQ(viewer->parentWidget(), shower);
    EXPECT_GE(view->showerLayout()->indexOf(shower), 0);
    settle(100);
    EXPECT_TRUE(shower->geometry().intersects(view->centralArea()->rect()))
        << "back inside the central widget";

    // Escape while windowed runs the same steps and changes nothing visible.
    emit viewer->ExitFullWindowWidget();
    // The second escape leaves shower as a child widget.
    EXPECT_FALSE(shower->isWindow());
}

TEST_F(MainViewTest, FollowTakesItsBaseAnewOnEverySwitchOn) {
    MCManipulator* m = view->viewerWidget->mainManipulator.get();
    // followBase is taken from horizontalPan at each switch on. Switching off keeps both: the base
    // (1,2,0) survives the off click while the pan is (3,4,0), and the next on click takes
    // (3,4,0).
    m->horizontalPan = osg::Vec3(1, 2, 0);
    view->followButton()->click();
    EXPECT_TRUE(view->followButton()->isChecked());
    EXPECT_TRUE(m->followMode);
    EXPECT_EQ(m->followBase, osg::Vec3(1, 2, 0));
    m->horizontalPan = osg::Vec3(3, 4, 0);
    view->followButton()->click();
    EXPECT_FALSE(m->followMode);
    EXPECT_EQ(m->followBase, osg::Vec3(1, 2, 0));
    EXPECT_EQ(m->horizontalPan, osg::Vec3(3, 4, 0));
    view->followButton()->click();
    EXPECT_EQ(m->followBase, osg::Vec3(3, 4, 0));
}

TEST_F(MainViewTest, GrabButtonsSteerTheMainManipulatorWhileHeld) {
    MCManipulator* m = view->viewerWidget->mainManipulator.get();
    // Pairs each grab button with the manipulator flag it drives, through pointers to members, so
    // one loop covers all three.
    const struct {
        QPRButton* button;
        bool MCManipulator::*flag;
    } grabs[] = {{view->rollButton(), &MCManipulator::rotateMode},
                 {view->moveButton(), &MCManipulator::panMode},
                 {view->scaleButton(), &MCManipulator::zoomMode}};
    for (const auto& g : grabs) {
        QTest::mousePress(g.button, Qt::LeftButton);
        EXPECT_TRUE(m->*g.flag);
        // The press sets the flag yet leaves the button not down; the release clears the flag
        // again.
        EXPECT_FALSE(g.button->isDown());
        QTest::mouseRelease(g.button, Qt::LeftButton);
        EXPECT_FALSE(m->*g.flag);
    }
}

// QApplication is built first so it can strip its own arguments before InitGoogleTest parses the
// rest, and the tests' widgets need it alive.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

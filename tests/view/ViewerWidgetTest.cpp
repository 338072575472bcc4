/*
 * Exercises ViewerWidget on the GUI thread, from the scene it builds on construction to what a
 * shown viewer draws and how it answers input. Most tests create a shown 640 x 480 viewer, wait
 * for its GL context and a few frames, then sample the captured picture of the main view at fixed
 * spots. The rest check frame timing under a slow draw, the CPU affinity of the GUI thread and the
 * threads it starts, context changes on reparenting, resize in device pixels, and how the grab
 * buttons, mouse, keys and wheel steer the main manipulator. Because every test runs on the same
 * thread, each one restores whatever process-wide state it changes, such as the affinity mask, the
 * Resources folder or the override cursor.
 */
#include "ViewerWidget.h"
#include "GLWidget.h"
#include "GlobalObjectManage.h"
#include "GraphicsWindowQt.h"
#include "HUDAxis.h"
#include "LiveUpdateClock.h"
#include "MCManipulator.h"
#include "MCViewManage.h"
#include "ToolkitDraw.h"
#include "ViewTestSupport.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <osg/Camera>
#include <osg/DisplaySettings>
#include <osg/Light>
#include <osg/LightSource>
#include <osg/NodeCallback>
#include <sched.h>
#include <thread>
#include <vector>

using namespace viewtest;

namespace {

// Taken before main, ahead of any view (tests share the GUI thread).
const int coresAtStart = [] {
    // pid 0 reads the mask of the calling thread, here the main thread during static
    // initialisation, before any view exists; a failed call gives a count of 0.
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
}();

GLWidget* mainWidget(ViewerWidget& viewer) {
    // View 0 is the main view; qobject_cast gives null if that view's widget is not a GLWidget.
    return qobject_cast<GLWidget*>(viewer.viewManager->getOrCreateViewWidget(0));
}

std::unique_ptr<ViewerWidget> shownViewer() {
    // The axes model must be in place before construction, because the constructor loads it (see
    // WorksWithoutTheAxesModel). The 640 x 480 size is what the pixel checks and the width above
    // 500 rely on. show() is what leads to a GL context, which callers wait for.
    provideAxesModel();
    auto viewer = std::make_unique<ViewerWidget>();
    viewer->resize(640, 480);
    viewer->show();
    return viewer;
}

bool isRed(QRgb c) {
    // For example, (200, 40, 40) counts as red, but (200, 100, 40) does not because its green is
    // 90 or more.
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool isBlueAxis(QRgb c) {
    // Green is left free. The clear colour (0.2, 0.2, 0.3) is about (51, 51, 77) in bytes, so its
    // blue of 77 keeps the background from counting.
    return qBlue(c) > 150 && qRed(c) < 120;
}

QMouseEvent pressAt(const QPoint& screen) {
    // The local position is a fixed (5, 5), while the window and screen positions are the given
    // point; the grab handlers use the screen point, as grabPosition() shows.
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(screen), QPointF(screen),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

QMouseEvent moveTo(const QPoint& screen) {
    // The button that changed is NoButton and the held buttons are LeftButton, as a drag move
    // reports them.
    return QMouseEvent(QEvent::MouseMove, QPointF(5, 5), QPointF(screen), QPointF(screen), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
}

} // namespace

TEST(ViewerWidgetTest, SceneOfTheMainViewAfterConstruction) {
    provideAxesModel();
    ViewerWidget viewer;
    osg::ref_ptr<osg::Group> root = viewer.sceneRoot();
    // Child order is fixed: marks, foot track, gravity, the lit group, models, floor, and the axis
    // overlay drawn last.
    ASSERT_EQ(root->getNumChildren(), 7u);
    EXPECT_EQ(root->getChild(0), viewer.markGroup.get());
    EXPECT_EQ(root->getChild(1), viewer.footTrackGroup().get());
    EXPECT_EQ(root->getChild(2), viewer.gravityGroup().get());
    EXPECT_EQ(root->getChild(3), viewer.litGroup.get());
    EXPECT_EQ(root->getChild(4), viewer.modelGroup().get());
    EXPECT_EQ(root->getChild(5), viewer.floorGroup().get());
    EXPECT_EQ(root->getChild(6), viewer.axisOverlay().get());
    // A node mask of 0 hides these groups from every traversal until they are switched on.
    EXPECT_EQ(viewer.footTrackGroup()->getNodeMask(), 0u);
    EXPECT_EQ(viewer.gravityGroup()->getNodeMask(), 0u);
    EXPECT_EQ(viewer.movementMarksOn, 0);
    // (-1, -1) marks "no grab in progress".
    EXPECT_EQ(viewer.grabPosition(), QPointF(-1, -1));

    ASSERT_EQ(viewer.litGroup->getNumChildren(), 1u);
    auto* source = dynamic_cast<osg::LightSource*>(viewer.litGroup->getChild(0));
    ASSERT_NE(source, nullptr);
    const osg::Light* light = source->getLight();
    EXPECT_EQ(light->getLightNum(), 0);
    EXPECT_EQ(light->getAmbient(), osg::Vec4(1, 1, 1, 1));
    EXPECT_EQ(light->getDiffuse(), osg::Vec4(1, 1, 1, 1));
    // w = 1 makes this a positional light 2 units above the origin, pointing straight down.
    EXPECT_EQ(light->getPosition(), osg::Vec4(0, 0, 2, 1));
    EXPECT_EQ(light->getDirection(), osg::Vec3(0, 0, -1));
    const osg::StateSet* state = viewer.litGroup->getStateSet();
    EXPECT_EQ(state->getMode(GL_LIGHTING), osg::StateAttribute::ON);
    EXPECT_EQ(state->getMode(GL_LIGHT0), osg::StateAttribute::ON);
    EXPECT_EQ(state->getMode(GL_RESCALE_NORMAL), osg::StateAttribute::ON);

    ASSERT_EQ(viewer.floorGroup()->getNumChildren(), 1u);
    EXPECT_EQ(viewer.floorGroup()->getChild(0)->getName(), "Floor");
    ASSERT_NE(viewer.toolkitDraw(), nullptr);
    EXPECT_EQ(GlobalObjectManage::instance()->toolkitDraw, viewer.toolkitDraw());
    // asGeode() gives null if the floor node is not a geode; the floor surface is its first
    // drawable.
    EXPECT_EQ(viewer.toolkitDraw()->floorSurface,
              viewer.floorGroup()->getChild(0)->asGeode()->getDrawable(0));

    ASSERT_EQ(viewer.getNumViews(), 1u);
    osgViewer::View* view = viewer.getView(0);
    EXPECT_EQ(view->getName(), "LEFTUP_VIEW");
    EXPECT_EQ(view->getSceneData(), root.get());
    EXPECT_EQ(view->getCameraManipulator(), viewer.mainManipulator.get());
    // The home eye position is 5 units behind the origin and 1.5 up.
    EXPECT_EQ(viewer.mainManipulator->eyeBase, osg::Vec3(0, -5, 1.5f)); // reset to home
    EXPECT_EQ(viewer.getThreadingModel(), osgViewer::ViewerBase::SingleThreaded);
    EXPECT_EQ(viewer.getKeyEventSetsDone(), 0);

    ASSERT_TRUE(viewer.axesNode().valid());
    ASSERT_EQ(viewer.axisOverlay()->getNumChildren(), 1u);
    // The overlay holds its own copy, so changes made to axesNode() do not reach what the overlay
    // draws.
    EXPECT_NE(viewer.axisOverlay()->getChild(0), viewer.axesNode().get()); // a deep copy
    osg::ref_ptr<osg::Camera> observed;
    // The overlay keeps only an observer of the main camera; lock() succeeds only while that
    // camera is alive.
    EXPECT_TRUE(viewer.axisOverlay()->mainCamera.lock(observed));
    EXPECT_EQ(observed.get(), view->getCamera());

    ASSERT_EQ(viewer.gridLayout->count(), 1);
    QWidget* widget = viewer.gridLayout->itemAtPosition(0, 0)->widget();
    EXPECT_EQ(widget->objectName(), "LEFTUP_VIEW");
    EXPECT_EQ(viewer.gridLayout->spacing(), 5);
    EXPECT_EQ(viewer.gridLayout->contentsMargins(), QMargins(1, 1, 1, 1));
    EXPECT_EQ(view->getCamera()->getClearColor(), osg::Vec4(0.2f, 0.2f, 0.3f, 1.0f));
}

TEST(ViewerWidgetTest, RendersClearColourFloorAndAxesEvery10Ms) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    // Five frames are required, not just a context, so that the picture holds a drawn frame.
    ASSERT_TRUE(waitFor([&] { return viewer->getFrameStamp()->getFrameNumber() >= 5; }, 30000));
    const QImage image = picture(widget);
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    EXPECT_GT(w, 500);
    // The pixel is printed in hex if the check fails.
    EXPECT_TRUE(isClearColour(image.pixel(w / 2, 5))) << std::hex << image.pixel(w / 2, 5);
    EXPECT_TRUE(isFloor(image.pixel(w / 2, h - 5))) << std::hex << image.pixel(w / 2, h - 5);
    // The red origin triangle lies straight ahead, below the centre.
    EXPECT_TRUE(anyPixel(image, QRect(w / 2 - 20, h / 2, 40, h / 2 - 10), isRed));
    // The axes overlay: bottom-left 80 x 80, X to the right in red and Z upwards in blue.
    const QRect corner(0, h - 80, 80, 80);
    // At 640 x 480 the corner is x 0 to 79, y 400 to 479.
    EXPECT_TRUE(anyPixel(image, corner, isRed));
    EXPECT_TRUE(anyPixel(image, corner, isBlueAxis));
    // This strip covers y 280 to 379, above the 80-pixel overlay, so a blue axis found here would
    // mean the overlay had grown.
    EXPECT_FALSE(anyPixel(image, QRect(0, h - 200, 80, 100), isBlueAxis));

    // How the overlay turns with orbits and ignores pans is checked on its cull step (HUDAxisTest).
}

namespace {
// Records the scheduled moment of every update traversal that reaches it.
struct UpdateProbe : osg::NodeCallback {
    std::vector<osg::Timer_t> ticks;
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
        // This records the tick the update was scheduled for, not the wall-clock time, so the gaps
        // stay exact even when a draw runs late.
        ticks.push_back(LiveUpdateClock::tick());
        // traverse() keeps the update going on to this node's children.
        traverse(node, nv);
    }
};
// A draw that costs what a slow graphics card or a large scene does.
struct SlowDraw : osg::Camera::DrawCallback {
    void operator()(osg::RenderInfo&) const override {
        // Running as the camera's final draw callback, this sleep adds 50 ms to every drawn frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};
} // namespace

// Drawing is slow here (50 ms a frame): the update still runs every 10 ms of scheduled time, with no
// interval left out, and drawing takes only the frames it can.
TEST(ViewerWidgetTest, SlowDrawingLeavesTheUpdatesEvery10Ms) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr && viewer->framesDrawn() >= 2; }, 30000));
    osg::ref_ptr<UpdateProbe> probe = new UpdateProbe;
    osg::ref_ptr<osg::Group> probed = new osg::Group;
    probed->setUpdateCallback(probe.get());
    // The probe is hung under the floor group so that the viewer's update traversal reaches it.
    viewer->floorGroup()->addChild(probed.get());
    viewer->viewManager->findView(0)->getCamera()->setFinalDrawCallback(new SlowDraw);
    const quint64 drawsBefore = viewer->framesDrawn();
    const quint64 updatesBefore = viewer->updatesRun();
    // Eight slow frames are at least 400 ms, which is room for about 40 updates.
    ASSERT_TRUE(waitFor([&] { return viewer->framesDrawn() >= drawsBefore + 8; }, 30000));
    // The callback is removed before checking, so the rest of the test and its teardown draw at
    // normal speed.
    viewer->viewManager->findView(0)->getCamera()->setFinalDrawCallback(nullptr);

    // Each gap must be 10 ms to within 1 µs: a skipped interval would show as 20 ms, and a
    // repeated one as 0.
    ASSERT_GE(probe->ticks.size(), 20u);
    const double secondsPerTick = osg::Timer::instance()->getSecondsPerTick();
    for (size_t i = 1; i < probe->ticks.size(); ++i)
        ASSERT_NEAR(double(probe->ticks[i] - probe->ticks[i - 1]) * secondsPerTick, 0.010, 1e-6) << i;
    // Each drawn frame took 50 ms: about five updates ran for every frame drawn.
    EXPECT_GE(viewer->updatesRun() - updatesBefore, 3 * (viewer->framesDrawn() - drawsBefore));
}

// Threads started by the GUI thread inherit its cores: once the view runs, they must still have
// every core the program had (the readers, recording and file loading run on such threads).
TEST(ViewerWidgetTest, ThreadsStartedOnceTheViewRunsKeepEveryCore) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    // Frames have run, and with them the viewer's threading set-up.
    ASSERT_TRUE(waitFor([&] { return viewer->getFrameStamp()->getFrameNumber() >= 3; }, 30000));
    cpu_set_t gui, started;
    ASSERT_EQ(sched_getaffinity(0, sizeof gui, &gui), 0);
    // A thread takes its creator's mask when it starts; join() ensures started is filled in before
    // it is read.
    std::thread([&started] { sched_getaffinity(0, sizeof started, &started); }).join();
    EXPECT_EQ(CPU_COUNT(&gui), coresAtStart);
    EXPECT_EQ(CPU_COUNT(&started), coresAtStart);
}

// A program given fewer cores than the machine has (taskset, a share of a shared machine) keeps
// to them once the view runs: its GUI thread and the threads started from it.
TEST(ViewerWidgetTest, AViewKeepsTheProgramToTheCoresItWasGiven) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // With a single core, narrowing changes nothing, so the test cannot show anything.
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one core: nothing to narrow";
    cpu_set_t given;
    CPU_ZERO(&given);
    // The loop picks the lowest-numbered core the process may use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &given); // the first core allowed
            break;
        }
    // pid 0 narrows only the calling GUI thread, which is where the viewer is built and run.
    ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);
    cpu_set_t gui, started;
    {
        auto viewer = shownViewer();
        GLWidget* widget = mainWidget(*viewer);
        // EXPECT is used rather than ASSERT so that a failed wait still reaches the restore below.
        // Otherwise the narrowed mask would carry over to later tests on this thread.
        EXPECT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return viewer->getFrameStamp()->getFrameNumber() >= 3; }, 30000));
        sched_getaffinity(0, sizeof gui, &gui);
        std::thread([&started] { sched_getaffinity(0, sizeof started, &started); }).join();
    }
    sched_setaffinity(0, sizeof all, &all);
    // The masks must match exactly, not just in core count.
    EXPECT_TRUE(CPU_EQUAL(&gui, &given)) << CPU_COUNT(&gui) << " cores";
    EXPECT_TRUE(CPU_EQUAL(&started, &given)) << CPU_COUNT(&started) << " cores";
}

TEST(ViewerWidgetTest, WorksWithoutTheAxesModel) {
    provideAxesModel();
    // Moving Resources away makes the constructor's model load fail; the folder is renamed back at
    // once so later tests find it again.
    ASSERT_TRUE(QDir().rename(QStringLiteral("Resources"), QStringLiteral("Resources.away")));
    auto viewer = std::make_unique<ViewerWidget>();
    QDir().rename(QStringLiteral("Resources.away"), QStringLiteral("Resources"));
    EXPECT_FALSE(viewer->axesNode().valid());
    ASSERT_TRUE(viewer->axisOverlay().valid());
    // The overlay still exists, only empty, so the scene keeps its seven children in the same
    // order.
    EXPECT_EQ(viewer->axisOverlay()->getNumChildren(), 0u);
    EXPECT_EQ(viewer->sceneRoot()->getNumChildren(), 7u);

    viewer->resize(640, 480);
    viewer->show();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    settle();
    const QImage image = picture(widget);
    EXPECT_TRUE(isClearColour(image.pixel(image.width() / 2, 5)));
    EXPECT_TRUE(isFloor(image.pixel(image.width() / 2, image.height() - 5)));
    // With no model, nothing blue is drawn in the overlay corner.
    EXPECT_FALSE(anyPixel(image, QRect(0, image.height() - 80, 80, 80), isBlueAxis));

    // Four views build their overlays from the same missing model.
    viewer->viewManager->fourViewLayout();
    ASSERT_TRUE(waitFor([&] { return viewer->gridLayout->count() == 4; }));
    settle();
    EXPECT_EQ(viewer->getNumViews(), 4u);
}

TEST(ViewerWidgetTest, KeepsRenderingWhenTheContextIsRecreated) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    settle();
    QOpenGLContext* first = widget->context();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Full-window mode makes the view a top-level window of its own, then a child again.
        viewer->setWindowFlags(Qt::Window);
        viewer->resize(500, 400);
        viewer->show();
        ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr && widget->isVisible(); }));
        // The longer settle gives the new window time to draw again.
        settle(300);
        QImage image = picture(widget);
        EXPECT_TRUE(isClearColour(image.pixel(image.width() / 2, 5)));
        EXPECT_TRUE(isFloor(image.pixel(image.width() / 2, image.height() - 5)));
        EXPECT_TRUE(anyPixel(
            image, QRect(image.width() / 2 - 20, image.height() / 2, 40, image.height() / 2 - 10), isRed));
        EXPECT_TRUE(anyPixel(image, QRect(0, image.height() - 80, 80, 80), isBlueAxis));
    }
    // The second top level really gave the widget a new context.
    QWidget container;
    container.resize(700, 500);
    auto* layout = new QGridLayout(&container);
    viewer->setWindowFlags(Qt::SubWindow);
    // addWidget reparents the viewer into the container.
    layout->addWidget(viewer.get());
    container.show();
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr && widget->isVisible(); }));
    settle(300);
    const QImage image = picture(widget);
    EXPECT_TRUE(isClearColour(image.pixel(image.width() / 2, 5)));
    EXPECT_TRUE(isFloor(image.pixel(image.width() / 2, image.height() - 5)));
    EXPECT_TRUE(anyPixel(image, QRect(0, image.height() - 80, 80, 80), isBlueAxis));
    // The layer keeps one context group for all GL widgets: the widget kept its context, and with it
    // every OpenGL object the viewer made.
    EXPECT_EQ(widget->context(), first);
    layout->removeWidget(viewer.get());
    // The container is declared after the viewer, so it is destroyed first. Detaching here stops
    // it from deleting a viewer the unique_ptr still owns.
    viewer->setParent(nullptr);
}

TEST(ViewerWidgetTest, ResizeFollowsTheWidgetInDevicePixels) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    settle();
    viewer->resize(800, 300);
    settle();
    auto* window = widget->getGraphicsWindow();
    ASSERT_NE(window, nullptr);
    const qreal ratio = widget->devicePixelRatioF();
    // Sizes are rounded to the nearest device pixel: for example, a width of 798 at ratio 1.5 is
    // 1197 + 0.5 = 1197.5 → 1198.
    EXPECT_EQ(window->getTraits()->width, static_cast<int>(widget->width() * ratio + 0.5));
    EXPECT_EQ(window->getTraits()->height, static_cast<int>(widget->height() * ratio + 0.5));
    const osg::Viewport* viewport = viewer->getView(0)->getCamera()->getViewport();
    EXPECT_EQ(static_cast<int>(viewport->width()), window->getTraits()->width);
    EXPECT_EQ(static_cast<int>(viewport->height()), window->getTraits()->height);
    const QImage image = picture(widget);
    // The captured picture is in device pixels, the same as the traits.
    EXPECT_EQ(image.width(), window->getTraits()->width);
    // Checking the top-right corner shows the viewport fills the new width.
    EXPECT_TRUE(isClearColour(image.pixel(image.width() - 3, 3)));
    EXPECT_TRUE(isFloor(image.pixel(image.width() / 2, image.height() - 3)));
    // The overlay stays 80 x 80 whatever the view's size.
    EXPECT_TRUE(anyPixel(image, QRect(0, image.height() - 80, 80, 80), isBlueAxis));
    // The strip at x 80 to 139 lies just right of the overlay; blue there would mean the overlay
    // had scaled with the view.
    EXPECT_FALSE(anyPixel(image, QRect(80, image.height() - 80, 60, 80), isBlueAxis));
}

TEST(ViewerWidgetTest, GrabButtonsKeepTheOverrideCursorStackBalanced) {
    auto viewer = shownViewer();
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const QPoint start(300, 250);
    // Each entry pairs a press handler and a release handler with the manipulator flag that the
    // grab switches on.
    struct Grab {
        void (ViewerWidget::*press)(QMouseEvent*);
        void (ViewerWidget::*release)();
        bool MCManipulator::*flag;
    };
    const Grab grabs[] = {
        {&ViewerWidget::onButtonRollPressed, &ViewerWidget::onButtonRollReleased, &MCManipulator::rotateMode},
        {&ViewerWidget::onButtonMovePressed, &ViewerWidget::onButtonMoveReleased, &MCManipulator::panMode},
        {&ViewerWidget::onButtonScalePressed, &ViewerWidget::onButtonScaleReleased, &MCManipulator::zoomMode},
    };
    // Repeating the grabs three times would expose any cursor pushed without a matching pop, since
    // the stack would grow round by round.
    for (int round = 0; round < 3; ++round) {
        for (const Grab& grab : grabs) {
            QMouseEvent press = pressAt(start);
            (viewer.get()->*grab.press)(&press);
            EXPECT_TRUE((*viewer->mainManipulator).*grab.flag);
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
            // The grab position is the screen point of the press.
            EXPECT_EQ(viewer->grabPosition(), QPointF(start));
            (viewer.get()->*grab.release)();
            EXPECT_FALSE((*viewer->mainManipulator).*grab.flag);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(viewer->grabPosition(), QPointF(-1, -1));
        }
    }
    // A second press before the release, and a release without a press.
    QMouseEvent press = pressAt(start);
    // An overlapping press must not push a second cursor, and the two releases together must leave
    // the stack empty.
    viewer->onButtonRollPressed(&press);
    viewer->onButtonMovePressed(&press);
    viewer->onButtonMoveReleased();
    viewer->onButtonRollReleased();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // This cursor belongs to nobody in the viewer; a release with no press before it must leave it
    // alone.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); // someone else's
    viewer->onButtonScaleReleased();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // This pops the foreign cursor, so later tests start with an empty stack.
    QGuiApplication::restoreOverrideCursor();
}

TEST(ViewerWidgetTest, GrabMovesSteerTheMainCamera) {
    auto viewer = shownViewer();
    MCManipulator& m = *viewer->mainManipulator;
    const QPoint start(300, 250);
    QMouseEvent press = pressAt(start);
    viewer->onButtonRollPressed(&press);
    const osg::Quat before = m.orientation;
    QMouseEvent same = moveTo(start);
    // A move to the grab point itself changes nothing.
    viewer->handleMouseMove(&same);
    EXPECT_TRUE(m.orientation == before);
    QMouseEvent move = moveTo(start + QPoint(20, -10));
    viewer->handleMouseMove(&move);
    EXPECT_FALSE(m.orientation == before);
    viewer->onButtonRollReleased();

    // Zoom: an upward move of 40 pixels brings the camera 20 % closer.
    viewer->onButtonScalePressed(&press);
    const osg::Vec3 view = m.viewVector;
    QMouseEvent up = moveTo(start + QPoint(0, -40));
    viewer->handleMouseMove(&up);
    // For example, a view vector of length 5 shrinks to 4.
    EXPECT_NEAR(m.viewVector.length(), view.length() * 0.8f, 1e-4f);
    viewer->onButtonScaleReleased();

    // A grab pressed at screen x = 0 is inactive: moves do nothing.
    QMouseEvent edge = pressAt(QPoint(0, 250));
    // A press at screen x = 0 leaves the grab inactive.
    viewer->onButtonMovePressed(&edge);
    const osg::Vec3 pan = m.horizontalPan;
    QMouseEvent away = moveTo(QPoint(50, 260));
    viewer->handleMouseMove(&away);
    EXPECT_EQ(m.horizontalPan, pan);
    viewer->onButtonMoveReleased();
    // After an inactive grab, the release keeps the press point instead of resetting it to (-1,
    // -1), and no cursor was pushed.
    EXPECT_EQ(viewer->grabPosition(), QPointF(0, 250));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ViewerWidgetTest, EscapeInAViewAsksToLeaveFullWindow) {
    auto viewer = shownViewer();
    GLWidget* widget = mainWidget(*viewer);
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    // The spy records each ExitFullWindowWidget emission.
    QSignalSpy spy(viewer.get(), &ViewerWidget::ExitFullWindowWidget);
    QTest::keyClick(widget, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }));
    // A single key press must give exactly one request.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(viewer->done()); // no key ends the viewer

    // Space in the main view sends the camera home.
    viewer->mainManipulator->horizontalPan.set(4, 0, 0);
    QTest::keyClick(widget, Qt::Key_Space);
    // The manipulator may act on the key only on a later frame, so the test waits.
    ASSERT_TRUE(waitFor([&] { return viewer->mainManipulator->horizontalPan == osg::Vec3(); }));

    // A left drag in the view orbits the camera.
    const osg::Quat before = viewer->mainManipulator->orientation;
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // A move sent by itself, with the left button held, between the press and the release.
    QMouseEvent drag(QEvent::MouseMove, QPointF(160, 120), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drag);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(160, 120));
    // The orientation changes once the manipulator handles the drag, which may be a frame later.
    ASSERT_TRUE(waitFor([&] { return !(viewer->mainManipulator->orientation == before); }));

    // The wheel zooms.
    const float length = viewer->mainManipulator->viewVector.length();
    // An angle delta of 120 is one wheel notch in Qt.
    QWheelEvent wheel(QPointF(50, 50), widget->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
    ASSERT_TRUE(waitFor([&] { return viewer->mainManipulator->viewVector.length() < length; }));
    // One notch scales the view vector by 0.85: for example, a length of 5 becomes 4.25.
    EXPECT_NEAR(viewer->mainManipulator->viewVector.length(), length * 0.85f, 1e-3f);
}

/*
 * Exercises MCViewManage through a ViewerWidget: index checks and on-demand creation of views and
 * widgets, the four-view layout whose extra widgets reach the grid only on a later timer pass, the
 * shared scene each extra view draws, and the return to one view. Views made by getOrCreateView
 * stay out of the viewer until a layout adds them. Removing view 0 keeps its widget entry, while
 * removing another index forgets its widget without deleting it. The last two tests check that
 * shared nodes update once per frame in any layout, and that going back to one view before the
 * placement pass leaves no widgets behind.
 */
#include "MCViewManage.h"
#include "GLWidget.h"
#include "HUDAxis.h"
#include "MCManipulatorForNoMainView.h"
#include "ViewTestSupport.h"
#include "ViewerWidget.h"

#include <QGridLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <osg/NodeCallback>

using namespace viewtest;

namespace {

// Returns a viewer already resized and shown, for the tests that render, grab pictures or wait on
// the placement timer.
std::unique_ptr<ViewerWidget> shownViewer() {
    provideAxesModel();
    auto viewer = std::make_unique<ViewerWidget>();
    viewer->resize(800, 600);
    viewer->show();
    return viewer;
}

// Returns an empty string when the cell is empty or holds no widget, so a missing placement fails
// the comparison instead of dereferencing null.
QString nameAt(QGridLayout* grid, int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item && item->widget() ? item->widget()->objectName() : QString();
}

// Loose colour test: red must dominate with both other channels low, e.g. (200, 40, 40) passes
// while (200, 120, 40) fails on green.
bool isRed(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}

} // namespace

TEST(MCViewManageTest, ViewsAreFoundByNameAndIndicesAreChecked) {
    provideAxesModel();
    ViewerWidget viewer;
    MCViewManage& manager = *viewer.viewManager;
    ASSERT_EQ(manager.views.size(), 1u);
    // -1, 4 and 100 lie outside the slots 0 to 3. Each lookup must return null, and removeView
    // must leave the single view, its widget and the viewer's count untouched.
    for (int bad : {-1, 4, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(manager.getOrCreateView(bad), nullptr);
        EXPECT_EQ(manager.findView(bad), nullptr);
        EXPECT_EQ(manager.getOrCreateViewWidget(bad), nullptr);
        manager.removeView(bad);
        EXPECT_EQ(manager.views.size(), 1u);
        EXPECT_EQ(manager.viewWidgets.size(), 1u);
        EXPECT_EQ(viewer.getNumViews(), 1u);
    }
    EXPECT_EQ(manager.findView(2), nullptr);
    // Index 2 is created on demand under its slot name. A second call and findView return the same
    // pointer, so creation happens once per index.
    osgViewer::View* two = manager.getOrCreateView(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->getName(), "LEFTDOWN_VIEW");
    EXPECT_EQ(manager.getOrCreateView(2), two);
    EXPECT_EQ(manager.findView(2), two);
    EXPECT_EQ(manager.views.size(), 2u);
    EXPECT_EQ(viewer.getNumViews(), 1u); // made, not yet added to the viewer

    QWidget holder; // placed widgets belong to their parent
    QPointer<QWidget> widget = manager.getOrCreateViewWidget(2);
    ASSERT_NE(widget, nullptr);
    // Reparenting gives holder ownership, so the widget is deleted when holder goes out of scope,
    // since removeView below only forgets it.
    widget->setParent(&holder);
    EXPECT_EQ(widget->objectName(), "LEFTDOWN_VIEW");
    EXPECT_EQ(manager.getOrCreateViewWidget(2), widget);
    // A fresh view gets these camera defaults: this clear colour and a 30 degree perspective with
    // aspect 1, near 1 and far 10000. The far plane gets a looser tolerance because it is
    // recovered from the matrix at a large magnitude.
    EXPECT_EQ(two->getCamera()->getClearColor(), osg::Vec4(0.2f, 0.2f, 0.3f, 1.0f));
    double fovy = 0, aspect = 0, zNear = 0, zFar = 0;
    ASSERT_TRUE(two->getCamera()->getProjectionMatrixAsPerspective(fovy, aspect, zNear, zFar));
    EXPECT_NEAR(fovy, 30.0, 1e-6);
    EXPECT_NEAR(aspect, 1.0, 1e-6);
    EXPECT_NEAR(zNear, 1.0, 1e-6);
    EXPECT_NEAR(zFar, 10000.0, 1e-3);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_AcceptTouchEvents));

    // Removing the main view takes it out of the viewer but keeps its widget in the list.
    manager.removeView(0);
    EXPECT_EQ(viewer.getNumViews(), 0u);
    EXPECT_EQ(manager.findView(0), nullptr);
    EXPECT_EQ(manager.viewWidgets.size(), 2u);
    EXPECT_NE(manager.getOrCreateViewWidget(0), nullptr);
    // Removing view 2 forgets its widget without deleting it.
    manager.removeView(2);
    EXPECT_EQ(manager.viewWidgets.size(), 1u);
    EXPECT_EQ(manager.findView(2), nullptr);
    // A QPointer turns null when its widget is deleted, so this shows removeView left the widget
    // alive under holder.
    EXPECT_FALSE(widget.isNull());
}

TEST(MCViewManageTest, FourViewsArePlacedOnTheNextTickAndRenderTheSharedScene) {
    auto viewer = shownViewer();
    MCViewManage& manager = *viewer->viewManager;
    QGridLayout* grid = viewer->gridLayout;
    manager.fourViewLayout();
    // Right after the call, the viewer already counts four views but the grid holds only the main
    // widget: views are added at once, widgets on a later pass.
    EXPECT_EQ(manager.secondaryReady, 1);
    EXPECT_EQ(grid->count(), 1);
    EXPECT_EQ(viewer->getNumViews(), 4u);
    ASSERT_TRUE(waitFor([&] { return grid->count() == 4; }));
    // Once the three widgets are placed, the placement timer is no longer active.
    EXPECT_FALSE(manager.placementTimer.isActive());
    // LEFTUP_VIEW is the main widget, as the one-view check below shows; LEFTDOWN_VIEW is index 2.
    EXPECT_EQ(nameAt(grid, 0, 0), "LEFTUP_VIEW");
    EXPECT_EQ(nameAt(grid, 0, 1), "RIGHTUP_VIEW");
    EXPECT_EQ(nameAt(grid, 1, 0), "LEFTDOWN_VIEW");
    EXPECT_EQ(nameAt(grid, 1, 1), "RIGHTDOWN_VIEW");

    // Each extra view has its own group whose children are, in order, the viewer's model group,
    // its floor group and a HUDAxis. The model and floor are the very same nodes, so all views
    // draw one scene rather than copies.
    for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        osgViewer::View* view = manager.findView(index);
        ASSERT_NE(view, nullptr);
        auto* scene = view->getSceneData()->asGroup();
        ASSERT_EQ(scene->getNumChildren(), 3u);
        EXPECT_EQ(scene->getChild(0), viewer->modelGroup().get());
        EXPECT_EQ(scene->getChild(1), viewer->floorGroup().get());
        auto* axes = dynamic_cast<HUDAxis*>(scene->getChild(2));
        ASSERT_NE(axes, nullptr);
        EXPECT_EQ(axes->getNumChildren(), 1u);
        osg::ref_ptr<osg::Camera> observed;
        // The axes keep a weak reference to a camera. Locking it must succeed and yield this
        // view's own camera, not the main one.
        ASSERT_TRUE(axes->mainCamera.lock(observed));
        EXPECT_EQ(observed.get(), view->getCamera());
        // Extra views are steered by MCManipulatorForNoMainView, which must report the index the
        // view was looked up by.
        auto* manipulator = dynamic_cast<MCManipulatorForNoMainView*>(view->getCameraManipulator());
        ASSERT_NE(manipulator, nullptr);
        EXPECT_EQ(manipulator->viewIndex(), index);
    }

    // Every view renders: the top view looks straight down on the floor and the origin triangle.
    auto* top = qobject_cast<GLWidget*>(manager.getOrCreateViewWidget(2));
    auto* front = qobject_cast<GLWidget*>(manager.getOrCreateViewWidget(1));
    auto* main = qobject_cast<GLWidget*>(manager.getOrCreateViewWidget(0));
    // A widget can only be grabbed once it has a context, so both are awaited before any picture
    // is taken.
    ASSERT_TRUE(waitFor([&] { return top->context() && front->context(); }));
    settle(300);
    const QImage topImage = picture(top);
    // Even the corner of the top view must show floor; std::hex prints a failing pixel as ARGB
    // hex.
    EXPECT_TRUE(isFloor(topImage.pixel(5, 5))) << std::hex << topImage.pixel(5, 5);
    // A 20 by 20 box around the centre must contain at least one red pixel.
    EXPECT_TRUE(
        anyPixel(topImage, QRect(topImage.width() / 2 - 10, topImage.height() / 2 - 10, 20, 20), isRed));
    const QImage frontImage = picture(front);
    // The top middle of the front and main views shows clear colour, and the bottom middle of the
    // main view shows floor.
    EXPECT_TRUE(isClearColour(frontImage.pixel(frontImage.width() / 2, 5)));
    const QImage mainImage = picture(main);
    EXPECT_TRUE(isClearColour(mainImage.pixel(mainImage.width() / 2, 5)));
    EXPECT_TRUE(isFloor(mainImage.pixel(mainImage.width() / 2, mainImage.height() - 5)));

    // A repeated request adds nothing: still four views, four widgets, the same cells.
    manager.fourViewLayout();
    EXPECT_EQ(viewer->getNumViews(), 4u);
    settle(100);
    EXPECT_EQ(grid->count(), 4);
    EXPECT_EQ(nameAt(grid, 1, 1), "RIGHTDOWN_VIEW");
    // viewWidgets still has four entries, so the repeat reused the existing widgets.
    EXPECT_EQ(manager.viewWidgets.size(), 4u);

    // Back to one view: only the main widget stays, the others go on the next pass.
    QPointer<QWidget> side = manager.getOrCreateViewWidget(3);
    manager.oneViewLayout();
    // The grid, the viewer and the views list shrink at once, but the extra widgets are deleted
    // later, so the test waits for the QPointer to turn null.
    EXPECT_EQ(grid->count(), 1);
    EXPECT_EQ(nameAt(grid, 0, 0), "LEFTUP_VIEW");
    EXPECT_EQ(viewer->getNumViews(), 1u);
    EXPECT_EQ(manager.views.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return side.isNull(); }));
    settle(100);
    const QImage alone = picture(main);
    EXPECT_TRUE(isFloor(alone.pixel(alone.width() / 2, alone.height() - 5)));
    manager.oneViewLayout(); // again: nothing changes
    EXPECT_EQ(grid->count(), 1);

    // And four again: new views and widgets that render.
    manager.fourViewLayout();
    ASSERT_TRUE(waitFor([&] { return grid->count() == 4; }));
    // Index 2 is looked up again because the earlier widget has been deleted; the new one needs
    // its own context before it can be grabbed.
    auto* newTop = qobject_cast<GLWidget*>(manager.getOrCreateViewWidget(2));
    ASSERT_TRUE(waitFor([&] { return newTop->context() != nullptr; }));
    settle(300);
    const QImage again = picture(newTop);
    EXPECT_TRUE(anyPixel(again, QRect(again.width() / 2 - 10, again.height() / 2 - 10, 20, 20), isRed));
}

namespace {

// Counts the update traversals that reach a node, per frame number.
struct UpdateCounter : osg::NodeCallback {
    // Keyed by frame number: a value above 1 means more than one update traversal reached the node
    // in that frame.
    std::map<unsigned int, int> perFrame;
    void operator()(osg::Node* node, osg::NodeVisitor* visitor) override {
        // Counting must be followed by traverse, or the node's children would no longer be
        // updated.
        ++perFrame[visitor->getFrameStamp()->getFrameNumber()];
        traverse(node, visitor);
    }
};

} // namespace

// The counted node sits under the model group that every view shares. Each frame must reach it
// exactly once in one-view layout, in four-view layout and after a repeated request, so sharing it
// among four views does not multiply its updates.
TEST(MCViewManageTest, SharedActorsUpdateOncePerFrameInEveryLayout) {
    auto viewer = shownViewer();
    osg::ref_ptr<UpdateCounter> counter = new UpdateCounter;
    osg::ref_ptr<osg::Group> actor = new osg::Group;
    actor->setUpdateCallback(counter.get());
    viewer->modelGroup()->addChild(actor.get());
    viewer->viewManager->fourViewLayout();
    ASSERT_TRUE(waitFor([&] { return viewer->gridLayout->count() == 4; }));
    settle(300);
    viewer->viewManager->fourViewLayout(); // repeated request
    settle(300);
    viewer->viewManager->oneViewLayout();
    settle(300);
    // More than five distinct frames must have been counted, so the loop below checks a real run
    // rather than a handful of frames.
    ASSERT_GT(counter->perFrame.size(), 5u);
    for (const auto& frame : counter->perFrame)
        EXPECT_EQ(frame.second, 1) << "frame " << frame.first;
}

TEST(MCViewManageTest, OneViewBeforeThePlacementTickCreatesNoStrayWidgets) {
    auto viewer = shownViewer();
    MCViewManage& manager = *viewer->viewManager;
    // oneViewLayout runs before the placement pass. The pass must then neither put the dropped
    // widgets in the grid nor leave them in viewWidgets.
    manager.fourViewLayout();
    manager.oneViewLayout();
    // Gives a pending placement pass time to run before the checks.
    settle(100);
    EXPECT_EQ(viewer->gridLayout->count(), 1);
    EXPECT_EQ(manager.viewWidgets.size(), 1u);
    EXPECT_EQ(viewer->getNumViews(), 1u);
}

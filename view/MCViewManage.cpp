/*
 * Creates and removes the viewer widget's extra views and the Qt widgets that show them, and
 * switches its grid between the main view alone and the main view plus three cells. Views are
 * found by the name ViewNames gives their index, and widgets by that same name as object name. The
 * four-view switch sets up the secondary views at once. Their widgets reach the grid only on a
 * later timer tick.
 */
#include "MCViewManage.h"

#include "GLWidget.h"
#include "GraphicsWindowQt.h"
#include "HUDAxis.h"
#include "MCManipulatorForNoMainView.h"
#include "SharedDefs.h"
#include "ViewerWidget.h"

#include <QGridLayout>
#include <algorithm>
#include <osg/DisplaySettings>
#include <osg/NodeCallback>
#include <osgViewer/ViewerEventHandlers>

namespace {

// Outside 0 to ViewNames' size minus one, every caller does nothing or returns null.
bool validIndex(int index) {
    return index >= 0 && index < static_cast<int>(ViewNames.size());
}

// A secondary view's scene shares the actors and the floor with the main view's scene, whose update
// traversal already reaches them every frame. The update traversal stops at the secondary scene's
// root, so every actor's per-frame update runs once per frame however many views show it.
class SharedSceneUpdateStop : public osg::NodeCallback {
public:
    // The empty body never calls traverse, so the update traversal goes no deeper than this root.
    void operator()(osg::Node*, osg::NodeVisitor*) override {}
};

} // namespace

// Each window starts at 100 × 100 with no decoration. Alpha, stencil and multisampling come from
// the global display settings.
GraphicsWindowQt* createGraphicsWindow(const std::string& name) {
    osg::DisplaySettings* ds = osg::DisplaySettings::instance().get();
    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->windowName = name;
    traits->windowDecoration = false;
    traits->x = 0;
    traits->y = 0;
    traits->width = 100;
    traits->height = 100;
    traits->doubleBuffer = true;
    traits->alpha = ds->getMinimumNumAlphaBits();
    traits->stencil = ds->getMinimumNumStencilBits();
    traits->sampleBuffers = ds->getMultiSamples() ? 1 : 0;
    traits->samples = ds->getNumMultiSamples();
    return new GraphicsWindowQt(traits.get());
}

MCViewManage::MCViewManage(ViewerWidget* owner_) : QObject(nullptr), owner(owner_) {
    connect(&placementTimer, &QTimer::timeout, this, &MCViewManage::checkOtherViewIsCreated);
}

MCViewManage::~MCViewManage() = default;

osgViewer::View* MCViewManage::getOrCreateView(int index) {
    if (!validIndex(index))
        return nullptr;
    if (osgViewer::View* view = findView(index))
        return view;
    osg::ref_ptr<osgViewer::View> view = new osgViewer::View;
    view->addEventHandler(new osgViewer::StatsHandler);
    view->setName(ViewNames[index]);
    // Creating a view only records it here; setUpSecondaryView is what adds it to the viewer
    // widget.
    views.push_back(view);
    return view.get();
}

osgViewer::View* MCViewManage::findView(int index) {
    if (!validIndex(index))
        return nullptr;
    for (const osg::ref_ptr<osgViewer::View>& view : views)
        if (view->getName() == ViewNames[index])
            return view.get();
    return nullptr;
}

void MCViewManage::removeView(int index) {
    if (!validIndex(index))
        return;
    const std::string& name = ViewNames[index];
    auto found = std::find_if(views.begin(), views.end(),
                              [&](const osg::ref_ptr<osgViewer::View>& v) { return v->getName() == name; });
    if (found != views.end()) {
        // The view leaves the viewer widget before this manager drops its reference.
        if (owner)
            owner->removeView(found->get());
        views.erase(found);
    }
    if (index == 0)
        return;
    const QString objectName = QString::fromStdString(name);
    auto widget = std::find_if(viewWidgets.begin(), viewWidgets.end(), [&](const QPointer<QWidget>& w) {
        return w && w->objectName() == objectName;
    });
    if (widget != viewWidgets.end())
        viewWidgets.erase(widget);
}

QWidget* MCViewManage::getOrCreateViewWidget(int index) {
    if (!validIndex(index))
        return nullptr;
    const QString objectName = QString::fromStdString(ViewNames[index]);
    // Widgets Qt has deleted in the meantime are dropped from the list.
    viewWidgets.erase(std::remove_if(viewWidgets.begin(), viewWidgets.end(),
                                     [](const QPointer<QWidget>& w) { return w.isNull(); }),
                      viewWidgets.end());
    for (const QPointer<QWidget>& widget : viewWidgets)
        if (widget->objectName() == objectName)
            return widget.data();

    osgViewer::View* view = getOrCreateView(index);
    osg::Camera* camera = view->getCamera();
    // The window starts at 100 × 100, so the first aspect ratio is 1.0 and the viewport covers the
    // whole window.
    osg::ref_ptr<GraphicsWindowQt> window = createGraphicsWindow(view->getName());
    camera->setGraphicsContext(window.get());
    camera->setClearColor(osg::Vec4(0.2f, 0.2f, 0.3f, 1.0f));
    const osg::GraphicsContext::Traits* traits = window->getTraits();
    camera->setViewport(new osg::Viewport(0, 0, traits->width, traits->height));
    camera->setProjectionMatrixAsPerspective(30.0, static_cast<double>(traits->width) / traits->height, 1.0,
                                             10000.0);
    window->setTouchEventsEnabled(true);
    GLWidget* widget = window->getGLWidget();
    // This object name is the key by which this manager and oneViewLayout find the widget later.
    widget->setObjectName(objectName);
    viewWidgets.push_back(widget);
    return widget;
}

void MCViewManage::oneViewLayout() {
    // A placement still pending from a four-view request would make widgets for views now gone.
    placementTimer.stop();
    secondaryReady = 0;
    removeView(1);
    removeView(2);
    removeView(3);
    if (!owner || !owner->gridLayout)
        return;
    QGridLayout* grid = owner->gridLayout;
    int i = 0;
    // Every grid item except the one named for view 0 is taken out. With the main widget first and
    // three others, i stays at 1 and items are taken until the count reaches 1.
    while (grid->count() > 1 && i < grid->count()) {
        QLayoutItem* item = grid->itemAt(i);
        QWidget* widget = item ? item->widget() : nullptr;
        if (widget && widget->objectName() == QString::fromStdString(ViewNames[0])) {
            ++i;
            continue;
        }
        // Deleting the layout item leaves its widget alive. The widget is hidden at once and
        // deleted later by the event loop.
        delete grid->takeAt(i);
        if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    }
}

void MCViewManage::fourViewLayout() {
    secondaryReady = 0;
    // The timer can only fire from the event loop, after secondaryReady is set to 1 below, so
    // placement waits until all three views are set up.
    placementTimer.start(10);
    setUpSecondaryView(1);
    setUpSecondaryView(2);
    setUpSecondaryView(3);
    secondaryReady = 1;
}

void MCViewManage::setUpSecondaryView(int index) {
    if (index < 1 || index > 3 || !owner)
        return;
    // Each call builds a new manipulator and a new scene, replacing those of a view that already
    // exists.
    osg::ref_ptr<MCManipulatorForNoMainView> manipulator = new MCManipulatorForNoMainView(index, owner);
    osgViewer::View* view = getOrCreateView(index);
    // A repeated four-view request finds the view in the viewer already.
    bool present = false;
    for (unsigned int i = 0; i < owner->getNumViews(); ++i)
        present = present || owner->getView(i) == view;
    if (!present)
        owner->addView(view);

    osg::ref_ptr<osg::Group> scene = new osg::Group;
    // The model and floor groups are shared with the main view, not copied.
    scene->addChild(owner->modelGroup().get());
    scene->addChild(owner->floorGroup().get());
    osg::ref_ptr<HUDAxis> axes = new HUDAxis;
    if (osg::ref_ptr<osg::Node> model = owner->axesNode())
        axes->addChild(static_cast<osg::Node*>(model->clone(osg::CopyOp::DEEP_COPY_ALL)));
    axes->mainCamera = view->getCamera();
    scene->addChild(axes.get());
    scene->setUpdateCallback(new SharedSceneUpdateStop);
    view->setSceneData(scene.get());
    // The scene must be set first: with true, the view hands the manipulator its scene as node and
    // calls home, and home does nothing without a node.
    view->setCameraManipulator(manipulator.get(), true);
}

void MCViewManage::checkOtherViewIsCreated() {
    if (secondaryReady == 0)
        return;
    placementTimer.stop();
    placeSecondaryViews();
}

void MCViewManage::placeSecondaryViews() {
    if (!owner || !owner->gridLayout)
        return;
    struct Cell {
        int index, row, column;
    };
    const Cell cells[] = {{1, 0, 1}, {2, 1, 0}, {3, 1, 1}};
    for (const Cell& cell : cells) {
        QWidget* widget = getOrCreateViewWidget(cell.index);
        // A widget already in the grid is skipped, so repeated placement never adds it twice.
        if (!widget || owner->gridLayout->indexOf(widget) >= 0)
            continue;
        owner->gridLayout->addWidget(widget, cell.row, cell.column);
    }
}

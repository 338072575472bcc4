#include "ViewerWidget.h"

#include "GlobalObjectManage.h"
#include "HUDAxis.h"
#include "MCManipulator.h"
#include "MCViewManage.h"
#include "ToolkitDraw.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <osg/DisplaySettings>
#include <osg/Light>
#include <osg/LightSource>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

namespace {

// Our run-time files sit under Resources/ beside the working directory and the program.
void addResourceFolders() {
    osgDB::FilePathList& paths = osgDB::Registry::instance()->getDataFilePathList();
    for (const QString& folder : {QDir::current().absoluteFilePath(QStringLiteral("Resources")),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/Resources")}) {
        const std::string path = QDir::cleanPath(folder).toStdString();
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
}

} // namespace

ViewerWidget::ViewerWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    // Escape belongs to the camera manipulators (leaving full-window mode), not to the viewer.
    setKeyEventSetsDone(0);
    osg::DisplaySettings::instance()->setNumMultiSamples(4);

    sceneRoot_ = new osg::Group;
    modelGroup_ = new osg::Group;
    footTrackGroup_ = new osg::Group;
    gravityGroup_ = new osg::Group;
    litGroup = new osg::Group;

    osg::StateSet* lighting = litGroup->getOrCreateStateSet();
    lighting->setMode(GL_RESCALE_NORMAL, osg::StateAttribute::ON);
    lighting->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    lighting->setMode(GL_LIGHT0, osg::StateAttribute::ON);
    osg::ref_ptr<osg::Light> light = new osg::Light;
    light->setLightNum(0);
    light->setAmbient(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    light->setDiffuse(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    light->setPosition(osg::Vec4(0.0f, 0.0f, 2.0f, 1.0f));
    light->setDirection(osg::Vec3(0.0f, 0.0f, -1.0f));
    light->setConstantAttenuation(1.0f);
    light->setLinearAttenuation(0.0f);
    light->setQuadraticAttenuation(0.0f);
    osg::ref_ptr<osg::LightSource> lightSource = new osg::LightSource;
    lightSource->setLight(light.get());
    litGroup->addChild(lightSource.get());

    markGroup = new osg::Group;
    sceneRoot_->addChild(markGroup.get());
    movementMarksOn = 0;
    sceneRoot_->addChild(footTrackGroup_.get());
    sceneRoot_->addChild(gravityGroup_.get());
    sceneRoot_->addChild(litGroup.get());

    floorGroup_ = new osg::Group;
    viewManager = std::make_shared<MCViewManage>(this);

    addResourceFolders();
    axesNode_ = osgDB::readNodeFile("axes.osgt");
    if (!axesNode_)
        qDebug() << "axes.osgt not found: the views show no axis overlay";

    setUpMainView();
    // Realizing sets the viewer's start tick, which empties every event queue; done now, no input
    // that reaches the view before the first frame is lost.
    realize();

    connect(&repaintTimer, SIGNAL(timeout()), this, SLOT(update()));
    repaintTimer.start(10);

    templateModel_ = nullptr;
    grabPosition_ = QPointF(-1.0, -1.0);
    footTrackGroup_->setNodeMask(0);
    gravityGroup_->setNodeMask(0);
}

ViewerWidget::~ViewerWidget() {
    repaintTimer.stop();
    if (grabCursorPushed_)
        QGuiApplication::restoreOverrideCursor();
}

void ViewerWidget::setUpMainView() {
    gridLayout = new QGridLayout;
    setLayout(gridLayout);
    gridLayout->setContentsMargins(1, 1, 1, 1);
    gridLayout->setSpacing(5);

    mainManipulator = new MCManipulator(this);

    osgViewer::View* view = viewManager->getOrCreateView(0);
    addView(view);
    view->setSceneData(sceneRoot_.get());
    view->setCameraManipulator(mainManipulator.get(), true);

    gridLayout->addWidget(viewManager->getOrCreateViewWidget(0), 0, 0);

    sceneRoot_->addChild(modelGroup_.get());
    sceneRoot_->addChild(floorGroup_.get());

    toolkitDraw_ = new ToolkitDraw;
    floorGroup_->addChild(toolkitDraw_->createFloor());
    // The calibration panel finds the floor through the registry; the object lives for the run.
    GlobalObjectManage::instance()->toolkitDraw = toolkitDraw_;

    axisOverlay_ = new HUDAxis;
    // Without the axes model the overlay stays empty and the view works as before.
    if (axesNode_)
        axisOverlay_->addChild(static_cast<osg::Node*>(axesNode_->clone(osg::CopyOp::DEEP_COPY_ALL)));
    axisOverlay_->mainCamera = viewManager->findView(0)->getCamera();
    sceneRoot_->addChild(axisOverlay_.get());
}

void ViewerWidget::paintEvent(QPaintEvent*) {
    frame();
}

void ViewerWidget::startGrab(QMouseEvent* event) {
    grabPosition_ = event->screenPos();
    // One entry on the override stack per grab, however often a press arrives.
    if (grabCursorPushed_) {
        QGuiApplication::changeOverrideCursor(QCursor(Qt::BlankCursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        grabCursorPushed_ = true;
    }
}

void ViewerWidget::endGrab() {
    if (grabCursorPushed_) {
        QGuiApplication::restoreOverrideCursor();
        grabCursorPushed_ = false;
    }
    if (grabPosition_.x() > 0 && grabPosition_.y() > 0) {
        QCursor::setPos(static_cast<int>(grabPosition_.x()), static_cast<int>(grabPosition_.y()));
        grabPosition_ = QPointF(-1.0, -1.0);
    }
}

void ViewerWidget::onButtonRollPressed(QMouseEvent* event) {
    startGrab(event);
    if (mainManipulator)
        mainManipulator->rotateMode = true;
}

void ViewerWidget::onButtonRollReleased() {
    if (mainManipulator)
        mainManipulator->rotateMode = false;
    endGrab();
}

void ViewerWidget::onButtonMovePressed(QMouseEvent* event) {
    startGrab(event);
    if (mainManipulator)
        mainManipulator->panMode = true;
}

void ViewerWidget::onButtonMoveReleased() {
    if (mainManipulator)
        mainManipulator->panMode = false;
    endGrab();
}

void ViewerWidget::onButtonScalePressed(QMouseEvent* event) {
    startGrab(event);
    if (mainManipulator)
        mainManipulator->zoomMode = true;
}

void ViewerWidget::onButtonScaleReleased() {
    if (mainManipulator)
        mainManipulator->zoomMode = false;
    endGrab();
}

void ViewerWidget::handleMouseMove(QMouseEvent* event) {
    if (!(grabPosition_.x() > 0 && grabPosition_.y() > 0))
        return;
    const QPointF delta = event->screenPos() - grabPosition_;
    if (delta.x() == 0 && delta.y() == 0)
        return;
    QCursor::setPos(static_cast<int>(grabPosition_.x()), static_cast<int>(grabPosition_.y()));
    if (mainManipulator)
        mainManipulator->processMotion(static_cast<float>(delta.x() / 200.0),
                                       static_cast<float>(-delta.y() / 200.0), 0u);
}

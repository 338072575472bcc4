#include "ViewerWidget.h"

#include "ActorDecorations.h"
#include "ActorModel.h"
#include "DecorationNames.h"
#include "GlobalObjectManage.h"
#include "HUDAxis.h"
#include "LiveActorsUpdate.h"
#include "LiveUpdateClock.h"
#include "MCManipulator.h"
#include "MCViewManage.h"
#include "MainView.h"
#include "ReaderLines.h"
#include "ReaderWriterFBX.h"
#include "ReplayActorsLink.h"
#include "RigSkinning.h"
#include "SharedDefs.h"
#include "SkeletonFinders.h"
#include "ThreadCores.h"
#include "ToolkitDraw.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <osg/CullFace>
#include <osg/DisplaySettings>
#include <osg/Geode>
#include <osg/Light>
#include <osg/LightSource>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>
#include <osg/ShapeDrawable>
#include <osg/observer_ptr>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgText/Text>

namespace {

// The cores this thread may run on, as the viewer's affinity.
OpenThreads::Affinity coresOfThisThread() {
    OpenThreads::Affinity affinity;
    for (unsigned cpu : bw::coresOfThisThread())
        affinity.add(cpu);
    return affinity;
}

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

// Every character copy is a child of both the model group and the lit group. In the main scene the
// lit group already updates and draws it, so there the model group passes on only children that the
// lit group does not hold; the secondary views, whose scenes reach the model group alone, see all.
// Installed as the model group's update and cull callback.
class LitCopiesOnce : public osg::NodeCallback {
public:
    LitCopiesOnce(osg::Group* mainRoot, osg::Group* litGroup) : mainRoot(mainRoot), litGroup(litGroup) {}

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
        osg::Group* group = node->asGroup();
        const osg::NodePath& path = nv->getNodePath();
        osg::ref_ptr<osg::Group> root, lit;
        if (!group || !mainRoot.lock(root) || !litGroup.lock(lit) ||
            std::find(path.begin(), path.end(), root.get()) == path.end()) {
            traverse(node, nv);
            return;
        }
        for (unsigned i = 0; i < group->getNumChildren(); ++i) {
            osg::Node* child = group->getChild(i);
            const osg::Node::ParentList& parents = child->getParents();
            if (std::find(parents.begin(), parents.end(), lit.get()) == parents.end())
                child->accept(*nv);
        }
    }

private:
    osg::observer_ptr<osg::Group> mainRoot;
    osg::observer_ptr<osg::Group> litGroup;
};

} // namespace

// Keeps the actors' name labels readable when actors stand on one spot: the labels of actors whose
// label anchors (over the hips) lie close together are stacked, each a line above the one before,
// in the order the actors were added. A label far from the others keeps its place. Labels scale
// to the screen, so a line is the character size in pixels at any camera distance. Runs after each
// update traversal, once the actors the labels hang on are posed.
class NameLabelStacker {
public:
    static constexpr double CloseMetres = 0.8;
    static constexpr float LineFactor = 1.25f;

    void add(osg::AutoTransform* label) { labels.push_back(label); }

    // The camera says where on screen a label's actor stands: a stack that would reach past the
    // top of the view grows downwards instead, over the actors (labels are drawn over everything).
    void stack(const osg::Camera* camera) {
        struct Placed {
            osgText::Text* text;
            osg::Vec3d anchor;
            int level;
        };
        std::vector<Placed> placed;
        for (auto it = labels.begin(); it != labels.end();) {
            osg::ref_ptr<osg::AutoTransform> label;
            if (!it->lock(label)) {
                it = labels.erase(it);
                continue;
            }
            ++it;
            osg::Geode* geode = label->getNumChildren() > 0 ? label->getChild(0)->asGeode() : nullptr;
            auto* text = geode && geode->getNumDrawables() > 0
                             ? dynamic_cast<osgText::Text*>(geode->getDrawable(0))
                             : nullptr;
            // A hidden actor (a live one in replay mode, or the reverse) takes no line.
            if (!text || label->getNumParents() == 0 || !shown(label.get()))
                continue;
            const osg::MatrixList world = label->getParent(0)->getWorldMatrices();
            if (world.empty())
                continue;
            const osg::Vec3d anchor = label->getPosition() * world.front();
            std::vector<bool> taken;
            for (const Placed& other : placed) {
                if ((other.anchor - anchor).length() >= CloseMetres)
                    continue;
                if (taken.size() <= size_t(other.level))
                    taken.resize(size_t(other.level) + 1, false);
                taken[size_t(other.level)] = true;
            }
            int level = 0;
            while (size_t(level) < taken.size() && taken[size_t(level)])
                ++level;
            placed.push_back({text, anchor, level});
        }
        for (const Placed& p : placed) {
            // The labels scale to the screen: a line is as many pixels as units.
            const float line = p.text->getCharacterHeight() * LineFactor;
            int top = p.level;
            for (const Placed& other : placed)
                if ((other.anchor - p.anchor).length() < CloseMetres)
                    top = std::max(top, other.level);
            const float direction =
                reachesAboveView(camera, p.anchor, (float(top) + 0.5f) * line) ? -1.0f : 1.0f;
            const osg::Vec3 position(0.0f, direction * float(p.level) * line, 0.0f);
            if (p.text->getPosition() != position)
                p.text->setPosition(position);
        }
    }

private:
    static bool reachesAboveView(const osg::Camera* camera, const osg::Vec3d& anchor, float pixelsAbove) {
        const osg::Viewport* viewport = camera ? camera->getViewport() : nullptr;
        if (!viewport || viewport->height() <= 0)
            return false;
        const osg::Matrixd toWindow =
            camera->getViewMatrix() * camera->getProjectionMatrix() * viewport->computeWindowMatrix();
        const osg::Vec3d onScreen = anchor * toWindow;
        // Behind the camera the projection says nothing useful.
        const osg::Vec3d inView = anchor * camera->getViewMatrix();
        if (inView.z() >= 0.0)
            return false;
        return onScreen.y() + pixelsAbove > viewport->y() + viewport->height();
    }

    static bool shown(const osg::Node* node) {
        for (; node; node = node->getNumParents() > 0 ? node->getParent(0) : nullptr)
            if (node->getNodeMask() == 0)
                return false;
        return true;
    }

    std::vector<osg::observer_ptr<osg::AutoTransform>> labels;
};

osg::ref_ptr<osg::Node> readFbxModel(const QString& path) {
    ReaderWriterFBX reader;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    // The file name in the platform's own encoding, as the file system stores it.
    osgDB::ReaderWriter::ReadResult result =
        reader.readNode(QFile::encodeName(path).toStdString(), options.get());
    if (result.status() != osgDB::ReaderWriter::ReadResult::FILE_LOADED &&
        result.status() != osgDB::ReaderWriter::ReadResult::FILE_LOADED_FROM_CACHE) {
        qDebug() << "read fbx fail";
        return nullptr;
    }
    qDebug() << "read fbx success";
    osg::ref_ptr<osg::Node> node = result.getNode();
    if (auto* root = dynamic_cast<osg::MatrixTransform*>(node.get()))
        root->preMult(osg::Matrixd::rotate(3.141592653589793, osg::Vec3d(1.0, 0.0, 0.0)));
    return node;
}

ViewerWidget::ViewerWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    // Left to itself the single-threaded viewer binds the GUI thread to the first core, and every
    // thread started from it afterwards (readers, recording, file loading, the actors' update)
    // inherits that core: the whole program would run on one core.
    setUseConfigureAffinity(false);
    // It still sets the GUI thread's affinity, and an empty one means every core of the machine:
    // the cores the program was given (taskset, a share of a shared machine) are kept instead.
    setProcessorAffinity(coresOfThisThread());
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
    // The actors under it are posed ahead at each update traversal, on several cores when they need more
    // than the budget.
    litGroup->setUpdateCallback(new LiveActorsUpdate(LiveUpdatePool::machineWorkers(),
                                                     LiveActorsUpdate::ProgramMinimumDue,
                                                     LiveActorsUpdate::ProgramBudgetUs));

    markGroup = new osg::Group;
    sceneRoot_->addChild(markGroup.get());
    movementMarksOn = 0;
    sceneRoot_->addChild(footTrackGroup_.get());
    sceneRoot_->addChild(gravityGroup_.get());
    sceneRoot_->addChild(litGroup.get());
    labelStacker_ = std::make_unique<NameLabelStacker>();

    floorGroup_ = new osg::Group;
    viewManager = std::make_shared<MCViewManage>(this);

    sceneAnimation = new SceneAnimation;
    sceneRoot_->setUpdateCallback(sceneAnimation.get());
    osg::ref_ptr<LitCopiesOnce> once = new LitCopiesOnce(sceneRoot_.get(), litGroup.get());
    modelGroup_->setUpdateCallback(once.get());
    modelGroup_->setCullCallback(once.get());

    addResourceFolders();
    axesNode_ = osgDB::readNodeFile("axes.osgt");
    if (!axesNode_)
        qDebug() << "axes.osgt not found: the views show no axis overlay";

    setUpMainView();
    // Realizing sets the viewer's start tick, which empties every event queue; done now, no input
    // that reaches the view before the first frame is lost.
    realize();

    tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&tickTimer, &QTimer::timeout, this, &ViewerWidget::onTick);
    tickTimer.start(UpdateIntervalMs);

    templateModel_ = nullptr;
    grabPosition_ = QPointF(-1.0, -1.0);
    footTrackGroup_->setNodeMask(0);
    gravityGroup_->setNodeMask(0);
}

ViewerWidget::~ViewerWidget() {
    tickTimer.stop();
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

void ViewerWidget::loadModel(const QString& path) {
    if (path.endsWith(QLatin1String(".fbx"), Qt::CaseSensitive)) {
        templateModel_ = readFbxModel(path);
    } else if (path.endsWith(QLatin1String(".osg"), Qt::CaseSensitive) ||
               path.endsWith(QLatin1String(".osgt"), Qt::CaseSensitive)) {
        templateModel_ = osgDB::readRefNodeFile(QFile::encodeName(path).toStdString());
    }
    if (!templateModel_) {
        QMessageBox box(QMessageBox::Information, fromGbk("\xcc\xe1\xca\xbe"), QString(), QMessageBox::Ok);
        setReaderMessage(&box,
                         fromGbk("\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc4\xa3\xd0\xcd\xce\xc4\xbc\xfe\x21"));
        box.setDefaultButton(QMessageBox::Ok); // as the static call made it
        box.exec();
        return;
    }
    osg::ref_ptr<ActorModel> model = new ActorModel(templateModel_.get());
    templateActors_.push_back(model);
    emit aNodeLoaded(templateModel_.get());
}

void ViewerWidget::installSceneAnimation(osg::ref_ptr<SceneAnimation> animation) {
    if (!animation || animation == sceneAnimation)
        return;
    animation->replayModels.insert(animation->replayModels.begin(), sceneAnimation->replayModels.begin(),
                                   sceneAnimation->replayModels.end());
    sceneAnimation = animation;
    sceneRoot_->setUpdateCallback(sceneAnimation.get());
}

void ViewerWidget::followActor(const osg::Vec3d& offset) {
    MCManipulator* manipulator = mainManipulator.get();
    if (!manipulator || !manipulator->followMode)
        return;
    manipulator->horizontalPan =
        manipulator->followBase + osg::Vec3(float(offset.x()), float(offset.y()), float(offset.z()));
}

void ViewerWidget::removeActorDecorations(osgAnimation::Skeleton* skeleton, osg::Node* root) {
    if (skeleton) {
        removeGravityMarker(skeleton);
        removeFootTrack(skeleton);
    }
    if (litGroup.valid() && root)
        litGroup->removeChild(root);
}

osg::ref_ptr<osg::Node> ViewerWidget::addActor(const QString& name, int mode) {
    // Nothing to copy: an actor without a character would drive nothing and show nothing.
    if (!templateModel_) {
        qDebug() << "no character model loaded: actor" << name << "not added";
        return nullptr;
    }
    osg::ref_ptr<osg::Node> copy = static_cast<osg::Node*>(templateModel_->clone(osg::CopyOp::DEEP_COPY_ALL));
    // Every actor's skin is skinned in every update traversal: ours forms each bone's matrix once.
    RigSkinning::install(copy.get());

    boneFinderVisitor hips("Hips");
    copy->accept(hips);
    if (hips.bone) {
        osg::ref_ptr<osg::AutoTransform> label =
            makeNameLabel(osg::Vec3(0.0f, 0.0f, 1.0f), 22.0f, name.toStdWString());
        label->setName("actorname");
        hips.bone->addChild(label.get());
        labelStacker_->add(label.get());
    } else {
        qDebug() << "the character has no bone Hips: actor" << name << "gets no name label";
    }

    modelGroup_->addChild(copy.get());
    litGroup->addChild(copy.get());

    osg::ref_ptr<osgAnimation::Skeleton> skeleton;
    FindSkeletonVisitor findSkeleton(&skeleton);
    copy->accept(findSkeleton);

    MainView* mainView = GlobalObjectManage::instance()->mainView;
    const int currentMode = mainView ? mainView->replayMode : 0;
    createGravityMarker(skeleton);
    if (mode != currentMode)
        hideGravityMarker(skeleton);
    if (skeleton)
        createFootTrack(skeleton, new osg::Vec3Array, new osg::Vec3Array, mode == currentMode);
    return copy;
}

QString ViewerWidget::labelFontPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/Font/msyhbd.ttf");
}

osg::Timer_t ViewerWidget::updateStep() {
    return osg::Timer_t(UpdateIntervalMs / 1000.0 / osg::Timer::instance()->getSecondsPerTick());
}

void ViewerWidget::firstFrame() {
    // The viewer's own first frame sets it up (realize, init) and draws; the schedule starts there.
    frame();
    framesStarted_ = true;
    nextUpdateTick_ = osg::Timer::instance()->tick() + updateStep();
    ++drawnFrames_;
}

void ViewerWidget::onTick() {
    // Like the drawing, the update rests while the view is hidden.
    if (!isVisible() || done())
        return;
    runDueUpdates();
    update();
}

void ViewerWidget::runDueUpdates() {
    if (done())
        return;
    if (!framesStarted_) {
        firstFrame();
        return;
    }
    const osg::Timer_t now = osg::Timer::instance()->tick();
    const osg::Timer_t step = updateStep();
    // Held up longer than the owed updates cover (a stalled machine): the oldest are given up rather
    // than run in one burst that would hold the GUI thread up further.
    if (now > nextUpdateTick_ && now - nextUpdateTick_ > step * MaxOwedUpdates)
        nextUpdateTick_ = now - step * (MaxOwedUpdates - 1);
    while (nextUpdateTick_ <= now) {
        runUpdate(nextUpdateTick_);
        nextUpdateTick_ += step;
    }
}

void ViewerWidget::runUpdate(osg::Timer_t tick) {
    LiveUpdateClock::Scope scheduled(tick);
    // The frame's time is the scheduled one, for the play clock as for the live actors.
    const double time = osg::Timer::instance()->delta_s(_startTick, tick);
    advance(time);
    getViewerFrameStamp()->setReferenceTime(time);
    eventTraversal();
    updateTraversal();
    // The main view is the first added and never removed.
    labelStacker_->stack(getNumViews() > 0 ? getView(0)->getCamera() : nullptr);
    ++updates_;
}

void ViewerWidget::paintEvent(QPaintEvent*) {
    if (done())
        return;
    if (!framesStarted_) {
        firstFrame();
        return;
    }
    // Drawing shows the newest update; the updates themselves run on their own schedule.
    renderingTraversals();
    ++drawnFrames_;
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

// ---- Trajectories, markers and labels ----

namespace {

// The first child of the group that is a MatrixTransform of that name (with children of its own
// when asked) and its index.
bool isTrackLine(osg::Drawable* drawable, osg::Geometry** line) {
    auto* geometry = drawable ? drawable->asGeometry() : nullptr;
    if (!geometry || (geometry->getName() != "geomLeftTrack" && geometry->getName() != "geomRightTrack"))
        return false;
    *line = geometry;
    return geometry->getNumPrimitiveSets() > 0;
}

osg::Vec3Array* pointsOf(osg::Geometry* line) {
    auto* points = dynamic_cast<osg::Vec3Array*>(line->getVertexArray());
    if (!points) {
        points = new osg::Vec3Array;
        line->setVertexArray(points);
    }
    return points;
}

// Sets the draw count to the point count and hands the array back so that it is drawn again.
void commitLine(osg::Geometry* line, osg::Vec3Array* points) {
    if (auto* draw = dynamic_cast<osg::DrawArrays*>(line->getPrimitiveSet(0)))
        draw->setCount(static_cast<GLsizei>(points->size()));
    points->dirty();
    line->setVertexArray(points);
    line->dirtyBound();
}

osg::Geometry* makeTrackLine(const char* name, osg::Vec3Array* points, const osg::Vec4& colour,
                             osg::Vec3Array* normals) {
    osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
    line->setName(name);
    line->setVertexArray(points ? points : new osg::Vec3Array);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    line->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    line->setNormalArray(normals, osg::Array::BIND_OVERALL);
    line->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    const auto count = static_cast<GLsizei>(pointsOf(line.get())->size());
    line->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 0, count));
    return line.release();
}

} // namespace

std::string ViewerWidget::trackName(const osgAnimation::Skeleton* skeleton) {
    return DecorationNames::track(skeleton);
}

std::string ViewerWidget::gravityName(const osgAnimation::Skeleton* skeleton) {
    return DecorationNames::gravity(skeleton);
}

osg::ref_ptr<osg::AutoTransform> ViewerWidget::makeNameLabel(osg::Vec3 position, float characterSize,
                                                             const std::wstring& text) {
    osg::ref_ptr<osgText::Text> label = new osgText::Text;
    label->setCharacterSize(characterSize);
    label->setText(text.c_str());
    label->setColor(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    // In the platform's file-name encoding: the font loader opens the name as it is given.
    label->setFont(QFile::encodeName(labelFontPath()).toStdString());
    label->setAlignment(osgText::Text::CENTER_CENTER);
    label->setName("text");

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("geodetext");
    geode->addDrawable(label.get());
    geode->getOrCreateStateSet()->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);

    osg::ref_ptr<osg::AutoTransform> transform = new osg::AutoTransform;
    transform->addChild(geode.get());
    transform->setAutoRotateMode(osg::AutoTransform::ROTATE_TO_SCREEN);
    transform->setMinimumScale(0.0);
    transform->setMaximumScale(3.4028234663852886e+38);
    transform->setAutoScaleToScreen(true);
    transform->setPosition(osg::Vec3d(position));
    return transform;
}

void ViewerWidget::createFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton,
                                   osg::ref_ptr<osg::Vec3Array> left, osg::ref_ptr<osg::Vec3Array> right,
                                   bool visible) {
    if (!skeleton)
        return;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back(osg::Vec3(0.0f, 0.0f, 1.0f));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("geodetrack");
    geode->addDrawable(
        makeTrackLine("geomLeftTrack", left.get(), osg::Vec4(0.54f, 0.02f, 0.74f, 1.0f), normals.get()));
    geode->addDrawable(
        makeTrackLine("geomRightTrack", right.get(), osg::Vec4(0.43f, 0.66f, 0.71f, 1.0f), normals.get()));
    osg::ref_ptr<osg::MatrixTransform> track = new osg::MatrixTransform;
    track->setName(trackName(skeleton.get()));
    track->addChild(geode.get());
    track->setNodeMask(visible ? 1 : 0);
    footTrackGroup_->addChild(track.get());
    // A second track of one actor stays out of reach, as the first one made answers for it.
    ActorDecorations* held = ActorDecorations::attach(skeleton.get());
    if (held && !ActorDecorations::inGroup(held->footTrack, footTrackGroup_.get(), false))
        held->footTrack = track.get();
}

void ViewerWidget::fillFootTracks(osg::ref_ptr<osgAnimation::Skeleton> skeleton,
                                  osg::ref_ptr<osg::Vec3Array> left, osg::ref_ptr<osg::Vec3Array> right) {
    if (!skeleton || !left || !right || left->empty() || right->empty())
        return;
    osg::MatrixTransform* track = findFootTrack(skeleton.get());
    osg::Geode* geode = track ? track->getChild(0)->asGeode() : nullptr;
    if (!geode)
        return;
    for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
        osg::Geometry* line = nullptr;
        if (!isTrackLine(geode->getDrawable(i), &line))
            continue;
        const osg::Vec3Array* source = line->getName() == "geomLeftTrack" ? left.get() : right.get();
        osg::Vec3Array* points = pointsOf(line);
        osg::Vec3f last = source->front();
        points->push_back(last);
        for (size_t k = 1; k < source->size(); ++k) {
            if (((*source)[k] - last).length() > 0.02f) {
                last = (*source)[k];
                points->push_back(last);
            }
        }
        commitLine(line, points);
    }
}

void ViewerWidget::clearLiveFootTracks() {
    clearLiveFootTracks(replayActors ? replayActors->replaySkeletons() : std::vector<const osg::Node*>());
}

void ViewerWidget::clearLiveFootTracks(const std::vector<const osg::Node*>& replaySkeletons) {
    footTrackGroup_->setNodeMask(0);
    std::set<const osg::Node*> replayTracks;
    for (const osg::Node* skeleton : replaySkeletons)
        if (const ActorDecorations* held = ActorDecorations::of(skeleton))
            replayTracks.insert(ActorDecorations::inGroup(held->footTrack, footTrackGroup_.get(), false));
    for (unsigned i = 0; i < footTrackGroup_->getNumChildren(); ++i) {
        osg::Group* track = footTrackGroup_->getChild(i)->asGroup();
        if (!track || replayTracks.count(track) || track->getNumChildren() == 0)
            continue;
        osg::Geode* geode = track->getChild(0)->asGeode();
        if (!geode)
            continue;
        for (unsigned d = 0; d < geode->getNumDrawables(); ++d) {
            osg::Geometry* line = nullptr;
            if (!isTrackLine(geode->getDrawable(d), &line))
                continue;
            osg::Vec3Array* points = pointsOf(line);
            points->clear();
            commitLine(line, points);
        }
    }
}

osg::MatrixTransform* ViewerWidget::findFootTrack(const osgAnimation::Skeleton* skeleton) const {
    const ActorDecorations* held = ActorDecorations::of(skeleton);
    return held ? ActorDecorations::inGroup(held->footTrack, footTrackGroup_.get(), true) : nullptr;
}

osg::MatrixTransform* ViewerWidget::findGravityMarker(const osgAnimation::Skeleton* skeleton) const {
    const ActorDecorations* held = ActorDecorations::of(skeleton);
    return held ? ActorDecorations::inGroup(held->gravityMarker, gravityGroup_.get(), true) : nullptr;
}

namespace {
// The actor's foot track while it is in the group, whether or not it has its lines yet.
osg::MatrixTransform* heldTrack(const osgAnimation::Skeleton* skeleton, const osg::Group* group) {
    const ActorDecorations* held = ActorDecorations::of(skeleton);
    return held ? ActorDecorations::inGroup(held->footTrack, group, false) : nullptr;
}
} // namespace

void ViewerWidget::removeFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* track = heldTrack(skeleton.get(), footTrackGroup_.get()))
        footTrackGroup_->removeChild(track);
}

void ViewerWidget::showFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* track = heldTrack(skeleton.get(), footTrackGroup_.get()))
        track->setNodeMask(1);
}

void ViewerWidget::hideFootTrack(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* track = heldTrack(skeleton.get(), footTrackGroup_.get()))
        track->setNodeMask(0);
}

void ViewerWidget::createGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (!skeleton)
        return;
    const osg::Vec4 red(237.0f / 255.0f, 28.0f / 255.0f, 36.0f / 255.0f, 1.0f);

    osg::ref_ptr<osg::Geometry> disc = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> rim = new osg::Vec3Array;
    float a = 0.0f;
    for (int i = 0; i < 10; ++i) {
        rim->push_back(osg::Vec3(0.1f * std::cos(a), 0.1f * std::sin(a), 0.02f));
        a += 0.6283185307179586f;
    }
    disc->setVertexArray(rim.get());
    osg::ref_ptr<osg::Vec3Array> normal = new osg::Vec3Array;
    normal->push_back(osg::Vec3(0.0f, 0.0f, 1.0f));
    disc->setNormalArray(normal.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(red);
    disc->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    disc->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, 0, 10));
    osg::StateSet* discState = disc->getOrCreateStateSet();
    discState->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    discState->setAttribute(new osg::CullFace(osg::CullFace::BACK));
    discState->setMode(GL_CULL_FACE, osg::StateAttribute::ON);

    osg::ref_ptr<osg::ShapeDrawable> sphere = new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(), 0.07f));
    sphere->setColor(red);
    osg::ref_ptr<osg::Geode> sphereGeode = new osg::Geode;
    sphereGeode->addDrawable(sphere.get());
    osg::ref_ptr<osg::AutoTransform> centre = new osg::AutoTransform;
    centre->setName("gravity");
    centre->addChild(sphereGeode.get());
    centre->setPosition(osg::Vec3d(0.0, 0.0, 1.02));

    osg::ref_ptr<osg::Geode> discGeode = new osg::Geode;
    discGeode->addDrawable(disc.get());
    osg::ref_ptr<osg::AutoTransform> floorPoint = new osg::AutoTransform;
    floorPoint->setName("gravityPt");
    floorPoint->addChild(discGeode.get());
    floorPoint->setPosition(osg::Vec3d(0.0, 0.0, 0.0));

    osg::ref_ptr<osg::MatrixTransform> marker = new osg::MatrixTransform;
    marker->setName(gravityName(skeleton.get()));
    marker->addChild(centre.get());
    marker->addChild(floorPoint.get());
    gravityGroup_->addChild(marker.get());
    ActorDecorations* held = ActorDecorations::attach(skeleton.get());
    if (held && !ActorDecorations::inGroup(held->gravityMarker, gravityGroup_.get(), true))
        held->gravityMarker = marker.get();
}

void ViewerWidget::removeGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* marker = findGravityMarker(skeleton.get()))
        gravityGroup_->removeChild(marker);
}

void ViewerWidget::showGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* marker = findGravityMarker(skeleton.get()))
        marker->setNodeMask(1);
}

void ViewerWidget::hideGravityMarker(osg::ref_ptr<osgAnimation::Skeleton> skeleton) {
    if (osg::MatrixTransform* marker = findGravityMarker(skeleton.get()))
        marker->setNodeMask(0);
}

void ViewerWidget::addMovementMark(const osg::Matrixd& matrix) {
    if (movementMarksOn == 0)
        return;
    const unsigned count = markGroup->getNumChildren();
    if (count >= MaxMovementMarks)
        markGroup->removeChildren(0, count - MaxMovementMarks + 1);
    osg::ref_ptr<osg::MatrixTransform> mark = new osg::MatrixTransform(matrix);
    mark->addChild(ToolkitDraw::createMovementMarker());
    markGroup->addChild(mark.get());
}

bool ViewerWidget::appendLiveTrackPoint(osg::Geometry* line, const osg::Vec3f& p) {
    if (!line || line->getNumPrimitiveSets() == 0)
        return false;
    osg::Vec3Array* points = pointsOf(line);
    if (!points->empty() && (p - points->back()).length() <= 0.02f)
        return false;
    // Dropping a quarter at a time keeps the cost of the erase off most frames.
    if (points->size() >= MaxLiveTrackPoints)
        points->erase(points->begin(),
                      points->begin() + (points->size() - MaxLiveTrackPoints) + MaxLiveTrackPoints / 4);
    points->push_back(p);
    commitLine(line, points);
    return true;
}

// What a driven actor's per-frame update does to the main view: camera follow and movement marks,
// and the follow button reaching the actor list's current actor.
#include "../view/ViewTestSupport.h"
#include "ActorListDock.h"
#include "ActorModelCallback.h"
#include "GlobalObjectManage.h"
#include "MCManipulator.h"
#include "MainView.h"
#include "ModelConnection.h"
#include "ViewerWidget.h"

#include "DrivenActorItem.h"
#include "TestCharacter.h"

#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <osg/AutoTransform>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/observer_ptr>
#include <osgDB/WriteFile>
#include <osgUtil/UpdateVisitor>

namespace {

struct Actor {
    QSharedPointer<ActorItem> item;
    ActorModel* model() const { return item->actorModel().get(); }
    ActorModelCallback* callback() const { return model()->callbackObject(); }
    osg::Vec3d translation() const { return model()->rootTransform()->getMatrix().getTrans(); }
};

struct ActorOutputs : ::testing::Test {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MainView* view = nullptr;
    std::unique_ptr<ActorListDock> dock = std::make_unique<ActorListDock>();
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;

    void SetUp() override {
        viewtest::provideAxesModel();
        view = new MainView(window.get());
        GlobalObjectManage* registry = GlobalObjectManage::instance();
        registry->mainView = view;
        registry->mainViewer = view->viewerWidget;
        registry->actorListDock = dock.get();
        MotionCoreLinks::instance().scene = view->viewerWidget;
        QObject::connect(view, &MainView::followCurrentModel, dock.get(),
                         &ActorListDock::onSetFollowCurModel);
        update.setFrameStamp(stamp.get());
    }
    void TearDown() override {
        GlobalObjectManage* registry = GlobalObjectManage::instance();
        registry->mainView = nullptr;
        registry->mainViewer = nullptr;
        registry->actorListDock = nullptr;
        MotionCoreLinks::instance().scene = nullptr;
    }

    // An actor as the actor list builds it once its calibration has ended.
    Actor addActor(uint package) {
        auto item = TestCharacter::drivenActorItem(scene.get(), package, QStringLiteral("actor"));
        dock->enterActor(item);
        return Actor{item};
    }
    void frame() {
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        scene->accept(update);
    }
    // The solver places the skeleton on its first frame; from the second on a still actor stays put.
    void settle() {
        frame();
        frame();
    }
    QToolButton* followButton() { return view->followButton(); }
    MCManipulator* manipulator() { return view->viewerWidget->mainManipulator.get(); }
};

} // namespace

TEST_F(ActorOutputs, FollowButtonReachesTheCurrentActorOnly) {
    dock->onSetFollowCurModel(true); // an empty list: nothing happens, nothing breaks
    EXPECT_EQ(dock->currentPackage, 0u);

    Actor first = addActor(3);
    Actor second = addActor(5);
    settle();
    followButton()->click();
    EXPECT_EQ(dock->currentPackage, 3u) << "with none current the first actor becomes current";
    EXPECT_EQ(first.callback()->follow, 1);
    EXPECT_EQ(first.callback()->followOrigin, first.translation());
    EXPECT_EQ(second.callback()->follow, 0);

    followButton()->click();
    EXPECT_EQ(first.callback()->follow, 0);

    dock->currentPackage = 5;
    followButton()->click();
    EXPECT_EQ(first.callback()->follow, 0);
    EXPECT_EQ(second.callback()->follow, 1);
}

TEST_F(ActorOutputs, OnlyFollowedActorsSteerTheCameraByTheirMovement) {
    Actor followed = addActor(1);
    Actor other = addActor(2);
    settle();
    manipulator()->horizontalPan = osg::Vec3(0.5f, -1.0f, 0.0f);
    followButton()->click();
    ASSERT_TRUE(manipulator()->followMode);
    const osg::Vec3 base = manipulator()->followBase;

    // Pretend each actor has moved since its follow started; the one not followed must not count.
    followed.callback()->followOrigin = followed.translation() - osg::Vec3d(1.0, 2.0, 0.25);
    other.callback()->followOrigin = other.translation() - osg::Vec3d(7.0, 7.0, 7.0);
    frame();
    osg::Vec3 pan = manipulator()->horizontalPan;
    EXPECT_NEAR(pan.x(), base.x() + 1.0f, 1e-5);
    EXPECT_NEAR(pan.y(), base.y() + 2.0f, 1e-5);
    EXPECT_NEAR(pan.z(), base.z() + 0.25f, 1e-5);

    // Two followers both steer; the one updated last leaves its offset.
    other.callback()->setFollow(true);
    other.callback()->followOrigin = other.translation() - osg::Vec3d(4.0, 0.0, 0.0);
    frame();
    pan = manipulator()->horizontalPan;
    EXPECT_NEAR(pan.x(), base.x() + 4.0f, 1e-5);
    EXPECT_NEAR(pan.y(), base.y(), 1e-5);

    // The manipulator's own follow switch gates every actor.
    followButton()->click();
    ASSERT_FALSE(manipulator()->followMode);
    manipulator()->horizontalPan = osg::Vec3(9, 9, 9);
    followed.callback()->setFollow(true);
    followed.callback()->followOrigin = osg::Vec3d(-3, -3, -3);
    frame();
    EXPECT_EQ(manipulator()->horizontalPan, osg::Vec3(9, 9, 9));
}

TEST_F(ActorOutputs, MovementMarksOfAllActorsShareOneLastPosition) {
    ViewerWidget* viewer = view->viewerWidget;
    addActor(1);
    frame();
    EXPECT_EQ(viewer->markGroup->getNumChildren(), 0u) << "marks are off by default";

    // Both actors stand on the same spot, away from the start of the shared last mark (the origin):
    // the first drops a mark there and the second, within 0.05 of it, drops none.
    Actor second = addActor(2);
    settle();
    const osg::Vec3d toe =
        second.model()->findBone("LeftToeBase")->getMatrixInSkeletonSpace().getTrans() + second.translation();
    ASSERT_GT(toe.length(), 0.05);
    viewer->movementMarksOn = 1;
    frame();
    ASSERT_EQ(viewer->markGroup->getNumChildren(), 1u) << "two actors on one spot drop one mark";
    auto* mark = dynamic_cast<osg::MatrixTransform*>(viewer->markGroup->getChild(0));
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR((mark->getMatrix().getTrans() - toe).length(), 0.0, 1e-5);
    frame();
    frame();
    EXPECT_EQ(viewer->markGroup->getNumChildren(), 1u) << "standing still drops no marks";
}

// The 3D view creates an actor's marker and track and the live update finds them again by name: both
// sides must name them alike, with the whole address of a skeleton that lives above 4 GiB.
TEST_F(ActorOutputs, LiveUpdateMovesTheMarkerAndExtendsTheTrackTheViewCreated) {
    ViewerWidget* viewer = view->viewerWidget;
    Actor actor = addActor(1);
    osgAnimation::Skeleton* skeleton = actor.model()->rootTransform();
    EXPECT_GT(reinterpret_cast<uintptr_t>(skeleton), uintptr_t(0xffffffffu)) << "the heap lies above 4 GiB";
    viewer->createGravityMarker(skeleton);
    viewer->createFootTrack(skeleton, new osg::Vec3Array, new osg::Vec3Array, true);
    osg::MatrixTransform* marker = viewer->findGravityMarker(skeleton);
    osg::MatrixTransform* track = viewer->findFootTrack(skeleton);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(track, nullptr);
    auto* centre = dynamic_cast<osg::AutoTransform*>(marker->getChild(0));
    auto* floorPoint = dynamic_cast<osg::AutoTransform*>(marker->getChild(1));
    ASSERT_TRUE(centre && floorPoint);
    const osg::Vec3d away(99.0, 99.0, 99.0);
    centre->setPosition(away);
    floorPoint->setPosition(away);

    settle();

    EXPECT_NE(centre->getPosition(), away);
    EXPECT_NEAR(centre->getPosition().z(), 1.0, 0.5) << "the centre of a standing actor";
    EXPECT_EQ(floorPoint->getPosition(),
              osg::Vec3d(centre->getPosition().x(), centre->getPosition().y(), 0.0));
    osg::Geode* geode = track->getChild(0)->asGeode();
    ASSERT_NE(geode, nullptr);
    for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
        const osg::Geometry* line = geode->getDrawable(i)->asGeometry();
        ASSERT_NE(line, nullptr);
        const auto* points = dynamic_cast<const osg::Vec3Array*>(line->getVertexArray());
        ASSERT_NE(points, nullptr);
        EXPECT_GE(points->size(), 1u) << line->getName();
    }
}

TEST_F(ActorOutputs, RemovalTakesTheActorsDecorationsAlongAndFreesIt) {
    ViewerWidget* viewer = view->viewerWidget;
    Actor leaving = addActor(1);
    Actor staying = addActor(2);
    osg::ref_ptr<osg::Group> root = leaving.model()->modelRoot();
    ASSERT_TRUE(root.valid());
    scene->removeChild(root.get());
    viewer->modelGroup()->addChild(root.get());
    for (const Actor& a : {leaving, staying}) {
        viewer->createGravityMarker(a.model()->rootTransform());
        viewer->createFootTrack(a.model()->rootTransform(), new osg::Vec3Array, new osg::Vec3Array, true);
    }
    osg::observer_ptr<ActorModel> watch(leaving.model());

    leaving.model()->removeFromScene();
    EXPECT_EQ(root->getNumParents(), 0u);
    EXPECT_EQ(viewer->findGravityMarker(leaving.model()->rootTransform().get()), nullptr);
    EXPECT_EQ(viewer->findFootTrack(leaving.model()->rootTransform().get()), nullptr);
    EXPECT_NE(viewer->findGravityMarker(staying.model()->rootTransform().get()), nullptr);
    EXPECT_NE(viewer->findFootTrack(staying.model()->rootTransform().get()), nullptr);
    leaving.model()->removeFromScene(); // twice: nothing left to remove, nothing breaks
    EXPECT_NE(viewer->findGravityMarker(staying.model()->rootTransform().get()), nullptr);

    dock->removePlaceholderActor(); // not this actor: it stays
    QSharedPointer<ActorItem> item = leaving.item;
    leaving.item.reset();
    dock.reset(); // the table held the other reference
    item.reset();
    root = nullptr;
    EXPECT_FALSE(watch.valid()) << "nothing keeps a removed actor alive";
}

// The actor list owns the live actors' bindings that the record manager and the take replay read:
// in the order the actors were added, not in package order, and a removed actor's binding leaves.
TEST_F(ActorOutputs, TheListKeepsTheLiveBindingsInTheOrderAdded) {
    TestCharacter::installConnectionTemplate();
    ASSERT_TRUE(osgDB::writeNodeFile(*TestCharacter::build({false}), "character.osgt"));
    view->viewerWidget->loadModel(QStringLiteral("character.osgt"));
    const LiveBindingsLink& link = *dock;
    auto packages = [&] {
        std::vector<uint> out;
        for (const QWeakPointer<ModelConnection>& binding : link.liveBindings())
            out.push_back(binding.toStrongRef() ? binding.toStrongRef()->dataPackageNumber : 0);
        return out;
    };
    EXPECT_TRUE(packages().empty());
    for (uint package : {uint(NodeAddress::NoDevicePackage), 7u, 3u})
        dock->addActor(package);
    EXPECT_EQ(packages(), (std::vector<uint>{NodeAddress::NoDevicePackage, 7, 3}));
    dock->removePlaceholderActor();
    EXPECT_EQ(packages(), (std::vector<uint>{7, 3}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Take replay on the main view with the test character: takes written by the take writer load into
// their own actor with the channels and keys of their records, the bones follow the records when
// the scene animation sets a time, the play list keeps or replaces models, the view switches modes
// through the main view and gives each live actor back its own state, and takes that cannot be
// replayed or are only partly sound say so.
#include "AnimationReplay.h"
#include "TestLiveBindings.h"

#include "ActorModel.h"
#include "AnimationRecordToRaw.h"
#include "GlobalObjectManage.h"
#include "MCViewManage.h"
#include "MainView.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "SceneAnimationManager.h"
#include "SharedDefs.h"
#include "SkeletonFinders.h"
#include "TakeBytes.h"
#include "TestCharacter.h"
#include "ViewTestSupport.h"
#include "ViewerWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <osgDB/WriteFile>
#include <osgText/Text>

using namespace viewtest;

namespace {

KeyFrameData rec(const std::string& name, double t, int type, double a, double b = 0, double c = 0,
                 double d = 0) {
    return takeRecord(name, t, type, a, b, c, d);
}

// The records a recorded actor leaves, in the order the recorder writes them: per update the root
// position, the bone rotations with their node vectors, the feet positions; foot contacts as pairs.
std::vector<KeyFrameData> walkRecords(double end, int updates) {
    std::vector<KeyFrameData> records;
    for (int i = 0; i < updates; ++i) {
        const double t = end * i / (updates - 1);
        records.push_back(rec("Hips", t, 2, 0.1 * i, 0.02 * i, 0.9, 0));
        for (size_t b = 0; b < BoneNames.size(); ++b) {
            osg::Quat q(0.01 * i * (b + 1), osg::Vec3d(0, 0, 1));
            records.push_back(rec(BoneNames[b], t, 1, q.x(), q.y(), q.z(), q.w()));
            records.push_back(rec(BoneNames[b], t, 4, 0.5, 0.5, 0.5, 0));
        }
        records.push_back(rec("LeftFoot", t, 2, 0.1 + 0.05 * i, 0, 0));
        records.push_back(rec("RightFoot", t, 2, -0.1 + 0.05 * i, 0, 0));
    }
    if (end < 6.0)
        return records;
    records.push_back(rec("LeftFoot", 2.0, 3, 1, 0, 0, 1));
    records.push_back(rec("LeftFoot", 2.001, 3, 0, 1, 0, 1));
    records.push_back(rec("LeftFoot", 5.0, 3, 0, 1, 0, 1));
    records.push_back(rec("LeftFoot", 5.001, 3, 1, 0, 0, 1));
    return records;
}

struct Replay : ::testing::Test {
    MainView* mainView = nullptr;
    ViewerWidget* viewer = nullptr;
    osg::ref_ptr<SceneAnimationManager> scene = new SceneAnimationManager;
    TestLiveBindings bindings; // the actor list's bindings, read by the replay
    AnimationReplay* replay = nullptr;
    std::vector<double> lengths;
    QStringList messages;
    std::vector<int> timeouts;                        // of the messages, in ms; 0: until the next message
    std::vector<osg::ref_ptr<ActorModel>> liveModels; // the actor list's references

    void SetUp() override {
        provideAxesModel();
        mainView = new MainView(nullptr);
        mainView->resize(800, 600);
        viewer = mainView->viewerWidget;
        GlobalObjectManage::instance()->mainView = mainView;
        GlobalObjectManage::instance()->mainViewer = viewer;
        MotionCoreLinks::instance().scene = viewer;
        scene->readTimeLine = [] {
            TimeLineReading r;
            r.speed = 1;
            r.fps = 60;
            r.rangeEnd = 600;
            return r;
        };
        viewer->installSceneAnimation(scene.get());
        replay = new AnimationReplay;
        replay->liveBindings = &bindings;
        mainView->setReplayActors(replay);
        QObject::connect(replay, &AnimationReplay::currentAnimationTotalTime,
                         [this](double s) { lengths.push_back(s); });
        QObject::connect(replay, &AnimationReplay::replayMessage, [this](const QString& m, int timeout) {
            messages << m;
            timeouts.push_back(timeout);
        });
    }
    void TearDown() override {
        delete replay;
        mainView->setReplayActors(nullptr);
        delete mainView;
        GlobalObjectManage::instance()->mainView = nullptr;
        GlobalObjectManage::instance()->mainViewer = nullptr;
        MotionCoreLinks::instance().scene = nullptr;
    }
    void loadCharacter() {
        osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build();
        ASSERT_TRUE(osgDB::writeNodeFile(*character, "character.osgt"));
        viewer->loadModel(QStringLiteral("character.osgt"));
        ASSERT_TRUE(viewer->templateModel().valid());
    }
    // A take file written by the recording's take writer for a stand-in actor.
    QString writeTake(const std::vector<KeyFrameData>& records) {
        static int n = 0;
        AnimationRecordToRaw writer;
        writer.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5 + n++ % 50)); };
        QString written;
        QObject::connect(&writer, &AnimationRecordToRaw::sendAnimationName,
                         [&](const QString& path, double) { written = path; });
        osg::ref_ptr<osg::Node> copy = TestCharacter::build();
        osg::ref_ptr<ActorModel> actor = new ActorModel(copy.get());
        actor->setName("actor" + std::to_string(n));
        actor->initSkeletonSpace();
        const AnimationRecordToRaw::TakeId take = writer.beginTake();
        EXPECT_TRUE(writer.openTakeFile(actor.get()));
        EXPECT_TRUE(writer.writeRecords(take, actor.get(), records.data(), records.size()));
        EXPECT_TRUE(writer.finishTakeFiles(take));
        EXPECT_FALSE(written.isEmpty());
        return written;
    }
    static osgAnimation::Animation* animationOf(ActorModel* model) {
        AnimationFinder finder;
        model->modelRoot()->accept(finder);
        if (!finder.result)
            return nullptr;
        for (const auto& a : finder.result->getAnimationList())
            if (a->getName() == "newAnimation")
                return a.get();
        return nullptr;
    }
    static osgAnimation::Channel* channel(ActorModel* model, const std::string& name,
                                          const std::string& target) {
        osgAnimation::Animation* animation = animationOf(model);
        for (const auto& c : animation ? animation->getChannels() : osgAnimation::ChannelList())
            if (c->getName() == name && c->getTargetName() == target)
                return c.get();
        return nullptr;
    }
    static osgAnimation::StackedTransformElement* element(ActorModel* model, const std::string& bone,
                                                          const std::string& name) {
        osgAnimation::Bone* b = model->findBone(bone);
        auto* update = b ? dynamic_cast<osgAnimation::UpdateBone*>(b->getUpdateCallback()) : nullptr;
        if (!update)
            return nullptr;
        for (const auto& e : update->getStackedTransforms())
            if (e->getName() == name)
                return e.get();
        return nullptr;
    }
    static osg::Vec4 labelColour(ActorModel* model) {
        FinderNodeVister finder("actorname");
        model->modelRoot()->accept(finder);
        auto* geode = finder.node->asGroup()->getChild(0)->asGeode();
        return static_cast<osgText::Text*>(geode->getDrawable(0))->getColor();
    }
    // A live actor of the list with its binding in a given state.
    QSharedPointer<ModelConnection> liveActor(int state) {
        QSharedPointer<ModelConnection> connection = ModelConnection::create();
        osg::ref_ptr<osg::Node> copy = viewer->addActor(QStringLiteral("live"), 0);
        osg::ref_ptr<ActorModel> model = new ActorModel(copy.get());
        model->initSkeletonSpace();
        connection->setModel(model);
        model->setConnection(connection);
        liveModels.push_back(model);
        connection->state = state;
        bindings.add(connection);
        return connection;
    }
};

} // namespace

TEST_F(Replay, TakeFromTheWriterBuildsItsAnimation) {
    loadCharacter();
    const std::vector<KeyFrameData> records = walkRecords(12.3456, 40);
    const QString path = writeTake(records);
    ASSERT_TRUE(replay->setSelectAnimation(false, path));
    ASSERT_EQ(replay->modelsByPath.size(), 1u);
    ActorModel* model = replay->currentModel;
    ASSERT_EQ(model, replay->modelsByPath.begin()->second.get());
    // A sound take is told for a while, then the status bar is free again.
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("回放文件已载入: ") + path});
    EXPECT_EQ(timeouts, std::vector<int>{AnimationReplay::LoadedMessageMs});
    ASSERT_EQ(lengths, std::vector<double>{12.346});
    EXPECT_TRUE(replay->takeRecords.empty());
    EXPECT_EQ(replay->takeHeader.size(), 11u);
    ASSERT_EQ(scene->replayModels, std::vector<ActorModel*>{model});
    EXPECT_TRUE(model->hasFootMarkers());

    osgAnimation::Animation* animation = animationOf(model);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getChannels().size(), 18u + 1u); // root, 17 bones, the left foot's contacts
    auto* translation = dynamic_cast<osgAnimation::Vec3LinearChannel*>(channel(model, "MCTranslate", "Hips"));
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->getSamplerTyped()->getKeyframeContainerTyped()->size(), 40u);
    for (size_t b = 1; b < BoneNames.size(); ++b) {
        auto* rotation = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(
            channel(model, "MCQuaternion", BoneNames[b]));
        ASSERT_NE(rotation, nullptr) << BoneNames[b];
        EXPECT_EQ(rotation->getSamplerTyped()->getKeyframeContainerTyped()->size(), 40u);
    }
    EXPECT_EQ(channel(model, "RightFootReportChannel", "RightFootReporter"), nullptr);
    auto* left = dynamic_cast<osgAnimation::Vec4LinearChannel*>(
        channel(model, "LeftFootReportChannel", "LeftFootReporter"));
    ASSERT_NE(left, nullptr);
    const auto& contact = *left->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(contact.size(), 4u);
    EXPECT_EQ(contact[0].getTime(), 2.0);
    EXPECT_EQ(contact[0].getValue(), osg::Vec4(1, 0, 0, 1));
    EXPECT_EQ(contact[1].getValue(), osg::Vec4(0, 1, 0, 1));
    EXPECT_EQ(contact[3].getTime(), 5.001);
    EXPECT_EQ(contact[3].getValue(), osg::Vec4(1, 0, 0, 1));

    // The root keys are the recorded positions turned back by the rest rotation of "Hips".
    const osg::Quat rest = model->restRotations().at("Hips");
    const auto& rootKeys = *translation->getSamplerTyped()->getKeyframeContainerTyped();
    for (size_t i = 0; i < rootKeys.size(); i += 13) {
        const osg::Vec3 expected = rest.inverse() * osg::Vec3(0.1 * i, 0.02 * i, 0.9);
        EXPECT_NEAR((rootKeys[i].getValue() - expected).length(), 0.0, 1e-5) << i;
    }

    // Once the manager has linked the animation, a time set by the time line poses the bones as
    // recorded at that time.
    const osgAnimation::Target* unlinked = translation->getTarget();
    mainView->show();
    ASSERT_TRUE(waitFor([&] { return translation->getTarget() != unlinked; }));
    const size_t leftArm = 5;
    for (int i : {0, 7, 39}) {
        const double t = 12.3456 * i / 39;
        scene->setAnimationAtTime(t);
        viewer->frame(); // the bones take the channels' values in the next update traversal
        auto* e =
            dynamic_cast<osgAnimation::StackedQuaternionElement*>(element(model, "LeftArm", "MCQuaternion"));
        ASSERT_NE(e, nullptr);
        const osg::Quat expected(0.01 * i * (leftArm + 1), osg::Vec3d(0, 0, 1));
        const osg::Quat got = e->getQuaternion();
        EXPECT_NEAR(std::abs(got.x() * expected.x() + got.y() * expected.y() + got.z() * expected.z() +
                             got.w() * expected.w()),
                    1.0, 1e-6)
            << "t = " << t;
        auto* root =
            dynamic_cast<osgAnimation::StackedTranslateElement*>(element(model, "Hips", "MCTranslate"));
        ASSERT_NE(root, nullptr);
        EXPECT_NEAR((root->getTranslate() - rest.inverse() * osg::Vec3(0.1 * i, 0.02 * i, 0.9)).length(), 0,
                    1e-4);
    }
    // The take's trajectories are replay tracks, which clearing the live tracks keeps.
    EXPECT_EQ(replay->replaySkeletons(), std::vector<const osg::Node*>{model->rootTransform().get()});
}

TEST_F(Replay, PlayListKeepsOrReplacesModels) {
    loadCharacter();
    const QString a = writeTake(walkRecords(3.0, 5));
    const QString b = writeTake(walkRecords(4.0, 5));
    const QString c = writeTake(walkRecords(5.0, 5));
    const unsigned modelsBefore = viewer->modelGroup()->getNumChildren();

    ASSERT_TRUE(replay->setSelectAnimation(false, a));
    ASSERT_TRUE(replay->setSelectAnimation(true, b));
    EXPECT_EQ(replay->modelsByPath.size(), 2u);
    EXPECT_EQ(scene->replayModels.size(), 2u);
    EXPECT_EQ(lengths, std::vector<double>{3.0}) << "a take added to the play list sends no length";
    EXPECT_EQ(replay->currentModel, replay->modelsByPath.at(b.toStdString()).get());

    // Already loaded: nothing at all, not even clearing the others.
    ASSERT_TRUE(replay->setSelectAnimation(false, a));
    EXPECT_EQ(replay->modelsByPath.size(), 2u);

    ASSERT_TRUE(replay->setSelectAnimation(false, c));
    EXPECT_EQ(replay->modelsByPath.size(), 1u);
    EXPECT_EQ(scene->replayModels.size(), 1u);
    EXPECT_EQ(viewer->modelGroup()->getNumChildren(), modelsBefore + 1);
    EXPECT_EQ(lengths, (std::vector<double>{3.0, 5.0}));

    replay->renameModel(c, QStringLiteral("renamed.RAW"));
    ASSERT_EQ(replay->modelsByPath.count("renamed.RAW"), 1u);
    replay->selectModelByPath("nothing");
    EXPECT_NE(replay->currentModel, nullptr);
    replay->removeModel("renamed.RAW");
    EXPECT_TRUE(replay->modelsByPath.empty());
    EXPECT_TRUE(scene->replayModels.empty());
    EXPECT_EQ(replay->currentModel, nullptr);
    EXPECT_EQ(viewer->modelGroup()->getNumChildren(), modelsBefore);
}

TEST_F(Replay, ModesGoThroughTheMainViewAndLiveActorsKeepTheirOwnStates) {
    loadCharacter();
    // Never calibrated, in the middle of a calibration, driven.
    std::vector<QSharedPointer<ModelConnection>> live = {liveActor(0), liveActor(1), liveActor(2)};
    ASSERT_TRUE(replay->setSelectAnimation(false, writeTake(walkRecords(2.0, 4))));
    ASSERT_TRUE(replay->setSelectAnimation(true, writeTake(walkRecords(2.0, 4))));
    EXPECT_EQ(mainView->replayMode, 1);
    EXPECT_TRUE(mainView->replayModeAction()->isChecked());
    for (const auto& c : live) {
        EXPECT_EQ(c->state, 0);
        EXPECT_EQ(c->model()->modelRoot()->getNodeMask(), 0u);
    }
    for (const auto& entry : replay->modelsByPath)
        EXPECT_NE(entry.second->modelRoot()->getNodeMask(), 0u);

    mainView->setMode(false);
    EXPECT_EQ(mainView->replayMode, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(live[i]->state, i) << i;
        EXPECT_EQ(live[i]->model()->modelRoot()->getNodeMask(), 1u);
    }
    for (const auto& entry : replay->modelsByPath)
        EXPECT_EQ(entry.second->modelRoot()->getNodeMask(), 0u);

    // A calibration that ended while replay mode held the actor keeps its result.
    mainView->setMode(true);
    live[1]->state = 2;
    // As the actor list removes an actor: out of the list, then the replay told.
    bindings.remove(live[0]);
    replay->removeConnection(live[0].toWeakRef());
    mainView->setMode(false);
    EXPECT_EQ(live[0]->state, 0);
    EXPECT_EQ(live[1]->state, 2);
    EXPECT_EQ(live[2]->state, 2);

    // In replay mode the skin switch acts on the replay actors only.
    mainView->setMode(true);
    replay->showShin(0);
    for (const auto& entry : replay->modelsByPath) {
        osgAnimation::Skeleton* skeleton = entry.second->rootTransform().get();
        for (unsigned i = 0; i < skeleton->getNumChildren(); ++i)
            if (!dynamic_cast<osgAnimation::Bone*>(skeleton->getChild(i)))
                EXPECT_EQ(skeleton->getChild(i)->getNodeMask(), 0u);
    }
    mainView->setMode(false);
}

TEST_F(Replay, TakesThatCannotBeReplayedChangeNothingAndSaySo) {
    // No character: no actor could carry the take.
    const QString path = writeTake(walkRecords(1.0, 3));
    EXPECT_FALSE(replay->setSelectAnimation(false, path));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("没有载入人物模型，无法回放: ")));
    EXPECT_TRUE(replay->modelsByPath.empty());
    EXPECT_EQ(mainView->replayMode, 0);
    EXPECT_TRUE(lengths.empty());

    loadCharacter();
    EXPECT_FALSE(replay->setSelectAnimation(false, QStringLiteral("no such take.RAW")));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QString::fromUtf8("回放文件无法读取: ")));
    EXPECT_TRUE(replay->modelsByPath.empty());
    EXPECT_EQ(mainView->replayMode, 0);
}

// A take asked for in place of the one shown that has nothing to show (cut inside its header or
// before its first record, gone, no file, or whole with no record) is refused before the shown one
// is dropped: its actor stays in the scene and with the play clock, and the time line hears of no
// new length. Only a file that breaks off is called damaged; a whole take that holds no record is
// told as such.
TEST_F(Replay, ATakeThatCannotBeReplayedLeavesTheShownTakeInPlace) {
    loadCharacter();
    const QString shown = writeTake(walkRecords(2.0, 4));
    ASSERT_TRUE(replay->setSelectAnimation(false, shown));
    ActorModel* model = replay->currentModel;
    ASSERT_TRUE(model);
    const std::string whole = TakeBytes().header().record(rec("Hips", 0.0, 2, 0, 0, 1)).trailer(0).bytes;
    QFile cut(QStringLiteral("cut.RAW"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.data(), qint64(TakeFileLayout::HeaderBytes / 2));
    cut.close();
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string>{"empty.RAW", TakeBytes().header().trailer(0).bytes},
          {"empty with an end time.RAW", TakeBytes().header().trailer(2.5).bytes},
          {"header only.RAW", TakeBytes().header().bytes}}) {
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    QDir().mkpath(QStringLiteral("folder.RAW"));
    const struct {
        const char* path;
        const char* said;
    } cases[] = {
        {"cut.RAW", "回放文件已损坏，无法播放: "},
        {"header only.RAW", "回放文件已损坏，无法播放: "},
        {"empty.RAW", "回放文件未录到任何帧，无法播放: "},
        {"empty with an end time.RAW", "回放文件未录到任何帧，无法播放: "},
        {"gone.RAW", "回放文件无法读取: "},
        {"folder.RAW", "回放文件无法读取: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        messages.clear();
        lengths.clear();
        EXPECT_FALSE(replay->setSelectAnimation(false, QString::fromLatin1(c.path)));
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.said) + c.path});
        EXPECT_TRUE(lengths.empty());
        ASSERT_EQ(replay->modelsByPath.size(), 1u);
        EXPECT_EQ(replay->modelsByPath.begin()->first, shown.toStdString());
        EXPECT_EQ(replay->currentModel, model);
        EXPECT_GT(model->modelRoot()->getNumParents(), 0u);
        EXPECT_EQ(std::count(scene->replayModels.begin(), scene->replayModels.end(), model), 1);
    }
}

TEST_F(Replay, PartlySoundTakesLoadAsFarAsTheyAreSound) {
    loadCharacter();
    const osg::Quat q(0.3, osg::Vec3d(1, 0, 0));
    TakeBytes sound;
    sound.header()
        .record(rec("Hips", 0.0, 2, 0, 0, 1))
        .record(rec("LeftArm", 0.0, 1, q.x(), q.y(), q.z(), q.w()));
    sound.record(rec("LeftArm", 1.5, 1, 0, 0, 0, 1));
    struct Case {
        const char* file;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"unfinished.RAW", sound.bytes, "回放文件不完整，已载入可读部分: "},
        {"damaged.RAW", TakeBytes(sound).int32(200).raw(std::string(100, 'x')).bytes,
         "回放文件已损坏，已载入可读部分: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages.clear();
        QFile file(QString::fromLatin1(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes.data(), qint64(c.bytes.size()));
        file.close();
        ASSERT_TRUE(replay->setSelectAnimation(false, QString::fromLatin1(c.file)));
        ASSERT_EQ(messages.size(), 1);
        // The reader's own words on the damage go to the log, not into the Chinese status bar,
        // where the damage stays until the next message.
        EXPECT_EQ(messages[0], QString::fromUtf8(c.said) + QString::fromLatin1(c.file));
        EXPECT_EQ(timeouts.back(), 0);
        auto* arm = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(
            channel(replay->currentModel, "MCQuaternion", "LeftArm"));
        ASSERT_NE(arm, nullptr);
        EXPECT_EQ(arm->getSamplerTyped()->getKeyframeContainerTyped()->size(), 2u);
        EXPECT_EQ(lengths.back(), 1.5);
    }
}

// Every take asked for is told, so the status bar speaks of the last one: asking again for a take
// that is loaded already (the menu's open of a take in the play list) tells what its load told,
// under its present name, and not what the take asked for before it told.
TEST_F(Replay, EveryTakeAskedForIsToldInPlaceOfTheOneBefore) {
    loadCharacter();
    const QString sound = writeTake(walkRecords(2.0, 5));
    TakeBytes damaged;
    damaged.header().record(rec("Hips", 0.0, 2, 0, 0, 1)).record(rec("Hips", 1.0, 2, 0, 0, 1));
    damaged.int32(200).raw(std::string(100, 'x'));
    QFile file(QStringLiteral("damaged.RAW"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged.bytes.data(), qint64(damaged.bytes.size()));
    file.close();
    const QString loadedSaid = QString::fromUtf8("回放文件已载入: ");
    const QString damagedSaid = QString::fromUtf8("回放文件已损坏，已载入可读部分: ");
    const int whole = AnimationReplay::LoadedMessageMs;
    const struct {
        const char* what;
        bool keep;
        QString path;
        QString said;
        int timeout;
    } steps[] = {
        {"a damaged take alone", false, QStringLiteral("damaged.RAW"), damagedSaid + "damaged.RAW", 0},
        {"a sound take added", true, sound, loadedSaid + sound, whole},
        {"the damaged take again", false, QStringLiteral("damaged.RAW"), damagedSaid + "damaged.RAW", 0},
        {"the sound take again", true, sound, loadedSaid + sound, whole},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        messages.clear();
        timeouts.clear();
        ASSERT_TRUE(replay->setSelectAnimation(step.keep, step.path));
        EXPECT_EQ(messages, QStringList{step.said});
        EXPECT_EQ(timeouts, std::vector<int>{step.timeout});
    }
    EXPECT_EQ(replay->modelsByPath.size(), 2u) << "nothing loaded twice";

    // A renamed take is told under its new name, as it was read; a dropped one is read anew.
    replay->renameModel(QStringLiteral("damaged.RAW"), QStringLiteral("renamed.RAW"));
    ASSERT_TRUE(QFile::rename(QStringLiteral("damaged.RAW"), QStringLiteral("renamed.RAW")));
    messages.clear();
    ASSERT_TRUE(replay->setSelectAnimation(true, QStringLiteral("renamed.RAW")));
    EXPECT_EQ(messages, QStringList{damagedSaid + "renamed.RAW"});
    replay->removeModel(sound.toStdString());
    messages.clear();
    ASSERT_TRUE(replay->setSelectAnimation(true, sound));
    EXPECT_EQ(messages, QStringList{loadedSaid + sound});
    EXPECT_EQ(replay->modelsByPath.size(), 2u);
}

// A take damaged inside its first update has bones without a record: they get no channel (one
// without keys cannot be sampled) and keep their rest pose, while the recorded bones follow the
// take when the time line sets a time.
TEST_F(Replay, BonesWithoutRecordsKeepTheirRestPose) {
    loadCharacter();
    const osg::Quat q(0.3, osg::Vec3d(1, 0, 0));
    const std::string bytes = TakeBytes()
                                  .header()
                                  .record(rec("Hips", 0.0, 2, 0, 0, 0.9))
                                  .record(rec("LeftArm", 0.0, 1, q.x(), q.y(), q.z(), q.w()))
                                  .int32(200)
                                  .raw(std::string(100, 'x'))
                                  .bytes;
    QFile file(QStringLiteral("first update damaged.RAW"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    ASSERT_TRUE(replay->setSelectAnimation(false, file.fileName()));
    ActorModel* model = replay->currentModel;
    osgAnimation::Animation* animation = animationOf(model);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getChannels().size(), 2u) << "the root and the left arm";
    EXPECT_EQ(channel(model, "MCQuaternion", "RightArm"), nullptr);
    ASSERT_EQ(lengths, std::vector<double>{0.0});

    // Once the manager has linked the animation.
    osgAnimation::Channel* armChannel = channel(model, "MCQuaternion", "LeftArm");
    ASSERT_NE(armChannel, nullptr);
    const osgAnimation::Target* unlinked = armChannel->getTarget();
    mainView->show();
    ASSERT_TRUE(waitFor([&] { return armChannel->getTarget() != unlinked; }));
    scene->setAnimationAtTime(0.0);
    viewer->frame();
    auto* arm =
        dynamic_cast<osgAnimation::StackedQuaternionElement*>(element(model, "LeftArm", "MCQuaternion"));
    auto* other =
        dynamic_cast<osgAnimation::StackedQuaternionElement*>(element(model, "RightArm", "MCQuaternion"));
    ASSERT_TRUE(arm && other);
    EXPECT_NEAR((arm->getQuaternion().asVec4() - q.asVec4()).length(), 0.0, 1e-6);
    EXPECT_EQ(other->getQuaternion(), osg::Quat());
}

TEST_F(Replay, BlinkRunsInTheGuiThreadForSevenTicks) {
    loadCharacter();
    // The replay's own thread never runs its event loop here: a blink queued there would not come.
    QThread replayThread;
    replay->moveToThread(&replayThread);
    const QString path = writeTake(walkRecords(1.0, 3));
    ASSERT_TRUE(replay->setSelectAnimation(false, path));
    ActorModel* model = replay->currentModel;
    replay->blinkTimer.stop();
    labelColour(model);

    replay->highlightModel(QStringLiteral("not loaded"));
    EXPECT_FALSE(replay->blinkTimer.isActive());
    replay->highlightModel(path);
    ASSERT_TRUE(replay->blinkTimer.isActive());
    ASSERT_TRUE(waitFor([&] { return labelColour(model).r() > 1 && labelColour(model).g() < 1; }, 2000));
    ASSERT_TRUE(waitFor([&] { return !replay->blinkTimer.isActive(); }, 6000));
    EXPECT_EQ(labelColour(model), osg::Vec4(255, 255, 255, 1));
    EXPECT_EQ(replay->blinkCount, 0);
}

TEST_F(Replay, ReplayedTakeRendersInTheMainView) {
    loadCharacter();
    mainView->show();
    auto* main = qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(0));
    ASSERT_TRUE(waitFor([&] { return main->context() != nullptr; }));
    // Each picture is taken once frames drawn after the change have reached the view.
    ASSERT_TRUE(waitForFrames(*viewer));
    const QImage empty = picture(main);
    ASSERT_TRUE(replay->setSelectAnimation(false, writeTake(walkRecords(2.0, 5))));
    scene->setAnimationAtTime(1.0);
    ASSERT_TRUE(waitForFrames(*viewer));
    const QImage shown = picture(main);
    mainView->setMode(false);
    ASSERT_TRUE(waitForFrames(*viewer));
    const QImage hidden = picture(main);
    auto differing = [](const QImage& x, const QImage& y) {
        int n = 0;
        for (int j = 0; j < std::min(x.height(), y.height()); ++j)
            for (int i = 0; i < std::min(x.width(), y.width()); ++i)
                n += x.pixel(i, j) != y.pixel(i, j) ? 1 : 0;
        return n;
    };
    EXPECT_GT(differing(empty, shown), 1000) << "the replay actor and its tracks are drawn";
    EXPECT_LT(differing(empty, hidden), 200) << "live mode hides the replay actor";
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

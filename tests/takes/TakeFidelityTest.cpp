// What the user saw is what a take replays and exports: a live actor on the standard character,
// driven through its node channels with a known motion, is recorded; at several moments of the take
// the live skeleton's joint rotations are compared with the replayed skeleton's, with the BVH
// file's (read back here) and with the FBX file's (read back through our FBX library), and the
// view's picture of the replay with the picture it showed live.
#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "ActorModelTestAccess.h"
#include "AnimationRecordToRaw.h"
#include "AnimationReplay.h"
#include "DrivenActor.h"
#include "ExportFiles.h"
#include "FbxScene.h"
#include "GlobalObjectManage.h"
#include "MCViewManage.h"
#include "MainView.h"
#include "MotionCoreLinks.h"
#include "SceneAnimationManager.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"
#include "ViewTestSupport.h"
#include "ViewerWidget.h"
#include "exportData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <osgAnimation/Bone>
#include <sstream>

using namespace viewtest;
using Access = ActorModelTestAccess;

namespace {

constexpr double ToleranceDegrees = 0.5;

// The angle between two rotations, degrees.
double degreesBetween(const osg::Quat& a, const osg::Quat& b) {
    const double la = std::sqrt(a.length2()), lb = std::sqrt(b.length2());
    const double dot = std::fabs((a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w()) / (la * lb));
    return 2.0 * std::acos(std::min(1.0, dot)) * 180.0 / osg::PI;
}

double radians(double degrees) {
    return degrees * osg::PI / 180.0;
}

// The known motion: every node turns about an axis of its own, legs and arms bend widely.
osg::Quat nodePose(unsigned type, double t) {
    const double s = double(type);
    osg::Vec3d axis(std::sin(s), std::cos(1.7 * s), 0.4);
    axis.normalize();
    const double amplitude = (type == 13 || type == 16) ? 0.9 : 0.5;
    return osg::Quat(amplitude * std::sin(1.3 * t + s), axis);
}

struct BoneRotations {
    std::map<std::string, osg::Quat> local;    // against the parent bone
    std::map<std::string, osg::Quat> skeleton; // in skeleton space
    std::map<std::string, std::string> parent; // the parent bone ("" under the skeleton)
};

BoneRotations rotationsOf(osg::Node* root) {
    struct Collect : osg::NodeVisitor {
        BoneRotations out;
        Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Transform& t) override {
            if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&t)) {
                out.local[bone->getName()] = bone->getMatrix().getRotate();
                out.skeleton[bone->getName()] = bone->getMatrixInSkeletonSpace().getRotate();
                out.parent[bone->getName()] = bone->getBoneParent() ? bone->getBoneParent()->getName() : "";
            }
            traverse(t);
        }
    } collect;
    root->accept(collect);
    return collect.out;
}

// A BVH file read back: joints in file order with their parent and channel count, and per motion
// line every joint's rotation (channels Zrotation Xrotation Yrotation) against its parent.
struct BvhFile {
    struct Joint {
        std::string name;
        int parent = -1;
        int channels = 0;
    };
    std::vector<Joint> joints; // end sites included, named ""
    std::vector<std::vector<double>> lines;

    static BvhFile read(const std::string& text) {
        BvhFile f;
        const std::string header = text.substr(0, text.find("MOTION"));
        std::istringstream in(header);
        std::vector<int> open;
        int pending = -1;
        for (std::string word; in >> word;) {
            if (word == "ROOT" || word == "JOINT" || word == "End") {
                Joint j;
                in >> j.name;
                if (word == "End")
                    j.name.clear();
                f.joints.push_back(j);
                pending = int(f.joints.size()) - 1;
            } else if (word == "{") {
                f.joints[size_t(pending)].parent = open.empty() ? -1 : open.back();
                open.push_back(pending);
            } else if (word == "}") {
                open.pop_back();
            } else if (word == "CHANNELS") {
                in >> f.joints[size_t(open.back())].channels;
                for (int i = 0, n = f.joints[size_t(open.back())].channels; i < n; ++i)
                    in >> word;
            }
        }
        for (const auto& values : ExportFiles::parseBvh(text).lines) {
            std::vector<double> line;
            for (const std::string& v : values)
                line.push_back(std::stod(v));
            f.lines.push_back(line);
        }
        return f;
    }

    // Rotation of every joint in the file's space (osg order: the joint's own turn, then its
    // parent's), at one motion line.
    std::map<std::string, osg::Quat> rotationsAt(size_t lineIndex) const {
        std::map<std::string, osg::Quat> out;
        std::vector<osg::Quat> global(joints.size());
        const std::vector<double>& line = lines.at(lineIndex);
        size_t at = 0;
        for (size_t i = 0; i < joints.size(); ++i) {
            const Joint& j = joints[i];
            if (j.channels == 0)
                continue;
            if (j.channels == 6)
                at += 3;
            const double z = radians(line.at(at)), x = radians(line.at(at + 1)), y = radians(line.at(at + 2));
            at += 3;
            // Rz Rx Ry on column vectors: Y applied first.
            const osg::Quat local =
                osg::Quat(y, osg::Y_AXIS) * osg::Quat(x, osg::X_AXIS) * osg::Quat(z, osg::Z_AXIS);
            global[i] = j.parent < 0 ? local : local * global[size_t(j.parent)];
            out[j.name] = global[i];
        }
        return out;
    }
};

// Blocks of 10 x 10 pixels whose mean brightness differs clearly between two pictures of the view:
// a limb in another place changes many, an outline a pixel or two off hardly any.
int differingBlocks(const QImage& a, const QImage& b) {
    constexpr int B = 10;
    auto mean = [](const QImage& image, int bx, int by) {
        int sum = 0;
        for (int y = by * B; y < by * B + B; ++y)
            for (int x = bx * B; x < bx * B + B; ++x) {
                const QRgb p = image.pixel(x, y);
                sum += qRed(p) + qGreen(p) + qBlue(p);
            }
        return sum / (3.0 * B * B);
    };
    int n = 0;
    for (int by = 0; by < std::min(a.height(), b.height()) / B; ++by)
        for (int bx = 0; bx < std::min(a.width(), b.width()) / B; ++bx)
            n += std::fabs(mean(a, bx, by) - mean(b, bx, by)) > 25.0 ? 1 : 0;
    return n;
}

// The local rotation of every FBX node of the scene at time 0: its key when its rotation is keyed,
// else its property (angles in degrees, order X, Y, Z).
std::map<std::string, osg::Quat> fbxLocalRotations(fbx::Scene& scene) {
    std::map<std::string, osg::Quat> out;
    fbx::AnimLayer* layer = scene.animStacks().front()->layers().front();
    for (fbx::Model* m : scene.objectsOf<fbx::Model>()) {
        const fbx::Vec3 property = m->lclRotation();
        double angles[3] = {property[0], property[1], property[2]};
        const char* axes[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i)
            if (fbx::AnimCurve* curve = scene.findCurve(*m, "Lcl Rotation", axes[i], *layer)) {
                EXPECT_EQ(curve->keyCount(), 1) << m->name();
                EXPECT_EQ(curve->key(0).time, 0) << m->name();
                angles[i] = curve->keyValue(0);
            }
        out[m->name()] = osg::Quat(radians(angles[0]), osg::X_AXIS) *
                         osg::Quat(radians(angles[1]), osg::Y_AXIS) *
                         osg::Quat(radians(angles[2]), osg::Z_AXIS);
    }
    return out;
}

struct Fidelity : ::testing::Test {
    MainView* mainView = nullptr;
    ViewerWidget* viewer = nullptr;
    osg::ref_ptr<SceneAnimationManager> scene = new SceneAnimationManager;
    AnimationReplay* replay = nullptr;
    std::unique_ptr<exportData> driver;

    void SetUp() override {
        provideAxesModel();
        QDir().mkpath(QStringLiteral("Resources/Models"));
        QFile::remove(QStringLiteral("Resources/Models/standRob_IZ.fbx"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Models/standRob_IZ.fbx",
                                QStringLiteral("Resources/Models/standRob_IZ.fbx")));
        mainView = new MainView(nullptr);
        mainView->resize(800, 600);
        viewer = mainView->viewerWidget;
        GlobalObjectManage::instance()->mainView = mainView;
        GlobalObjectManage::instance()->mainViewer = viewer;
        MotionCoreLinks::instance().scene = viewer;
        scene->readTimeLine = [] {
            TimeLineReading r;
            r.speed = 1;
            r.fps = 100;
            r.rangeEnd = 100000;
            return r;
        };
        viewer->installSceneAnimation(scene.get());
        replay = new AnimationReplay;
        mainView->setReplayActors(replay);
        driver = std::make_unique<exportData>(scene.get());
        scene->exportDriver = driver.get();
        scene->exportModel = [this] { return replay->currentModel; };
        QDir().mkpath(QStringLiteral("out"));
    }
    void TearDown() override {
        driver.reset();
        scene->endExport();
        delete replay;
        mainView->setReplayActors(nullptr);
        delete mainView;
        GlobalObjectManage::instance()->mainView = nullptr;
        GlobalObjectManage::instance()->mainViewer = nullptr;
        MotionCoreLinks::instance().scene = nullptr;
    }

    // One frame exported at exactly the take time t.
    void exportAt(const QString& format, const std::string& path, double t) {
        driver->setExportFormat(format);
        driver->outputPath = QByteArray::fromStdString(path);
        scene->exportStart = t;
        scene->exportEnd = t;
        scene->exportStep = 1.0 / 100;
        driver->beginRequest();
        QString failure;
        ASSERT_TRUE(scene->beginExport(&failure)) << failure.toStdString();
    }

    QString writeTake(ActorModel* actor, const std::vector<KeyFrameData>& records) {
        AnimationRecordToRaw writer;
        QString written;
        QObject::connect(&writer, &AnimationRecordToRaw::sendAnimationName,
                         [&](const QString& path, double) { written = path; });
        const AnimationRecordToRaw::TakeId take = writer.beginTake();
        EXPECT_TRUE(writer.openTakeFile(actor));
        EXPECT_TRUE(writer.writeRecords(take, actor, records.data(), records.size()));
        EXPECT_TRUE(writer.finishTakeFiles(take));
        return written;
    }
};

} // namespace

TEST_F(Fidelity, LiveReplayBvhAndFbxAgreeOnEveryJoint) {
    viewer->loadModel(QStringLiteral("Resources/Models/standRob_IZ.fbx"));
    ASSERT_TRUE(viewer->templateModel().valid());
    mainView->show();

    osg::ref_ptr<osg::Node> copy = viewer->addActor(QStringLiteral("Actor1"), 0);
    TestCharacter::DriveOptions options;
    options.name = "Actor1";
    TestCharacter::DrivenActor live =
        TestCharacter::driveActor(copy.get(), 1, TestCharacter::installConnectionTemplate(), options);
    ActorModel* actor = live.actor.get();

    // The nodes' key frames laid out in advance, for the actor's clock to run through.
    {
        QMutexLocker lock(&Access::mutex(*actor));
        for (unsigned type = 1; type <= 17; ++type) {
            Access::Keyframes* keys = Access::keyframes(*actor, type);
            ASSERT_NE(keys, nullptr) << type;
            keys->clear();
            for (int k = 0; k <= 12000; ++k)
                keys->push_back(
                    osgAnimation::TemplateKeyframe<osg::Quat>(k * 0.01, nodePose(type, k * 0.01)));
        }
    }

    TestTakeRings rings;
    std::shared_ptr<KeyFrameRingBuffer> ring = rings.createRing(actor);
    for (int i = 0; i < 3; ++i)
        viewer->frame(); // links the live animation; the solver sets up
    ring->push(KeyFrameData{});
    KeyFrameData row;
    ring->pop(row); // the recording thread has started reading
    actor->callbackObject()->recording = 1;

    // Record; keep the live pose of a few frames with the time their rows carry.
    struct Moment {
        double time = -1;
        BoneRotations live;
        osg::Vec3d hips;
        QImage shown; // the view
    };
    // The pictures show the actors alone: no foot tracks or gravity markers, which differ between
    // live and replay by design.
    auto* view = qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(0));
    ASSERT_NE(view, nullptr);
    viewer->footTrackGroup()->setNodeMask(0);
    viewer->gravityGroup()->setNodeMask(0);
    std::vector<Moment> moments;
    std::vector<KeyFrameData> records;
    std::set<std::string> moved;
    const BoneRotations rest = rotationsOf(actor->modelRoot());
    const int frames = 240;
    for (int f = 0; f < frames; ++f) {
        Access::advanceClock(*actor, 0.01);
        viewer->frame();
        std::vector<KeyFrameData> rows;
        for (ring->pop(row); ring->lastPopOk; ring->pop(row))
            rows.push_back(row);
        ASSERT_FALSE(rows.empty()) << "frame " << f;
        const BoneRotations now = rotationsOf(actor->modelRoot());
        for (const auto& [bone, q] : now.local)
            if (degreesBetween(q, rest.local.at(bone)) > 0.01)
                moved.insert(bone);
        if (f % 55 == 30) {
            Moment m;
            m.time = rows.front().time;
            m.live = now;
            m.hips = actor->findBone("Hips")->getMatrixInSkeletonSpace().getTrans() *
                     actor->rootTransform()->getMatrix();
            m.shown = picture(view);
            moments.push_back(m);
        }
        records.insert(records.end(), rows.begin(), rows.end());
    }
    actor->callbackObject()->recording = 0;
    ASSERT_EQ(moments.size(), 4u);

    // Every bone the live actor moved has its rotation rows in the take.
    std::set<std::string> recorded;
    for (const KeyFrameData& r : records)
        if (r.type == KeyFrameData::Rotation)
            recorded.insert(r.name);
    for (const std::string& bone : moved)
        EXPECT_TRUE(recorded.count(bone)) << bone << " moves live but is not recorded";
    for (const char* bone : {"Spine", "Spine2", "Spine4", "LeftLeg", "RightToeBase"})
        EXPECT_TRUE(moved.count(bone)) << bone << " should move in this motion";

    const QString path = writeTake(actor, records);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(replay->setSelectAnimation(false, path));
    ActorModel* replayed = replay->currentModel;
    ASSERT_NE(replayed, nullptr);
    // The replay's manager links the channels in the view's first update. The live actor leaves
    // the view, so that the pictures show the replay alone.
    viewer->frame();
    actor->modelRoot()->setNodeMask(0);

    for (size_t i = 0; i < moments.size(); ++i) {
        const Moment& m = moments[i];
        SCOPED_TRACE(testing::Message() << "take time " << m.time);

        // The replay, as the time line sets a time and the view updates.
        scene->setAnimationAtTime(m.time);
        viewer->frame();
        const BoneRotations shown = rotationsOf(replayed->modelRoot());
        for (const auto& [bone, q] : m.live.local) {
            ASSERT_TRUE(shown.local.count(bone)) << bone;
            EXPECT_LT(degreesBetween(shown.local.at(bone), q), ToleranceDegrees) << "replay " << bone;
        }
        // What the view draws after one update: the replay's skin at this time, far closer to the
        // live view at this moment than the live view at another moment is.
        const QImage replayShown = picture(view);
        const QImage& other = moments[(i + 1) % moments.size()].shown;
        EXPECT_LT(differingBlocks(m.shown, replayShown), differingBlocks(m.shown, other) / 4)
            << "the replay view does not show this moment";
        const osg::Vec3d shownHips = replayed->findBone("Hips")->getMatrixInSkeletonSpace().getTrans() *
                                     replayed->rootTransform()->getMatrix();
        EXPECT_LT((shownHips - m.hips).length(), 1e-3) << "replay root position";

        // The BVH: every joint's rotation in the file's space (Y up) against the live skeleton's.
        const std::string bvhPath = "out/moment" + std::to_string(i);
        exportAt(QStringLiteral("bvh"), bvhPath, m.time);
        const BvhFile bvh = BvhFile::read(ExportFiles::readAll(bvhPath + ".bvh"));
        ASSERT_EQ(bvh.lines.size(), 1u);
        const std::map<std::string, osg::Quat> inFile = bvh.rotationsAt(0);
        ASSERT_EQ(inFile.size(), 18u);
        const osg::Quat yUp(-osg::PI_2, osg::X_AXIS);
        for (const auto& [joint, q] : inFile) {
            ASSERT_TRUE(m.live.skeleton.count(joint)) << joint;
            EXPECT_LT(degreesBetween(q, m.live.skeleton.at(joint) * yUp), ToleranceDegrees)
                << "BVH " << joint;
        }

        // The FBX: every bone's rotation against its parent.
        exportAt(QStringLiteral("FBX binary"), "out/moment" + std::to_string(i), m.time);
        fbx::Scene fbxScene;
        fbx::Error err;
        ASSERT_TRUE(fbxScene.load("out/moment" + std::to_string(i) + ".fbx", err)) << err.message;
        const std::map<std::string, osg::Quat> fbxLocal = fbxLocalRotations(fbxScene);
        size_t compared = 0;
        for (const auto& [bone, q] : m.live.local) {
            if (!fbxLocal.count(bone))
                continue;
            ++compared;
            EXPECT_LT(degreesBetween(fbxLocal.at(bone), q), ToleranceDegrees) << "FBX " << bone;
        }
        EXPECT_EQ(compared, m.live.local.size());
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

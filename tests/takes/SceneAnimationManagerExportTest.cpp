// Export stepping of the scene animation with the export driver and both writers, on a replay
// model built like the take replay builds one: frame counts, outside readers, locale, failures,
// cancel, and a model that goes while its export runs.
#include "BvhWriter.h"
#include "ExportFiles.h"
#include "FbxScene.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "SkeletonFinders.h"
#include "exportData.h"
#include "exportFileToBVH.h"
#include "exportFileToFbx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <osgDB/ReadFile>

namespace {

// The model's Z-up skeleton space as the BVH file gives it: Y up, scaled by 20.
osg::Vec3d inBvhSpace(const osg::Vec3d& p) {
    // Maps a model point (x, y, z) to (x, z, -y) and scales it by 20. For example, (1, 2, 3)
    // becomes (20, 60, -40).
    return osg::Vec3d(p.x(), p.z(), -p.y()) * 20.0;
}

bool exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
}

// Fixture: a fresh scene animation and export driver, each linked to the other. exportModel reads
// `model` only when called, so a test changes what is exported by replacing `model`, or clears it
// to export nothing.
struct Export : ::testing::Test {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    std::unique_ptr<exportData> driver;
    osg::ref_ptr<ActorModel> model;
    std::vector<int> progress;
    std::vector<QString> failures;
    QString startFailure;
    // Progress and failure reports are connected to this object. When the driver is moved to
    // another thread, they are queued here and arrive only while events are processed.
    QObject receiver; // in this thread: the driver's reports arrive here

    void SetUp() override {
        driver = std::make_unique<exportData>(animation.get());
        animation->exportDriver = driver.get();
        animation->exportModel = [this] { return model.get(); };
        model = ReplayModel::build();
        QObject::connect(driver.get(), &exportData::onSendProgressBarValue, &receiver,
                         [this](int v) { progress.push_back(v); });
        QObject::connect(driver.get(), &exportData::exportFailed, &receiver,
                         [this](const QString& m) { failures.push_back(m); });
        // Output paths in the tests are relative to the working directory.
        QDir().mkpath(QStringLiteral("out"));
    }
    void TearDown() override {
        driver.reset();
        animation->endExport();
    }

    // As the export dialog asks: format, path, range and step; in this thread the loop runs
    // inside the start request.
    bool exportTake(const QString& format, const std::string& path, double start, double end, int rate) {
        driver->setExportFormat(format);
        driver->outputPath = QByteArray::fromStdString(path);
        animation->exportStart = start;
        animation->exportEnd = end;
        // The step is 1/rate seconds. A rate of 0 makes it an infinite step.
        animation->exportStep = 1.0 / rate;
        driver->beginRequest();
        // Cleared after the request begins, so the message afterwards belongs to this attempt
        // alone.
        startFailure.clear();
        // True means the export started and, in this thread, ran. An FBX write that fails at its
        // end still returns true and reports through exportFailed.
        if (!animation->beginExport(&startFailure)) {
            driver->abandonRequest();
            return false;
        }
        return true;
    }
};

// Copies the FBX template from the source tree to the working directory. The old copy is removed
// first because QFile::copy does not overwrite an existing file.
void installTemplate() {
    QDir().mkpath(QStringLiteral("Resources/Models"));
    const QString source = qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Models/standRob_IZ.fbx";
    QFile::remove(QStringLiteral("Resources/Models/standRob_IZ.fbx"));
    ASSERT_TRUE(QFile::copy(source, QStringLiteral("Resources/Models/standRob_IZ.fbx")))
        << source.toStdString();
}

} // namespace

TEST_F(Export, BvhHeaderAndLinesAgreeOverRangesAndRates) {
    struct Case {
        double start, end;
        int rate;
        int frames;
    };
    // Frame counts traced. 0..2 at 30 is 60 steps plus the first frame, so 61. 0.5..3 at 30 is 75
    // + 1 = 76. 0..2.999 at 30 is 89.97 steps, which gives 89 + 1 = 90. An empty range at 1.25
    // still gives one frame. 0..3 at 96 gives 289.
    const Case cases[] = {{0, 2, 30, 61},     {1, 2, 60, 61},      {0, 1, 120, 121}, {0.5, 3.0, 30, 76},
                          {0, 2.999, 30, 90}, {1.25, 1.25, 60, 1}, {0, 3, 96, 289}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " @" << c.rate);
        progress.clear();
        ASSERT_TRUE(exportTake("bvh", "out/range", c.start, c.end, c.rate)) << startFailure.toStdString();
        const ExportFiles::Bvh bvh = ExportFiles::parseBvh(ExportFiles::readAll("out/range.bvh"));
        EXPECT_EQ(bvh.declaredFrames, c.frames);
        ASSERT_EQ(int(bvh.lines.size()), c.frames);
        for (const auto& line : bvh.lines)
            ASSERT_EQ(line.size(), 57u);
        ASSERT_GE(progress.size(), 2u);
        // A finished export reports 100, then 0 as its last report.
        EXPECT_EQ(progress[progress.size() - 2], 100);
        EXPECT_EQ(progress.back(), 0);
        EXPECT_FALSE(driver->exportUnderWay());
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(Export, BvhHeaderDescribesTheHierarchyWithTheStep) {
    ASSERT_TRUE(exportTake("bvh", "out/header", 0, 2, 30));
    const std::string text = ExportFiles::readAll("out/header.bvh");
    EXPECT_EQ(text.rfind("HIERARCHY\nROOT Hips\n{\n\tOFFSET ", 0), 0u);
    EXPECT_NE(
        text.find(
            "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n\tJOINT Spine\n\t{"),
        std::string::npos);
    EXPECT_NE(text.find("\n\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"), std::string::npos);
    // The frame time is 1/30 s written with six decimals. At 60 the export below expects 0.016667.
    EXPECT_NE(text.find("MOTION\nFrames: 61\nFrame Time: 0.033333\n"), std::string::npos);
    size_t joints = 0, ends = 0;
    for (size_t at = text.find("JOINT "); at != std::string::npos; at = text.find("JOINT ", at + 1))
        ++joints;
    for (size_t at = text.find("End Site"); at != std::string::npos; at = text.find("End Site", at + 1))
        ++ends;
    EXPECT_EQ(joints, 17u);
    // 17 joints below the root and 5 end sites. With the root, that makes 23 brace pairs in the
    // hierarchy.
    EXPECT_EQ(ends, 5u);
    const std::string head = text.substr(0, text.find("MOTION"));
    EXPECT_EQ(std::count(head.begin(), head.end(), '{'), 23);
    EXPECT_EQ(std::count(head.begin(), head.end(), '}'), 23);
    // The file ends after the last frame's last space.
    EXPECT_EQ(text.back(), ' ');

    // The second export overwrites the first file at the same path.
    ASSERT_TRUE(exportTake("bvh", "out/header", 0, 2, 60));
    EXPECT_NE(ExportFiles::readAll("out/header.bvh").find("Frame Time: 0.016667\n"), std::string::npos);
}

TEST_F(Export, BvhLoadsInOpenSceneGraphWithTheModelsJointPositions) {
    ASSERT_TRUE(exportTake("bvh", "out/osg", 0, 2, 30));
    osg::ref_ptr<osg::Node> loaded = osgDB::readNodeFile("out/osg.bvh");
    ASSERT_TRUE(loaded.valid()) << "OpenSceneGraph's BVH reader did not load the file";
    AnimationFinder finder;
    loaded->accept(finder);
    auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(finder.result.get());
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->getAnimationList().size(), 1u);
    // The reader plays its animation; the test sets the channels itself.
    manager->stopAll();
    const osgAnimation::Animation* bvhAnimation = manager->getAnimationList().front().get();
    size_t keyed = 0;
    for (const auto& channel : bvhAnimation->getChannels()) {
        ASSERT_NE(channel->getSampler(), nullptr);
        // Every channel the reader made holds one key per exported frame: 61 for 0..2 s at 30 Hz.
        EXPECT_EQ(channel->getSampler()->getKeyframeContainer()->size(), 61u) << channel->getTargetName();
        ++keyed;
    }
    EXPECT_GE(keyed, 18u);

    // Evaluated at time 0, this only proves that every bone of the shared table exists in the
    // loaded file.
    std::map<std::string, osg::Vec3d> rest = ReplayModel::bonePositions(loaded.get(), 0);
    for (const std::string& bone : BoneNames)
        EXPECT_TRUE(rest.count(bone)) << bone;

    auto* replayManager =
        dynamic_cast<osgAnimation::BasicAnimationManager*>(model->modelRoot()->getUpdateCallback());
    ASSERT_NE(replayManager, nullptr);
    // Frames are read at 30 Hz, so t = frame / 30. Frame 17 is 0.5667 s, between the model's 100
    // Hz keys, so the model's side is interpolated while the file has a key there.
    for (int frame : {0, 17, 44, 60}) {
        SCOPED_TRACE(frame);
        const double t = frame / 30.0;
        ReplayModel::setChannels(manager, t);
        const auto inFile = ReplayModel::bonePositions(loaded.get(), t);
        ReplayModel::setChannels(replayManager, t);
        const auto inModel = ReplayModel::bonePositions(model->modelRoot(), t);
        for (const std::string& bone : BoneNames) {
            ASSERT_TRUE(inFile.count(bone) && inModel.count(bone)) << bone;
            const osg::Vec3d expected = inBvhSpace(inModel.at(bone));
            // The tolerance is in file units, which are already scaled by 20.
            EXPECT_NEAR((inFile.at(bone) - expected).length(), 0.0, 2e-3)
                << bone << " file " << inFile.at(bone).x() << " " << inFile.at(bone).y() << " "
                << inFile.at(bone).z() << " model " << expected.x() << " " << expected.y() << " "
                << expected.z();
        }
    }
}

TEST_F(Export, BvhLoadsInAssimp) {
    ASSERT_TRUE(exportTake("bvh", "out/assimp", 0, 2, 30));
    const ExportFiles::AssimpInfo info = ExportFiles::assimpInfo("out/assimp.bvh");
    // A missing tool skips the test rather than failing it.
    if (!info.ran)
        GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(info.values.at("Animations"), "1");
    // 18 joints and 5 end sites.
    EXPECT_EQ(info.values.at("Nodes"), "23") << info.output;
}

TEST_F(Export, BvhIsTheSameUnderAGermanLocale) {
    const QString locales = QDir::current().absoluteFilePath(QStringLiteral("locale"));
    QDir().mkpath(locales);
    // Builds the de_DE locale into a folder under the working directory. LOCPATH then points the C
    // library at that folder.
    const QString command =
        QStringLiteral("localedef -i de_DE -f UTF-8 '%1/de_DE.UTF-8' >/dev/null 2>&1").arg(locales);
    if (std::system(command.toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "localedef or the de_DE locale source (Debian package locales) is missing";
    // The reference file is written first, under the C locale.
    ASSERT_TRUE(exportTake("bvh", "out/c", 0, 2, 30));
    qputenv("LOCPATH", locales.toLocal8Bit());
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[32];
    // Under de_DE, printf writes a decimal comma. The probe proves the locale really took hold.
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    EXPECT_STREQ(probe, "0,500000"); // the locale is in force
    const bool exported = exportTake("bvh", "out/de", 0, 2, 30);
    // The C locale and LOCPATH are restored before any assertion below, so a failing ASSERT cannot
    // leave the German locale for later tests.
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");
    ASSERT_TRUE(exported);
    const std::string c = ExportFiles::readAll("out/c.bvh");
    // Both files must match byte for byte, with no decimal comma and no "nan".
    EXPECT_EQ(c, ExportFiles::readAll("out/de.bvh"));
    EXPECT_EQ(c.find(','), std::string::npos);
    EXPECT_EQ(c.find("nan"), std::string::npos);
}

TEST_F(Export, FailuresAreReportedAndLeaveNoFile) {
    installTemplate();
    struct Case {
        const char* what;
        QString format;
        std::string path;
        std::function<void(Export&)> arrange;
        // An empty `said` matches any message, since every string contains the empty string.
        QString said = {}; // part of what the failure says; empty: anything
    };
    const Case cases[] = {
        {"no selected take", "bvh", "out/none", [](Export& e) { e.model = nullptr; }},
        {"no selected take (FBX)", "FBX binary", "out/none", [](Export& e) { e.model = nullptr; }},
        // A file that cannot be made says why, in the interface's language where it has words.
        {"unopenable file", "bvh", "no/such/folder/take", [](Export&) {},
         QString::fromUtf8("（文件夹不存在）")},
        {"a folder in the file's place", "bvh", "out/folder",
         [](Export&) { QDir().mkpath("out/folder.bvh"); }, QString::fromUtf8("（已有同名的文件夹）")},
        {"missing joint", "bvh", "out/short",
         [](Export& e) {
             ReplayModel::Options o;
             o.missingBone = "LeftFoot";
             e.model = ReplayModel::build(o);
         }},
        {"missing template", "FBX binary", "out/notemplate",
         [](Export& e) { e.driver->fbxExport->writer()->templatePath = "Resources/Models/absent.fbx"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a complete model and the installed template, because earlier
        // arrangements change both.
        model = ReplayModel::build();
        driver->fbxExport->writer()->templatePath = "Resources/Models/standRob_IZ.fbx";
        c.arrange(*this);
        progress.clear();
        EXPECT_FALSE(exportTake(c.format, c.path, 0, 1, 30));
        EXPECT_FALSE(startFailure.isEmpty());
        EXPECT_TRUE(startFailure.contains(c.said)) << startFailure.toStdString();
        // The folder in the file's place stays a folder.
        EXPECT_TRUE(!exists(c.path + ".bvh") || QFileInfo(QString::fromStdString(c.path + ".bvh")).isDir());
        EXPECT_FALSE(exists(c.path + ".fbx"));
        // These exports are refused before they start, so no progress is reported at all.
        EXPECT_TRUE(progress.empty());
        EXPECT_FALSE(driver->exportUnderWay());
    }
    driver->fbxExport->writer()->templatePath = "Resources/Models/standRob_IZ.fbx";

    // An FBX file that cannot be written fails at the end: no 100, a failure, no file.
    model = ReplayModel::build();
    progress.clear();
    // The FBX export starts even though its folder does not exist. It fails only when it writes,
    // with one failure report, no 100 and a final 0.
    ASSERT_TRUE(exportTake("FBX binary", "no/such/folder/take", 0, 1, 30));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    EXPECT_EQ(progress.back(), 0);
    EXPECT_FALSE(exists("no/such/folder/take.fbx"));

    // A step that never advances is refused before anything is opened.
    EXPECT_FALSE(exportTake("bvh", "out/still", 0, 1, 0));
    EXPECT_FALSE(exists("out/still.bvh"));
    // exportFrameCount gives 0 for a zero, negative or NaN step, for an end before the start, and
    // for a count that overflows: 1e300 / 1e-300 is beyond any double.
    EXPECT_EQ(exportData::exportFrameCount(0, 10, 0), 0);
    EXPECT_EQ(exportData::exportFrameCount(0, 10, -0.1), 0);
    EXPECT_EQ(exportData::exportFrameCount(0, 10, std::nan("")), 0);
    EXPECT_EQ(exportData::exportFrameCount(2, 1, 0.1), 0);
    EXPECT_EQ(exportData::exportFrameCount(0, 1e300, 1e-300), 0);
}

TEST_F(Export, FbxCarriesTheTemplateAndOneAnimation) {
    installTemplate();
    ASSERT_TRUE(exportTake("FBX binary", "out/take", 0, 2, 30)) << startFailure.toStdString();
    ASSERT_TRUE(failures.empty());
    fbx::Scene scene;
    fbx::Error err;
    ASSERT_TRUE(scene.load("out/take.fbx", err)) << err.message;
    ASSERT_EQ(scene.animStacks().size(), 1u);
    fbx::AnimStack* stack = scene.animStacks().front();
    EXPECT_EQ(stack->name(), "stack");
    ASSERT_EQ(stack->layers().size(), 1u);
    fbx::AnimLayer* layer = stack->layers().front();
    EXPECT_EQ(layer->name(), "layer");
    std::map<std::string, fbx::Model*> nodes;
    for (fbx::Model* m : scene.objectsOf<fbx::Model>())
        nodes[m->name()] = m;
    for (const std::string& bone : BoneNames) {
        SCOPED_TRACE(bone);
        ASSERT_TRUE(nodes.count(bone));
        for (const char* axis : {"X", "Y", "Z"}) {
            fbx::AnimCurve* rotation = scene.findCurve(*nodes[bone], "Lcl Rotation", axis, *layer);
            ASSERT_NE(rotation, nullptr);
            // 0..2 s at 30 Hz gives 61 keys, and key 60 lies at 2 s.
            EXPECT_EQ(rotation->keyCount(), 61);
            EXPECT_NEAR(rotation->keyTimeSeconds(60), 2.0, 1e-9);
            EXPECT_EQ(rotation->keyInterpolation(0), 4);
            fbx::AnimCurve* translation = scene.findCurve(*nodes[bone], "Lcl Translation", axis, *layer);
            // Only Hips carries translation curves.
            EXPECT_EQ(translation != nullptr, bone == "Hips");
        }
    }
    // A key holds the frame's angles: a bone's rotation at 1 s against its rest rotation.
    const osg::Quat expected = ReplayModel::boneTurn(5, 1.0) * model->restRotations().at(BoneNames[5]);
    float angles[3];
    fbxWriter::eulerXYZ(expected, angles);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(scene.findCurve(*nodes[BoneNames[5]], "Lcl Rotation", axes[i], *layer)->keyValue(30),
                    angles[i], 1e-3);

    const ExportFiles::AssimpInfo info = ExportFiles::assimpInfo("out/take.fbx");
    if (!info.ran)
        GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // The export must keep the template's meshes, bones and nodes as Assimp counts them.
    const ExportFiles::AssimpInfo original = ExportFiles::assimpInfo("Resources/Models/standRob_IZ.fbx");
    EXPECT_EQ(info.values.at("Animations"), "1");
    EXPECT_EQ(info.values.at("Meshes"), original.values.at("Meshes"));
    EXPECT_EQ(info.values.at("Bones"), original.values.at("Bones"));
    EXPECT_EQ(info.values.at("Nodes"), original.values.at("Nodes"));
    // Assimp measures the one animation, named "stack", at 2 s: its duration divided by its ticks
    // per second.
    const std::map<std::string, double> animations =
        ExportFiles::assimpAnimations("out/take.fbx", "out/take.xml");
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations.begin()->first, "stack");
    EXPECT_NEAR(animations.begin()->second, 2.0, 1e-6);
}

// The file plays at the chosen rate: its time mode (or the custom mode with the rate itself) and
// every key on a whole frame of that rate.
TEST_F(Export, FbxStatesTheChosenRateAndKeysWholeFrames) {
    installTemplate();
    struct Case {
        int rate;
        int timeMode;
        double customRate;
    };
    // Rates without a mode of their own (45, 7) expect mode 14 with CustomFrameRate equal to the
    // rate. The other rates expect CustomFrameRate to read -1.
    const Case cases[] = {{24, 11, -1}, {30, 6, -1}, {60, 3, -1}, {120, 1, -1}, {45, 14, 45}, {7, 14, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(exportTake("FBX binary", "out/rate", 0.25, 1.5, c.rate)) << startFailure.toStdString();
        fbx::Scene scene;
        fbx::Error err;
        ASSERT_TRUE(scene.load("out/rate.fbx", err)) << err.message;
        EXPECT_EQ(scene.globalSettings().integer("TimeMode", -1), c.timeMode);
        EXPECT_EQ(scene.globalSettings().number("CustomFrameRate", 0), c.customRate);
        fbx::AnimLayer* layer = scene.animStacks().front()->layers().front();
        fbx::Model* spine = nullptr;
        for (fbx::Model* m : scene.objectsOf<fbx::Model>())
            if (m->name() == "LeftLeg")
                spine = m;
        ASSERT_NE(spine, nullptr);
        fbx::AnimCurve* curve = scene.findCurve(*spine, "Lcl Rotation", "X", *layer);
        ASSERT_NE(curve, nullptr);
        const int frames = exportData::exportFrameCount(0.25, 1.5, 1.0 / c.rate);
        ASSERT_EQ(curve->keyCount(), frames);
        for (int i = 0; i < frames; ++i) {
            // Key i lies at round(i x ticks per second / rate), counted from tick 0 even though
            // the range starts at 0.25 s.
            const int64_t expected = int64_t(std::llround(double(i) * double(fbx::kTicksPerSecond) / c.rate));
            ASSERT_EQ(curve->key(i).time, expected) << "key " << i;
        }
    }
}

TEST_F(Export, EveryFbxChoiceWritesWhatOurLibraryWrites) {
    installTemplate();
    const std::pair<const char*, bool> choices[] = {{"FBX binary", false},    {"FBX ascii", true},
                                                    {"FBX encrypted", false}, {"FBX 6.0 binary", false},
                                                    {"FBX 6.0 ascii", true},  {"FBX 6.0 encrypted", false}};
    // The ASCII choices must begin with the text header and the others with the binary magic.
    // Every choice, including the 6.0 and encrypted ones, loads as version 7400.
    for (const auto& [choice, ascii] : choices) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(exportTake(choice, "out/choice", 0, 0.5, 30));
        const std::string bytes = ExportFiles::readAll("out/choice.fbx");
        if (ascii)
            EXPECT_EQ(bytes.rfind("; FBX 7.4.0 project file", 0), 0u) << bytes.substr(0, 40);
        else
            EXPECT_EQ(bytes.rfind("Kaydara FBX Binary  ", 0), 0u);
        fbx::Scene scene;
        fbx::Error err;
        ASSERT_TRUE(scene.load("out/choice.fbx", err)) << err.message;
        EXPECT_EQ(scene.document().version(), 7400u);
        EXPECT_EQ(scene.animStacks().size(), 1u);
    }
    // Any FBX choice leaves the driver's format at Fbx, and "bvh" switches it back to Bvh.
    EXPECT_EQ(driver->format, exportData::Fbx);
    driver->setExportFormat(QStringLiteral("bvh"));
    EXPECT_EQ(driver->format, exportData::Bvh);
}

namespace {

// The driver in an export thread of its own, as the main window runs it.
struct Threaded : Export {
    QThread thread;
    void SetUp() override {
        Export::SetUp();
        // The driver is moved only after the base set-up connected its signals. From then on, its
        // reports reach the receiver queued.
        driver->moveToThread(&thread);
        thread.start();
    }
    void TearDown() override {
        // Cancels any export still running, then stops and joins the thread before the base
        // tear-down destroys the driver.
        driver->cancelExport();
        thread.quit();
        thread.wait();
        Export::TearDown();
    }
    // Processes events in 10 ms slices until `done` holds or 120 s pass, then returns a final
    // check.
    bool waitUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

} // namespace

TEST_F(Threaded, CancelLeavesNoFile) {
    installTemplate();
    for (const char* format : {"bvh", "FBX binary"}) {
        SCOPED_TRACE(format);
        // 600 s at 120 Hz gives 72001 frames, long enough to cancel midway.
        model = ReplayModel::build({600.0, ""});
        progress.clear();
        ASSERT_TRUE(exportTake(format, "out/cancelled", 0, 600, 120));
        // Waits for the first nonzero progress report. An export that already ended also lets the
        // test go on.
        ASSERT_TRUE(waitUntil([&] { return !progress.empty() && progress.back() > 0; }) ||
                    !driver->exportUnderWay());
        driver->cancelExport();
        // The cancel returns at once; the export thread gives up at its next step.
        EXPECT_TRUE(waitUntil([&] { return !driver->exportUnderWay(); }));
        EXPECT_FALSE(exists("out/cancelled.bvh"));
        EXPECT_FALSE(exists("out/cancelled.fbx"));
        // No partial or hidden file named after the take may remain.
        EXPECT_TRUE(QDir(QStringLiteral("out"))
                        .entryList({QStringLiteral("*cancelled*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
        // Drains queued reports before counting them, so a late 100 would still be seen.
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    }
    // Cancel with nothing under way does nothing.
    QFile keep(QStringLiteral("out/keep.bvh"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    driver->outputPath = "out/keep";
    driver->cancelExport();
    EXPECT_TRUE(exists("out/keep.bvh"));
}

TEST_F(Threaded, TheModelMayGoWhileItsExportRuns) {
    // 60 s at 120 Hz gives 60 x 120 + 1 = 7201 frames.
    model = ReplayModel::build({60.0, ""});
    ASSERT_TRUE(exportTake("bvh", "out/gone", 0, 60, 120));
    // The replay drops the take: the model, its bones and its animation are freed.
    model = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !driver->exportUnderWay(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(failures.empty());
    const ExportFiles::Bvh bvh = ExportFiles::parseBvh(ExportFiles::readAll("out/gone.bvh"));
    EXPECT_EQ(bvh.declaredFrames, 7201);
    EXPECT_EQ(int(bvh.lines.size()), 7201);
    EXPECT_EQ(bvh.lines.back().size(), 57u);
}

int main(int argc, char** argv) {
    // QProcess and the queued reports of the threaded tests need this application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The 3D view's character model and actors: loading by file ending, the message without a model,
// non-ASCII paths, actor copies with label, track and marker, each updated once per frame and drawn
// once per view, and the standard character rendered in one and four views.
#include "ViewerWidget.h"

#include "GLWidget.h"
#include "GlobalObjectManage.h"
#include "MCViewManage.h"
#include "MainView.h"
#include "RigSkinning.h"
#include "TestCharacter.h"
#include "ViewTestSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>
#include <osgDB/WriteFile>
#include <osgText/Text>

using namespace viewtest;

// Lets QVariant hold osg::Node*, which the spy's recorded signal arguments need for
// value<osg::Node*>().
Q_DECLARE_METATYPE(osg::Node*)

namespace {

// Text of every Qt message while collect is installed as the message handler; cleared before use.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

// Answers every modal message box with Ok and keeps its title and text.
struct MessageBoxes {
    // Each entry is "title|text", with line separators dropped from the text so it compares
    // against a one-line string.
    QStringList seen;
    QTimer timer;
    MessageBoxes() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + QStringLiteral("|") + box->text().remove(QChar::LineSeparator);
                box->accept();
            }
        });
        // A modal box runs its own event loop, and this timer fires inside it, so the box is
        // accepted and the blocked call can return. Polling stops when the object is destroyed.
        timer.start(20);
    }
};

// Our small test character written where the test can load it, under any name.
QString writeTestCharacter(const QString& path) {
    // The file is written through QFile::encodeName so that osgDB gets the path in the local 8-bit
    // encoding; the path is returned so it can go straight into loadModel.
    osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build({false});
    EXPECT_TRUE(osgDB::writeNodeFile(*character, QFile::encodeName(path).toStdString()));
    return path;
}

QString standardCharacter() {
    // Located through the BW_SOURCE_DIR environment variable, so that variable must be set when
    // the tests run.
    return qEnvironmentVariable("BW_SOURCE_DIR") + QStringLiteral("/Resources/Models/standRob_IZ.fbx");
}

std::unique_ptr<ViewerWidget> newViewer(bool shown) {
    // The axes model must be copied into place before the viewer is built. Shown viewers get an
    // 800 by 600 window so that frames render; hidden ones serve the tests that only inspect the
    // scene.
    provideAxesModel();
    auto viewer = std::make_unique<ViewerWidget>();
    if (shown) {
        viewer->resize(800, 600);
        viewer->show();
    }
    return viewer;
}

osg::Node* childNamed(osg::Group* group, const std::string& name) {
    // Checks only direct children, and returns null for a null group or when no child has the
    // name.
    for (unsigned i = 0; group && i < group->getNumChildren(); ++i)
        if (group->getChild(i)->getName() == name)
            return group->getChild(i);
    return nullptr;
}

osgAnimation::Skeleton* skeletonOf(osg::Node* node) {
    struct Find : osg::NodeVisitor {
        osgAnimation::Skeleton* found = nullptr;
        Find() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        // Skeleton derives from MatrixTransform, so this overload sees it. The first skeleton
        // found is kept, and traversal goes on below it regardless.
        void apply(osg::MatrixTransform& t) override {
            if (!found)
                found = dynamic_cast<osgAnimation::Skeleton*>(&t);
            traverse(t);
        }
    } find;
    node->accept(find);
    return find.found;
}

// Counts the traversals of one kind that reach a node, per frame number.
struct Counter : osg::NodeCallback {
    // Counted per update by default; drawing runs apart from the updates, so a count of draws is
    // keyed by the draw instead.
    std::function<unsigned(osg::NodeVisitor*)> key = [](osg::NodeVisitor* nv) {
        // Update visitors carry the viewer's frame stamp, so this keys each count by the frame
        // number being updated.
        return nv->getFrameStamp()->getFrameNumber();
    };
    std::map<unsigned, int> perFrame;
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
        // Counts, then traverses, so the node's children are still visited; leaving out traverse
        // would cut the subtree off.
        ++perFrame[key(nv)];
        traverse(node, nv);
    }
    // Every complete frame seen (the first and last may be cut by the layout switch).
    std::vector<int> counts() const {
        std::vector<int> c;
        for (const auto& f : perFrame)
            c.push_back(f.second);
        // Drops the first and last frames only when more than two were seen; for example, frames
        // {5: 1, 6: 1, 7: 1, 8: 2} yield [1, 1].
        if (c.size() > 2)
            c = std::vector<int>(c.begin() + 1, c.end() - 1);
        return c;
    }
};

// Returns -1 for images of different sizes. A pixel counts when its summed channel differences
// exceed 30; for example, (51, 51, 77) against (60, 60, 90) gives 9 + 9 + 13 = 31 and counts.
int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    if (a.size() != b.size())
        return -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                30)
                ++n;
        }
    return n;
}

} // namespace

TEST(ViewerWidgetActors, ModelIsLoadedByItsEndingAndAnnouncedOnlyWhenThere) {
    // The metatype is registered before the spy records any aNodeLoaded argument.
    qRegisterMetaType<osg::Node*>();
    auto viewer = newViewer(false);
    QSignalSpy loaded(viewer.get(), &ViewerWidget::aNodeLoaded);
    MessageBoxes boxes;
    logged.clear();
    // Installed after the spy and the box handler, so "read fbx fail" from the missing file lands
    // in logged.
    qInstallMessageHandler(collect);
    const QString noModel = QString::fromUtf8("提示|没有找到模型文件!");

    writeTestCharacter(QStringLiteral("character.osgt"));
    // The same file content under an upper-case ending.
    QFile::copy(QStringLiteral("character.osgt"), QStringLiteral("character.FBX"));

    viewer->loadModel(QStringLiteral("character.FBX")); // endings are case-sensitive: nothing read
    EXPECT_EQ(viewer->templateModel(), nullptr);
    // Exactly one notice, from the .FBX attempt, and it matches the expected title and text.
    EXPECT_EQ(boxes.seen, QStringList{noModel});
    viewer->loadModel(QStringLiteral("missing.fbx"));
    EXPECT_TRUE(logged.contains(QStringLiteral("read fbx fail")));
    EXPECT_EQ(boxes.seen.size(), 2);
    // Neither failed load emitted aNodeLoaded.
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(viewer->sceneAnimation->replayModels.empty());

    viewer->loadModel(QStringLiteral("character.osgt"));
    ASSERT_TRUE(viewer->templateModel().valid());
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).value<osg::Node*>(), viewer->templateModel().get());
    // The template character is no take model: nothing to replay yet.
    EXPECT_TRUE(viewer->sceneAnimation->replayModels.empty());

    // Another ending keeps the model loaded before.
    const osg::ref_ptr<osg::Node> first = viewer->templateModel();
    // The .3ds load emits aNodeLoaded a second time, yet the template stays the same object and no
    // new box appears.
    viewer->loadModel(QStringLiteral("character.3ds"));
    EXPECT_EQ(viewer->templateModel(), first);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_TRUE(viewer->sceneAnimation->replayModels.empty());
    EXPECT_EQ(boxes.seen.size(), 2);
    // Restores Qt's default handler, so later output is no longer collected.
    qInstallMessageHandler(nullptr);

    // The scene animation heads every update traversal of the main scene.
    EXPECT_EQ(viewer->sceneRoot()->getUpdateCallback(), viewer->sceneAnimation.get());
}

TEST(ViewerWidgetActors, NonAsciiPathsLoad) {
    auto viewer = newViewer(false);
    MessageBoxes boxes;
    // A directory name with a space and characters beyond ASCII, for both an .osgt and an .fbx
    // load.
    QDir().mkpath(QString::fromUtf8("模型 ü"));
    viewer->loadModel(writeTestCharacter(QString::fromUtf8("模型 ü/演员.osgt")));
    EXPECT_TRUE(viewer->templateModel().valid());

    const QString fbx = QString::fromUtf8("模型 ü/标准角色.fbx");
    ASSERT_TRUE(QFile::copy(standardCharacter(), fbx));
    viewer->loadModel(fbx);
    EXPECT_TRUE(viewer->templateModel().valid());
    EXPECT_NE(viewer->templateModel()->asTransform(), nullptr);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

TEST(ViewerWidgetActors, NoActorWithoutAModel) {
    auto viewer = newViewer(false);
    EXPECT_EQ(viewer->addActor(QStringLiteral("actor"), 0), nullptr);
    EXPECT_EQ(viewer->modelGroup()->getNumChildren(), 0u);
    // Before any actor, the lit group holds one child.
    EXPECT_EQ(viewer->litGroup->getNumChildren(), 1u); // the light source alone
    EXPECT_EQ(viewer->footTrackGroup()->getNumChildren(), 0u);
    EXPECT_EQ(viewer->gravityGroup()->getNumChildren(), 0u);
}

TEST(ViewerWidgetActors, ActorCopyWithLabelTrackAndMarkerByMode) {
    struct Case {
        int actorMode, viewMode;
        unsigned trackMask, markerMask;
    };
    // All mask bits set, the mask a node has when created, used where the marker is left as it was
    // built.
    const osg::Node::NodeMask created = osg::Node::NodeMask(~0u);
    // The track shows (mask 1) and the marker keeps its creation mask only when the actor's mode
    // matches the view mode; otherwise both get mask 0.
    const Case cases[] = {
        {0, 0, 1u, created}, // live actor in live mode
        {0, 1, 0u, 0u},      // live actor while replaying
        {1, 1, 1u, created}, // replay actor while replaying
        {1, 0, 0u, 0u},      // replay actor in live mode
    };
    auto viewer = newViewer(false);
    QWidget window;
    MainView view(&window); // holds the current mode for the registry
    // addActor reads the mode from this registered MainView. The pointer is cleared at the end,
    // since the view is local to the test.
    GlobalObjectManage::instance()->mainView = &view;
    viewer->loadModel(writeTestCharacter(QStringLiteral("character.osgt")));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "actor mode " << c.actorMode << ", view mode " << c.viewMode);
        view.replayMode = c.viewMode;
        osg::ref_ptr<osg::Node> copy = viewer->addActor(QString::fromUtf8("演员"), c.actorMode);
        ASSERT_TRUE(copy.valid());
        EXPECT_NE(copy.get(), viewer->templateModel().get());
        // Each copy hangs under both the model group and the lit group.
        ASSERT_EQ(copy->getNumParents(), 2u);
        EXPECT_EQ(copy->getParent(0), viewer->modelGroup().get());
        EXPECT_EQ(copy->getParent(1), viewer->litGroup.get());

        osgAnimation::Skeleton* skeleton = skeletonOf(copy.get());
        ASSERT_NE(skeleton, nullptr);
        osg::MatrixTransform* track = viewer->findFootTrack(skeleton);
        osg::MatrixTransform* marker = viewer->findGravityMarker(skeleton);
        ASSERT_NE(track, nullptr);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(track->getNodeMask(), c.trackMask);
        EXPECT_EQ(marker->getNodeMask(), c.markerMask);

        struct FindHips : osg::NodeVisitor {
            osg::Group* hips = nullptr;
            FindHips() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Transform& t) override {
                if (t.getName() == "Hips")
                    hips = &t;
                traverse(t);
            }
        } findHips;
        copy->accept(findHips);
        ASSERT_NE(findHips.hips, nullptr);
        // The name label is an AutoTransform named "actorname" directly under the Hips bone,
        // raised one unit.
        auto* label = dynamic_cast<osg::AutoTransform*>(childNamed(findHips.hips, "actorname"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getPosition(), osg::Vec3d(0, 0, 1));
        auto* text = dynamic_cast<osgText::Text*>(label->getChild(0)->asGeode()->getDrawable(0));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->getFont(), nullptr);
        EXPECT_EQ(text->getFont()->getFileName(),
                  QFile::encodeName(ViewerWidget::labelFontPath()).toStdString())
            << "the CJK label font sits where the view looks for it";
    }
    // Four cases add four actors, each with one track, one marker and one entry in the model
    // group.
    EXPECT_EQ(viewer->footTrackGroup()->getNumChildren(), 4u);
    EXPECT_EQ(viewer->gravityGroup()->getNumChildren(), 4u);
    EXPECT_EQ(viewer->modelGroup()->getNumChildren(), 4u);
    EXPECT_EQ(viewer->templateModel()->getNumParents(), 0u) << "the template stays out of the scene";
    GlobalObjectManage::instance()->mainView = nullptr;
}

// Actors standing on one spot keep readable names: their labels are stacked a line apart on
// screen; an actor far from the others keeps its label in place, and one that walks away from the
// group gets its place back.
TEST(ViewerWidgetActors, NameLabelsOfActorsOnOneSpotAreStacked) {
    auto viewer = newViewer(true);
    viewer->loadModel(writeTestCharacter(QStringLiteral("character.osgt")));
    std::vector<osg::ref_ptr<osg::Node>> copies;
    for (const char* name : {"Actor1", "Actor2", "Actor3", "Actor4"})
        copies.push_back(viewer->addActor(QString::fromLatin1(name), 0));
    // Post-multiplies a translation, so the step is applied after the root's current matrix, in
    // its parent's coordinates; the ASSERT works here because the lambda returns void.
    auto moveBy = [](osg::Node* copy, const osg::Vec3d& step) {
        auto* root = copy->asTransform() ? copy->asTransform()->asMatrixTransform() : nullptr;
        ASSERT_NE(root, nullptr);
        root->setMatrix(root->getMatrix() * osg::Matrixd::translate(step));
    };
    // Actor 4 is moved 5 units along x, away from the other three.
    moveBy(copies[3].get(), osg::Vec3d(5, 0, 0));
    auto textOf = [](osg::Node* copy) -> osgText::Text* {
        struct Find : osg::NodeVisitor {
            osgText::Text* text = nullptr;
            Find() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geode& g) override {
                if (!text && g.getName() == "geodetext" && g.getNumDrawables() > 0)
                    text = dynamic_cast<osgText::Text*>(g.getDrawable(0));
            }
        } find;
        copy->accept(find);
        return find.text;
    };
    for (const auto& copy : copies)
        ASSERT_NE(textOf(copy.get()), nullptr);
    const float height = textOf(copies[0].get())->getCharacterHeight();
    auto y = [&](size_t i) { return textOf(copies[i].get())->getPosition().y(); };
    // True when every pair of labels in the group is at least one character height apart in y.
    auto stackedApart = [&](std::vector<size_t> group) {
        for (size_t a = 0; a < group.size(); ++a)
            for (size_t b = a + 1; b < group.size(); ++b)
                if (std::abs(y(group[a]) - y(group[b])) < height)
                    return false;
        return true;
    };

    // The labels are rearranged while frames render, so the test waits up to 20 s for the stack to
    // form.
    ASSERT_TRUE(waitFor([&] { return stackedApart({0, 1, 2}); }, 20000));
    EXPECT_EQ(y(3), 0.0f) << "the far actor's label stays in place";
    for (size_t i : {0u, 1u, 2u})
        EXPECT_EQ(textOf(copies[i].get())->getPosition().x(), 0.0f);

    // Walking actor 2 five units away should return its label to y = 0 and leave the other two
    // stacked.
    moveBy(copies[1].get(), osg::Vec3d(0, -5, 0));
    ASSERT_TRUE(waitFor([&] { return y(1) == 0.0f && stackedApart({0, 2}); }, 20000));
    EXPECT_EQ(y(3), 0.0f);

    // Heads just under the top of the view: the stack grows downwards, over the actors, where
    // it stays on screen.
    moveBy(copies[1].get(), osg::Vec3d(0, 5, 0));
    ASSERT_TRUE(waitFor([&] { return stackedApart({0, 1, 2}); }, 20000));
    const osg::Camera* camera = viewer->viewManager->getOrCreateView(0)->getCamera();
    auto screenY = [&](size_t i) {
        // Projects the label anchor (0, 0, 1) in its transform's world frame through view,
        // projection and window matrices; window y grows upwards from the viewport's bottom.
        const osg::MatrixList world = textOf(copies[i].get())->getParent(0)->getParent(0)->getWorldMatrices();
        const osg::Vec3d anchor = osg::Vec3d(0, 0, 1) * world.front();
        return (anchor * camera->getViewMatrix() * camera->getProjectionMatrix() *
                camera->getViewport()->computeWindowMatrix())
            .y();
    };
    const double top = camera->getViewport()->y() + camera->getViewport()->height();
    // Raise the three until the first one's head is half a line under the top edge.
    double low = 0.0, high = 50.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        for (size_t k : {0u, 1u, 2u})
            moveBy(copies[k].get(), osg::Vec3d(0, 0, mid));
        const double at = screenY(0);
        for (size_t k : {0u, 1u, 2u})
            moveBy(copies[k].get(), osg::Vec3d(0, 0, -mid));
        (at < top - height * 0.6 ? low : high) = mid;
    }
    for (size_t k : {0u, 1u, 2u})
        moveBy(copies[k].get(), osg::Vec3d(0, 0, low));
    // The chosen lift must put the first head within 1.25 character heights below the top edge.
    ASSERT_GT(screenY(0), top - height * 1.25) << "the head is not near the top";
    ASSERT_LT(screenY(0), top);
    ASSERT_TRUE(waitFor(
        [&] {
            // Non-positive label y means the stack has grown downwards from the head rather than
            // up past the top.
            return stackedApart({0, 1, 2}) && y(0) <= 0 && y(1) <= 0 && y(2) <= 0;
        },
        20000))
        << y(0) << " " << y(1) << " " << y(2);
    EXPECT_EQ(y(3), 0.0f);
}

TEST(ViewerWidgetActors, EachActorUpdatedOncePerFrameAndDrawnOncePerViewInEachDraw) {
    auto viewer = newViewer(true);
    viewer->loadModel(writeTestCharacter(QStringLiteral("character.osgt")));
    osg::ref_ptr<osg::Node> copy = viewer->addActor(QStringLiteral("actor"), 0);
    ASSERT_TRUE(copy.valid());
    osg::ref_ptr<Counter> updates = new Counter, culls = new Counter;
    ViewerWidget* drawing = viewer.get();
    // Culls are keyed by the viewer's drawn-frame count instead of the frame stamp, so four views
    // culling in one draw add to one entry.
    culls->key = [drawing](osg::NodeVisitor*) { return unsigned(drawing->framesDrawn()); };
    copy->addUpdateCallback(updates.get());
    copy->addCullCallback(culls.get());

    // Six keys leave at least four whole frames once counts() drops the first and last.
    ASSERT_TRUE(waitFor([&] { return updates->perFrame.size() >= 6 && culls->perFrame.size() >= 6; }, 20000));
    for (int n : updates->counts())
        EXPECT_EQ(n, 1);
    for (int n : culls->counts())
        EXPECT_EQ(n, 1) << "one view draws the actor once";

    viewer->viewManager->fourViewLayout();
    ASSERT_TRUE(waitFor([&] { return viewer->gridLayout->count() == 4; }));
    settle(300);
    // The counts are cleared after the switch has settled, so frames from the one-view layout are
    // not mixed in.
    updates->perFrame.clear();
    culls->perFrame.clear();
    ASSERT_TRUE(waitFor([&] { return updates->perFrame.size() >= 6 && culls->perFrame.size() >= 6; }, 20000));
    for (int n : updates->counts())
        EXPECT_EQ(n, 1);
    for (int n : culls->counts())
        EXPECT_EQ(n, 4) << "four views draw the actor once each";
}

TEST(ViewerWidgetActors, StandardCharacterWithTwoActorsRendersInOneAndFourViews) {
    auto viewer = newViewer(true);
    MessageBoxes boxes;
    viewer->loadModel(standardCharacter());
    ASSERT_TRUE(viewer->templateModel().valid()) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen.isEmpty());

    osg::ref_ptr<osg::Node> first = viewer->addActor(QString::fromUtf8("演员1"), 0);
    osg::ref_ptr<osg::Node> second = viewer->addActor(QString::fromUtf8("演员2"), 0);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(viewer->modelGroup()->getNumChildren(), 2u);
    // The light source plus the two actors.
    EXPECT_EQ(viewer->litGroup->getNumChildren(), 3u);
    for (osg::Node* copy : {first.get(), second.get()}) {
        // Rigged meshes that the renderer skins.
        struct Rigs : osg::NodeVisitor {
            int count = 0;
            Rigs() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geode& g) override {
                for (unsigned i = 0; i < g.getNumDrawables(); ++i)
                    count += dynamic_cast<osgAnimation::RigGeometry*>(g.getDrawable(i)) ? 1 : 0;
            }
        } rigs;
        copy->accept(rigs);
        EXPECT_GT(rigs.count, 0);
        EXPECT_NE(skeletonOf(copy), nullptr);
    }

    auto* main = qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(0));
    // Pictures are taken only once the GL context exists.
    ASSERT_TRUE(waitFor([&] { return main->context() != nullptr; }));
    auto pictures = [&](int views) {
        std::vector<QImage> images;
        for (int i = 0; i < views; ++i)
            images.push_back(picture(qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(i))));
        return images;
    };
    auto showActors = [&](bool on) {
        first->setNodeMask(on ? ~0u : 0u);
        second->setNodeMask(on ? ~0u : 0u);
        // Masks change the scene at once, but the picture needs a few rendered frames to show it.
        settle(300);
    };

    showActors(false);
    const QImage empty = pictures(1)[0];
    showActors(true);
    const QImage drawn = pictures(1)[0];
    const int w = drawn.width(), h = drawn.height();
    // The top corner: the two actors' name labels, stacked above each other, reach the top middle.
    EXPECT_TRUE(isClearColour(drawn.pixel(5, 5))) << std::hex << drawn.pixel(5, 5);
    EXPECT_TRUE(isFloor(drawn.pixel(w / 2, h - 5))) << std::hex << drawn.pixel(w / 2, h - 5);
    EXPECT_GT(differingPixels(empty, drawn), 2000) << "the characters stand in the main view";
    // Standing in front of the camera, upright: drawn around the middle of the picture.
    EXPECT_GT(
        differingPixels(empty.copy(w / 2 - 60, h / 4, 120, h / 2), drawn.copy(w / 2 - 60, h / 4, 120, h / 2)),
        500);

    viewer->viewManager->fourViewLayout();
    ASSERT_TRUE(waitFor([&] { return viewer->gridLayout->count() == 4; }));
    for (int i = 0; i < 4; ++i) {
        auto* widget = qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(i));
        ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    }
    showActors(false);
    const std::vector<QImage> emptyViews = pictures(4);
    showActors(true);
    const std::vector<QImage> drawnViews = pictures(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(differingPixels(emptyViews[i], drawnViews[i]), 200)
            << "view " << i << " shows the characters";
}

// The skin skinned by the vertex shader (Mesa's GL runs GLSL) lands where the CPU path puts it: the
// character is posed (arms and a leg turned), drawn on the path the context chose, then forced onto
// the CPU path and drawn again; the covered pixels agree.
TEST(ViewerWidgetActors, SkinOnTheGpuIsDrawnWhereTheCpuPathDrawsIt) {
    // Undecided lets the context pick the path. It is reset at the end so later tests start the
    // same way.
    RigSkinning::forcePath(RigSkinning::Path::Undecided);
    auto viewer = newViewer(true);
    viewer->loadModel(standardCharacter());
    ASSERT_TRUE(viewer->templateModel().valid());
    osg::ref_ptr<osg::Node> actor = viewer->addActor(QStringLiteral("A"), 0);
    ASSERT_TRUE(actor.valid());
    struct Parts : osg::NodeVisitor {
        std::vector<osgAnimation::RigGeometry*> rigs;
        std::map<std::string, osgAnimation::Bone*> bones;
        Parts() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        // Geometry and Transform are separate overloads, so rigs and bones are gathered in one
        // pass.
        void apply(osg::Geometry& g) override {
            if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&g))
                rigs.push_back(rig);
        }
        void apply(osg::Transform& t) override {
            if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&t))
                bones[bone->getName()] = bone;
            traverse(t);
        }
    } parts;
    actor->accept(parts);
    ASSERT_FALSE(parts.rigs.empty());
    const struct {
        const char* bone;
        osg::Quat turn;
    } turns[] = {{"LeftArm", osg::Quat(1.2, osg::Vec3d(0, 1, 0))},
                 {"RightArm", osg::Quat(-1.0, osg::Vec3d(1, 0, 0))},
                 {"LeftUpLeg", osg::Quat(0.9, osg::Vec3d(1, 0, 0))}};
    for (const auto& t : turns) {
        osgAnimation::Bone* bone = parts.bones[t.bone];
        ASSERT_NE(bone, nullptr) << t.bone;
        auto* update = dynamic_cast<osgAnimation::UpdateBone*>(bone->getUpdateCallback());
        ASSERT_NE(update, nullptr) << t.bone;
        // Appending a quaternion element to the bone's stacked transforms adds the turn to the
        // pose built at the next update.
        update->getStackedTransforms().push_back(new osgAnimation::StackedQuaternionElement("turn", t.turn));
    }

    auto* main = qobject_cast<GLWidget*>(viewer->viewManager->getOrCreateViewWidget(0));
    ASSERT_TRUE(waitFor([&] { return main->context() != nullptr; }));
    auto onPath = [&](RigSkinning::Path path) {
        for (osgAnimation::RigGeometry* rig : parts.rigs) {
            auto* skin = dynamic_cast<RigSkinning*>(rig->getRigTransformImplementation());
            // True only when every rig has a RigSkinning implementation already on the requested
            // path.
            if (!skin || skin->path() != path)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return onPath(RigSkinning::Path::Gpu); })) << "the context runs GLSL";
    settle(300);
    const QImage gpu = picture(main);
    RigSkinning::forcePath(RigSkinning::Path::Cpu);
    ASSERT_TRUE(waitFor([&] { return onPath(RigSkinning::Path::Cpu); }));
    settle(300);
    const QImage cpu = picture(main);
    // The empty picture is taken last, with the actor hidden, as the common background for both
    // paths.
    actor->setNodeMask(0);
    settle(300);
    const QImage empty = picture(main);
    RigSkinning::forcePath(RigSkinning::Path::Undecided);

    const int covered = differingPixels(empty, cpu);
    EXPECT_GT(covered, 2000) << "the character stands in the view";
    int onlyOne = 0;
    for (int y = 0; y < cpu.height(); ++y)
        for (int x = 0; x < cpu.width(); ++x) {
            auto differs = [&](const QImage& a) {
                const QRgb p = a.pixel(x, y), q = empty.pixel(x, y);
                return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                           std::abs(qBlue(p) - qBlue(q)) >
                       30;
            };
            // Counts pixels that the character covers in one picture but not the other, each
            // judged against the empty one.
            onlyOne += differs(gpu) != differs(cpu) ? 1 : 0;
        }
    // Fewer than one in fifty covered pixels may be covered on only one path.
    EXPECT_LT(onlyOne, covered / 50) << "pixels covered on one path only, of " << covered;
    // Lit alike: few covered pixels differ in colour.
    EXPECT_LT(differingPixels(gpu, cpu), covered / 10);
}

int main(int argc, char** argv) {
    // QApplication is created first, since every widget test needs one, and it takes its own
    // options out of argv before gtest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

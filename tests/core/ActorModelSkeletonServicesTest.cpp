#include "ActorModel.h"
#include "ActorModelTestAccess.h"
#include "BoneLengthVisitors.h"
#include "ColorUpdateCallBack.h"
#include "TestCharacter.h"

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <osgText/Text>
#include <osgUtil/UpdateVisitor>

namespace {

struct Fixture {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    Fixture() { actor->initSkeletonSpace(); }
};

osgAnimation::StackedTransform& stackOf(ActorModel& actor, const std::string& bone) {
    osgAnimation::Bone* b = actor.findBone(bone);
    return dynamic_cast<osgAnimation::UpdateBone*>(b->getUpdateCallback())->getStackedTransforms();
}

// The net scale and translation that the stacked elements beyond the rest ones add.
float netScale(ActorModel& actor, const std::string& bone) {
    float s = 1.0f;
    for (const auto& e : stackOf(actor, bone))
        if (auto* scale = dynamic_cast<osgAnimation::StackedScaleElement*>(e.get()))
            s *= scale->getScale().x();
    return s;
}

std::vector<float> entry(const ActorModel& actor, const char* key) {
    const auto& table = actor.boneLengthTable();
    const auto it = table.find(QString::fromLatin1(key));
    return it == table.end() ? std::vector<float>{} : it->second;
}

} // namespace

TEST(ActorModelSkeletonServices, MeasuresBoneLengthsOnceFromTheRestPose) {
    Fixture f;
    f.actor->measureBoneLengths();
    const auto arm = entry(*f.actor, "LeftArm");
    ASSERT_EQ(arm.size(), 4u);
    const osg::Vec3 d = TestCharacter::restPosition("LeftForeArm") - TestCharacter::restPosition("LeftArm");
    EXPECT_NEAR(arm[0], d.x(), 1e-6);
    EXPECT_NEAR(arm[3], d.length(), 1e-6);
    const auto hips = entry(*f.actor, "Hips");
    ASSERT_EQ(hips.size(), 4u);
    EXPECT_NEAR(hips[2], TestCharacter::restPosition("Hips").z(), 1e-6);
    EXPECT_FALSE(entry(*f.actor, "Spine1Spine2").empty());
    // "Spine" reaches on to the right hip.
    const auto spine = entry(*f.actor, "Spine");
    const osg::Vec3 toHip = TestCharacter::restPosition("RightUpLeg") - TestCharacter::restPosition("Spine");
    EXPECT_NEAR(spine[0], toHip.x(), 1e-5);
    EXPECT_NEAR(spine[2], toHip.z(), 1e-5);
    EXPECT_NEAR(spine[3], toHip.length(), 1e-5);
    const auto before = f.actor->boneLengthTable();
    f.actor->measureBoneLengths();
    EXPECT_EQ(f.actor->boneLengthTable(), before);
}

// Each apply builds on the ones before, as the bone-length editor expects: it computes its factors
// against the lengths the table shows now. A bone without a factor (or with one that is not
// positive) keeps its length in both. The table keeps describing the reshaped skeleton.
TEST(ActorModelSkeletonServices, ApplyingBoneLengthsBuildsOnEarlierAppliesAndSparesBonesWithoutFactor) {
    Fixture f;
    f.actor->measureBoneLengths();
    const auto measured = f.actor->boneLengthTable();
    std::map<std::string, float> factors{{"LeftArm", 2.0f}, {"Spine1", 0.5f}, {"RightHand", 0.0f}};
    for (int round = 1; round <= 2; ++round) {
        f.actor->applyBoneLengths(factors, 0.05f);
        SCOPED_TRACE(round);
        const float arm = round == 1 ? 2.0f : 4.0f, spine1 = round == 1 ? 0.5f : 0.25f;
        EXPECT_FLOAT_EQ(netScale(*f.actor, "LeftArm"), arm);
        EXPECT_FLOAT_EQ(netScale(*f.actor, "LeftForeArm"), 1.0f / arm); // child takes the inverse
        EXPECT_FLOAT_EQ(netScale(*f.actor, "LeftHand"), 1.0f);
        EXPECT_FLOAT_EQ(netScale(*f.actor, "RightHand"), 1.0f);
        EXPECT_FLOAT_EQ(entry(*f.actor, "LeftArm")[3], measured.at("LeftArm")[3] * arm);
        EXPECT_FLOAT_EQ(entry(*f.actor, "Spine1Spine2")[2], measured.at("Spine1Spine2")[2] * spine1);
        // Missing or zero factors leave the entries as measured.
        EXPECT_EQ(entry(*f.actor, "LeftHandMiddle1"), measured.at("LeftHandMiddle1"));
        EXPECT_EQ(entry(*f.actor, "RightHandRightHandMiddle1"), measured.at("RightHandRightHandMiddle1"));
        EXPECT_EQ(entry(*f.actor, "Head"), measured.at("Head"));
        // "Hips" has no factor: one raise element per apply, and the entry rises with each.
        int raises = 0;
        for (const auto& e : stackOf(*f.actor, "Hips"))
            if (auto* t = dynamic_cast<osgAnimation::StackedTranslateElement*>(e.get()))
                raises += t->getTranslate() == osg::Vec3(0, 0, 0.05f) ? 1 : 0;
        EXPECT_EQ(raises, round);
        EXPECT_NEAR(entry(*f.actor, "Hips")[2], measured.at("Hips")[2] + 0.05f * round, 1e-6);
    }

    // The editor applying the lengths the table already shows: factors of 1, no raise.
    const auto shown = f.actor->boneLengthTable();
    std::map<std::string, float> same{{"LeftArm", 1.0f}, {"Spine1", 1.0f}, {"Head", 1.0f}};
    f.actor->applyBoneLengths(same, 0.0f);
    EXPECT_EQ(f.actor->boneLengthTable(), shown);
    EXPECT_FLOAT_EQ(netScale(*f.actor, "LeftArm"), 4.0f);

    // Measured afresh, the reshaped skeleton gives the table's lengths ("Spine" reaches on to the
    // right hip, which the "Spine1" factor moved; its own factor is absent).
    f.actor->initSkeletonSpace();
    std::map<QString, std::vector<float>> skeleton;
    getBoneLength lengths(&skeleton);
    f.model->accept(lengths);
    for (const auto& [key, values] : f.actor->boneLengthTable()) {
        if (key == QLatin1String("Spine"))
            continue;
        ASSERT_EQ(skeleton.count(key), 1u) << key.toStdString();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(skeleton.at(key)[size_t(i)], values[size_t(i)], 1e-5) << key.toStdString() << i;
    }
}

// A bone's rest rotation is its own turn against its parent, as its stacked transform holds it at
// rest: a child of a turned bone is turned in skeleton space, yet has none of its own.
TEST(ActorModelSkeletonServices, RestRotationsAreEachBonesOwnStackedRotation) {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    EXPECT_TRUE(actor->restRotations().empty());
    const osg::Quat turn(osg::PI_2, osg::Z_AXIS);
    for (const auto& e : stackOf(*actor, "LeftArm"))
        if (auto* q = dynamic_cast<osgAnimation::StackedQuaternionElement*>(e.get()))
            q->setQuaternion(turn);
    actor->initSkeletonSpace();

    const auto& rest = actor->restRotations();
    EXPECT_EQ(rest.size(), TestCharacter::bones().size());
    auto expectRotation = [&](const char* bone, const osg::Quat& expected) {
        ASSERT_EQ(rest.count(bone), 1u) << bone;
        const osg::Quat& q = rest.at(bone);
        // q and -q are the same rotation.
        const double dot = q.asVec4() * expected.asVec4();
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << bone;
    };
    expectRotation("LeftArm", turn);
    expectRotation("LeftForeArm", osg::Quat());
    expectRotation("Hips", osg::Quat());
    EXPECT_FALSE(actor->findBone("LeftForeArm")->getMatrixInSkeletonSpace().getRotate().zeroRotation());

    // Scale elements of applied bone lengths leave the rotation as it is.
    std::map<std::string, float> factors{{"LeftArm", 1.5f}};
    actor->applyBoneLengths(factors, 0.0f);
    actor->initSkeletonSpace();
    expectRotation("LeftArm", turn);
}

TEST(ActorModelSkeletonServices, BodyDimensionsFromBonePositions) {
    Fixture f;
    using TestCharacter::restPosition;
    EXPECT_NEAR(f.actor->bodyDimension(0),
                std::fabs(restPosition("HeadNub").z() - restPosition("LeftToeBaseNub").z()) * 100.0, 1e-3);
    EXPECT_NEAR(f.actor->bodyDimension(1),
                std::fabs(restPosition("LeftArm").x() - restPosition("RightArm").x()) * 100.0, 1e-3);
    EXPECT_NEAR(f.actor->bodyDimension(9),
                std::fabs(restPosition("LeftFoot").y() - restPosition("LeftToeBaseNub").y()) * 100.0, 1e-3);
    EXPECT_EQ(f.actor->bodyDimension(11), 0.0);
}

TEST(ActorModelSkeletonServices, SegmentListsHoldTheTwentyThreeRows) {
    Fixture f;
    f.actor->measureBoneLengths();
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
    f.actor->buildSegmentLists(rows, poses);
    ASSERT_EQ(rows.size(), 23u);
    ASSERT_EQ(poses.size(), 23u);
    EXPECT_EQ(rows.front().name, "pelvis");
    EXPECT_EQ(rows.back().name, "lefttoe");
    EXPECT_EQ(poses[RightToeRow].name, "righttoe");
    EXPECT_FLOAT_EQ(rows[0].rotation.w, 1.0f);
}

TEST(ActorModelSkeletonServices, SkinAndBonesShownOrHidden) {
    Fixture f;
    osgAnimation::Skeleton* skeleton = f.actor->rootTransform().get();
    f.actor->showBones(0); // built and hidden at once
    osgAnimation::Bone* arm = f.actor->findBone("LeftArm");
    int drawables = 0;
    for (unsigned i = 0; i < arm->getNumChildren(); ++i)
        if (!dynamic_cast<osgAnimation::Bone*>(arm->getChild(i))) {
            ++drawables;
            EXPECT_EQ(arm->getChild(i)->getNodeMask(), 0u);
        }
    EXPECT_GT(drawables, 0);
    f.actor->showBones(2);
    const unsigned before = arm->getNumChildren();
    f.actor->showBones(1);
    EXPECT_EQ(arm->getNumChildren(), before); // drawn once
    f.actor->showSkin(256);                   // only the low byte counts: hidden
    for (unsigned i = 0; i < skeleton->getNumChildren(); ++i) {
        const bool bone = dynamic_cast<osgAnimation::Bone*>(skeleton->getChild(i)) != nullptr;
        EXPECT_EQ(skeleton->getChild(i)->getNodeMask(), bone ? 0xFFFFFFFFu : 0u);
    }
    for (unsigned i = 0; i < arm->getNumChildren(); ++i)
        EXPECT_NE(arm->getChild(i)->getNodeMask(), 0u);
}

// The foot markers' material follows a colour channel linked by the marker's name.
TEST(ActorModelSkeletonServices, FootMarkersTakeTheirColourFromAChannel) {
    Fixture f;
    EXPECT_FALSE(f.actor->hasFootMarkers());
    f.actor->buildFootMarkers();
    EXPECT_TRUE(f.actor->hasFootMarkers());
    osgAnimation::Bone* foot = f.actor->findBone("LeftFoot");
    osg::Geode* marker = nullptr;
    for (unsigned i = 0; i < foot->getNumChildren(); ++i)
        if (foot->getChild(i)->getName() == "LeftFootReporter")
            marker = foot->getChild(i)->asGeode();
    ASSERT_NE(marker, nullptr);
    auto* material =
        dynamic_cast<osg::Material*>(marker->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(marker->getStateSet()->getMode(GL_BLEND), osg::StateAttribute::ON);
    auto* colour = dynamic_cast<ColorUpdateCallBack*>(material->getUpdateCallback());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getName(), "LeftFootReporter");

    osg::ref_ptr<osgAnimation::Vec4LinearChannel> channel = new osgAnimation::Vec4LinearChannel;
    channel->setTargetName("LeftFootReporter");
    auto* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
    keys->push_back(osgAnimation::Vec4Keyframe(0.0, osg::Vec4(0, 1, 0, 1)));
    keys->push_back(osgAnimation::Vec4Keyframe(1.0, osg::Vec4(1, 0, 0, 1)));
    EXPECT_TRUE(colour->link(channel.get()));
    channel->update(1.0, 1.0f, 0);
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    f.model->accept(update);
    EXPECT_EQ(material->getDiffuse(osg::Material::FRONT), osg::Vec4(1, 0, 0, 1));
    EXPECT_EQ(material->getDiffuse(osg::Material::BACK), osg::Vec4(1, 0, 0, 1));
}

TEST(ActorModelSkeletonServices, NameLabelColour) {
    Fixture f;
    f.actor->setNameLabelColor(0, 1, 0); // no label: nothing happens
    osg::ref_ptr<osg::MatrixTransform> label = new osg::MatrixTransform;
    label->setName("actorname");
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osgText::Text> text = new osgText::Text;
    geode->addDrawable(text.get());
    label->addChild(geode.get());
    f.actor->findBone("Hips")->addChild(label.get());
    f.actor->setNameLabelColor(0, 1, 0);
    EXPECT_EQ(text->getColor(), osg::Vec4(0, 1, 0, 1));
    f.actor->resetNameLabelColor();
    EXPECT_EQ(text->getColor(), osg::Vec4(1, 1, 1, 1));
}

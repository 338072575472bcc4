#include "MassCenterModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using Joints = std::array<float, 3 * MassCenterModel::JointCount>;

int jointIndex(const char* name) {
    for (int i = 0; i < MassCenterModel::JointCount; ++i) {
        if (std::strcmp(MassCenterModel::JointNames[i], name) == 0)
            return i;
    }
    ADD_FAILURE() << "no joint " << name;
    return 0;
}

void setJoint(Joints& j, const char* name, float x, float y, float z) {
    const int i = jointIndex(name);
    j[3 * i] = x;
    j[3 * i + 1] = y;
    j[3 * i + 2] = z;
}

// A 1.75 m figure standing at attention (arms down), z up, facing -y, its left at +x.
Joints standing() {
    Joints j{};
    setJoint(j, "Hips", 0, 0, 0.95f);
    setJoint(j, "Spine3", 0, 0, 1.25f);
    setJoint(j, "Neck", 0, 0, 1.48f);
    setJoint(j, "HeadNub", 0, 0, 1.75f);
    for (float side : {1.0f, -1.0f}) {
        const bool left = side > 0;
        setJoint(j, left ? "LeftArm" : "RightArm", side * 0.18f, 0, 1.42f);
        setJoint(j, left ? "LeftForeArm" : "RightForeArm", side * 0.2f, 0, 1.12f);
        setJoint(j, left ? "LeftHand" : "RightHand", side * 0.21f, 0, 0.86f);
        setJoint(j, left ? "LeftHandMiddleNub" : "RightHandMiddleNub", side * 0.21f, 0, 0.68f);
        setJoint(j, left ? "LeftUpLeg" : "RightUpLeg", side * 0.09f, 0, 0.9f);
        setJoint(j, left ? "LeftLeg" : "RightLeg", side * 0.09f, 0, 0.48f);
        setJoint(j, left ? "LeftFoot" : "RightFoot", side * 0.09f, 0.02f, 0.08f);
        setJoint(j, left ? "LeftToeBase" : "RightToeBase", side * 0.09f, -0.12f, 0.02f);
    }
    return j;
}

TEST(MassCenterModel, TableRowsAndJointOrder) {
    MassCenterModel model;
    EXPECT_STREQ(MassCenterModel::JointNames[0], "Hips");
    EXPECT_STREQ(MassCenterModel::JointNames[3], "HeadNub");
    EXPECT_STREQ(MassCenterModel::JointNames[11], "RightHandMiddleNub");
    EXPECT_STREQ(MassCenterModel::JointNames[19], "RightToeBase");
    float massSum = 0;
    for (int i = 0; i < MassCenterModel::SegmentCount; ++i)
        massSum += model.segment(i).massPercent;
    EXPECT_NEAR(massSum, 100.01f, 1e-4f);
    EXPECT_EQ(model.segment(2).proximal, jointIndex("Neck"));
    EXPECT_EQ(model.segment(2).distal, jointIndex("HeadNub"));
    EXPECT_EQ(model.segment(14).proximal, jointIndex("RightFoot"));
    EXPECT_EQ(model.segment(14).distal, jointIndex("RightToeBase"));
}

TEST(MassCenterModel, CentreOfATableOfPoses) {
    struct Case {
        std::string name;
        Joints joints;
        float expected[3];
        float tolerance;
    };
    Joints oneHead{};
    setJoint(oneHead, "HeadNub", 0, 0, 1);
    Joints allAtP;
    for (int i = 0; i < MassCenterModel::JointCount; ++i) {
        allAtP[3 * i] = 2.0f;
        allAtP[3 * i + 1] = -3.0f;
        allAtP[3 * i + 2] = 0.5f;
    }
    // The left hand moved: it is the distal end of the forearm and the proximal end of the hand.
    Joints handMoved{};
    setJoint(handMoved, "LeftHand", 1, 0, 0);
    const float handShare = 0.0114f * 0.453f + 0.0042f * (1 - 0.349f);

    const Case cases[] = {
        {"every joint at one point", allAtP, {2.0002f, -3.0003f, 0.50005f}, 2e-6f},
        {"only the head end off the origin", oneHead, {0, 0, 0.082f * 0.527f}, 1e-7f},
        {"one hand moved", handMoved, {handShare, 0, 0}, 1e-7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MassCenterModel model;
        float out[3] = {9, 9, 9};
        model.computeCenter(c.joints.data(), out);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.expected[k], c.tolerance) << "component " << k;
    }
}

TEST(MassCenterModel, StandingFigure) {
    MassCenterModel model;
    Joints j = standing();
    float out[3];
    model.computeCenter(j.data(), out);
    // Mirror-symmetric about x = 0: the centre is on the mid-plane, a little behind the toes, and
    // near the hips, as for a person (about 55 percent of the height).
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_GT(out[1], -0.01f);
    EXPECT_LT(out[1], 0.01f);
    EXPECT_GT(out[2], 0.52f * 1.75f);
    EXPECT_LT(out[2], 0.60f * 1.75f);

    // Each segment's centre lies on its segment at its share from the proximal joint.
    const MassCenterModel::Segment& trunk = model.segment(0);
    EXPECT_NEAR(trunk.center[2], 0.95f + 0.554f * 0.3f, 1e-6f);
    const MassCenterModel::Segment& leftThigh = model.segment(9);
    EXPECT_NEAR(leftThigh.center[0], 0.09f, 1e-7f);
    EXPECT_NEAR(leftThigh.center[2], 0.9f - 0.442f * 0.42f, 1e-6f);

    // Moving the whole figure moves the centre with it (times the table's 100.01 percent), and
    // raising the arms forward lifts it and moves it forward.
    Joints shifted = j;
    for (int i = 0; i < MassCenterModel::JointCount; ++i)
        shifted[3 * i + 1] += 1.0f;
    float moved[3];
    model.computeCenter(shifted.data(), moved);
    EXPECT_NEAR(moved[1] - out[1], 1.0001f, 1e-5f);
    EXPECT_NEAR(moved[2], out[2], 1e-6f);

    Joints armsForward = j;
    const float forward[][2] = {{-0.3f, 1.42f}, {-0.56f, 1.42f}, {-0.74f, 1.42f}}; // y, z
    const char* arm[][2] = {{"LeftForeArm", "RightForeArm"},
                            {"LeftHand", "RightHand"},
                            {"LeftHandMiddleNub", "RightHandMiddleNub"}};
    for (int k = 0; k < 3; ++k) {
        for (const char* name : arm[k]) {
            armsForward[3 * jointIndex(name) + 1] = forward[k][0];
            armsForward[3 * jointIndex(name) + 2] = forward[k][1];
        }
    }
    float reaching[3];
    model.computeCenter(armsForward.data(), reaching);
    EXPECT_GT(reaching[2], out[2] + 0.02f);
    EXPECT_LT(reaching[1], out[1] - 0.02f);
}

} // namespace

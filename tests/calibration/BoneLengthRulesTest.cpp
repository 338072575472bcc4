// The bone-length editor's arithmetic: the derivations of a typed value, the rejection rules at
// their edges, the checks of a whole table before it reaches a skeleton, and the scale factors.

#include "BoneLengthRules.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using BoneLengthRules::Measurements;

// A consistent table: a 175 cm body split by the editor's own rules, foot ratio 2.
Measurements body175() {
    Measurements m;
    // The foot row and row 5 are set before the height so the height split can use them; foot
    // ratio 2 caps the ankle at 26 / 2 = 13.
    m[7] = 26.0f;
    m[5] = 17.0f;
    // Row 0 is typed first and its derived rows are filled in; row 6 is typed afterwards, so its
    // own derivations apply to the already split table.
    EXPECT_TRUE(BoneLengthRules::calculate(0, 175.0, m, 2.0f));
    EXPECT_TRUE(BoneLengthRules::calculate(6, 178.0, m, 2.0f));
    return m;
}

TEST(BoneLengthRulesTest, BodyHeightSplitsByTheProportions) {
    const Measurements m = body175();
    // Two-decimal expectations, hence the 0.006 tolerance in the loop below.
    const std::pair<int, double> expected[] = {{0, 175.0},  {1, 91.58},  {2, 54.24},  {3, 9.56},
                                               {4, 19.63},  {8, 8.52},   {9, 37.64},  {10, 45.42},
                                               {11, 19.14}, {12, 22.72}, {13, 31.41}, {14, 15.74}};
    for (const auto& [row, value] : expected)
        EXPECT_NEAR(m.value(row), value, 0.006) << "row " << row;
    // Whatever the split, rows 8, 9 and 10 must add up to row 1 exactly, not just each to two
    // decimals.
    EXPECT_NEAR(m.value(8) + m.value(9) + m.value(10), m.value(1), 1e-4);
}

TEST(BoneLengthRulesTest, AnkleStaysWithinTheFoot) {
    Measurements m;
    m[7] = 10.0f; // a short foot: the highest ankle it allows is 10 / 2 = 5
    ASSERT_TRUE(BoneLengthRules::calculate(0, 175.0, m, 2.0f));
    EXPECT_NEAR(m.value(8), 4.9, 1e-5);
    EXPECT_NEAR(m.value(8) + m.value(9) + m.value(10), m.value(1), 1e-4);
}

TEST(BoneLengthRulesTest, RejectionRulesAtTheirEdges) {
    struct Case {
        int row;
        double value;
        bool accepted;
    } cases[] = {
        {0, 49.99, false}, {0, 50, true},        {1, 174, false},   {1, 173.99, true}, {5, 3.99, false},
        {5, 4, true},      {5, 50, true},        {5, 50.01, false}, {6, 39.9, false},  {6, 40, true},
        {7, 0.5, false},   {7, 40.5, false},     {7, 17.0, false},  {7, 17.1, true},   {8, 1.9, false},
        {8, 13.0, false},  {8, 12.9, true},      {4, 1, true},      {10, -5, true},    {14, 1e9, true},
        {0, NAN, false},   {3, INFINITY, false},
    };
    for (const Case& c : cases) {
        // A fresh table per case, so an accepted value cannot shift the next case's edges.
        Measurements m = body175();
        const Measurements before = m;
        const bool accepted = BoneLengthRules::calculate(c.row, c.value, m, 2.0f);
        EXPECT_EQ(accepted, c.accepted) << "row " << c.row << " value " << c.value;
        // A rejected value must leave every row untouched; rows 4, 10 and 14 are accepted even at
        // 1, -5 or 1e9, yet change nothing either.
        if (!accepted || c.row == 4 || c.row == 10 || c.row == 14) {
            EXPECT_EQ(m, before) << "row " << c.row << " value " << c.value;
        }
    }
}

TEST(BoneLengthRulesTest, WholeTableChecks) {
    // -1 stands for a table with no invalid row.
    EXPECT_EQ(BoneLengthRules::firstInvalidRow(body175(), 2.0f), -1);
    struct Case {
        const char* name;
        int row;
        float value;
        int expected;
    } cases[] = {
        {"zero height", 0, 0.0f, 0},
        {"negative trunk", 2, -4.0f, 2},
        {"nan neck", 3, NAN, 3},
        {"zero head", 4, 0.0f, 4},
        {"zero thigh", 10, 0.0f, 10},
        {"huge hip width", 5, 80.0f, 5},
        {"head off the sum", 4, 30.0f, 4},
        {"thigh off the sum", 10, 50.0f, 10},
        {"shoulder off the span", 14, 25.0f, 14},
        {"infinite span", 6, INFINITY, 6},
    };
    for (const Case& c : cases) {
        Measurements m = body175();
        // Exactly one row is spoiled per case, so the reported row must be that one and not a
        // neighbour whose sum it breaks.
        m[c.row] = c.value;
        EXPECT_EQ(BoneLengthRules::firstInvalidRow(m, 2.0f), c.expected) << c.name;
    }
    Measurements missing = body175();
    missing.remove(9);
    // A row missing from the table is reported like a row holding a bad value.
    EXPECT_EQ(BoneLengthRules::firstInvalidRow(missing, 2.0f), 9);
}

// Each entry holds a bone vector scaled by `scale` and, as its fourth value, that vector's
// Euclidean length; e.g. LeftFoot at scale 1 has length sqrt(0.01 + 0.0036) ≈ 0.1166.
BoneLengthRules::LengthTable tableOf(float scale) {
    BoneLengthRules::LengthTable t;
    auto put = [&](const char* key, float x, float y, float z) {
        x *= scale, y *= scale, z *= scale;
        t[QString::fromLatin1(key)] = {x, y, z, std::sqrt(x * x + y * y + z * z)};
    };
    put("LeftFoot", 0, 0.10f, -0.06f);
    put("LeftToeBase", 0, 0.06f, 0);
    put("LeftLeg", 0, 0, -0.40f);
    put("LeftUpLeg", 0, 0, -0.42f);
    put("Spine1LeftUpLeg", 0.09f, 0, -0.08f);
    put("Spine1Spine2", 0, 0, 0.10f);
    put("Spine2", 0, 0, 0.12f);
    put("Spine3", 0, 0, 0.12f);
    put("Spine4", 0, 0, 0.10f);
    put("NeckHead", 0, 0, 0.10f);
    put("Head", 0, 0, 0.20f);
    put("LeftHandLeftHandMiddle1", 0.10f, 0, 0);
    put("LeftHandMiddle1", 0.04f, 0, 0);
    put("LeftHandMiddle2", 0.03f, 0, 0);
    put("LeftHandMiddle3", 0.02f, 0, 0);
    put("LeftForeArm", 0.25f, 0, 0);
    put("LeftArm", 0.30f, 0, 0);
    put("LeftShoulder", 0.12f, 0, 0);
    put("NeckLeftShoulder", 0.03f, 0, 0);
    return t;
}

TEST(BoneLengthRulesTest, MeasuresAndScalesAgainstTheCurrentTable) {
    const BoneLengthRules::LengthTable table = tableOf(1.0f);
    Measurements now;
    // The measurements are read back from the table's own bone vectors.
    ASSERT_TRUE(BoneLengthRules::measure(table, now));
    EXPECT_NEAR(now.value(1), 88.0, 1e-4);
    EXPECT_NEAR(now.value(5), 18.0, 1e-4);
    EXPECT_NEAR(now.value(7), 16.0, 1e-4);
    // Measurements of the table itself: every factor 1, no raise.
    BoneLengthRules::Scaling same;
    ASSERT_TRUE(BoneLengthRules::scaling(now, table, same));
    // 23 factors are checked, more than the 19 entries put into the table.
    EXPECT_EQ(same.factors.size(), 23u);
    for (const auto& [bone, factor] : same.factors)
        EXPECT_NEAR(factor, 1.0f, 1e-5) << bone;
    EXPECT_NEAR(same.hipsRaise, 0.0f, 1e-6);
    // A skeleton 1.5 times as large, measured: its factors bring the small one to it.
    Measurements large;
    ASSERT_TRUE(BoneLengthRules::measure(tableOf(1.5f), large));
    BoneLengthRules::Scaling grow;
    ASSERT_TRUE(BoneLengthRules::scaling(large, table, grow));
    for (const auto& [bone, factor] : grow.factors)
        EXPECT_NEAR(factor, 1.5f, 1e-4) << bone;
    // 0.44 equals (1.5 − 1) × 0.88, the 88 that row 1 measures taken in the table's units.
    EXPECT_NEAR(grow.hipsRaise, 0.44f, 1e-5);
}

TEST(BoneLengthRulesTest, ScalingRefusesWhatItWouldDivideByZero) {
    Measurements target;
    ASSERT_TRUE(BoneLengthRules::measure(tableOf(1.2f), target));
    for (const char* key : {"LeftLeg", "Spine3", "LeftToeBase", "Head"}) {
        BoneLengthRules::LengthTable t = tableOf(1.0f);
        // Each of these bones, zeroed in turn, would make scaling divide by a zero length, so the
        // call has to fail.
        t[QString::fromLatin1(key)] = {0, 0, 0, 0};
        BoneLengthRules::Scaling s;
        EXPECT_FALSE(BoneLengthRules::scaling(target, t, s)) << key;
    }
    BoneLengthRules::LengthTable lacking = tableOf(1.0f);
    lacking.erase(QStringLiteral("NeckHead"));
    Measurements m;
    EXPECT_FALSE(BoneLengthRules::measure(lacking, m));
    // A failed measurement fills in no rows at all.
    EXPECT_TRUE(m.isEmpty());
    // A trunk too short for the hips and lowest spine would turn the upper spine inside out.
    Measurements shortTrunk = target;
    shortTrunk[2] = 5.0f;
    BoneLengthRules::Scaling s;
    EXPECT_FALSE(BoneLengthRules::scaling(shortTrunk, tableOf(1.0f), s));
}

TEST(BoneLengthRulesTest, FootRatioOfTheFootBone) {
    // The ratio is the foot bone's y over the size of its z: 0.10 / 0.06.
    EXPECT_NEAR(BoneLengthRules::footRatio(tableOf(1.0f)), 0.10f / 0.06f, 1e-5);
    BoneLengthRules::LengthTable flat = tableOf(1.0f);
    flat[QStringLiteral("LeftFoot")] = {0, 0.1f, 0, 0.1f};
    // A foot bone with no z component, and an empty table, both fall back to a ratio of 1.
    EXPECT_EQ(BoneLengthRules::footRatio(flat), 1.0f);
    EXPECT_EQ(BoneLengthRules::footRatio({}), 1.0f);
}

} // namespace

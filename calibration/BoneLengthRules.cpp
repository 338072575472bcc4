/*
 * Keeps the fifteen body measurements consistent with one another and with the character's bone
 * table. measure reads a full set off the table, calculate applies one edited row and re-derives
 * the rows that depend on it, firstInvalidRow checks a whole set, and scaling turns a set into
 * per-bone factors against the table. calculate and firstInvalidRow share the per-row rules in
 * rejected, which take the foot ratio that footRatio derives from the table.
 */
#include "BoneLengthRules.h"

#include <cmath>

namespace BoneLengthRules {

namespace {

// Tolerances of the sums, against the two decimals the cells show.
constexpr double SumTolerance = 0.05;
constexpr double SpanTolerance = 0.1;

// An entry with fewer than four values counts as absent, so indices 0 to 3 of a returned entry are
// always in range.
const std::vector<float>* entry(const LengthTable& table, const char* key) {
    const auto it = table.find(QString::fromLatin1(key));
    return it == table.end() || it->second.size() < 4 ? nullptr : &it->second;
}

// A missing row reads as 0, which most rules then reject or which makes sums fail.
double at(const Measurements& m, int i) {
    return double(m.value(i, 0.0f));
}

void put(Measurements& m, int i, double v) {
    // The arithmetic runs in double; values are narrowed to float only when stored.
    m[i] = float(v);
}

} // namespace

bool measure(const LengthTable& t, Measurements& m) {
    static const char* const keys[] = {"LeftFoot",
                                       "LeftToeBase",
                                       "LeftLeg",
                                       "LeftUpLeg",
                                       "Spine1LeftUpLeg",
                                       "Spine1Spine2",
                                       "Spine2",
                                       "Spine3",
                                       "Spine4",
                                       "NeckHead",
                                       "Head",
                                       "LeftHandLeftHandMiddle1",
                                       "LeftHandMiddle1",
                                       "LeftHandMiddle2",
                                       "LeftHandMiddle3",
                                       "LeftForeArm",
                                       "LeftArm",
                                       "LeftShoulder",
                                       "NeckLeftShoulder"};
    // With any of these entries missing, measure returns false and leaves m as it was.
    for (const char* key : keys)
        if (!entry(t, key))
            return false;
    auto e = [&](const char* key) { return *entry(t, key); };
    auto len = [&](const char* key) { return double(e(key)[3]); };
    // Works on a copy so that m changes only once every row is computed; keys of m outside 0..14
    // are carried over.
    Measurements r = m;
    put(r, 7, (std::fabs(double(e("LeftFoot")[1])) + std::fabs(double(e("LeftToeBase")[1]))) * 100);
    put(r, 8, std::fabs(double(e("LeftFoot")[2])) * 100);
    put(r, 9, len("LeftLeg") * 100);
    put(r, 10, len("LeftUpLeg") * 100);
    // Row 1 is the sum of rows 8, 9 and 10, so those must be put first.
    put(r, 1, at(r, 8) + at(r, 9) + at(r, 10));
    put(r, 2,
        (std::fabs(double(e("Spine1LeftUpLeg")[2])) + len("Spine1Spine2") + len("Spine2") + len("Spine3") +
         len("Spine4")) *
            100);
    put(r, 3, len("NeckHead") * 100);
    put(r, 4, len("Head") * 100);
    // Row 0 sums rows 1 to 4, which is why they are computed before it.
    put(r, 0, at(r, 1) + at(r, 2) + at(r, 3) + at(r, 4));
    put(r, 5, 2 * std::fabs(double(e("Spine1LeftUpLeg")[0])) * 100);
    put(r, 11,
        (len("LeftHandLeftHandMiddle1") + len("LeftHandMiddle1") + len("LeftHandMiddle2") +
         len("LeftHandMiddle3")) *
            100);
    put(r, 12, len("LeftForeArm") * 100);
    put(r, 13, len("LeftArm") * 100);
    put(r, 14, (len("LeftShoulder") + std::fabs(double(e("NeckLeftShoulder")[0]))) * 100);
    // Row 6 counts rows 11 to 14 for both sides.
    put(r, 6, 2 * (at(r, 11) + at(r, 12) + at(r, 13) + at(r, 14)));
    m = r;
    return true;
}

float footRatio(const LengthTable& t) {
    const std::vector<float>* foot = entry(t, "LeftFoot");
    // A missing foot or a length that is not positive, NaN included, gives the neutral ratio 1.
    if (!foot || !((*foot)[3] > 0.0f))
        return 1.0f;
    const double s = std::fabs(double((*foot)[1])) / double((*foot)[3]);
    // A foot bone lying flat has no vertical extent to compare with.
    if (!(s < 1.0))
        return 1.0f;
    // Example: vertical part 0.06 over length 0.1 gives s = 0.6, sqrt(1 - 0.36) = 0.8, ratio 0.75.
    const float ratio = float(s / std::sqrt(1.0 - s * s));
    return ratio > 0.0f && std::isfinite(ratio) ? ratio : 1.0f;
}

void splitLeg(Measurements& m, float ratio) {
    // The three shares sum to 1.0, so rows 8 to 10 always add up to row 1. Example: row 1 = 100,
    // row 7 = 20, ratio 2 gives x = 9.3, a = 10, rows 9.3, 41.1, 49.6; with row 7 = 8 and ratio 1,
    // a = 8, rows 7.9, 41.1, 51.0.
    const double x = 0.093 * at(m, 1);
    const double a = at(m, 7) / double(ratio);
    if (x >= a) {
        // Staying 0.1 under a keeps ratio times row 8 below row 7, as rule 8 demands; the thigh
        // takes the excess.
        put(m, 8, a - 0.1);
        put(m, 9, 0.411 * at(m, 1));
        put(m, 10, 0.496 * at(m, 1) + (x - a + 0.1));
    } else {
        put(m, 8, x);
        put(m, 9, 0.411 * at(m, 1));
        put(m, 10, 0.496 * at(m, 1));
    }
}

void splitArmSpan(Measurements& m) {
    // The four shares sum to 1.0, so row 6 stays twice the sum of rows 11 to 14.
    const double h = at(m, 6) * 0.5;
    put(m, 11, h * 0.215);
    put(m, 12, h * 0.2553);
    put(m, 13, h * 0.3529);
    put(m, 14, h * 0.1768);
}

namespace {

// True when v may not go into row index given the other rows of m. Each part plus a margin of 1
// must stay below what its parent leaves, so the parts after it keep more than 1. Rows 4, 10 and
// 14 have no rule and are never rejected.
bool rejected(int index, double v, const Measurements& m, float ratio) {
    const double half = at(m, 6) * 0.5;
    switch (index) {
    case 0:
        return v < 50;
    case 1:
        return v + 1 >= at(m, 0);
    case 2:
        return v + 1 >= at(m, 0) - at(m, 1);
    case 3:
        return v + 1 >= at(m, 0) - at(m, 1) - at(m, 2);
    case 5:
        return v < 4 || v > 50;
    case 6:
        return v < 40;
    case 7:
        // Rows 7 and 8 bound each other through the foot ratio: row 7 must exceed ratio times row
        // 8.
        return v < 1 || v > 40 || v <= double(ratio) * at(m, 8);
    case 8:
        return v + 1 >= at(m, 1) || double(ratio) * v >= at(m, 7) || v < 2;
    case 9:
        return v + 1 >= at(m, 1) - at(m, 8);
    case 11:
        return v + 1 >= half;
    case 12:
        return v + 1 >= half - at(m, 11);
    case 13:
        return v + 1 >= half - at(m, 11) - at(m, 12);
    default:
        return false;
    }
}

} // namespace

// Every rule is checked against the rows as they stand before any change; a rejected value leaves
// m untouched.
bool calculate(int index, double v, Measurements& m, float ratio) {
    // The rules compare; a value that compares with nothing passes none of them.
    if (!std::isfinite(v))
        return false;
    if (rejected(index, v, m, ratio))
        return false;
    // half is read before the switch; only case 6 changes row 6, and that case does not use half.
    const double half = at(m, 6) * 0.5;
    switch (index) {
    // A new total height resets rows 1 to 4 to fixed shares of it and re-splits the leg.
    case 0:
        put(m, 0, v);
        put(m, 1, 0.5233 * at(m, 0));
        put(m, 2, 0.30994 * at(m, 0));
        put(m, 3, 0.0546 * at(m, 0));
        put(m, 4, 0.11216 * at(m, 0));
        splitLeg(m, ratio);
        break;
    case 1:
        put(m, 1, v);
        put(m, 2, (at(m, 0) - at(m, 1)) * 0.6501783092091462);
        put(m, 3, (at(m, 0) - at(m, 1) - at(m, 2)) * 0.3274166466778604);
        // The last part takes what is left, so rows 1 to 4 sum exactly to row 0.
        put(m, 4, at(m, 0) - at(m, 1) - at(m, 2) - at(m, 3));
        splitLeg(m, ratio);
        break;
    case 2:
        put(m, 2, v);
        put(m, 3, (at(m, 0) - at(m, 1) - at(m, 2)) * 0.3274166466778604);
        put(m, 4, at(m, 0) - at(m, 1) - at(m, 2) - at(m, 3));
        break;
    case 3:
        put(m, 3, v);
        put(m, 4, at(m, 0) - at(m, 1) - at(m, 2) - at(m, 3));
        break;
    case 5:
        put(m, 5, v);
        break;
    case 6:
        put(m, 6, v);
        splitArmSpan(m);
        break;
    case 7:
        put(m, 7, v);
        break;
    case 8:
        put(m, 8, v);
        // The thigh takes the remainder, keeping rows 8 to 10 summed to row 1.
        put(m, 9, (at(m, 1) - at(m, 8)) * 0.45314222712238145);
        put(m, 10, at(m, 1) - at(m, 8) - at(m, 9));
        break;
    case 9:
        put(m, 9, v);
        put(m, 10, at(m, 1) - at(m, 8) - at(m, 9));
        break;
    case 11:
        put(m, 11, v);
        put(m, 12, (half - at(m, 11)) * 0.3252229299363057);
        put(m, 13, (half - at(m, 11) - at(m, 12)) * 0.6662261657542004);
        // The shoulder closes half the span, so row 6 stays twice rows 11 to 14.
        put(m, 14, half - at(m, 11) - at(m, 12) - at(m, 13));
        break;
    case 12:
        put(m, 12, v);
        put(m, 13, (half - at(m, 11) - at(m, 12)) * 0.6662261657542004);
        put(m, 14, half - at(m, 11) - at(m, 12) - at(m, 13));
        break;
    case 13:
        put(m, 13, v);
        put(m, 14, half - at(m, 11) - at(m, 12) - at(m, 13));
        break;
    default:
        break;
    }
    return true;
}

// Returns the first row in 0..14 that is missing, not finite, not positive or rejected, each rule
// seeing the whole set; then a derived row whose sum does not close; -1 when everything passes.
int firstInvalidRow(const Measurements& m, float ratio) {
    for (int i = 0; i < 15; ++i) {
        const double v = at(m, i);
        if (!m.contains(i) || !std::isfinite(v) || !(v > 0))
            return i;
        if (rejected(i, v, m, ratio))
            return i;
    }
    // The derived rows (head, thigh, shoulder) close the sums the derivations keep.
    if (std::fabs(at(m, 0) - (at(m, 1) + at(m, 2) + at(m, 3) + at(m, 4))) > SumTolerance)
        return 4;
    if (std::fabs(at(m, 1) - (at(m, 8) + at(m, 9) + at(m, 10))) > SumTolerance)
        return 10;
    if (std::fabs(at(m, 6) - 2 * (at(m, 11) + at(m, 12) + at(m, 13) + at(m, 14))) > SpanTolerance)
        return 14;
    return -1;
}

// Compares the wanted set e with what measure reads off t; out is written only when every factor
// is usable.
bool scaling(const Measurements& e, const LengthTable& t, Scaling& out) {
    Measurements now;
    if (!measure(t, now))
        return false;
    // These rows divide below; the !(x > 0) form also refuses NaN.
    for (int i : {1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14})
        if (!(at(now, i) > 0))
            return false;
    auto len = [&](const char* key) { return double((*entry(t, key))[3]); };
    const double l2 = len("Spine2"), l3 = len("Spine3"), l4 = len("Spine4"), toe = len("LeftToeBase");
    if (!(l2 > 0) || !(l3 > 0) || !(l4 > 0) || !(toe > 0))
        return false;

    Scaling s;
    auto both = [&](const char* left, const char* right, double f) {
        s.factors[left] = float(f);
        s.factors[right] = float(f);
    };
    // Row 5's factor h scales Spine1 and Spine; their parts a and b come off row 2, and the rest r
    // is split over Spine2 to Spine4 by their lengths. Example: all three 0.1 long, r = 30 gives
    // 10 each, factor 1 each.
    const double h = at(e, 5) / at(now, 5);
    both("Spine1", "Spine", h);
    const double a = len("Spine1Spine2") * 100 * h;
    const double b = std::fabs(double((*entry(t, "Spine1LeftUpLeg"))[2])) * 100 * h;
    const double r = at(e, 2) - a - b;
    const double s2 = l2 / (l2 + l3 + l4) * r;
    s.factors["Spine2"] = float(s2 / (l2 * 100));
    const double s3 = l3 / (l3 + l4) * (r - s2);
    s.factors["Spine3"] = float(s3 / (l3 * 100));
    s.factors["Spine4"] = float((r - s2 - s3) / (l4 * 100));
    const double neck = at(e, 3) / at(now, 3);
    s.factors["Neck"] = float(neck);
    s.factors["Head"] = float(at(e, 4) / at(now, 4));
    // The shoulder width includes the neck's reach to the clavicle, which the neck's factor
    // scales; the clavicle takes the rest, so that the width comes out as asked and a second
    // apply of the same width changes nothing.
    const double neckReach = std::fabs(double((*entry(t, "NeckLeftShoulder"))[0])) * 100 * neck;
    // Checked here rather than above because only this factor divides by it.
    const double clavicle = len("LeftShoulder");
    if (!(clavicle > 0))
        return false;
    both("LeftShoulder", "RightShoulder", (at(e, 14) - neckReach) / (clavicle * 100));
    both("LeftArm", "RightArm", at(e, 13) / at(now, 13));
    both("LeftForeArm", "RightForeArm", at(e, 12) / at(now, 12));
    both("LeftHand", "RightHand", at(e, 11) / at(now, 11));
    both("LeftUpLeg", "RightUpLeg", at(e, 10) / at(now, 10));
    both("LeftLeg", "RightLeg", at(e, 9) / at(now, 9));
    const double f = at(e, 8) / at(now, 8);
    both("LeftFoot", "RightFoot", f);
    // The toe takes row 7 less the foot's vertical part as scaled by f, mirroring how measure
    // builds row 7.
    both("LeftToeBase", "RightToeBase",
         (at(e, 7) - std::fabs(double((*entry(t, "LeftFoot"))[1])) * 100 * f) / (toe * 100));
    // The change of row 1, divided by the 100 that measure multiplies by.
    s.hipsRaise = float((at(e, 1) - at(now, 1)) / 100);
    // A factor of 0 or below would leave that bone as it is while the others change: refuse.
    for (const auto& [bone, factor] : s.factors)
        if (!(factor > 0.0f) || !std::isfinite(factor))
            return false;
    if (!std::isfinite(s.hipsRaise))
        return false;
    out = s;
    return true;
}

} // namespace BoneLengthRules

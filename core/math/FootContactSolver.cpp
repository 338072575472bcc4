#include "FootContactSolver.h"

#include <cmath>
#include <cstdio>

namespace {

// Half angles of the offsets, in radians, as single-precision constants.
constexpr float HalfQuarterTurn = 0.785398163f;   // 45 degrees
constexpr float HalfUpperLegTilt = 0.0261799388f; // 1.5 degrees
constexpr float HalfLowerLegTilt = 0.0436332313f; // 2.5 degrees

std::array<SegmentQuat, SegmentRowCount> makeOffsets() {
    std::array<SegmentQuat, SegmentRowCount> offsets{};
    const SegmentQuat minusQuarterY{std::cos(HalfQuarterTurn), 0.0f, -std::sin(HalfQuarterTurn), 0.0f};
    const SegmentQuat plusQuarterY{std::cos(HalfQuarterTurn), 0.0f, std::sin(HalfQuarterTurn), 0.0f};
    const SegmentQuat upperLeg{std::cos(HalfUpperLegTilt), std::sin(HalfUpperLegTilt), 0.0f, 0.0f};
    const SegmentQuat lowerLeg{std::cos(HalfLowerLegTilt), std::sin(HalfLowerLegTilt), 0.0f, 0.0f};
    for (int row : {RightUpperArmRow, RightForeArmRow, RightHandRow})
        offsets[row] = minusQuarterY;
    for (int row : {LeftUpperArmRow, LeftForeArmRow, LeftHandRow})
        offsets[row] = plusQuarterY;
    offsets[RightUpperLegRow] = offsets[LeftUpperLegRow] = upperLeg;
    offsets[RightLowerLegRow] = offsets[LeftLowerLegRow] = lowerLeg;
    return offsets;
}

// The row whose world rotation a row's bone rotation is relative to (rows 2 to 20).
constexpr int ParentRow[SegmentRowCount] = {-1, -1, 0,  2, 3, 4,  5,  4,  4,  7,  8, 9,
                                            10, 11, 12, 0, 0, 15, 16, 17, 18, -1, -1};

SegmentQuat mul(const SegmentQuat& a, const SegmentQuat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

SegmentQuat conj(const SegmentQuat& q) {
    return {q.w, -q.x, -q.y, -q.z};
}

// R(q) v, for v' = q v q*; q is not normalised.
SegmentVec3 rotate(const SegmentQuat& q, const SegmentVec3& v) {
    const float m00 = 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z;
    const float m01 = 2.0f * q.x * q.y - 2.0f * q.w * q.z;
    const float m02 = 2.0f * q.x * q.z + 2.0f * q.w * q.y;
    const float m10 = 2.0f * q.x * q.y + 2.0f * q.w * q.z;
    const float m11 = 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z;
    const float m12 = 2.0f * q.y * q.z - 2.0f * q.w * q.x;
    const float m20 = 2.0f * q.x * q.z - 2.0f * q.w * q.y;
    const float m21 = 2.0f * q.y * q.z + 2.0f * q.w * q.x;
    const float m22 = 1.0f - 2.0f * q.x * q.x - 2.0f * q.y * q.y;
    return {m00 * v.x + m01 * v.y + m02 * v.z, m10 * v.x + m11 * v.y + m12 * v.z,
            m20 * v.x + m21 * v.y + m22 * v.z};
}

SegmentVec3 add(const SegmentVec3& a, const SegmentVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SegmentVec3 sub(const SegmentVec3& a, const SegmentVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SegmentVec3 scale(const SegmentVec3& v, float f) {
    return {v.x * f, v.y * f, v.z * f};
}
float norm(const SegmentVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool finite(const SegmentVec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const SegmentQuat& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Limits to [-1, 1]; a NaN (which the guards below leave no way to reach) becomes 1.
float clampUnit(float v) {
    if (v >= 1.0f)
        return 1.0f;
    if (v <= -1.0f)
        return -1.0f;
    return v == v ? v : 1.0f;
}

// v scaled to length; a zero vector has no direction to keep and stays as it is.
void rescaleVector(SegmentVec3& v, float length) {
    const float current = norm(v);
    const float factor = length / current;
    if (current > 0.0f && std::isfinite(factor))
        v = scale(v, factor);
}

// The heel vectors only ever point along -z of the foot, so a zero one gets that direction back.
void rescaleHeel(SegmentVec3& heel, float length) {
    const float current = norm(heel);
    const float factor = length / current;
    if (current > 0.0f && std::isfinite(factor))
        heel = scale(heel, factor);
    else if (std::isfinite(length))
        heel = {0.0f, 0.0f, -length};
}

// Not flushed: this is a line per actor and frame, and a flush each is a system call per line
// even where standard output goes to a pipe or a file; stdio's own buffering decides.
void printLine(const char* line) {
    std::fputs(line, stdout);
}

// The shoulder from the chest rotation T and a bounded share of the sampled shoulder rotation S.
SegmentQuat shoulderRotation(bool left, float length, const SegmentQuat& chest, const SegmentQuat& sampled) {
    const SegmentQuat r = mul(conj(chest), sampled);
    const float cx = 1.0f - 2.0f * (r.y * r.y + r.z * r.z);
    const float cy = 2.0f * (r.x * r.y + r.w * r.z);
    const float cz = 2.0f * (r.x * r.z - r.w * r.y);
    const float yaw = static_cast<float>(std::atan2(static_cast<double>(cy), static_cast<double>(cx)));
    // A shoulder rotation with no first column says nothing about tilt: level (k = 0).
    const float columnLength = std::sqrt(cx * cx + cy * cy + cz * cz);
    float k = left ? cz : -cz;
    k = columnLength > 0.0f ? clampUnit(k / columnLength) : 0.0f;
    const float tilt = std::acos(k);

    float px, py;
    if (left) {
        px = (length - 0.05f) + 0.05f * std::sin(tilt) * std::cos(yaw);
        py = 0.1f * std::sin(tilt) * std::sin(yaw);
    } else {
        px = (0.05f - length) - 0.05f * std::sin(tilt) * std::cos(yaw);
        py = -0.1f * std::sin(tilt) * std::sin(yaw);
    }
    const float pz = 0.1f * std::cos(tilt);
    const float ax = left ? length : -length;
    const float n = std::sqrt(px * px + py * py);

    // With no length or no horizontal reach there is no turn about z to take.
    const float absLength = std::fabs(length);
    const float alphaCos = (absLength > 0.0f && n > 0.0f) ? clampUnit(px * ax / absLength / n) : 1.0f;
    const float alpha = std::acos(alphaCos) * 0.5f;
    const SegmentQuat qZ{std::cos(alpha), 0.0f, 0.0f, ax * py > 0.0f ? std::sin(alpha) : -std::sin(alpha)};

    // Straight up (n = 0) is the limit of the quotient: 0; with no point at all, no turn.
    const float betaCos =
        n > 0.0f ? clampUnit(n * n / n / std::sqrt(pz * pz + n * n)) : (pz != 0.0f ? 0.0f : 1.0f);
    const float beta = std::acos(betaCos) * 0.5f;
    const SegmentQuat qY{std::cos(beta), 0.0f, -pz * px > 0.0f ? std::sin(beta) : -std::sin(beta), 0.0f};

    return mul(chest, mul(qZ, qY));
}

} // namespace

const std::array<SegmentQuat, SegmentRowCount> SegmentOffsets = makeOffsets();

FootContactSolver::FootContactSolver() : segments(SegmentRowCount) {}

void FootContactSolver::printCondition(const char* line) {
    if (holdLines)
        heldLine = line;
    else
        printLine(line);
}

void FootContactSolver::holdConditionLines(bool on) {
    holdLines = on;
}

void FootContactSolver::writeHeldConditionLine() {
    if (heldLine)
        printLine(heldLine);
    heldLine = nullptr;
}

bool FootContactSolver::solve(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses,
                              Names names) {
    heldLine = nullptr;
    if (rows.size() != SegmentRowCount || poses.size() != SegmentRowCount)
        return false;
    const bool takeNames = names == Names::Take;

    // 1. Copy. A value that is not finite (a broken sample) keeps the row's value of the previous
    // frame, so one bad frame cannot poison the anchors that carry over.
    for (int i = 0; i < SegmentRowCount; ++i) {
        SegmentState& s = segments[i];
        SegmentRecord& row = rows[i];
        if (takeNames)
            s.name = row.name;
        if (std::isfinite(row.length))
            s.length = row.length;
        if (finite(row.rotation))
            s.rotation = row.rotation;
        else
            row.rotation = s.rotation;
        s.toeHeld = row.toeHeld;
        if (finite(row.position))
            s.measured = row.position;
    }

    // 2. Set-up only.
    if (firstFrame) {
        setUp(rows, poses, takeNames);
        return true;
    }

    SegmentState& leftToe = segments[LeftToeRow];
    SegmentState& rightToe = segments[RightToeRow];

    // 3. Rescale to the rows' lengths, directions kept.
    if (rescalePending) {
        for (SegmentState& s : segments)
            rescaleVector(s.vector, s.length);
        const float heelLength = heelScale * segments[LeftFootRow].length;
        rescaleHeel(leftHeelVector, heelLength);
        rescaleHeel(rightHeelVector, heelLength);
        rescalePending = 0;
    }

    // 4, 5. Rotated segment and heel vectors.
    for (SegmentState& s : segments)
        s.rotatedVector = rotate(s.rotation, s.vector);
    leftHeelOffset = rotate(segments[LeftFootRow].rotation, leftHeelVector);
    rightHeelOffset = rotate(segments[RightFootRow].rotation, rightHeelVector);

    // 6. A free toe's estimate follows its measured movement.
    for (SegmentState* toe : {&leftToe, &rightToe}) {
        if (toe->toeHeld == 0)
            toe->estimate = add(toe->estimate, sub(toe->measured, toe->previousMeasured));
    }

    // 7. Anchor from the toe flags.
    const bool leftFlag = leftToe.toeHeld == 1;
    const bool rightFlag = rightToe.toeHeld == 1;
    if (leftFlag && (!rightFlag || leftHeldLast)) {
        leftToe.point = leftToe.previousPoint;
        solveFromLeftToe();
    } else if (rightFlag) {
        rightToe.point = rightToe.previousPoint;
        solveFromRightToe();
    } else {
        if (leftHeldLast) {
            leftToe.point = add(leftToe.point, sub(leftToe.estimate, leftToe.previousEstimate));
            solveFromLeftToe();
        } else {
            rightToe.point = add(rightToe.point, sub(rightToe.estimate, rightToe.previousEstimate));
            solveFromRightToe();
        }
        if (rightToe.point.z < 0.0f || leftToe.point.z < 0.0f) {
            if (rightToe.point.z > leftToe.point.z) {
                leftToe.point.z = 0.0f;
                solveFromLeftToe();
            } else {
                rightToe.point.z = 0.0f;
                solveFromRightToe();
            }
        }
    }

    // 8. Horizontal spread of the ankles.
    const float spreadX = segments[LeftFootRow].point.x - segments[RightFootRow].point.x;
    const float spreadY = segments[LeftFootRow].point.y - segments[RightFootRow].point.y;
    footSpread = spreadX * spreadX + spreadY * spreadY;
    const float spreadChange = footSpread - previousFootSpread;

    // 9. Support conditions: heels down, toe tips not below the floor, ankles not parting.
    bool conditionTaken = true;
    if (leftHeel.z <= 0.0f && rightHeel.z <= 0.0f && leftToeTip.z >= 0.0f && rightToeTip.z >= 0.0f &&
        spreadChange <= 0.0f) {
        printCondition("Condition : 0\n");
        if (leftSupportLast) {
            leftToe.point = {leftToe.previousPoint.x, leftToe.previousPoint.y, 0.0f};
            solveFromLeftToe();
        } else {
            rightToe.point = {rightToe.previousPoint.x, rightToe.previousPoint.y, 0.0f};
            solveFromRightToe();
        }
    } else if (leftHeel.z <= 0.0f && leftToeTip.z >= 0.0f && spreadChange <= 0.0f) {
        leftToe.point = {leftToe.previousPoint.x, leftToe.previousPoint.y, 0.0f};
        printCondition("Condition : 1\n");
        solveFromLeftToe();
        leftSupportLast = 1;
    } else if (rightHeel.z <= 0.0f && rightToeTip.z >= 0.0f && spreadChange <= 0.0f) {
        rightToe.point = {rightToe.previousPoint.x, rightToe.previousPoint.y, 0.0f};
        printCondition("Condition : 2\n");
        solveFromRightToe();
        leftSupportLast = 0;
    } else {
        conditionTaken = false;
    }

    // 10. Floor: the lower toe goes onto it, unless it is already bent down past its own length.
    if (rightToe.toeHeld == 1 || leftToe.toeHeld == 1 || conditionTaken) {
        if (leftToe.point.z > rightToe.point.z) {
            if (!(rightHeel.z > -0.01f && rightToe.point.z < 0.0f && rightToeTip.z < -rightToe.length)) {
                rightToe.point.z = 0.0f;
                solveFromRightToe();
            }
        } else {
            if (!(leftToe.point.z < 0.0f && leftHeel.z > -0.01f && leftToeTip.z < -leftToe.length)) {
                leftToe.point.z = 0.0f;
                solveFromLeftToe();
            }
        }
    }

    // 11. Output positions, walked from the left toe.
    poses[LeftToeRow].position = leftToe.point;
    poses[LeftFootRow].position = sub(poses[LeftToeRow].position, segments[LeftFootRow].rotatedVector);
    poses[LeftLowerLegRow].position =
        sub(poses[LeftFootRow].position, segments[LeftLowerLegRow].rotatedVector);
    poses[LeftUpperLegRow].position =
        sub(poses[LeftLowerLegRow].position, segments[LeftUpperLegRow].rotatedVector);
    poses[PelvisRow].position = add(poses[LeftUpperLegRow].position, segments[PelvisRow].rotatedVector);
    poses[RightUpperLegRow].position = add(poses[PelvisRow].position, segments[PelvisRow].rotatedVector);
    poses[RightLowerLegRow].position =
        add(poses[RightUpperLegRow].position, segments[RightUpperLegRow].rotatedVector);
    poses[RightFootRow].position =
        add(poses[RightLowerLegRow].position, segments[RightLowerLegRow].rotatedVector);
    poses[RightToeRow].position = add(poses[RightFootRow].position, segments[RightFootRow].rotatedVector);

    // 12. Toe tilt.
    tiltToe(LeftToeRow, LeftFootRow, leftToeTip, poses[LeftToeRow]);
    tiltToe(RightToeRow, RightFootRow, rightToeTip, poses[RightToeRow]);

    // 13. Book-keeping.
    for (int i = 0; i < SegmentRowCount; ++i) {
        segments[i].previousPoint = segments[i].point;
        poses[i].segmentRotation = segments[i].rotation;
        if (takeNames)
            poses[i].name = rows[i].name;
    }
    for (SegmentState* toe : {&leftToe, &rightToe}) {
        toe->previousMeasured = toe->measured;
        toe->previousEstimate = toe->estimate;
    }
    if (leftToe.toeHeld == 1 && rightToe.toeHeld == 0)
        leftHeldLast = 1;
    if (leftToe.toeHeld == 0 && rightToe.toeHeld == 1)
        leftHeldLast = 0;
    previousFootSpread = footSpread;

    // 14. Spine and shoulders, written into the input rows.
    const SegmentQuat q0 = rows[PelvisRow].rotation;
    const SegmentQuat q3 = rows[T12Row].rotation;
    const float d = q0.w * q3.w + q0.x * q3.x + q0.y * q3.y + q0.z * q3.z;
    SegmentQuat& t8 = rows[T8Row].rotation;
    SegmentQuat& l3 = rows[L3Row].rotation;
    if (d > 0.9999f) {
        t8 = {-0.25f * q0.w + 1.25f * q3.w, -0.25f * q0.x + 1.25f * q3.x, -0.25f * q0.y + 1.25f * q3.y,
              -0.25f * q0.z + 1.25f * q3.z};
        l3 = {0.5f * q0.w + 0.5f * q3.w, 0.5f * q0.x + 0.5f * q3.x, 0.5f * q0.y + 0.5f * q3.y,
              0.5f * q0.z + 0.5f * q3.z};
    } else if (d < -0.9999f) {
        // q3 is then (nearly) -q0, the same rotation, and the interpolation would divide by a sine
        // that reaches zero: take the same fixed weights on -q3.
        t8 = {-0.25f * q0.w - 1.25f * q3.w, -0.25f * q0.x - 1.25f * q3.x, -0.25f * q0.y - 1.25f * q3.y,
              -0.25f * q0.z - 1.25f * q3.z};
        l3 = {0.5f * q0.w - 0.5f * q3.w, 0.5f * q0.x - 0.5f * q3.x, 0.5f * q0.y - 0.5f * q3.y,
              0.5f * q0.z - 0.5f * q3.z};
    } else {
        const float s = std::sqrt(1.0f - d * d);
        const double theta = std::atan2(static_cast<double>(s), static_cast<double>(d));
        const float c0 = static_cast<float>(std::sin(-0.25 * theta));
        const float c3 = static_cast<float>(std::sin(1.25 * theta));
        t8 = {(c0 * q0.w + c3 * q3.w) / s, (c0 * q0.x + c3 * q3.x) / s, (c0 * q0.y + c3 * q3.y) / s,
              (c0 * q0.z + c3 * q3.z) / s};
        const float half = static_cast<float>(std::sin(0.5 * theta)) / s;
        l3 = {half * (q0.w + q3.w), half * (q0.x + q3.x), half * (q0.y + q3.y), half * (q0.z + q3.z)};
    }
    rows[NeckRow].rotation = t8;
    rows[LeftShoulderRow].rotation =
        shoulderRotation(true, segments[LeftShoulderRow].length, t8, rows[LeftShoulderRow].rotation);
    rows[RightShoulderRow].rotation =
        shoulderRotation(false, segments[RightShoulderRow].length, t8, rows[RightShoulderRow].rotation);
    for (int i = L3Row; i <= LeftHandRow; ++i)
        poses[i].segmentRotation = mul(rows[i].rotation, SegmentOffsets[i]);

    // 15. Bone rotations.
    computeBoneRotations(poses);
    return true;
}

void FootContactSolver::setUp(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses,
                              bool takeNames) {
    for (int i = 0; i < SegmentRowCount; ++i)
        segments[i].vector = finite(rows[i].vector) ? rows[i].vector : SegmentVec3{};

    SegmentState& leftToe = segments[LeftToeRow];
    SegmentState& rightToe = segments[RightToeRow];
    const float h = 0.5f * segments[PelvisRow].length;
    // Both toes start half a left-foot length times sqrt(3) behind the origin.
    const float y0 =
        static_cast<float>((-0.5 * static_cast<double>(segments[LeftFootRow].length)) * std::sqrt(3.0));
    const SegmentVec3 leftStart{h, y0, 0.0f};
    const SegmentVec3 rightStart{-h, y0, 0.0f};
    leftToe.point = leftToe.previousPoint = leftToe.estimate = leftToe.previousEstimate = leftStart;
    rightToe.point = rightToe.previousPoint = rightToe.estimate = rightToe.previousEstimate = rightStart;
    leftToe.previousMeasured = rightToe.previousMeasured = SegmentVec3{};

    rightToe.vector = {0.0f, -rightToe.length, 0.0f};
    leftToe.vector = {0.0f, -leftToe.length, 0.0f};

    leftHeelVector = rightHeelVector = {0.0f, 0.0f, -heelDepth};
    // A left foot without length gives no heel proportion: the previous one stays.
    const float scaleFromFoot = -(segments[LeftFootRow].vector.z / segments[LeftFootRow].length);
    if (std::isfinite(scaleFromFoot))
        heelScale = scaleFromFoot;

    for (int i = 0; i < SegmentRowCount; ++i)
        segments[i].vector = rotate(SegmentOffsets[i], segments[i].vector);

    for (int i = 0; i < SegmentRowCount; ++i) {
        if (takeNames)
            poses[i].name = rows[i].name;
        poses[i].segmentRotation = SegmentQuat{};
        segments[i].rotation = SegmentOffsets[i];
    }
    computeBoneRotations(poses);
    firstFrame = 0;
}

void FootContactSolver::solveFromLeftToe() {
    std::vector<SegmentState>& s = segments;
    s[LeftFootRow].point = sub(s[LeftToeRow].point, s[LeftFootRow].rotatedVector);
    leftHeel = add(s[LeftFootRow].point, leftHeelOffset);
    s[LeftLowerLegRow].point = sub(s[LeftFootRow].point, s[LeftLowerLegRow].rotatedVector);
    s[LeftUpperLegRow].point = sub(s[LeftLowerLegRow].point, s[LeftUpperLegRow].rotatedVector);
    s[PelvisRow].point = add(s[LeftUpperLegRow].point, s[PelvisRow].rotatedVector);
    s[RightUpperLegRow].point = add(s[PelvisRow].point, s[PelvisRow].rotatedVector);
    s[RightLowerLegRow].point = add(s[RightUpperLegRow].point, s[RightUpperLegRow].rotatedVector);
    s[RightFootRow].point = add(s[RightLowerLegRow].point, s[RightLowerLegRow].rotatedVector);
    s[RightToeRow].point = add(s[RightFootRow].point, s[RightFootRow].rotatedVector);
    rightHeel = add(s[RightFootRow].point, rightHeelOffset);
}

void FootContactSolver::solveFromRightToe() {
    std::vector<SegmentState>& s = segments;
    s[RightFootRow].point = sub(s[RightToeRow].point, s[RightFootRow].rotatedVector);
    rightHeel = add(s[RightFootRow].point, rightHeelOffset);
    s[RightLowerLegRow].point = sub(s[RightFootRow].point, s[RightLowerLegRow].rotatedVector);
    s[RightUpperLegRow].point = sub(s[RightLowerLegRow].point, s[RightUpperLegRow].rotatedVector);
    s[PelvisRow].point = sub(s[RightUpperLegRow].point, s[PelvisRow].rotatedVector);
    s[LeftUpperLegRow].point = sub(s[PelvisRow].point, s[PelvisRow].rotatedVector);
    s[LeftLowerLegRow].point = add(s[LeftUpperLegRow].point, s[LeftUpperLegRow].rotatedVector);
    s[LeftFootRow].point = add(s[LeftLowerLegRow].point, s[LeftLowerLegRow].rotatedVector);
    s[LeftToeRow].point = add(s[LeftFootRow].point, s[LeftFootRow].rotatedVector);
    leftHeel = add(s[LeftFootRow].point, leftHeelOffset);
}

void FootContactSolver::tiltToe(int toe, int foot, SegmentVec3& tip, SegmentPoseRecord& pose) {
    SegmentState& t = segments[toe];
    // The toe vector turns with the foot, not with the toe.
    t.rotatedVector = rotate(segments[foot].rotation, t.vector);
    tip = add(t.point, t.rotatedVector);
    pose.boneRotation = SegmentQuat{};
    // A toe without length has nothing to bend; the sines are clamped because a toe point far
    // below the floor, or a foot rotation that is not unit, takes them past 1.
    if (tip.z < 0.0f && t.length > 0.0f) {
        const double a = std::asin(static_cast<double>(clampUnit(t.point.z / t.length)));
        const double b = std::asin(static_cast<double>(clampUnit((t.point.z - tip.z) / t.length)));
        const double h = (a - b) * 0.5;
        pose.boneRotation = {static_cast<float>(std::cos(h)), static_cast<float>(std::sin(h)), 0.0f, 0.0f};
    }
}

void FootContactSolver::computeBoneRotations(std::vector<SegmentPoseRecord>& poses) const {
    for (int i = 0; i < SegmentRowCount; ++i)
        poses[i].worldRotation = mul(segments[i].rotation, SegmentOffsets[i]);
    for (int i = L5Row; i <= LeftHandRow; ++i)
        poses[i].worldRotation = poses[i].segmentRotation;
    poses[PelvisRow].boneRotation = poses[PelvisRow].worldRotation;
    poses[L5Row].boneRotation = SegmentQuat{};
    for (int i = L3Row; i <= LeftFootRow; ++i)
        poses[i].boneRotation = mul(conj(poses[ParentRow[i]].worldRotation), poses[i].worldRotation);
}

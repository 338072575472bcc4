// Cost of the foot-contact solver per rendered frame of one actor, of building the frame's two
// segment lists, and of the centre-of-mass model per marker update.

#include "FootContactSolver.h"
#include "MassCenterModel.h"
#include "SegmentRows.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using BoneLengthTable = std::map<QString, std::vector<float>>;

void putEntry(BoneLengthTable& table, const char* name, float dx, float dy, float dz) {
    table[QString::fromLatin1(name)] = {dx, dy, dz, std::sqrt(dx * dx + dy * dy + dz * dz)};
}

BoneLengthTable standardTable() {
    BoneLengthTable t;
    putEntry(t, "Spine", -0.1f, 0, 0);
    for (const char* n : {"Spine1Spine2", "Spine2", "Spine3", "Spine4", "NeckHead"})
        putEntry(t, n, 0, 0, 0.1f);
    putEntry(t, "Head", 0, 0, 0.2f);
    putEntry(t, "RightShoulder", -0.1f, 0, 0);
    putEntry(t, "NeckRightShoulder", -0.05f, 0, 0);
    putEntry(t, "LeftShoulder", 0.1f, 0, 0);
    putEntry(t, "NeckLeftShoulder", 0.05f, 0, 0);
    putEntry(t, "RightArm", -0.3f, 0, 0);
    putEntry(t, "LeftArm", 0.3f, 0, 0);
    putEntry(t, "RightForeArm", -0.25f, 0, 0);
    putEntry(t, "LeftForeArm", 0.25f, 0, 0);
    putEntry(t, "RightHandRightHandMiddle1", -0.1f, 0, 0);
    putEntry(t, "LeftHandLeftHandMiddle1", 0.1f, 0, 0);
    for (const char* n : {"RightUpLeg", "LeftUpLeg"})
        putEntry(t, n, 0, 0, -0.45f);
    for (const char* n : {"RightLeg", "LeftLeg"})
        putEntry(t, n, 0, 0, -0.42f);
    for (const char* n : {"RightFoot", "LeftFoot"})
        putEntry(t, n, 0, -0.14f, -0.07f);
    for (const char* n : {"RightToeBase", "LeftToeBase"})
        putEntry(t, n, 0, -0.05f, 0);
    return t;
}

SegmentQuat aboutX(float degrees) {
    const float h = 0.5f * degrees * 3.14159265f / 180.0f;
    return {std::cos(h), std::sin(h), 0, 0};
}

// One second of a walk-like cycle at 100 frames per second: legs swing in opposition, the toe
// flags alternate, the chest turns a little against the pelvis. The feet stay pitched toe-down
// (heels up), so no support condition is met and nothing is printed: the figures are the maths
// alone, without the console line a condition writes.
struct Cycle {
    static constexpr int Frames = 100;
    SegmentQuat leftLeg[Frames], rightLeg[Frames], chest[Frames];
    std::uint8_t leftHeld[Frames], rightHeld[Frames];
    SegmentQuat footPitch = aboutX(20.0f);
    Cycle() {
        for (int k = 0; k < Frames; ++k) {
            const float phase = std::sin(2.0f * 3.14159265f * k / Frames);
            leftLeg[k] = aboutX(25.0f * phase);
            rightLeg[k] = aboutX(-25.0f * phase);
            chest[k] = {std::cos(0.05f * phase), 0, 0, std::sin(0.05f * phase)};
            leftHeld[k] = phase >= 0 ? 1 : 0;
            rightHeld[k] = phase <= 0 ? 1 : 0;
        }
    }
    void fill(int k, std::vector<SegmentRecord>& rows) const {
        rows[LeftUpperLegRow].rotation = rows[LeftLowerLegRow].rotation = leftLeg[k];
        rows[RightUpperLegRow].rotation = rows[RightLowerLegRow].rotation = rightLeg[k];
        rows[T12Row].rotation = chest[k];
        rows[LeftShoulderRow].rotation = chest[k];
        rows[LeftFootRow].rotation = rows[RightFootRow].rotation = footPitch;
        rows[LeftToeRow].toeHeld = leftHeld[k];
        rows[RightToeRow].toeHeld = rightHeld[k];
    }
};

// The solver alone, on lists the caller keeps from frame to frame.
void BM_SolvePerFrame(benchmark::State& state) {
    const BoneLengthTable table = standardTable();
    const Cycle cycle;
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
    appendSegmentRows(table, rows, poses);
    FootContactSolver solver;
    solver.solve(rows, poses);
    int k = 0;
    for (auto _ : state) {
        cycle.fill(k, rows);
        solver.solve(rows, poses);
        benchmark::DoNotOptimize(poses[PelvisRow].position);
        k = (k + 1) % Cycle::Frames;
    }
    state.SetItemsProcessed(state.iterations());
}

// The frame as the actor update runs it: the two lists built from the bone-length table, then the
// solve. Cleared lists keep their room, so only the first frame allocates.
void BM_BuildListsAndSolvePerFrame(benchmark::State& state) {
    const BoneLengthTable table = standardTable();
    const Cycle cycle;
    std::vector<SegmentRecord> rows;
    std::vector<SegmentPoseRecord> poses;
    FootContactSolver solver;
    int k = 0;
    for (auto _ : state) {
        rows.clear();
        poses.clear();
        appendSegmentRows(table, rows, poses);
        cycle.fill(k, rows);
        solver.solve(rows, poses);
        benchmark::DoNotOptimize(poses[PelvisRow].position);
        k = (k + 1) % Cycle::Frames;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CentreOfMass(benchmark::State& state) {
    float joints[3 * MassCenterModel::JointCount];
    for (int i = 0; i < 3 * MassCenterModel::JointCount; ++i)
        joints[i] = 0.01f * i;
    for (auto _ : state) {
        MassCenterModel model;
        float out[3];
        model.computeCenter(joints, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SolvePerFrame);
BENCHMARK(BM_BuildListsAndSolvePerFrame);
BENCHMARK(BM_CentreOfMass);

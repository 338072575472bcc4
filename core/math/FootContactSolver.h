#pragma once
// Turns the free-floating segment rotations of one frame into a body that stands on the floor
// (z = 0 in the skeleton frame): one toe is anchored, the leg chains and the pelvis hang from it,
// and toes that would pass below the floor are pushed back and bent. The lower spine, the upper
// chest and the shoulders are derived from the pelvis, T12 and chest rotations.
// GUI thread, once per rendered frame of a driven actor; allocates nothing.

#include "SegmentPoseRecord.h"
#include "SegmentRecord.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The fixed rotation of each row's segment frame against its bone (w, x, y, z).
extern const std::array<SegmentQuat, SegmentRowCount> SegmentOffsets;

// The solver's working record of one row.
struct SegmentState {
    std::string name;
    float length = 0.0f;
    SegmentQuat rotation;
    SegmentVec3 rotatedVector;
    SegmentVec3 vector; // taken at set-up and turned by the row's offset; later only rescaled
    std::uint8_t toeHeld = 0;
    SegmentVec3 estimate;
    SegmentVec3 previousEstimate;
    SegmentVec3 measured;
    SegmentVec3 previousMeasured;
    SegmentVec3 point; // toe joint, ankle, knee, hip joint or pelvis centre
    SegmentVec3 previousPoint;
};

class FootContactSolver {
public:
    FootContactSolver();

    // Whether the rows' names are to be taken. A caller that solves the same lists frame after frame
    // and leaves their names alone says NamesAsBefore: the rows then carry the names of its previous
    // solve, the poses those that solve gave them, and no name is copied.
    enum class Names { Take, AsBefore };

    // One frame. Both lists must hold the 23 rows in row order; otherwise nothing is touched and
    // false is returned. Rewrites the rotations of input rows L3, T8, neck and both shoulders and
    // fills the pose rows. The first call after construction or requestSetUp only sets up.
    bool solve(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses,
               Names names = Names::Take);

    // The next solve sets up again from its rows (a calibration has started).
    void requestSetUp() { firstFrame = 1; }
    // The next update rescales the segment vectors to the rows' lengths (bone lengths changed).
    void requestRescale() { rescalePending = 1; }

    // Each solve writes one condition line ("Condition : N") to standard output at most. Held (on),
    // a solve keeps its line instead until writeHeldConditionLine writes it, so that a solve run on
    // another thread leaves its line to be written where the caller's order wants it.
    void holdConditionLines(bool on);
    void writeHeldConditionLine();

    const std::vector<SegmentState>& segmentStates() const { return segments; }
    const SegmentVec3& leftHeelVectorInFoot() const { return leftHeelVector; }
    const SegmentVec3& rightHeelVectorInFoot() const { return rightHeelVector; }
    bool leftToeHeldLast() const { return leftHeldLast != 0; }
    bool leftSupportedLast() const { return leftSupportLast != 0; }

private:
    void setUp(std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses, bool takeNames);
    void solveFromLeftToe();
    void solveFromRightToe();
    void computeBoneRotations(std::vector<SegmentPoseRecord>& poses) const;
    void tiltToe(int toe, int foot, SegmentVec3& tip, SegmentPoseRecord& pose);
    void printCondition(const char* line);

    float heelDepth = 0.08f;
    SegmentVec3 leftHeelVector, rightHeelVector;
    SegmentVec3 leftHeelOffset, rightHeelOffset;
    SegmentVec3 leftHeel, rightHeel;
    float heelScale = 0.5f;
    SegmentVec3 leftToeTip, rightToeTip;
    float footSpread = 0.0f;
    float previousFootSpread = 0.0f;
    std::uint8_t firstFrame = 1;
    std::uint8_t rescalePending = 0;
    std::uint8_t leftHeldLast = 1;
    std::uint8_t leftSupportLast = 1;
    std::vector<SegmentState> segments;
    bool holdLines = false;
    const char* heldLine = nullptr; // the held line of the last solve, a literal
};

#pragma once
// Whole-body centre of mass from 20 joint positions and a fixed table of 15 body segments: each
// segment's own centre lies a fixed share of the way from its proximal to its distal joint and
// carries a fixed share of the body mass. Callers build one per marker update, hand it the joints
// in skeleton space and add the skeleton's translation to the result themselves.

class MassCenterModel {
public:
    static constexpr int JointCount = 20;
    static constexpr int SegmentCount = 15;

    // The bones whose positions are the joints, in joint order.
    static const char* const JointNames[JointCount];

    struct Segment {
        int proximal;
        int distal;
        float center[3];     // written by computeCenter
        float massPercent;   // share of the body mass; the table adds up to 100.01
        float centerPercent; // where the segment's centre lies, from the proximal joint
    };

    MassCenterModel();

    // joints: 20 points (x, y, z each) in joint order; out: the centre of mass. Also stores each
    // segment's centre. Missing joints are the caller's to fill (with the origin); nothing is checked.
    void computeCenter(const float* joints, float* out);

    const Segment& segment(int row) const { return segments[row]; }

private:
    Segment segments[SegmentCount];
};

#pragma once
// The solver's rows as a bone-length table gives them.

#include "SegmentPoseRecord.h"
#include "SegmentRecord.h"

#include <QString>
#include <map>
#include <vector>

// Appends the 23 rows of each list, lengths and vectors taken from a bone-length table (name to
// dx, dy, dz, length), rotations identity, toe flags 0, positions zero. A missing entry gives its
// row length and vector zero, which the solver bears; returns false when any entry was missing.
// Reusing cleared lists keeps this free of allocation after the first frame.
bool appendSegmentRows(const std::map<QString, std::vector<float>>& boneLengths,
                       std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses);

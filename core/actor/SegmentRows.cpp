/*
 * Appends one segment row and one name-only pose row per segment, taking each segment's vector and
 * length from a table of bone-length entries keyed by name. rowSources gives, per row index, the
 * entry to read and an optional second entry summed into it. addEntry adds an entry's first four
 * floats as x, y, z and length. appendSegmentRows appends every row even when entries are missing,
 * and reports whether all were found.
 */
#include "SegmentRows.h"

#include "SegmentPoseRecord.h"

namespace {

// The bone-length entry (or two, summed) behind each row.
struct RowSource {
    QString entry;
    QString extraEntry;
};

const RowSource* rowSources() {
    // Paired with SegmentRowNames by index and built on the first call.
    static const RowSource sources[SegmentRowCount] = {
        {QStringLiteral("Spine"), {}},
        {QStringLiteral("Spine1Spine2"), {}},
        {QStringLiteral("Spine2"), {}},
        {QStringLiteral("Spine3"), {}},
        {QStringLiteral("Spine4"), {}},
        {QStringLiteral("NeckHead"), {}},
        {QStringLiteral("Head"), {}},
        {QStringLiteral("RightShoulder"), QStringLiteral("NeckRightShoulder")},
        {QStringLiteral("LeftShoulder"), QStringLiteral("NeckLeftShoulder")},
        {QStringLiteral("RightArm"), {}},
        {QStringLiteral("LeftArm"), {}},
        {QStringLiteral("RightForeArm"), {}},
        {QStringLiteral("LeftForeArm"), {}},
        {QStringLiteral("RightHandRightHandMiddle1"), {}},
        {QStringLiteral("LeftHandLeftHandMiddle1"), {}},
        {QStringLiteral("RightUpLeg"), {}},
        {QStringLiteral("LeftUpLeg"), {}},
        {QStringLiteral("RightLeg"), {}},
        {QStringLiteral("LeftLeg"), {}},
        {QStringLiteral("RightFoot"), {}},
        {QStringLiteral("LeftFoot"), {}},
        {QStringLiteral("RightToeBase"), {}},
        {QStringLiteral("LeftToeBase"), {}},
    };
    return sources;
}

// Adds one entry's length and vector; false when the table lacks it.
bool addEntry(const std::map<QString, std::vector<float>>& table, const QString& key, SegmentRecord& row) {
    const auto it = table.find(key);
    // An entry with fewer than four values counts as missing and adds nothing.
    if (it == table.end() || it->second.size() < 4)
        return false;
    const std::vector<float>& e = it->second;
    row.vector.x += e[0];
    row.vector.y += e[1];
    row.vector.z += e[2];
    row.length += e[3];
    return true;
}

} // namespace

bool appendSegmentRows(const std::map<QString, std::vector<float>>& boneLengths,
                       std::vector<SegmentRecord>& rows, std::vector<SegmentPoseRecord>& poses) {
    const RowSource* sources = rowSources();
    bool complete = true;
    for (int i = 0; i < SegmentRowCount; ++i) {
        rows.emplace_back();
        SegmentRecord& row = rows.back();
        row.name = SegmentRowNames[i];
        // A missing entry clears complete but keeps the row with what was found. For example, a
        // present RightShoulder with NeckRightShoulder absent gives the shoulder's values alone.
        complete &= addEntry(boneLengths, sources[i].entry, row);
        if (!sources[i].extraEntry.isEmpty())
            complete &= addEntry(boneLengths, sources[i].extraEntry, row);
        // Only the length is doubled, after both entries are summed; the vector stays as summed.
        if (i == PelvisRow)
            row.length = 2.0f * row.length;

        // Pose rows stay in step with segment rows, so both vectors grow by SegmentRowCount per
        // call.
        poses.emplace_back();
        poses.back().name = SegmentRowNames[i];
    }
    return complete;
}

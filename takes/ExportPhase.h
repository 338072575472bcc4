#pragma once
// The steps of an export at which a cancel is looked at, in the order an export passes them. The
// export thread asks at each one (per frame, per record or few thousand values, per array, per
// piece of the file, before the rename) whether to give up.

enum class ExportPhase {
    Stepping, // the frames sampled and handed to the writer (a BVH file's lines written)
    Building, // the FBX document put together in memory
    Packing,  // the binary FBX file's arrays compressed
    Writing,  // the FBX file's bytes written in pieces
    Renaming, // the whole file about to take its name's place
};

inline const char* exportPhaseName(ExportPhase phase) {
    switch (phase) {
    case ExportPhase::Stepping:
        return "stepping frames";
    case ExportPhase::Building:
        return "building the document";
    case ExportPhase::Packing:
        return "packing arrays";
    case ExportPhase::Writing:
        return "writing pieces";
    case ExportPhase::Renaming:
        return "putting the file in place";
    }
    return "?";
}

/*
 * Defines the row-name table declared in the header, one lowercase name per SegmentRow, so a row
 * index can be turned into its name.
 */
#include "SegmentRecord.h"

#include "SegmentPoseRecord.h"

// Sized by SegmentRowCount, so the names must stay in the enum's order; a row added to the enum
// without a name here leaves a trailing null entry.
const char* const SegmentRowNames[SegmentRowCount] = {"pelvis",       "L5",
                                                      "L3",           "T12",
                                                      "T8",           "neck",
                                                      "head",         "rightshoulder",
                                                      "leftshoulder", "rightupperarm",
                                                      "leftupperarm", "rightforearm",
                                                      "leftforearm",  "righthand",
                                                      "lefthand",     "rightupperleg",
                                                      "leftupperleg", "rightlowerleg",
                                                      "leftlowerleg", "rightfoot",
                                                      "leftfoot",     "righttoe",
                                                      "lefttoe"};

#pragma once
// The sweep's values and limits, in one place: the takes the run folder holds, how far a text's
// ink must stand out, how long a screen may take to come up, and the smallest text a reader reads.

#include <QString>

namespace sweep {

// Frames of the takes at the time line's 60 fps: a long take makes a dense scale, and the two
// takes of one recording (two actors) differ only at the end of their names.
constexpr int LongTakeFrames = 533;
constexpr int ShortTakeFrames = 183;
const char* const TakeStamp = "20261216_112240_";
inline const QString LongName = QString(100, QLatin1Char('a')) + QStringLiteral("_Actor1_2026_12_15");
// A take of the recorder's longest, whose frames at the fastest custom rate pass an int.
inline const QString LimitTakeName = QStringLiteral("20261216_120000_Actor1");

// How far a text's ink must lie from what is behind it, in the largest of the three channels: the
// theme's grey of a disabled text on its button is about 70.
constexpr int MinTextContrast = 56;
// Clear columns between a text's ink and the edge of the dock or window it stands in.
constexpr int MinEdgeGap = 3;
// An icon is more than a few stray pixels of the button's face.
constexpr int MinIconPixels = 12;
// Pixels along a control's own edge (its frame line) and along a cut: no part a user works with.
constexpr int Sliver = 2;

// How long a screen may take to come up once its steps are taken, and the window with both
// suits at start: long enough for a loaded two-core machine (a deadline costs time only when what
// it waits for does not come).
constexpr int ScreenDeadline = 60000;
constexpr int StartDeadline = 60000;

// The floor of every text's size: the smallest text a reader reads, 9 pt. It is fixed here, not
// read from the program's forms and theme: they are what the sweep judges, and a rule of theirs
// must not lower the mark it is judged by.
constexpr qreal TextFloorPoints = 9;
// The floor in pixels on a screen of `dpi` (its logical resolution, the one a point size is painted
// at): 12 px at 96 dpi, 12.5 px at Xvfb's 100.
qreal textFloorPixels(int dpi);

} // namespace sweep

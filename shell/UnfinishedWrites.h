#pragma once
// What writes killed before they ended (the program killed during an export, a save of the bone
// lengths, a write of "config.ini") leave behind, removed at the start: the hidden temporary files
// of base/ReplacingFile in every folder the program writes into unasked, and the lock file of a
// QSettings write of "config.ini" whose process is gone. Each later write also sweeps the folder
// it writes into. GUI thread, at the start, before anything writes.

#include <QStringList>

// The folders the start sweeps, relative to the run folder: the take and export folder, the
// bone-length presets, and the run folder itself (where "config.ini" is written and saving the
// bone lengths begins).
QStringList unfinishedWriteFolders();

// Sweeps every folder of unfinishedWriteFolders() and clears a stale lock of "config.ini".
void sweepUnfinishedWrites();

#pragma once
// Why a file could not be made or written, told from the system's error number: the failures a
// user can act on in the interface's own language, any other in the system's words. Take files,
// exports and the bone-length file say it alike.

#include <QString>

// What the user is told.
QString fileErrorText(int error);
// What the user is told when a file that was there could not be renamed or deleted: as
// fileErrorText, but a missing file is the file gone, not its folder.
QString existingFileErrorText(int error);
// The system's own words, for the log.
QString systemErrorText(int error);

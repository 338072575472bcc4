#pragma once
// The take library's changes to a take file, each 0 or the system's error number, so that a
// change that did not happen is told with its reason (existingFileErrorText), never taken for
// done. A take whose path no longer holds a regular file (gone, or a folder in its place) is gone:
// ENOENT, and nothing is touched. GUI thread.

#include <QString>

namespace TakeFileChange {

// Renames the take to `to` in place; never replaces what exists there (EEXIST).
int rename(const QString& from, const QString& to);
// Deletes the take.
int remove(const QString& path);

} // namespace TakeFileChange

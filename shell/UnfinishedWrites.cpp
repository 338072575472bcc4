/*
 * Sweeps each folder the program writes into for leftovers of interrupted writes, then clears a
 * stale lock on the config file.
 */
#include "UnfinishedWrites.h"

#include "BoneLengthFile.h"
#include "ConfigFile.h"
#include "ReplacingFile.h"
#include "SharedDefs.h"

#include <QFile>

QStringList unfinishedWriteFolders() {
    return {QString::fromStdString(TakeFolder), BoneLengthFile::presetFolder(), QStringLiteral(".")};
}

void sweepUnfinishedWrites() {
    // encodeName gives the file system's byte form of the path, so non-ASCII folder names survive
    // the std::string conversion.
    for (const QString& folder : unfinishedWriteFolders())
        ReplacingFile::sweep(QFile::encodeName(folder).toStdString());
    clearStaleConfigLock(ConfigFileName);
}

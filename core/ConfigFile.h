#pragma once
// Writes to "config.ini" whose failure the user is told. The file is written whole beside itself
// and put in its place only once whole (base/ReplacingFile), as the exports are: a refused or
// stopped write leaves the old file as it was, and a program killed in the middle leaves only a
// temporary file that the next start removes. The text is QSettings' INI text, which every reader
// of the file (QSettings) reads back as it was set. GUI thread.

#include "ReplacingFile.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// Sets the values (an invalid QVariant removes its key) and writes the file. Empty when they
// reached the disk; else what the user reads, "无法写入文件 <full path>（<why>）", and the file
// and every later read of it are as before. disk: the system calls under the temporary file, as
// ReplacingFile takes them (tests).
QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values);
QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values,
                          const ReplacingFile::Disk& disk);

// The INI text of the keys ("group/key") and values, as the file holds them.
QByteArray configFileText(const QMap<QString, QVariant>& values);

// Removes the lock file that QSettings' writes of the file take ("<file>.lock"), and the one that
// QLockFile takes while it removes such a lock, when the process that made it is gone (a program
// killed while it wrote the file, or one of an earlier boot); a lock of a live process stays. One of
// another machine is stale as QLockFile sees it there: older than its stale time. True when one
// was removed.
bool clearStaleConfigLock(const QString& fileName);

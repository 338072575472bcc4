#pragma once
// Writes to "config.ini" whose failure the user is told. QSettings writes the file whole through a
// temporary file beside it and renames that into place, so a refused write leaves the old file as
// it was; but it keeps the refused values in its shared copy of the file, where every later
// reader in this process would find them. GUI thread.

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// Sets the values (an invalid QVariant removes its key) and writes the file. Empty when they
// reached the disk; else what the user reads, "无法写入文件 <full path>（<why>）", and the file
// and every later read of it are as before.
QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values);

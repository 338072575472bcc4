#pragma once
// The bone-length file: the wearer's 15 body measurements in centimetres as a small XML document
// ("BonesLength" with one "BoneLength" element per index). The node-to-bone template shares the
// ".mcc" extension, so the document element is what tells the two apart.

#include "ReplacingFile.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace BoneLengthFile {

constexpr int MeasurementCount = 15;

struct ReadResult {
    bool ok = false;
    QString error;            // why the file was refused; empty on success
    QMap<int, float> entries; // every child's index and value, the later of two equal indices
};

// Parses a whole document. Refused (nothing to apply): not well-formed XML, an empty document, a
// document element other than "BonesLength", or a child that is not a "BoneLength" with an index
// of 0..14 and a finite number as its value (either missing, or text that does not parse as one).
// Comments and other non-element children are skipped.
ReadResult parse(const QByteArray& bytes);
// Reads and parses a file; an unreadable file is refused as well.
ReadResult read(const QString& path);

// The value as the file writes it: at most 6 significant digits, general notation.
QString formatValue(float value);
// A measurement as the editor's table shows it and the file then holds it: to the hundredth the
// cell shows, then to the 6 significant digits the file keeps (beyond 9999.99 the file keeps
// fewer decimals than the cell would show). Saving and loading it back gives the same value.
float keptValue(float value);
// The cell's text of a measurement: keptValue with two decimals.
QString cellText(float value);
// The document of entries 0..14 (absent entries are written as 0), byte for byte as saved.
QByteArray serialise(const QMap<int, float>& measurements);
// The name with ".mcc" appended unless it already ends in exactly ".mcc".
QString withExtension(const QString& path);

// The folder of the preset bone-length files, relative to the run folder.
QString presetFolder();
// Writes the document beside the path and puts it in place only once whole: a file of that name
// stays as it was until then, and a failed write leaves it so and nothing else behind. Returns
// false with the system's error number (errno) when the file cannot be written.
bool write(const QString& path, const QMap<int, float>& measurements, int* error = nullptr,
           const ReplacingFile::Disk& disk = ReplacingFile::Disk());

} // namespace BoneLengthFile

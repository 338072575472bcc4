#include "BoneLengthFile.h"

#include "XmlGate.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace BoneLengthFile {

namespace {
// Fifteen entries make a file of under a kilobyte; these bounds leave it ample room.
const XmlGate::Limits FileLimits{1 << 20, 4096, 64};

const QRegularExpression
    NumberPattern(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
} // namespace

ReadResult parse(const QByteArray& bytes) {
    ReadResult result;
    const XmlGate::Verdict verdict = XmlGate::check(bytes, FileLimits);
    if (!verdict.admitted) {
        result.error = QStringLiteral("%1 (line %2, column %3)")
                           .arg(verdict.reason)
                           .arg(verdict.line)
                           .arg(verdict.column);
        return result;
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column)) {
        result.error =
            QStringLiteral("not well-formed XML (%1, line %2, column %3)").arg(message).arg(line).arg(column);
        return result;
    }
    const QDomElement root = document.documentElement();
    if (root.isNull()) {
        result.error = QStringLiteral("empty document");
        return result;
    }
    // A node-to-bone template is a well-formed ".mcc" too; loading it must not pass for success.
    if (root.tagName() != QLatin1String("BonesLength")) {
        result.error = QStringLiteral("document element is \"%1\", not \"BonesLength\"").arg(root.tagName());
        return result;
    }
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        bool ok = false;
        int index = child.attribute(QStringLiteral("index")).toInt(&ok, 10);
        if (!ok)
            index = 0;
        const QString text = child.attribute(QStringLiteral("value"));
        // A missing or garbled value reads as 0; a number that is not finite as a float (nan,
        // inf, beyond the float range) refuses the whole file.
        const double wide = text.toDouble(&ok);
        float value = 0.0f;
        // Qt refuses "1e999" as out of range rather than returning infinity.
        const bool outOfRange = !ok && (NumberPattern.match(text).hasMatch() ||
                                        text.contains(QLatin1String("inf"), Qt::CaseInsensitive) ||
                                        text.contains(QLatin1String("nan"), Qt::CaseInsensitive));
        if (ok)
            value = float(wide);
        if (outOfRange || ok) {
            if (outOfRange || !std::isfinite(wide) || !std::isfinite(value)) {
                result.error =
                    QStringLiteral("value \"%1\" of index %2 is not a finite number").arg(text).arg(index);
                result.entries.clear();
                return result;
            }
        }
        result.entries[index] = value;
    }
    result.ok = true;
    return result;
}

ReadResult read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    return parse(XmlGate::readUpTo(file, FileLimits));
}

QString formatValue(float value) {
    return QString::number(double(value), 'g', 6);
}

QByteArray serialise(const QMap<int, float>& measurements) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BonesLength>\n";
    for (int i = 0; i < MeasurementCount; ++i) {
        out += " <BoneLength index=\"" + QByteArray::number(i) + "\" value=\"" +
               formatValue(measurements.value(i, 0.0f)).toLatin1() + "\"/>\n";
    }
    out += "</BonesLength>\n";
    return out;
}

QString withExtension(const QString& path) {
    return path.endsWith(QLatin1String(".mcc"), Qt::CaseSensitive) ? path : path + QLatin1String(".mcc");
}

bool write(const QString& path, const QMap<int, float>& measurements, int* error,
           const ReplacingFile::Disk& disk) {
    ReplacingFile file(QFile::encodeName(path).toStdString(), disk);
    const QByteArray bytes = serialise(measurements);
    const bool ok = file.open() && file.write(bytes.constData(), size_t(bytes.size())) && file.commit();
    if (error)
        *error = ok ? 0 : file.error();
    return ok;
}

} // namespace BoneLengthFile

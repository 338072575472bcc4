#include "BoneLengthFile.h"

#include "XmlGate.h"

#include <QDomDocument>
#include <QFile>
#include <cmath>

namespace BoneLengthFile {

namespace {
// Fifteen entries make a file of under a kilobyte; these bounds leave it ample room.
const XmlGate::Limits FileLimits{1 << 20, 4096, 64};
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
    // Every child is one measurement: a "BoneLength" whose index names a row and whose value is a
    // number. Anything else means the file is not what it claims, and nothing of it is taken: a
    // garbled index read as 0 would overwrite the body height with another row's value.
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const auto refuse = [&](const QString& why) {
            result.error = QStringLiteral("line %1: %2").arg(child.lineNumber()).arg(why);
            result.entries.clear();
            return result;
        };
        if (child.tagName() != QLatin1String("BoneLength"))
            return refuse(QStringLiteral("element \"%1\" where \"BoneLength\" belongs").arg(child.tagName()));
        if (!child.hasAttribute(QStringLiteral("index")) || !child.hasAttribute(QStringLiteral("value")))
            return refuse(QStringLiteral("\"BoneLength\" without its index or value"));
        const QString indexText = child.attribute(QStringLiteral("index"));
        bool ok = false;
        const int index = indexText.toInt(&ok, 10);
        if (!ok || index < 0 || index >= MeasurementCount)
            return refuse(
                QStringLiteral("index \"%1\" is not a row 0..%2").arg(indexText).arg(MeasurementCount - 1));
        const QString text = child.attribute(QStringLiteral("value"));
        // Qt refuses "1e999" as out of range rather than returning infinity; a number that is not
        // finite as a float (nan, inf, beyond the float range) is refused with the rest.
        const double wide = text.toDouble(&ok);
        const float value = float(wide);
        if (!ok || !std::isfinite(wide) || !std::isfinite(value))
            return refuse(
                QStringLiteral("value \"%1\" of index %2 is not a finite number").arg(text).arg(index));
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

float keptValue(float value) {
    const float shown = QString::asprintf("%.2f", double(value)).toFloat();
    return formatValue(shown).toFloat();
}

QString cellText(float value) {
    return QString::asprintf("%.2f", double(keptValue(value)));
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

QString presetFolder() {
    return QStringLiteral("Resources/Templates/BonesLength/");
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

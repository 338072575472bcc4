// The smallest text size the program's own forms and theme set.

#include "Limits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <map>

namespace sweep {

// Scans once per dpi and caches the result, so later calls at the same dpi return it without
// reading any file again.
SmallestText smallestFormText(int dpi) {
    static std::map<int, SmallestText> known;
    if (const auto it = known.find(dpi); it != known.end())
        return it->second;
    SmallestText least;
    // Two forms match: a form's <pointsize>/<pixelsize> element fills captures 1 and 2, and a
    // style's font or font-size value fills captures 3 and 4.
    static const QRegularExpression size(QStringLiteral(
        R"(<(point|pixel)size>(\d+(?:\.\d+)?)<|font(?:-size)?\s*:[^;<"&]*?(\d+(?:\.\d+)?)\s*(pt|px)\b)"));
    const QDir source(qEnvironmentVariable("BW_SOURCE_DIR"));
    // The program's folders: not the build's, the tests' or the tools'.
    for (const QString& folder : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.startsWith(QLatin1String("build")) || folder == QLatin1String("tests") ||
            folder == QLatin1String("bench") || folder == QLatin1String("tools"))
            continue;
        QDirIterator files(source.filePath(folder), {QStringLiteral("*.ui"), QStringLiteral("*.qss")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = size.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                // Either the element's name or the style's unit says whether the number is in
                // points.
                const bool points =
                    m.captured(1) == QLatin1String("point") || m.captured(4) == QLatin1String("pt");
                const qreal value = (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toDouble();
                // Points become pixels at the given dpi: 9 pt at 96 dpi gives 9 * 96 / 72 = 12 px.
                const qreal pixels = points ? value * dpi / 72.0 : value;
                // Sizes of zero are skipped, and a non-positive least.pixels counts as nothing
                // found yet, so the first positive size always replaces it.
                if (value > 0 && (least.pixels <= 0 || pixels < least.pixels)) {
                    least.pixels = pixels;
                    least.where = QStringLiteral("%1 %2 in %3")
                                      .arg(value)
                                      .arg(points ? QStringLiteral("pt") : QStringLiteral("px"),
                                           source.relativeFilePath(file.fileName()));
                }
            }
        }
    }
    known[dpi] = least;
    return least;
}

} // namespace sweep

/*
 * Implements the gate: check makes one streaming pass over a document, counting nesting depth and
 * nodes and stopping at the first excess, document type declaration or parse error, and readUpTo
 * fills a buffer from a device in reads of up to 16384 bytes, stopping one byte past the size
 * limit so that check's size test can refuse it.
 */
#include "XmlGate.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace XmlGate {

Verdict check(const QByteArray& document, const Limits& limits) {
    Verdict verdict;
    // Tested before parsing; a document of exactly maxBytes passes this test, one byte more is
    // refused with line and column left at 0.
    if (document.size() > limits.maxBytes) {
        verdict.reason = QStringLiteral("the document has %1 bytes, more than the %2 accepted")
                             .arg(document.size())
                             .arg(limits.maxBytes);
        return verdict;
    }
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    // Records where the reader stood at the refusal.
    auto refuse = [&](const QString& reason) {
        verdict.reason = reason;
        verdict.line = reader.lineNumber();
        verdict.column = reader.columnNumber();
        return verdict;
    };
    int depth = 0;
    qint64 nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return refuse(QStringLiteral("a document type declaration is not accepted"));
        case QXmlStreamReader::StartElement:
            // With maxDepth 64, the 65th nested open element is refused.
            if (++depth > limits.maxDepth)
                return refuse(QStringLiteral("elements are nested deeper than %1").arg(limits.maxDepth));
            // An element counts once plus once per attribute: an element with attributes x and y
            // adds 3.
            nodes += 1 + reader.attributes().size();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            ++nodes;
            break;
        default:
            break;
        }
        if (nodes > limits.maxNodes)
            return refuse(QStringLiteral("the document has more than %1 nodes").arg(limits.maxNodes));
    }
    // The loop also ends on a parse error, since atEnd turns true once reading is aborted.
    if (reader.hasError())
        return refuse(QStringLiteral("not well-formed XML: %1").arg(reader.errorString()));
    verdict.admitted = true;
    return verdict;
}

QByteArray readUpTo(QIODevice& device, const Limits& limits) {
    QByteArray bytes;
    char buffer[16384];
    while (bytes.size() <= limits.maxBytes) {
        // Each read asks only for what remains up to maxBytes + 1: with 1048576 allowed and
        // 1048570 held, it asks for 7, and the 1048577 bytes then end the loop.
        const qint64 n = device.read(buffer, qMin<qint64>(sizeof buffer, limits.maxBytes + 1 - bytes.size()));
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

} // namespace XmlGate

#pragma once
// The check every XML document from outside passes before it is built into a tree. Building a
// tree recurses once per level of nesting, so a document nested tens of thousands deep overflows
// the stack; a flat one with millions of nodes costs memory and time on the GUI thread. One pass of
// a streaming reader, which keeps no recursion and stops at the first excess, bounds both.

#include <QByteArray>
#include <QString>

class QIODevice;

namespace XmlGate {

struct Limits {
    qint64 maxBytes = 1 << 20;
    int maxNodes = 4096; // elements, attributes, texts, comments and processing instructions
    int maxDepth = 64;
};

struct Verdict {
    bool admitted = false;
    QString reason; // why the document was refused; empty when admitted
    qint64 line = 0;
    qint64 column = 0;
};

// Admits a well-formed document within the limits that declares no document type (none of our
// documents has one, and its entities could grow a small document without bound).
Verdict check(const QByteArray& document, const Limits& limits = Limits());

// What the device holds, up to one byte over the size limit: enough for check to refuse an
// oversized document, without reading a file that has no end (a device) and without taking the
// limit's worth of memory for a small file.
QByteArray readUpTo(QIODevice& device, const Limits& limits = Limits());

} // namespace XmlGate

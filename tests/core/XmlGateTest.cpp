// The check of outside XML documents: what it admits, and each bound it holds (size, depth,
// nodes, document types, well-formedness), with where the refusal arose.

#include "XmlGate.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// n levels of one element inside the other.
QByteArray nested(int depth) {
    // nested(2) gives "<a><a></a></a>", which is well-formed at depth 2.
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// A flat document of `children` empty elements, each with `attributes` attributes.
QByteArray flat(int children, int attributes = 0) {
    QByteArray one = "<c";
    for (int i = 0; i < attributes; ++i)
        one += " a" + QByteArray::number(i) + "=\"1\"";
    one += "/>";
    // flat(2, 1) gives "<r><c a0="1"/><c a0="1"/></r>".
    return "<r>" + one.repeated(children) + "</r>";
}

} // namespace

TEST(XmlGate, AdmitsDocumentsWithinTheBounds) {
    // The fields in order: 1048576 bytes, 4096 nodes and a depth of 64, as the refusal messages
    // show.
    const XmlGate::Limits limits{1 << 20, 4096, 64};
    const struct {
        const char* what;
        QByteArray document;
    } cases[] = {
        {"declaration, comment, text and processing instruction",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><r a=\"1\">t<?pi x?><![CDATA[d]]></r>\n"},
        {"nested exactly to the depth limit", nested(64)},
        {"the root and 4095 children: 4096 nodes", flat(4095)},
        {"the root, 1023 children with 3 attributes each: 4093 nodes", flat(1023, 3)},
        {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xb2\xbf\xce\xbb</r>"},
        {"exactly the byte limit", "<r>" + QByteArray((1 << 20) - 7, ' ') + "</r>"},
    };
    for (const auto& c : cases) {
        const XmlGate::Verdict v = XmlGate::check(c.document, limits);
        EXPECT_TRUE(v.admitted) << c.what << ": " << v.reason.toStdString();
        EXPECT_TRUE(v.reason.isEmpty()) << c.what;
    }
    // BW_SOURCE_DIR must point at the source tree. The shipped template is checked against the
    // default limits.
    QFile standard(QString::fromLocal8Bit(qgetenv("BW_SOURCE_DIR")) +
                   QStringLiteral("/Resources/Templates/stdBipedModel.mcc"));
    ASSERT_TRUE(standard.open(QIODevice::ReadOnly));
    EXPECT_TRUE(XmlGate::check(standard.readAll()).admitted);
}

TEST(XmlGate, RefusesWhatWouldOverrunTheTreeBuilder) {
    const XmlGate::Limits limits{1 << 20, 4096, 64};
    // Nested entities would multiply the text; any document type declaration is refused outright,
    // whatever it expands to.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;&b;</r>";
    const struct {
        const char* what;
        QByteArray document;
        const char* reason;
        qint64 line;
    } cases[] = {
        {"one level too deep", nested(65), "nested deeper than 64", 1},
        {"nested 40,000 deep", nested(40000), "nested deeper than 64", 1},
        {"40,000 opened and never closed", QByteArray("<a>").repeated(40000), "nested deeper than 64", 1},
        {"deep below a few lines", "<r>\n<s>\n" + nested(100) + "\n</s></r>", "nested deeper than 64", 3},
        {"4097 nodes", flat(4096), "more than 4096 nodes", 1},
        {"attributes count as nodes", flat(1024, 3), "more than 4096 nodes", 1},
        {"comments count as nodes", "<r>" + QByteArray("<!---->").repeated(5000) + "</r>",
         "more than 4096 nodes", 1},
        {"one byte over the limit", "<r>" + QByteArray((1 << 20) - 6, ' ') + "</r>", "more than the 1048576",
         0},
        {"entities of a document type", laughs, "document type declaration", 1},
        {"not well-formed", "<r>\n<s></r>", "not well-formed XML", 2},
        {"empty", "", "not well-formed XML", 1},
        {"two roots", "<r/><r/>", "not well-formed XML", 1},
    };
    for (const auto& c : cases) {
        const XmlGate::Verdict v = XmlGate::check(c.document, limits);
        EXPECT_FALSE(v.admitted) << c.what;
        EXPECT_TRUE(v.reason.contains(QLatin1String(c.reason))) << c.what << ": " << v.reason.toStdString();
        EXPECT_EQ(v.line, c.line) << c.what;
    }
}

TEST(XmlGate, ReadsOneByteBeyondTheLimitAtMost) {
    const XmlGate::Limits limits{100000, 4096, 64};
    // Sizes below, at and above the 100000-byte limit, and the empty case.
    for (int size : {0, 1, 16384, 100000, 100001, 250000}) {
        QByteArray content(size, 'x');
        QBuffer buffer(&content);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // At most limit + 1 bytes are read; the extra byte is enough to tell that a document is
        // over the limit without reading the rest.
        EXPECT_EQ(XmlGate::readUpTo(buffer, limits), content.left(100001)) << size;
    }
    // A device without end.
    QFile zero(QStringLiteral("/dev/zero"));
    ASSERT_TRUE(zero.open(QIODevice::ReadOnly));
    // /dev/zero never ends, so only the cap stops the read, at 100001 bytes.
    EXPECT_EQ(XmlGate::readUpTo(zero, limits).size(), 100001);
}

// The bone-length file: the writer's exact bytes, the reader's refusals (wrong document, children that are
// not one measurement, values that are not finite, broken XML) and what it skips, atomic saving, and a reader
// that survives every truncation of a good file.

#include "BoneLengthFile.h"
#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty array, so "no file" and "empty file" compare
// equal here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fifteen entries, indices 0 to 14. They include values that need more than six digits (1234567,
// 8.516707) and ones small enough for an exponent (0.00001), so the reference bytes cover each
// formatting case.
QMap<int, float> referenceValues() {
    return {{0, 175.0f},    {1, 91.5775f}, {2, 54.2395f},    {3, 9.555f},    {4, 19.628f},
            {5, 17.15f},    {6, 178.5f},   {7, 26.6f},       {8, 8.516707f}, {9, 37.63835f},
            {10, 45.4224f}, {11, 18.9f},   {12, 1234567.0f}, {13, 0.0001f},  {14, 0.00001f}};
}

QString sourceFile(const char* relative) {
    // When BW_SOURCE_DIR is unset the path starts at "/" and the reference reads as empty. The
    // ASSERT_FALSE below then stops the test instead of comparing against nothing.
    return QString::fromLocal8Bit(qgetenv("BW_SOURCE_DIR")) + QLatin1Char('/') + QLatin1String(relative);
}

TEST(BoneLengthFileTest, WriterMatchesTheReferenceByteForByte) {
    const QByteArray reference = readAll(sourceFile("tests/calibration/data/reference.mcc"));
    ASSERT_FALSE(reference.isEmpty());
    // Both the in-memory text and the bytes saved to disk must equal the reference exactly.
    EXPECT_EQ(BoneLengthFile::serialise(referenceValues()), reference);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.mcc"));
    ASSERT_TRUE(BoneLengthFile::write(path, referenceValues()));
    EXPECT_EQ(readAll(path), reference);
}

TEST(BoneLengthFileTest, ValuesKeepSixSignificantDigits) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{175.0f, "175"},       {18.9375f, "18.9375"},   {18.9f, "18.9"}, {1234567.0f, "1.23457e+06"},
                 {0.0001f, "0.0001"},   {0.00001f, "1e-05"},     {0.0f, "0"},     {-3.5f, "-3.5"},
                 {999999.0f, "999999"}, {123.456789f, "123.457"}};
    // The expected texts follow printf's %g rules. 18.9375 keeps all six digits and 123.456789
    // rounds to 123.457. 1234567 needs seven digits, so it becomes 1.23457e+06. 0.00001 falls
    // below 1e-4 and takes an exponent, while 0.0001 does not.
    for (const Case& c : cases)
        EXPECT_EQ(BoneLengthFile::formatValue(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(BoneLengthFileTest, SavedFileReadsBackWithinSixDigits) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.mcc"));
    QMap<int, float> values;
    // The values run from 10 up to about 53.98.
    for (int i = 0; i < 15; ++i)
        values[i] = 10.0f + float(i) * 3.14159265f;
    ASSERT_TRUE(BoneLengthFile::write(path, values));
    const BoneLengthFile::ReadResult read = BoneLengthFile::read(path);
    ASSERT_TRUE(read.ok) << qPrintable(read.error);
    ASSERT_EQ(read.entries.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(read.entries.value(i), values.value(i), std::fabs(values.value(i)) * 1e-5) << i;
}

// Accepted forms, per case: a repeated index keeps the later value, attribute order does not
// matter, and spaces around numbers are allowed. A leading zero ("07" reads as 7), a plus sign and
// an exponent are accepted. Comments, processing instructions and text between children are
// ignored. The whole map must match, so an extra or missing index fails.
TEST(BoneLengthFileTest, ReaderTakesWhatTheDocumentNames) {
    struct Case {
        const char* name;
        const char* xml;
        QMap<int, float> expected;
    } cases[] = {
        {"fewer children", "<BonesLength><BoneLength index=\"3\" value=\"9.5\"/></BonesLength>", {{3, 9.5f}}},
        {"later index wins",
         "<BonesLength><BoneLength index=\"1\" value=\"2\"/><BoneLength index=\"1\" "
         "value=\"3\"/></BonesLength>",
         {{1, 3.0f}}},
        {"attributes in either order, spaces around the numbers",
         "<BonesLength><BoneLength value=\" 12.5 \" index=\" 2\"/></BonesLength>",
         {{2, 12.5f}}},
        {"the last row, a sign, a leading zero and an exponent",
         "<BonesLength><BoneLength index=\"14\" value=\"+1.5e1\"/><BoneLength index=\"07\" "
         "value=\"-0.25\"/></BonesLength>",
         {{7, -0.25f}, {14, 15.0f}}},
        {"comments and processing instructions are skipped",
         "<BonesLength><!-- note --><?pi x?><BoneLength index=\"0\" value=\"180\"/>text</BonesLength>",
         {{0, 180.0f}}},
    };
    for (const Case& c : cases) {
        const BoneLengthFile::ReadResult r = BoneLengthFile::parse(QByteArray(c.xml));
        EXPECT_TRUE(r.ok) << c.name << ": " << qPrintable(r.error);
        EXPECT_EQ(r.entries, c.expected) << c.name;
    }
}

TEST(BoneLengthFileTest, ReaderRefusesWhatIsNotABoneLengthFile) {
    // 40,000 opening <a> tags followed by as many closing ones, making a well-formed but very deep
    // document.
    const QByteArray deep = QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000);
    struct Case {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"node-to-bone template",
         "<?xml version=\"1.0\"?><Connection><Bone index=\"0\" value=\"1\"/></Connection>"},
        {"empty", ""},
        {"not well-formed", "<BonesLength><BoneLength index=\"0\" value=\"1\">"},
        {"nan", "<BonesLength><BoneLength index=\"0\" value=\"nan\"/></BonesLength>"},
        {"infinity", "<BonesLength><BoneLength index=\"0\" value=\"inf\"/></BonesLength>"},
        {"beyond double", "<BonesLength><BoneLength index=\"0\" value=\"1e999\"/></BonesLength>"},
        {"beyond float", "<BonesLength><BoneLength index=\"2\" value=\"1e39\"/></BonesLength>"},
        {"bad value after good ones", "<BonesLength><BoneLength index=\"0\" value=\"170\"/><BoneLength "
                                      "index=\"1\" value=\"-inf\"/></BonesLength>"},
        // A child that is not one measurement: a garbled index read as 0 would put its value into
        // the body height, a garbled value would show as 0.
        {"value that is no number", "<BonesLength><BoneLength index=\"7\" value=\"abc\"/></BonesLength>"},
        {"empty value", "<BonesLength><BoneLength index=\"7\" value=\"\"/></BonesLength>"},
        {"value with a unit", "<BonesLength><BoneLength index=\"7\" value=\"26cm\"/></BonesLength>"},
        {"value with a decimal comma", "<BonesLength><BoneLength index=\"7\" value=\"26,5\"/></BonesLength>"},
        {"no value", "<BonesLength><BoneLength index=\"7\"/></BonesLength>"},
        {"no index", "<BonesLength><BoneLength value=\"20\"/></BonesLength>"},
        {"no attributes", "<BonesLength><BoneLength/></BonesLength>"},
        {"index beyond int", "<BonesLength><BoneLength index=\"99999999999\" value=\"20\"/></BonesLength>"},
        {"index that is no number", "<BonesLength><BoneLength index=\"abc\" value=\"20\"/></BonesLength>"},
        {"empty index", "<BonesLength><BoneLength index=\"\" value=\"20\"/></BonesLength>"},
        {"fractional index", "<BonesLength><BoneLength index=\"5.0\" value=\"20\"/></BonesLength>"},
        {"hexadecimal index", "<BonesLength><BoneLength index=\"0x5\" value=\"20\"/></BonesLength>"},
        {"index below the table", "<BonesLength><BoneLength index=\"-1\" value=\"20\"/></BonesLength>"},
        {"index past the table", "<BonesLength><BoneLength index=\"15\" value=\"20\"/></BonesLength>"},
        {"another element", "<BonesLength><Other index=\"2\" value=\"12.5\"/></BonesLength>"},
        {"bad child after good ones", "<BonesLength><BoneLength index=\"0\" value=\"170\"/><BoneLength "
                                      "index=\"40\" value=\"7\"/></BonesLength>"},
        // Building a tree of this would overflow the stack.
        {"nested 40,000 deep", "<BonesLength>" + deep + "</BonesLength>"},
        {"over the size cap", "<BonesLength>" + QByteArray(1 << 20, ' ') + "</BonesLength>"},
        {"entities of a document type",
         "<!DOCTYPE BonesLength [<!ENTITY v \"170\">]><BonesLength><BoneLength index=\"0\" "
         "value=\"&v;\"/></BonesLength>"},
    };
    // Every refusal must give ok false, a non-empty reason and no entries. So a bad child after
    // good ones throws away the good values too, rather than returning part of the table.
    for (const Case& c : cases) {
        const BoneLengthFile::ReadResult r = BoneLengthFile::parse(c.xml);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
        EXPECT_TRUE(r.entries.isEmpty()) << c.name;
    }
    // The path is relative, so it resolves against the working directory of the test run.
    const BoneLengthFile::ReadResult missing = BoneLengthFile::read(QStringLiteral("no/such/file.mcc"));
    EXPECT_FALSE(missing.ok);
    // A file without end is read no further than the cap.
    const BoneLengthFile::ReadResult endless = BoneLengthFile::read(QStringLiteral("/dev/zero"));
    EXPECT_FALSE(endless.ok);
    // The refusal is only checked to mention bytes, which ties it to the size cap rather than to
    // the XML itself.
    EXPECT_TRUE(endless.error.contains(QLatin1String("bytes"))) << qPrintable(endless.error);
}

TEST(BoneLengthFileTest, ExtensionIsAppendedUnlessExact) {
    // The suffix is matched case-sensitively: "body.MCC" gets ".mcc" appended. Any other extension
    // is kept and ".mcc" is added after it.
    const std::pair<const char*, const char*> cases[] = {
        {"body", "body.mcc"}, {"body.mcc", "body.mcc"}, {"body.MCC", "body.MCC.mcc"}, {"a.xml", "a.xml.mcc"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BoneLengthFile::withExtension(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// A save that cannot be completed says why and leaves an old file byte for byte as it was, a new
// one absent, and nothing else in the folder.
TEST(BoneLengthFileTest, FailedSaveLeavesTheOldFileWhole) {
    const struct {
        const char* what;
        // A room of -1 passes a default ReplacingFile::Disk; any other value passes a fullDisk
        // that takes that many bytes.
        long room; // bytes the disk takes; -1: the system's own disk
        const char* name;
        int error;    // over an old file
        int errorNew; // without one
    } cases[] = {
        {"a full disk", 0, "kept.mcc", ENOSPC, ENOSPC},
        {"a disk full after 300 bytes", 300, "kept.mcc", ENOSPC, ENOSPC},
        {"inside the file's name", -1, "kept.mcc/inner.mcc", ENOTDIR, ENOENT},
    };
    for (const auto& c : cases) {
        for (const bool replaces : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (replaces ? ", over an old file" : ", a new file"));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("kept.mcc"));
            if (replaces)
                ASSERT_TRUE(BoneLengthFile::write(path, referenceValues()));
            // This is empty when there is no old file, by readAll's rule above.
            const QByteArray before = readAll(path);
            int error = 0;
            EXPECT_FALSE(BoneLengthFile::write(dir.filePath(QString::fromLatin1(c.name)), {{0, 150.0f}},
                                               &error,
                                               c.room < 0 ? ReplacingFile::Disk() : fullDisk(c.room)));
            EXPECT_EQ(error, replaces ? c.error : c.errorNew);
            // Hidden entries are listed too, so a leftover dot-named temporary file would fail the
            // check.
            const QStringList left =
                QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (replaces) {
                EXPECT_EQ(readAll(path), before);
                EXPECT_EQ(left, QStringList{QStringLiteral("kept.mcc")});
            } else {
                EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
            }
        }
    }
}

TEST(BoneLengthFileTest, EveryTruncationAndFlippedByteIsHandled) {
    const QByteArray good = BoneLengthFile::serialise(referenceValues());
    // Every prefix length is tried, from empty to whole. No verdict is required; only that
    // whatever a prefix yields is finite and read without going out of bounds.
    for (int length = 0; length <= good.size(); ++length) {
        // An exact-size copy, so a sanitizer sees any read past the end.
        const QByteArray cut(good.constData(), length);
        const BoneLengthFile::ReadResult r = BoneLengthFile::parse(cut);
        if (r.ok) {
            for (float v : r.entries)
                EXPECT_TRUE(std::isfinite(v));
        }
    }
    for (int i = 0; i < good.size(); ++i) {
        QByteArray flipped = good;
        // XOR with 0x5A changes every bit pattern, and only one byte is flipped per run. Entries
        // are checked whether parse accepts the result or not.
        flipped[i] = char(flipped[i] ^ 0x5A);
        const BoneLengthFile::ReadResult r = BoneLengthFile::parse(flipped);
        for (float v : r.entries)
            EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace

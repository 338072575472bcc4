// Hostile and damaged input: files that are not FBX, malformed records and text, huge counts,
// deep nesting, bad compressed data, every truncation and byte flips. Each must give an error
// result (never a crash or an over-read; this test also runs under AddressSanitizer).

#include "FbxDocument.h"
#include "FbxTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

using namespace fbx;
using namespace fbxtest;

namespace {

// Reads bytes from an exact-size heap copy, so that any over-read is caught by ASan.
bool readExact(const std::string& bytes, Document& doc, Error& err) {
    // The copy has exactly as many bytes as the input, so reading one byte past the end touches
    // unowned heap. Empty input still gets a one-byte buffer, which gives readMemory a non-null
    // pointer, while the size passed stays zero.
    std::unique_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return doc.readMemory(copy.get(), bytes.size(), err);
}

// After any successful read: every array either decodes to its declared size or reports an
// error, and a fully decodable tree writes and reads back unchanged but for the header naming
// the version written.
void checkInvariants(const Document& doc) {
    // Turns false once any array fails to decode. After that, writing must fail too: the
    // writeMemory assertion below compares its result with this flag.
    bool decodable = true;
    // Walks the tree with an explicit stack rather than recursion, so a deeply nested file that
    // was accepted cannot overflow this helper's own stack.
    std::vector<const Node*> stack{&doc.root()};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        for (const Property& p : n->properties) {
            if (!p.isArray())
                continue;
            std::vector<double> v;
            Error err;
            // Decoding as double is tried on every array property. A success must give exactly the
            // declared count, e.g. 3 values for an array declaring 3; a failure must carry error
            // text.
            if (p.toDoubleArray(v, &err)) {
                ASSERT_EQ(v.size(), p.arraySize());
            } else {
                ASSERT_FALSE(err.message.empty());
                decodable = false;
            }
        }
        for (const auto& c : n->children)
            stack.push_back(c.get());
    }
    std::vector<char> out;
    Error err;
    // No version argument is passed, and the check below expects the written header to name 7400.
    ASSERT_EQ(doc.writeMemory(out, Format::Binary, err), decodable) << err.message;
    if (decodable) {
        Document back;
        ASSERT_TRUE(back.readMemory(out, err)) << err.message;
        const Node* before = headerVersion(doc.root());
        // The input may name another version, e.g. 7500, while the written copy names 7400. The
        // original value is copied over before comparing, but only when the original holds exactly
        // one numeric property.
        if (Node* after = headerVersion(back.root());
            after && before && before->properties.size() == 1 && before->properties[0].isNumber()) {
            ASSERT_EQ(after->property(0)->toInt(), 7400);
            after->properties[0] = before->properties[0];
        }
        // diffTrees gives an empty string when the trees match, and otherwise a description that
        // is printed on failure.
        ASSERT_EQ(diffTrees(doc.root(), back.root()), "");
    }
}

// The message only has to contain fragment as a substring, so the fragments in the cases stay
// short.
void expectError(const std::string& bytes, const std::string& fragment) {
    Document doc;
    Error err;
    EXPECT_FALSE(readExact(bytes, doc, err)) << "accepted, expected: " << fragment;
    EXPECT_NE(err.message.find(fragment), std::string::npos) << err.message;
}

Rec intRec(const std::string& name, int32_t v) {
    // A closed record with one 32-bit integer property: type code 'I' followed by four
    // little-endian bytes, five bytes in all.
    return Rec{name, encodeProp('I', le<int32_t>(v)), 1, {}, true};
}

std::string zlibOf(const std::string& data) {
    // compressBound gives the largest size compress can produce. compress then sets n to the real
    // length, and the string is cut to it.
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()),
             uLong(data.size()));
    out.resize(n);
    return out;
}

// Wraps one Leaf record in depth records named N, each outer record holding the previous one as
// its only child, so nested(60, v) puts Leaf 61 records deep.
std::string nested(int depth, uint32_t version) {
    Rec r = intRec("Leaf", 1);
    for (int k = 0; k < depth; ++k) {
        Rec outer{"N", "", 0, {}, true};
        outer.children.push_back(std::move(r));
        r = std::move(outer);
    }
    return binaryFile({r}, version);
}

std::string asciiHead() {
    // First line of a text file. The reader takes the version from it, as the 6.1.0 case below
    // shows.
    return "; FBX 7.4.0 project file\n";
}

} // namespace

TEST(FbxRobustness, FilesThatAreNotFbx) {
    // Literals holding a NUL are built with an explicit length. The 22-byte one stops before the
    // header is complete and is truncated. The 23-byte one has full length but a different last
    // byte, and so reads as damaged.
    struct Case {
        std::string bytes, fragment;
    } cases[] = {
        {"", "not an FBX file"},
        {"o Quad\nv 0 0 0\n", "not an FBX file"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not an FBX file"},
        {"; just a comment\nA: 1\n", "not an FBX file"},
        {std::string("Kaydara FBX Binary  \0\x1a", 22), "truncated"},
        {std::string("Kaydara FBX Binary  \0\x1b\0", 23) + le<uint32_t>(7400), "damaged"},
        {binaryFile({intRec("A", 1)}, 6100), "unsupported FBX version 6100"},
        {binaryFile({intRec("A", 1)}, 8000), "unsupported FBX version 8000"},
        {"; FBX 6.1.0 project file\nA: 1\n", "unsupported FBX version 6100"},
        {asciiHead() + "FBXHeaderExtension: {\n FBXVersion: 6100\n}\n", "unsupported FBX version 6100"},
        {"FBXHeaderExtension: {\n}\n", "names no version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        expectError(c.bytes, c.fragment);
    }
}

TEST(FbxRobustness, MalformedBinaryRecords) {
    // The one record starts at byte 27: end offset at 27, property count at 31, property-list
    // length at 35, name length at 39, name 'A' at 40 and the type code at 41, which the patches
    // below overwrite.
    const std::string good = binaryFile({intRec("A", 1)}, 7400);
    // Copies the good file and overwrites bytes in place, keeping its length, so only the patched
    // field is wrong.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // An array claiming 4294967295 doubles with a few payload bytes; it must be refused by its
    // claimed count.
    const std::string hugeArray = encodeArray('d', 0xffffffffu, 1, "\x78\x9c\x03\x00\x00\x00\x00\x01");
    // End offset 30 falls inside the record's own header; count 2 promises a second property that
    // is absent; name length 200 runs past the file.
    struct Case {
        std::string bytes, fragment;
    } cases[] = {
        {patched(27, le<uint32_t>(100000)), "out of range"},
        {patched(27, le<uint32_t>(30)), "out of range"},
        {patched(31, le<uint32_t>(2)), "shorter than its count"},
        {patched(31, le<uint32_t>(0)), "end at"},
        {patched(31, le<uint32_t>(0xffffffffu)), "declares"},
        {patched(41, "Z"), "unknown property type 'Z'"},
        {patched(27 + 12, std::string(1, char(200))), "out of range"},
        {binaryFile({Rec{"S", encodeProp('S', le<uint32_t>(0x7fffffff) + "abc"), 1, {}, true}}, 7400),
         "runs past"},
        {binaryFile({Rec{"S", encodeProp('D', "abc"), 1, {}, true}}, 7400), "runs past"},
        {binaryFile({Rec{"V", encodeArray('d', 3, 0, doubles({1, 2})), 1, {}, true}}, 7400),
         "stores 16 bytes"},
        {binaryFile({Rec{"V", hugeArray, 1, {}, true}}, 7400), "claims 4294967295 elements"},
        {binaryFile({Rec{"V", encodeArray('d', 1, 2, doubles({1})), 1, {}, true}}, 7400),
         "unknown encoding 2"},
        {binaryFile(
             {Rec{"V", encodeArray('i', 1, 0, le<int32_t>(1)) + "d" + le<uint32_t>(5000), 2, {}, true}},
             7400),
         "runs past"},
        {good.substr(0, good.size() - 160 - 13), "truncated"},
        {patched(good.size() - 160 - 13 + 12, "\x01"), "malformed null record"},
        {nested(100, 7400), "deeper than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        expectError(c.bytes, c.fragment);
    }
}

// Depth 60 is accepted and depth 2000 refused for both binary versions. The text reader meets the
// same limit with 100000 open braces and none closed.
TEST(FbxRobustness, NestingLimit) {
    for (uint32_t version : {7400u, 7500u}) {
        Document doc;
        Error err;
        EXPECT_TRUE(readExact(nested(60, version), doc, err)) << err.message;
        // Reuses doc and err from the accepted read; the new error text must still name the limit.
        EXPECT_FALSE(readExact(nested(2000, version), doc, err));
        EXPECT_NE(err.message.find("deeper than 64"), std::string::npos) << err.message;
    }
    std::string deep = asciiHead();
    for (int k = 0; k < 100000; ++k)
        deep += "N: {\n";
    expectError(deep, "deeper than 64");
    std::string fine = asciiHead();
    for (int k = 0; k < 60; ++k)
        fine += "N: {\n";
    // Closes all 60 records on one line, so a line of bare braces must be accepted.
    fine += std::string(60, '}');
    Document doc;
    Error err;
    EXPECT_TRUE(readExact(fine, doc, err)) << err.message;
}

TEST(FbxRobustness, BadCompressedArraysFailWhenRead) {
    // Each stored payload goes into an array declaring 3 doubles with encoding 1, the compressed
    // form, followed by a sound record named After.
    const std::string three = doubles({1, 2, 3});
    struct Case {
        std::string stored, fragment;
    } cases[] = {
        {std::string(40, 'x'), "corrupt compressed array"},
        {zlibOf(doubles({1, 2})), "ends before its 3 elements"},
        {zlibOf(doubles({1, 2, 3, 4})), "holds more than its 3 elements"},
        {zlibOf(three).substr(0, zlibOf(three).size() - 3), "ends before"},
        {"", "ends before"},
        // The stream's header and its Adler-32 trailer are checked as well as the data.
        {std::string(1, char(0x79)) + zlibOf(three).substr(1), "corrupt compressed array"},
        {std::string(1, char(0x88)) + zlibOf(three).substr(1), "corrupt compressed array"},
        {std::string("\x78\xbb") + zlibOf(three).substr(2), "corrupt compressed array"},
        {zlibOf(three).substr(0, zlibOf(three).size() - 1) + char(zlibOf(three).back() ^ 1),
         "corrupt compressed array (incorrect data check)"},
        {zlibOf(three).substr(0, zlibOf(three).size() - 4) +
             char(zlibOf(three)[zlibOf(three).size() - 4] ^ 0x80) +
             zlibOf(three).substr(zlibOf(three).size() - 3),
         "corrupt compressed array (incorrect data check)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        const std::string file =
            binaryFile({Rec{"V", encodeArray('d', 3, 1, c.stored), 1, {}, true}, intRec("After", 7)}, 7400);
        Document doc;
        Error err;
        // The file structure is sound: reading succeeds and the damage shows on first use.
        ASSERT_TRUE(readExact(file, doc, err)) << err.message;
        // After is found past the damaged array, so at read time the array is skipped by its
        // stored length and not decompressed.
        EXPECT_EQ(doc.root().child("After")->property(0)->toInt(), 7);
        const Property* p = doc.root().child("V")->property(0);
        EXPECT_EQ(p->arraySize(), 3u);
        std::vector<double> v;
        // Decoding twice shows the failure repeats, with the same text and offset, rather than a
        // later call succeeding.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Error e;
            EXPECT_FALSE(p->toDoubleArray(v, &e));
            EXPECT_NE(e.message.find(c.fragment), std::string::npos) << e.message;
            // 41 is the 27-byte file header, plus the 13-byte record header, plus the one-byte
            // name 'V': the offset points at the property's type code.
            EXPECT_EQ(e.offset, 27u + 13u + 1u) << "the offset of the array property";
        }
        std::vector<char> out;
        // Neither writer can emit an array it cannot decode, so both fail.
        EXPECT_FALSE(doc.writeMemory(out, Format::Binary, err));
        EXPECT_FALSE(doc.writeMemory(out, Format::Ascii, err));
    }
    // The sound version of the same record decodes.
    Document doc;
    Error err;
    // The same three values, compressed soundly and stored in a 7500 file, decode to 1, 2, 3.
    ASSERT_TRUE(readExact(binaryFile({Rec{"V", encodeArray('d', 3, 1, zlibOf(three)), 1, {}, true}}, 7500),
                          doc, err));
    std::vector<double> v;
    ASSERT_TRUE(doc.root().child("V")->property(0)->toDoubleArray(v));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
}

TEST(FbxRobustness, MalformedAscii) {
    const std::string h = asciiHead();
    struct Case {
        std::string text, fragment;
        // Line given in the error. When the file ends before a closing character, this is one past
        // the last newline, e.g. 4 for the header plus "A: {" and "B: 1".
        uint64_t line;
    } cases[] = {
        {h + "A: {\n  B: 1\n", "missing '}'", 4},
        {h + "A: 1\n}\n", "'}' without a matching '{'", 3},
        {h + "A: \"open\n\n", "no closing '\"'", 2},
        {h + "A: 1.2.3\n", "malformed number '1.2.3'", 2},
        {h + "A: 1\nB 2\n", "expected ':' after 'B'", 3},
        {h + "A: @\n", "unexpected '@'", 2},
        {h + "A: 1,\n", "file ends inside the values", 3},
        {h + ": 1\n", "expected a record name", 2},
        {h + "A: *3 {\n a: 1,2\n}\n", "declares 3 values but holds 2", 4},
        {h + "A: *2 {\n a: 1,2,3\n}\n", "holds more than its 2 values", 3},
        {h + "A: *99999999999 {\n a: 1\n}\n", "more than the file can hold", 2},
        {h + "A: *x {\n a: 1\n}\n", "malformed array count", 2},
        {h + "A: *1 a: 1\n", "expected '{'", 2},
        {h + "A: *1 {\n b: 1\n}\n", "expected 'a:'", 3},
        {h + "A: *2 {\n a: 1 2\n}\n", "expected ',' or '}'", 3},
        {h + "A: *2 {\n a: 1,2\n", "no closing '}'", 4},
        {h + "PolygonVertexIndex: *1 {\n a: 1.5\n}\n", "must hold integers", 4},
        {h + "PolygonVertexIndex: *1 {\n a: 5000000000\n}\n", "exceeds 32 bits", 4},
        {h + "A: *1 {\n a: zz\n}\n", "malformed number 'zz'", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        Document doc;
        Error err;
        EXPECT_FALSE(readExact(c.text, doc, err));
        EXPECT_NE(err.message.find(c.fragment), std::string::npos) << err.message;
        EXPECT_EQ(err.offset, c.line) << err.message;
        // rfind from position 0 tests that the message starts with the prefix.
        EXPECT_EQ(err.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << err.message;
    }
}

TEST(FbxRobustness, FailedReadLeavesTheDocumentAlone) {
    // allTypesDocument gives a document holding a Scalars record among others.
    Document doc = allTypesDocument();
    Error err;
    // A failed read must leave the earlier tree in place.
    EXPECT_FALSE(readExact("nothing", doc, err));
    EXPECT_NE(doc.root().child("Scalars"), nullptr);
}

TEST(FbxRobustness, EveryTruncationOfABinaryFileFails) {
    for (uint32_t version : {7400u, 7500u}) {
        SCOPED_TRACE(version);
        std::vector<char> out;
        Error err;
        // The version argument picks which binary layout is written.
        ASSERT_TRUE(allTypesDocument().writeMemory(out, Format::Binary, err, version));
        const std::string file(out.begin(), out.end());
        // Everything up to the closing null record is needed; the footer is not.
        const size_t needed = file.rfind(std::string("\xfa\xbc\xab\x09\xd0\xc8\xd4\x66", 8));
        ASSERT_NE(needed, std::string::npos);
        for (size_t len = 0; len < needed; ++len) {
            Document doc;
            // Any successful read of a short prefix is a failure, and a refusal also needs error
            // text.
            if (readExact(file.substr(0, len), doc, err))
                ADD_FAILURE() << "accepted a file cut to " << len << " of " << file.size() << " bytes";
            else if (err.message.empty())
                ADD_FAILURE() << "no error text at length " << len;
        }
        for (size_t len = needed; len <= file.size(); ++len) {
            Document doc;
            EXPECT_TRUE(readExact(file.substr(0, len), doc, err)) << len << ": " << err.message;
        }
    }
}

TEST(FbxRobustness, EveryTruncationOfAnAsciiFileIsSafe) {
    std::vector<char> out;
    Error err;
    ASSERT_TRUE(allTypesDocument().writeMemory(out, Format::Ascii, err));
    const std::string file(out.begin(), out.end());
    // The '{' opening the record after "NoProps:", which is taken as the last record in the text.
    const size_t lastRecord = file.find('{', file.find("NoProps:"));
    ASSERT_NE(lastRecord, std::string::npos);
    // The last '}' in the file; cuts from just past lastRecord up to here fall within the
    // assertion below.
    const size_t lastBrace = file.rfind('}');
    // Runs from 0 up to and including the full size.
    for (size_t len = 0; len <= file.size(); ++len) {
        Document doc;
        const bool ok = readExact(file.substr(0, len), doc, err);
        if (ok)
            checkInvariants(doc);
        else
            EXPECT_FALSE(err.message.empty());
        // A cut inside the last record, which has children, always leaves a brace open.
        if (len > lastRecord && len <= lastBrace) {
            EXPECT_FALSE(ok) << "accepted a text cut to " << len;
        }
    }
}

// Each byte of two binary files and one text file is set to 0x00, set to 0xff, has its top bit
// flipped, and is incremented. Every result must be either an error with text or a tree passing
// checkInvariants.
TEST(FbxRobustness, ByteFlipsGiveErrorsOrSoundTrees) {
    std::vector<std::string> files;
    for (uint32_t version : {7400u, 7500u}) {
        std::vector<char> out;
        Error err;
        ASSERT_TRUE(allTypesDocument().writeMemory(out, Format::Binary, err, version));
        files.emplace_back(out.begin(), out.end());
    }
    {
        std::vector<char> out;
        Error err;
        ASSERT_TRUE(allTypesDocument().writeMemory(out, Format::Ascii, err));
        files.emplace_back(out.begin(), out.end());
    }
    for (const std::string& file : files) {
        for (size_t at = 0; at < file.size(); ++at) {
            for (unsigned char pattern : {0x00, 0xff, 0x80, 0x01}) {
                std::string damaged = file;
                // 0x80 and 0x01 act on the existing byte. XOR toggles bit 7, and +1 on 0xff wraps
                // to 0x00 through the char conversion.
                damaged[at] = char(pattern == 0x80   ? damaged[at] ^ 0x80
                                   : pattern == 0x01 ? damaged[at] + 1
                                                     : pattern);
                Document doc;
                Error err;
                if (readExact(damaged, doc, err))
                    checkInvariants(doc);
                else
                    ASSERT_FALSE(err.message.empty());
                // An ASSERT inside checkInvariants only leaves that helper, so the test stops here
                // instead of running every remaining case after a fatal failure.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(FbxRobustness, AssimpBinaryExportReadsAsItsAsciiExport) {
    // Debian's Assimp 5.2 writes binary FBX without the null record that closes a nested list
    // (so Assimp and Blender refuse it). The end offsets still bound every record, so the file is
    // read, and it must give the scene Assimp's ASCII export of the same model gives, with the
    // same value types.
    ASSERT_TRUE(exportWithAssimp("assimp_binary.fbx", "fbx"));
    ASSERT_TRUE(exportWithAssimp("assimp_ascii.fbx", "fbxa"));
    Document binary, ascii;
    Error err;
    // Catches warnings from both reads. A total of one below means the text export was read
    // without any.
    WarningCapture capture;
    ASSERT_TRUE(readExact(readText("assimp_binary.fbx"), binary, err)) << err.message;
    ASSERT_EQ(binary.warnings().size(), 1u) << "said, not refused";
    EXPECT_NE(binary.warnings()[0].message.find("without their closing null record"), std::string::npos);
    ASSERT_TRUE(readExact(readText("assimp_ascii.fbx"), ascii, err)) << err.message;
    EXPECT_EQ(capture.warnings.size(), 1u);
    // The binary export names version 7500.
    EXPECT_EQ(binary.version(), 7500u);
    checkInvariants(binary);
    // Each section is compared on its own, with a relative tolerance of 1e-5.
    for (const char* section : {"GlobalSettings", "Documents", "Definitions", "Objects", "Connections"}) {
        SCOPED_TRACE(section);
        const Node* b = binary.root().child(section);
        const Node* a = ascii.root().child(section);
        ASSERT_TRUE(a && b);
        // The text prints six significant digits.
        EXPECT_EQ(diffTrees(*a, *b, 1e-5), "");
    }
}

TEST(FbxRobustness, NestedListWithoutNullRecordMustStillFillItsRecord) {
    Rec inner = intRec("Child", 1);
    // The last Rec field set to false leaves out the null record that closes the child list;
    // Closed keeps it.
    Rec parent{"Parent", "", 0, {inner}, false};
    Rec closed{"Closed", "", 0, {inner}, true};
    Document doc;
    Error err;
    {
        // Read, but reported once, with where the first such list is.
        WarningCapture capture;
        // Two Parent records lack the null record, yet a single warning is given, naming the count
        // and the first such record.
        ASSERT_TRUE(readExact(binaryFile({closed, parent, parent, intRec("Next", 2)}, 7400), doc, err))
            << err.message;
        ASSERT_EQ(capture.warnings.size(), 1u);
        const Error& w = capture.warnings[0];
        // Closed takes 13 header bytes and 6 for its name, Child with its integer takes 13+5+5,
        // and the null record takes 13, so Parent starts at 27+55 = 82.
        const uint64_t parentAt = 27 + (13 + 6 + 13 + 5 + 5 + 13);
        EXPECT_EQ(w.offset, parentAt);
        EXPECT_NE(w.message.find("malformed"), std::string::npos) << w.message;
        EXPECT_NE(w.message.find("null record: 2, the first in 'Parent' at byte " + std::to_string(parentAt)),
                  std::string::npos)
            << w.message;
        ASSERT_EQ(doc.warnings().size(), 1u);
        // The document keeps the same warning text the capture saw.
        EXPECT_EQ(doc.warnings()[0].message, w.message);
    }
    EXPECT_EQ(doc.root().child("Parent")->child("Child")->property(0)->toInt(), 1);
    EXPECT_EQ(doc.root().child("Next")->property(0)->toInt(), 2);
    {
        WarningCapture capture;
        // Reading again into doc replaces the earlier warnings, as the empty list below shows.
        ASSERT_TRUE(readExact(binaryFile({closed, intRec("Next", 2)}, 7400), doc, err)) << err.message;
        EXPECT_TRUE(capture.warnings.empty()) << capture.warnings[0].message;
        EXPECT_TRUE(doc.warnings().empty());
    }
    // A child that runs past its parent's end is refused.
    std::string bad = binaryFile({parent}, 7400);
    // Parent's end offset covers its header, its name and Child with its integer: 27+13+6+13+5+5 =
    // 69. Writing 68 leaves Child ending one byte past its parent.
    const uint32_t parentEnd = 27 + 13 + 6 + 13 + 5 + 5;
    bad.replace(27, 4, le<uint32_t>(parentEnd - 1));
    expectError(bad, "out of range");
}

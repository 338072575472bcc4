// Reading and writing FBX documents: files Assimp writes, our own output read back and checked by
// Assimp, and every property type through both formats.

#include "FbxDocument.h"
#include "FbxPropertyAccess.h"
#include "FbxTestFiles.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace fbx;
using namespace fbxtest;

namespace {

// Searches the root's "Objects" node for a child with this record name whose second property, read
// as a string, equals name in full. Records with fewer than two properties are skipped. The result
// is null when there is no "Objects" node or no match, so binary-form names must be passed with
// their embedded bytes and an explicit length.
const Node* objectNamed(const Document& doc, const std::string& type, const std::string& name) {
    const Node* objects = doc.root().child("Objects");
    if (!objects)
        return nullptr;
    for (const Node* n : objects->childrenNamed(type))
        if (n->properties.size() > 1 && n->properties[1].toString() == name)
            return n;
    return nullptr;
}

// Has Assimp export the quad as ASCII FBX ("fbxa") and reads that file. It uses EXPECT rather than
// ASSERT because gtest's ASSERT macros only work in functions returning void. On failure it
// returns an empty document, and the caller's own checks then fail.
Document readAssimpAscii() {
    Document doc;
    EXPECT_TRUE(exportWithAssimp("quad_ascii.fbx", "fbxa"));
    Error err;
    EXPECT_TRUE(doc.readFile("quad_ascii.fbx", err)) << err.message;
    return doc;
}

} // namespace

// Reading Assimp's text must give the node types a binary file would have: Int64 ids, Bool flags,
// typed arrays and binary-form names.
TEST(FbxDocument, ReadsAssimpAsciiExportWithBinaryTypes) {
    Document doc = readAssimpAscii();
    EXPECT_EQ(doc.sourceFormat(), Format::Ascii);
    EXPECT_EQ(doc.version(), 7500u);

    // The length 11 must be given explicitly: "Quad", the NUL, the \x01 and "Model" make 4+1+1+5
    // bytes, and construction from a plain char pointer would stop at the NUL.
    const Node* model = objectNamed(doc, "Model", std::string("Quad\0\x01Model", 11));
    ASSERT_NE(model, nullptr) << "object names are held in binary form";
    EXPECT_EQ(model->properties[0].type(), PropType::Int64);
    const Node* shading = model->child("Shading");
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->properties[0].type(), PropType::Bool);
    EXPECT_TRUE(shading->properties[0].toBool());

    const Node* geometry = doc.root().child("Objects")->child("Geometry");
    ASSERT_NE(geometry, nullptr);
    const Property* vertices = geometry->child("Vertices")->property(0);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->type(), PropType::DoubleArray);
    std::vector<double> v;
    ASSERT_TRUE(vertices->toDoubleArray(v));
    // Twelve doubles are four vertices of three coordinates each; v[0] and v[2] are the x and z of
    // the first vertex, and v[6] is the x of the third.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], -1.0);
    EXPECT_EQ(v[2], -1.0);
    EXPECT_EQ(v[6], 1.0);
    std::vector<int32_t> index;
    const Property* pvi = geometry->child("PolygonVertexIndex")->property(0);
    EXPECT_EQ(pvi->type(), PropType::Int32Array);
    ASSERT_TRUE(pvi->toInt32Array(index));
    // One polygon of four corners. Its last index is stored complemented, so corner 3 would read
    // back as ~3 = -4, which is why only its sign is checked.
    ASSERT_EQ(index.size(), 4u);
    EXPECT_LT(index[3], 0) << "the last index of a polygon is stored as its complement";

    // Properties70 values get the types binary files use.
    const Node* global = doc.root().child("GlobalSettings")->child("Properties70");
    ASSERT_NE(global, nullptr);
    // These flags make the test fail when a setting is missing, since the loop checks types only
    // for settings it finds.
    bool sawUp = false, sawScale = false, sawTime = false;
    for (const Node* p : global->childrenNamed("P")) {
        const std::string& name = p->properties[0].toString();
        if (name == "UpAxis") {
            sawUp = true;
            // Index 4 is the first value of a P record, after the name and its three descriptive
            // strings.
            EXPECT_EQ(p->properties[4].type(), PropType::Int32);
        } else if (name == "UnitScaleFactor") {
            sawScale = true;
            EXPECT_EQ(p->properties[4].type(), PropType::Double);
            EXPECT_EQ(p->properties[4].toDouble(), 1.0);
        } else if (name == "TimeSpanStop") {
            sawTime = true;
            EXPECT_EQ(p->properties[4].type(), PropType::Int64);
        }
    }
    EXPECT_TRUE(sawUp && sawScale && sawTime);

    const Node* connections = doc.root().child("Connections");
    ASSERT_NE(connections, nullptr);
    ASSERT_FALSE(connections->children.empty());
    // Each connection's second and third properties must be Int64, the same type as the objects'
    // first property.
    for (const Node* c : connections->childrenNamed("C")) {
        EXPECT_EQ(c->properties[1].type(), PropType::Int64);
        EXPECT_EQ(c->properties[2].type(), PropType::Int64);
    }
}

// Our writer's output in three format and version pairs must be accepted by the assimp
// command-line tool, both for "info" and for a full export.
TEST(FbxDocument, AssimpReadsWhatWeWrite) {
    Document doc = readAssimpAscii();
    struct Case {
        const char* file;
        Format format;
        uint32_t version;
    } cases[] = {{"ours_7400.fbx", Format::Binary, 7400},
                 {"ours_7500.fbx", Format::Binary, 7500},
                 {"ours_ascii.fbx", Format::Ascii, 7400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Error err;
        // The same document is written in every case; only the file, format and version change.
        ASSERT_TRUE(doc.writeFile(c.file, c.format, err, c.version)) << err.message;
        std::string out;
        // run returns the command's exit status and stores its output in out. The spacing in the
        // searched strings must match Assimp's info layout exactly.
        ASSERT_EQ(run(std::string("assimp info ") + c.file, &out), 0) << out;
        EXPECT_NE(out.find("Meshes:             1"), std::string::npos) << out;
        EXPECT_NE(out.find("Vertices:           4"), std::string::npos) << out;
        EXPECT_NE(out.find("Materials:          1"), std::string::npos) << out;
        // And Assimp can convert it on, which walks the whole scene.
        ASSERT_EQ(run(std::string("assimp export ") + c.file + " " + c.file + ".obj", &out), 0) << out;
        const std::string obj = readText(std::string(c.file) + ".obj");
        EXPECT_NE(obj.find("v -1 0 -1"), std::string::npos) << obj;
    }
}

TEST(FbxDocument, BinaryAsciiBinaryRoundTripKeepsTheTree) {
    for (uint32_t version : {7400u, 7500u}) {
        SCOPED_TRACE(version);
        // The source is read afresh for each version because the header version is overwritten in
        // it further down.
        Document source = readAssimpAscii();
        const std::vector<char> b1 = writeOrFail(source, Format::Binary, version);
        const Document fromBinary = readOrFail(b1);
        EXPECT_EQ(fromBinary.version(), version);
        EXPECT_EQ(fromBinary.sourceFormat(), Format::Binary);
        // The header names the version written, whatever the source named.
        ASSERT_NE(headerVersion(fromBinary.root()), nullptr);
        EXPECT_EQ(headerVersion(fromBinary.root())->property(0)->toInt(), version);
        // The writer puts the written version into the header's FBXVersion. The source's value is
        // set to match, so that diffTrees, which returns "" for equal trees, compares only what
        // should survive.
        headerVersion(source.root())->properties[0] = Property::fromInt32(int32_t(version));
        EXPECT_EQ(diffTrees(source.root(), fromBinary.root()), "");

        const std::vector<char> text = writeOrFail(fromBinary, Format::Ascii, version);
        const std::string asText(text.begin(), text.end());
        // In text, the binary separator bytes of a name are replaced by the Class::Name form. The
        // next check makes sure no NUL/\x01 pair is left.
        EXPECT_NE(asText.find("\"Model::Quad\""), std::string::npos) << "ASCII names are Class::Name";
        EXPECT_EQ(asText.find(std::string("\0\x01", 2)), std::string::npos);
        const Document fromText = readOrFail(text);
        EXPECT_EQ(diffTrees(fromBinary.root(), fromText.root()), "");

        const std::vector<char> b2 = writeOrFail(fromText, Format::Binary, version);
        // Binary, then text, then binary again must give identical bytes, not just an equal tree.
        EXPECT_TRUE(b1 == b2) << "binary -> ASCII -> binary changed the bytes";
    }
}

TEST(FbxDocument, RecordsOfAReadOutliveTheirDocumentAndGoOnAnyThread) {
    // Records of a read share blocks; each may be kept or deleted on its own. The sanitizer
    // builds catch a block freed while a record in it lives, or never freed.
    Document source;
    Node& objects = source.root().addChild("Objects");
    // Each model gets id i+1 and a binary-form name whose 7-byte suffix is NUL, \x01 and "Model",
    // plus a Version child.
    for (int i = 0; i < 3000; ++i) { // more records than one block holds
        Node& model = objects.addChild("Model");
        model.properties.push_back(Property::fromInt64(i + 1));
        model.properties.push_back(
            Property::fromString("Model" + std::to_string(i) + std::string("\x00\x01Model", 7)));
        model.addChild("Version").properties.push_back(Property::fromInt32(232));
    }
    // Marks Objects as having a block, so it is written with its children enclosed.
    objects.hasBlock = true;
    for (const Format format : {Format::Binary, Format::Ascii}) {
        SCOPED_TRACE(format == Format::Binary ? "binary" : "ascii");
        const std::vector<char> bytes = writeOrFail(source, format, 7400);
        std::unique_ptr<Node> kept;
        std::vector<std::unique_ptr<Node>> others;
        {
            Document doc = readOrFail(bytes);
            Node* read = doc.root().child("Objects");
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->children.size(), 3000u);
            // Record 1234 is taken out of the read tree and must outlive the document; its id is
            // 1234+1 = 1235.
            kept = std::move(read->children[1234]);
            // A record made outside a read goes into a read tree and back out.
            read->children[1234] = std::make_unique<Node>("Made");
            others.push_back(std::move(read->children[1234]));
            // Half the records deleted now, the rest with the document on another thread.
            for (size_t i = 0; i < read->children.size(); i += 2)
                read->children[i].reset();
            // The lambda owns the document by move, and moving it into the local gone destroys it
            // when the lambda ends. The remaining records and their blocks are therefore freed on
            // that thread, and join waits for it.
            std::thread([d = std::move(doc)]() mutable { Document gone = std::move(d); }).join();
        }
        // The kept record, its properties and its child are read after the document that made them
        // has been destroyed.
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->name, "Model");
        EXPECT_EQ(kept->property(0)->toInt(), 1235);
        ASSERT_NE(kept->child("Version"), nullptr);
        EXPECT_EQ(kept->child("Version")->property(0)->toInt(), 232);
        EXPECT_EQ(others.front()->name, "Made");
    }
    // Two threads reading at once each carve from their own pool.
    const std::vector<char> bytes = writeOrFail(source, Format::Binary, 7400);
    std::vector<std::thread> readers;
    std::vector<size_t> counts(2, 0);
    for (size_t t = 0; t < counts.size(); ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Document doc;
                Error err;
                if (doc.readMemory(bytes.data(), bytes.size(), err))
                    counts[t] += doc.root().child("Objects")->children.size();
            }
        });
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(counts, (std::vector<size_t>{9000, 9000}));
}

TEST(FbxDocument, ListsAndArraysOfAReadOutliveTheirRecordsAndGoOnAnyThread) {
    // The property and child lists of a read's records and their arrays share the records'
    // blocks; each may be kept past its record and its document, grown, and freed on any thread.
    Document source;
    Node& objects = source.root().addChild("Objects");
    // 5000 doubles 0, 0.5, 1.0, …, so element 4999 is 2499.5.
    std::vector<double> values(5000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i) * 0.5;
    for (int i = 0; i < 400; ++i) {
        Node& geometry = objects.addChild("Geometry");
        geometry.properties.push_back(Property::fromInt64(i + 1));
        geometry.properties.push_back(
            Property::fromString("long enough not to fit in place " + std::to_string(i)));
        // Only element 0 differs between records, so each array can be traced back: record 77's
        // array starts with 77 and record 321's with 321.
        values[0] = i;
        // Compressed when written in binary, plain in ASCII.
        geometry.addChild("Vertices").properties.push_back(Property::fromDoubleArray(values));
        // The Version child holds the record's index. Record 321 thus has Vertices then Version,
        // with Version holding 321.
        geometry.addChild("Version").properties.push_back(Property::fromInt32(i));
    }
    for (const Format format : {Format::Binary, Format::Ascii}) {
        SCOPED_TRACE(format == Format::Binary ? "binary" : "ascii");
        const std::vector<char> bytes = writeOrFail(source, format, 7400);
        Node::PropertyList keptList;
        Node::ChildList keptChildren;
        Property keptArray;
        {
            Document doc = readOrFail(bytes);
            Node* read = doc.root().child("Objects");
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->children.size(), 400u);
            // Record 123's property list is moved out: its id 124 and its long string.
            keptList = std::move(read->children[123]->properties);
            keptChildren = std::move(read->children[321]->children);
            // This is a copy assignment, since the source is an lvalue; the array is taken while
            // still compressed in binary.
            keptArray = read->children[77]->child("Vertices")->properties[0];
            // Lists of the read grow and shrink outside it.
            read->children[5]->properties.push_back(Property::fromInt32(7));
            read->children[6]->children.clear();
            std::thread([d = std::move(doc)]() mutable { Document gone = std::move(d); }).join();
        }
        // The kept list grows after its document is gone, to three entries: id, string and the
        // added 1.5.
        keptList.push_back(Property::fromDouble(1.5));
        ASSERT_EQ(keptList.size(), 3u);
        EXPECT_EQ(keptList[0].toInt(), 124);
        EXPECT_EQ(keptList[1].toString(), "long enough not to fit in place 123");
        EXPECT_EQ(keptList[2].toDouble(), 1.5);
        ASSERT_EQ(keptChildren.size(), 2u);
        EXPECT_EQ(keptChildren[1]->property(0)->toInt(), 321);
        std::vector<double> got;
        // keptChildren[0] is record 321's Vertices and keptChildren[1] its Version, the order they
        // were added in.
        ASSERT_TRUE(keptChildren[0]->property(0)->toDoubleArray(got));
        ASSERT_EQ(got.size(), values.size());
        EXPECT_EQ(got[0], 321.0);
        EXPECT_EQ(got[4999], 4999 * 0.5);
        // The array goes on another thread, inflated there.
        std::thread([a = std::move(keptArray), &got] {
            std::vector<double> v;
            EXPECT_TRUE(a.toDoubleArray(v));
            got = v;
        }).join();
        ASSERT_EQ(got.size(), values.size());
        EXPECT_EQ(got[0], 77.0);
        EXPECT_EQ(got[1], 0.5);
    }
}

TEST(FbxDocument, EveryPropertyTypeSurvivesBinary) {
    const Document doc = allTypesDocument();
    // These are four binary versions, among them 7500 and later with wider record headers.
    for (uint32_t version : {7100u, 7400u, 7500u, 7700u}) {
        SCOPED_TRACE(version);
        const std::vector<char> bytes = writeOrFail(doc, Format::Binary, version);
        Document back = readOrFail(bytes);
        EXPECT_EQ(back.version(), version);
        // Writing what was read gives the same file again, arrays still compressed or not.
        EXPECT_TRUE(writeOrFail(back, Format::Binary, version) == bytes);
        // The tree is the same but for the header naming the version of the file.
        EXPECT_EQ(headerVersion(back.root())->property(0)->toInt(), version);
        // The header is set back to 7400, the value it must hold for the tree to equal doc, so
        // that the diff covers everything else.
        headerVersion(back.root())->properties[0] = Property::fromInt32(7400);
        EXPECT_EQ(diffTrees(doc.root(), back.root()), "");
    }
}

TEST(FbxDocument, BinaryLayoutHasMagicOffsetsAndFooter) {
    const Document doc = allTypesDocument();
    for (uint32_t version : {7400u, 7500u}) {
        const std::vector<char> b = writeOrFail(doc, Format::Binary, version);
        const std::string s(b.begin(), b.end());
        // The first 23 bytes are the 20-character text, two spaces included, followed by NUL, 0x1a
        // and NUL.
        ASSERT_EQ(s.compare(0, 23, std::string("Kaydara FBX Binary  \0\x1a\0", 23)), 0);
        uint32_t v;
        // The version follows the magic as a 4-byte integer, read here in host byte order.
        std::memcpy(&v, s.data() + 23, 4);
        EXPECT_EQ(v, version);
        // First record ends where the second begins.
        uint64_t end = 0;
        // The first record's end offset takes 8 bytes from 7500 on and 4 before. With end zeroed,
        // a 4-byte copy fills its low bytes on a little-endian host.
        std::memcpy(&end, s.data() + 27, version >= 7500 ? 8 : 4);
        // A record header is end offset, property count and property-list length, then a one-byte
        // name length. That is 3×8+1 = 25 or 3×4+1 = 13 bytes, so the name starts at 52 or 40.
        const size_t nameAt = 27 + (version >= 7500 ? 25 : 13);
        EXPECT_EQ(s.substr(nameAt, 18), "FBXHeaderExtension");
        ASSERT_LT(end, s.size());
        // At the first record's end the next record begins, and its name-length byte follows the
        // three header fields of 24 or 12 bytes.
        EXPECT_EQ(s[size_t(end) + (version >= 7500 ? 24 : 12)], char(7)) << "next record name length";
        // Footer: ends with the closing magic, the version 136 bytes before the end, 16-byte aligned.
        const std::string tail("\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b", 16);
        EXPECT_EQ(s.substr(s.size() - 16), tail);
        // The version sits at 140 bytes from the end and its 4 bytes end 136 bytes before it. The
        // offset where it starts must be a multiple of 16.
        std::memcpy(&v, s.data() + s.size() - 140, 4);
        EXPECT_EQ(v, version);
        EXPECT_EQ((s.size() - 140) % 16, 0u);
    }
}

TEST(FbxDocument, LargeArraysAreCompressedSmallOnesAreNot) {
    Document doc;
    // 1000 doubles are 8000 bytes raw. Zeros compress well enough that the whole file stays under
    // 400 bytes.
    std::vector<double> zeros(1000, 0.0);
    doc.root().addChild("Big").properties.push_back(Property::fromDoubleArray(zeros));
    doc.root().addChild("Small").properties.push_back(Property::fromDoubleArray({1.0, 2.0}));
    const std::vector<char> b = writeOrFail(doc, Format::Binary);
    EXPECT_LT(b.size(), 400u) << "8000 bytes of zeros must shrink";
    const std::string s(b.begin(), b.end());
    // The name "Big" is directly followed by the array's type code 'd'. The element count then
    // sits at +4 and the encoding at +8, where 1 means compressed and 0 means stored as is.
    const size_t big = s.find("Bigd");
    ASSERT_NE(big, std::string::npos);
    uint32_t count, encoding;
    std::memcpy(&count, s.data() + big + 4, 4);
    std::memcpy(&encoding, s.data() + big + 8, 4);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(encoding, 1u);
    // "Smalld" is six bytes long, so its count is at +6 and its encoding at +10.
    const size_t small = s.find("Smalld");
    ASSERT_NE(small, std::string::npos);
    std::memcpy(&encoding, s.data() + small + 10, 4);
    EXPECT_EQ(encoding, 0u);

    const Document back = readOrFail(b);
    std::vector<float> f;
    // A double array read through the float conversion still gives 1000 zeros.
    ASSERT_TRUE(back.root().child("Big")->property(0)->toFloatArray(f));
    EXPECT_EQ(f, std::vector<float>(1000, 0.0f));
}

// The arrays of a large document are compressed on several threads: each lands in its own record,
// and the file is the same bytes as one written on a single core.
TEST(FbxDocument, ManyLargeArraysWriteTheSameBytesOnOneCoreAsOnSeveral) {
    Document doc;
    std::vector<std::vector<int32_t>> arrays;
    for (int i = 0; i < 40; ++i) {
        // Array i has 30000 + 1000·i elements, from 30000 up to 69000.
        std::vector<int32_t> values(size_t(30000 + 1000 * i));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = i == 7 ? int32_t(uint32_t(k) * 2654435761u) // not smaller compressed: stored as it is
                               : int32_t((k * size_t(i + 3)) % 251);
        arrays.push_back(values);
        doc.root().addChild("A" + std::to_string(i)).properties.push_back(Property::fromInt32Array(values));
        // Two-element arrays between the large ones stay uncompressed and must keep their place in
        // the output.
        doc.root().addChild("Small").properties.push_back(Property::fromInt32Array({i, i + 1}));
    }
    const std::vector<char> several = writeOrFail(doc, Format::Binary);

    // The process's CPU set is saved and reduced to its first allowed CPU. pid 0 means the calling
    // thread, and threads it starts afterwards inherit its affinity, so the second write runs on
    // one core.
    cpu_set_t given, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &given)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<char> single = writeOrFail(doc, Format::Binary);
    // Affinity is restored before any expectation, so the rest of the test does not run pinned.
    sched_setaffinity(0, sizeof given, &given);
    EXPECT_TRUE(several == single);

    const Document back = readOrFail(several);
    for (size_t i = 0; i < arrays.size(); ++i) {
        const Property* p = back.root().child("A" + std::to_string(i))->property(0);
        std::vector<int32_t> read;
        ASSERT_TRUE(p->toInt32Array(read)) << i;
        EXPECT_TRUE(read == arrays[i]) << i;
        // The record says how it is stored: compressed, except the array that would not shrink.
        EXPECT_EQ(PropertyAccess::array(*p)->encoding, i == 7 ? 0u : 1u) << i;
    }
}

// A long write asks whether to give up at every step: per record, per few thousand values of an
// ASCII array (never more than a few hundred kilobytes of text between two asks), per array it
// packs; told to give up at any ask, it stops there and asks no more.
TEST(FbxDocument, AWriteAsksWhetherToGiveUpAtEveryStepAndStopsWhenTold) {
    Document doc;
    size_t records = 0;
    for (int i = 0; i < 6; ++i) {
        Node& curve = doc.root().addChild("Curve" + std::to_string(i));
        // Six curves of 60000 + 7000·i doubles, too many values for a single ASCII span between
        // asks.
        std::vector<double> values(size_t(60000 + 7000 * i));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = std::sin(double(k) * 0.001 + i) * 123.456789;
        curve.addChild("KeyValue").properties.push_back(Property::fromDoubleArray(values));
        curve.addChild("Count").properties.push_back(Property::fromInt32(int32_t(values.size())));
        // Each curve adds three records: the curve, its KeyValue and its Count.
        records += 3;
    }
    for (const Format format : {Format::Ascii, Format::Binary}) {
        SCOPED_TRACE(format == Format::Ascii ? "ASCII" : "binary");
        std::vector<char> out;
        struct Ask {
            WritePass pass;
            size_t bytes;
        };
        std::vector<Ask> asks;
        Error err;
        // Each ask is logged with the bytes already in out. Returning false lets the write go on.
        ASSERT_TRUE(doc.writeMemory(out, format, err, 7400, [&](WritePass pass) {
            asks.push_back({pass, out.size()});
            return false;
        })) << err.message;
        const auto recordAsks = size_t(std::count_if(
            asks.begin(), asks.end(), [](const Ask& a) { return a.pass == WritePass::Records; }));
        // Records gives at least one ask per record, so 18 here at the least.
        EXPECT_GE(recordAsks, records);
        if (format == Format::Ascii) {
            // The widest stretch is measured from the start (last = 0), between asks and after the
            // last ask. It must stay within 256 << 10 = 262144 bytes.
            size_t widest = 0, last = 0;
            for (const Ask& a : asks) {
                widest = std::max(widest, a.bytes - last);
                last = a.bytes;
            }
            widest = std::max(widest, out.size() - last);
            EXPECT_LE(widest, size_t(256) << 10) << "bytes of text written without asking";
        } else {
            EXPECT_NE(std::find_if(asks.begin(), asks.end(),
                                   [](const Ask& a) { return a.pass == WritePass::Packing; }),
                      asks.end())
                << "the arrays are packed without asking";
        }
        // Told at the first ask, and at the first, a middle and the last ask of the records (the
        // packing's asks depend on how the threads share the arrays): it stops there.
        const std::vector<std::pair<WritePass, size_t>> stops = {{asks.front().pass, 0},
                                                                 {WritePass::Records, 0},
                                                                 {WritePass::Records, recordAsks / 2},
                                                                 {WritePass::Records, recordAsks - 1}};
        for (const auto& stop : stops) {
            const WritePass pass = stop.first;
            const size_t index = stop.second;
            SCOPED_TRACE(index);
            size_t counted = 0, afterwards = 0;
            bool told = false;
            Error given;
            // The same out is reused; only the result, the error and the asks are checked, not the
            // bytes left behind.
            EXPECT_FALSE(doc.writeMemory(out, format, given, 7400, [&](WritePass asked) {
                // Once it has returned true, any further call is counted in afterwards, which must
                // stay 0.
                if (told) {
                    ++afterwards;
                    return true;
                }
                // counted++ runs only for asks of the chosen pass, because && stops at a mismatch.
                // For {Records, 5}, true is returned at the sixth Records ask.
                told = asked == pass && counted++ == index;
                return told;
            }));
            EXPECT_TRUE(told);
            EXPECT_EQ(afterwards, 0u) << "asked again after being told to give up";
            // A write given up fails with exactly this message.
            EXPECT_EQ(given.message, "the write was given up");
        }
    }
}

TEST(FbxDocument, AsciiKeepsTypesWhereTextCanTellThem) {
    const Document doc = allTypesDocument();
    const Document back = readOrFail(writeOrFail(doc, Format::Ascii));
    EXPECT_EQ(back.sourceFormat(), Format::Ascii);
    // Written without a version, the text reads back as 7400.
    EXPECT_EQ(back.version(), 7400u);
    const Node* s = back.root().child("Scalars");
    ASSERT_NE(s, nullptr);
    // The nine scalars are two bools, two ints, one beyond 32 bits, two doubles, a binary-form
    // name and raw data.
    ASSERT_EQ(s->properties.size(), 9u);
    EXPECT_EQ(s->properties[0].type(), PropType::Bool);
    EXPECT_TRUE(s->properties[0].toBool());
    EXPECT_FALSE(s->properties[1].toBool());
    EXPECT_EQ(s->properties[2].toInt(), -1234);
    EXPECT_EQ(s->properties[3].toInt(), -7);
    // 1 << 40 does not fit in 32 bits, so text gives it Int64. Smaller integers such as -7 may
    // come back as Int32.
    EXPECT_EQ(s->properties[4].type(), PropType::Int64) << "beyond 32 bits";
    EXPECT_EQ(s->properties[4].toInt(), int64_t(1) << 40);
    EXPECT_EQ(s->properties[5].toDouble(), 0.25);
    EXPECT_EQ(s->properties[6].type(), PropType::Double);
    EXPECT_EQ(s->properties[6].toDouble(), -3.5e-300) << "shortest text still reads back exactly";
    // The ten bytes are "Hip", NUL, \x01 and "Model"; the Class::Name text form maps back to them.
    EXPECT_EQ(s->properties[7].toString(), std::string("Hip\0\x01Model", 10));
    // Raw data is only known as such in "Content"; elsewhere it comes back as its base64 text.
    EXPECT_EQ(s->properties[8].type(), PropType::String);

    const Node* arrays = back.root().child("Arrays");
    ASSERT_NE(arrays, nullptr);
    for (const char* name : {"Small", "Big"}) {
        SCOPED_TRACE(name);
        // Only Small and Big are checked for type; Ints is compared by tree diff below.
        EXPECT_EQ(arrays->child(name)->property(0)->type(), PropType::DoubleArray)
            << "real arrays stay real under names the reader does not know";
        EXPECT_EQ(diffTrees(*doc.root().child("Arrays")->child(name), *arrays->child(name)), "");
    }
    EXPECT_EQ(diffTrees(*doc.root().child("Arrays")->child("Ints"), *arrays->child("Ints")), "");
    std::vector<int64_t> longs;
    ASSERT_TRUE(arrays->child("Longs")->property(0)->toInt64Array(longs));
    EXPECT_EQ(longs, (std::vector<int64_t>{int64_t(1) << 50, -1}));
    // An empty array survives text as an array of zero elements.
    EXPECT_EQ(arrays->child("Empty")->property(0)->arraySize(), 0u);
    ASSERT_NE(back.root().child("NoProps"), nullptr);
    // Nodes with no properties keep their nesting through text.
    EXPECT_NE(back.root().child("NoProps")->child("Deeper")->child("Deepest"), nullptr);
}

TEST(FbxDocument, AsciiGrammar) {
    const std::string text = "; FBX 7.3.0 project file\n"
                             "; a comment line\n"
                             "Top: 1, -2.5e1, \"a, b; c\", Y, N, W {  ; trailing comment\n"
                             "\tChild:  {\n"
                             "\t}\n"
                             "\tList: 1,\n"
                             "\t\t2,\n"
                             "\t\t3\n"
                             "\tKeyTime: *3 {\n"
                             "\t\ta: 0,46186158000,\n"
                             "\t\t92372316000\n"
                             "\t}\n"
                             "\tKeyValueFloat: *2 {\n\t\ta: 1,2.5\n\t}\n"
                             "\tVertices: *2 {a: 1,2} \n"
                             "\tEmpty: *0 {\n\t\ta: \n\t}\n"
                             "\tQuote: \"say &quot;hi&quot;\"\n"
                             "\tContent: , \"aGVsbG8=\"\n"
                             "\tSpecial: 1.#INF, -1.#IND, +4\n"
                             "}\n";
    const Document doc = readOrFail(std::vector<char>(text.begin(), text.end()));
    // With no FBXVersion node, "7.3.0" in the first comment line gives 7300.
    EXPECT_EQ(doc.version(), 7300u) << "taken from the header comment when there is no FBXVersion";
    const Node* top = doc.root().child("Top");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->properties.size(), 6u);
    // "1" becomes Int32 and "-2.5e1" a double of -25. The quoted comma and semicolon belong to the
    // string.
    EXPECT_EQ(top->properties[0].type(), PropType::Int32);
    EXPECT_EQ(top->properties[1].toDouble(), -25.0);
    EXPECT_EQ(top->properties[2].toString(), "a, b; c");
    // Y and N read as true and false. W is also typed Bool, but its integer value is the character
    // code 'W'.
    EXPECT_TRUE(top->properties[3].toBool());
    EXPECT_FALSE(top->properties[4].toBool());
    EXPECT_EQ(top->properties[5].type(), PropType::Bool);
    EXPECT_EQ(top->properties[5].toInt(), 'W');
    EXPECT_EQ(top->child("Child")->properties.size(), 0u);
    // A trailing comma carries the value list onto the next lines: 1, 2, 3.
    EXPECT_EQ(top->child("List")->properties.size(), 3u) << "values continue after a comma";
    std::vector<int64_t> times;
    const Property* keyTime = top->child("KeyTime")->property(0);
    // Times above 2^31, such as 46186158000, come back whole in an Int64Array.
    EXPECT_EQ(keyTime->type(), PropType::Int64Array);
    ASSERT_TRUE(keyTime->toInt64Array(times));
    EXPECT_EQ(times, (std::vector<int64_t>{0, 46186158000, 92372316000}));
    // Integers written as "a: 1,2" still give a DoubleArray for Vertices; KeyValueFloat gives a
    // FloatArray.
    EXPECT_EQ(top->child("KeyValueFloat")->property(0)->type(), PropType::FloatArray);
    EXPECT_EQ(top->child("Vertices")->property(0)->type(), PropType::DoubleArray);
    // "*0" with nothing after "a:" is an empty array, not a missing one.
    EXPECT_EQ(top->child("Empty")->property(0)->arraySize(), 0u);
    // &quot; in a quoted string reads back as a double quote.
    EXPECT_EQ(top->child("Quote")->property(0)->toString(), "say \"hi\"");
    // Under the name "Content", a quoted base64 string is decoded into Raw bytes.
    EXPECT_EQ(top->child("Content")->property(0)->type(), PropType::Raw);
    EXPECT_EQ(top->child("Content")->property(0)->toString(), "hello");
    const Node* special = top->child("Special");
    // 1.#INF reads as infinity, -1.#IND as NaN, and a leading + is accepted for 4.
    EXPECT_TRUE(std::isinf(special->properties[0].toDouble()));
    EXPECT_TRUE(std::isnan(special->properties[1].toDouble()));
    EXPECT_EQ(special->properties[2].toInt(), 4);
}

TEST(FbxDocument, ArraysConvertToEveryElementType) {
    Document doc;
    doc.root().addChild("D").properties.push_back(Property::fromDoubleArray({1.5, -2.5, 1e300, NAN}));
    doc.root().addChild("B").properties.push_back(Property::fromBoolArray({true, false}));
    const Document back = readOrFail(writeOrFail(doc, Format::Binary));
    const Property* d = back.root().child("D")->property(0);
    std::vector<int32_t> i32;
    ASSERT_TRUE(d->toInt32Array(i32));
    // Doubles become int32 by truncation toward zero: 1.5 → 1 and -2.5 → -2. 1e300 saturates to
    // INT32_MAX, and NaN gives 0.
    EXPECT_EQ(i32, (std::vector<int32_t>{1, -2, INT32_MAX, 0})) << "saturated, NaN as 0";
    std::vector<float> f;
    ASSERT_TRUE(d->toFloatArray(f));
    // 1e300 is beyond float range and becomes infinity.
    EXPECT_TRUE(std::isinf(f[2]));
    std::vector<double> bools;
    ASSERT_TRUE(back.root().child("B")->property(0)->toDoubleArray(bools));
    // Bool elements convert to 1.0 and 0.0.
    EXPECT_EQ(bools, (std::vector<double>{1.0, 0.0}));
    // Scalars have no elements; arrays are no scalars.
    std::vector<double> none{1.0};
    // A scalar asked for an array succeeds and leaves the output empty; the one element in none is
    // cleared.
    EXPECT_TRUE(Property::fromInt32(3).toDoubleArray(none));
    EXPECT_TRUE(none.empty());
    // An array asked for an integer gives 0. A scalar double beyond int64 saturates to INT64_MAX.
    EXPECT_EQ(d->toInt(), 0);
    EXPECT_EQ(Property::fromDouble(1e300).toInt(), INT64_MAX);
}

TEST(FbxDocument, ArraysAreViewedInPlaceOnlyAsStored) {
    // Two 1000-element arrays: 0, 0.5, …, 499.5 and -7, -6, …, 992.
    std::vector<double> ramp(1000);
    std::vector<int32_t> steps(1000);
    for (size_t k = 0; k < ramp.size(); ++k) {
        ramp[k] = 0.5 * double(k);
        steps[k] = int32_t(k) - 7;
    }
    Document doc;
    doc.root().addChild("D").properties.push_back(Property::fromDoubleArray(ramp));
    doc.root().addChild("I").properties.push_back(Property::fromInt32Array(steps));
    doc.root().addChild("F").properties.push_back(Property::fromFloatArray(std::vector<float>(1000, 1.0f)));
    doc.root().addChild("S").properties.push_back(Property::fromDoubleArray({1.0, 2.0, 3.0}));
    const Document back = readOrFail(writeOrFail(doc, Format::Binary));
    const Property& d = *back.root().child("D")->property(0);
    const Property& i = *back.root().child("I")->property(0);

    // A compressed array not inflated yet: a short head would need a partial inflation.
    ArrayRef<double> dv;
    // Asking for the first 10 elements of a compressed array that has not yet been inflated fails.
    EXPECT_FALSE(d.viewDoubles(dv, 10));
    // A full view inflates the array and shows every element.
    ASSERT_TRUE(d.viewDoubles(dv));
    EXPECT_EQ(std::vector<double>(dv.begin(), dv.end()), ramp);
    ArrayRef<double> head;
    // Once inflated, a head view succeeds and points at the same storage as the full view.
    ASSERT_TRUE(d.viewDoubles(head, 10)) << "inflated now";
    EXPECT_EQ(head.data(), dv.data()) << "the same elements, not a copy";
    EXPECT_EQ(head.size(), 10u);
    ArrayRef<double> again;
    // A head longer than the array is cut to its 1000 elements.
    ASSERT_TRUE(d.viewDoubles(again, 5000));
    EXPECT_EQ(again.size(), ramp.size()) << "no more than it has";

    ArrayRef<int32_t> iv;
    ASSERT_TRUE(i.viewInt32s(iv));
    EXPECT_EQ(std::vector<int32_t>(iv.begin(), iv.end()), steps);

    // Other element types are not viewed; the converting reads still give them.
    const ArrayRef<double> untouched(nullptr, 42);
    ArrayRef<double> other = untouched;
    // Views are only given in the stored element type: int32 and float arrays give no double view
    // and doubles give no int32 view. A scalar gives none at all.
    EXPECT_FALSE(i.viewDoubles(other));
    EXPECT_FALSE(back.root().child("F")->property(0)->viewDoubles(other));
    ArrayRef<int32_t> ints;
    EXPECT_FALSE(d.viewInt32s(ints));
    EXPECT_EQ(other.size(), 42u) << "left alone";
    EXPECT_FALSE(Property::fromDouble(1.0).viewDoubles(other));

    // A plain array lies anywhere in the file: viewed when aligned, else read by copy.
    const Property& small = *back.root().child("S")->property(0);
    std::vector<double> copy;
    ASSERT_TRUE(small.toDoubleArray(copy));
    EXPECT_EQ(copy, (std::vector<double>{1.0, 2.0, 3.0}));
    ArrayRef<double> sv;
    if (small.viewDoubles(sv)) {
        EXPECT_EQ(std::vector<double>(sv.begin(), sv.end()), copy);
    }
}

TEST(FbxDocument, DamagedArrayIsNotViewed) {
    // The record holds a 'd' array of 100 elements marked encoding 1, whose payload is not a zlib
    // stream.
    const std::string file =
        binaryFile({Rec{"Bad", encodeArray('d', 100, 1, "not a zlib stream"), 1, {}, true}}, 7400);
    Document doc;
    Error err;
    // The read still succeeds; the damage shows only when the array is first used.
    ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
    const Property& bad = *doc.root().child("Bad")->property(0);
    ArrayRef<double> v;
    Error e;
    // SIZE_MAX asks for the whole array, and the error passed in receives a message containing
    // "corrupt".
    EXPECT_FALSE(bad.viewDoubles(v, SIZE_MAX, &e));
    EXPECT_NE(e.message.find("corrupt"), std::string::npos) << e.message;
    std::vector<double> copy;
    EXPECT_FALSE(bad.toDoubleArray(copy));
    // The document also keeps the array error, and it names the record in quotes.
    EXPECT_NE(doc.arrayError().message.find("'Bad'"), std::string::npos) << doc.arrayError().message;
}

TEST(FbxDocument, FilesThatCannotBeRead) {
    // A folder named like a file can be opened but not read.
    ASSERT_EQ(run("mkdir -p folder.fbx"), 0);
    writeText("empty.fbx", "");
    struct Case {
        const char* path;
        const char* fragment;
    } cases[] = {
        {"missing.fbx", "cannot open missing.fbx"},
        {"folder.fbx", "cannot read folder.fbx"},
        {"empty.fbx", ""}, // read, but no FBX
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Document doc;
        Error err;
        EXPECT_FALSE(doc.readFile(c.path, err));
        EXPECT_FALSE(err.message.empty());
        EXPECT_NE(err.message.find(c.fragment), std::string::npos) << err.message;
    }
}

TEST(FbxDocument, FooterAndTrailingBytesAreTolerated) {
    // The record's one 'I' property holds the four little-endian bytes of 42.
    Rec r{"Answer", encodeProp('I', std::string("\x2a\0\0\0", 4)), 1, {}, true};
    std::string bin = binaryFile({r}, 7400, false);
    // Arbitrary text appended after what binaryFile built must not stop the read.
    bin += "whatever a footer holds";
    Document doc;
    Error err;
    ASSERT_TRUE(doc.readMemory(bin.data(), bin.size(), err)) << err.message;
    EXPECT_EQ(doc.root().child("Answer")->property(0)->toInt(), 42);
}

TEST(FbxDocument, FilesTheWriterCannotWrite) {
    Document doc;
    // A 300-character name does not fit the one-byte name length of a binary record.
    doc.root().addChild(std::string(300, 'x'));
    std::vector<char> out;
    Error err;
    EXPECT_FALSE(doc.writeMemory(out, Format::Binary, err));
    EXPECT_NE(err.message.find("longer than 255"), std::string::npos);
    Document spaced;
    // A name with a space is refused in ASCII, where the name ends at the colon.
    spaced.root().addChild("has space");
    EXPECT_FALSE(spaced.writeMemory(out, Format::Ascii, err));
    // The refused version 6100 is named in the message.
    EXPECT_FALSE(allTypesDocument().writeMemory(out, Format::Binary, err, 6100));
    EXPECT_NE(err.message.find("6100"), std::string::npos);
    // A missing folder fails with "cannot create", and errno ENOENT is kept in systemError.
    EXPECT_FALSE(allTypesDocument().writeFile("no/such/folder/x.fbx", Format::Binary, err));
    EXPECT_NE(err.message.find("cannot create"), std::string::npos);
    EXPECT_EQ(err.systemError, ENOENT);
}

// A file written over another takes its place whole, and leaves nothing beside it.
TEST(FbxDocument, AFileWrittenOverAnotherReplacesItWhole) {
    // mkdtemp replaces the XXXXXX and creates a fresh folder, so the count below sees only what
    // this test leaves there.
    char folder[] = "/tmp/fbxwrite.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/kept.fbx";
    { std::ofstream(path, std::ios::binary) << "the old file"; }
    std::vector<char> bytes;
    Error err;
    // The expected bytes are the same document written to memory.
    ASSERT_TRUE(allTypesDocument().writeMemory(bytes, Format::Binary, err));
    // writeFile replaces the existing "the old file", and its content must equal the memory output
    // byte for byte.
    ASSERT_TRUE(allTypesDocument().writeFile(path, Format::Binary, err)) << err.message;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(std::vector<char>(std::istreambuf_iterator<char>(in), {}) == bytes);
    int entries = 0;
    if (DIR* dir = ::opendir(folder)) {
        // Each entry counts 1 unless its name is "." or "..". "." gives d_name[1] == 0, so 0; ".."
        // gives d_name[1] == '.' and d_name[2] == 0, so 0. ".x" counts.
        while (dirent* e = ::readdir(dir))
            entries += e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2]));
        ::closedir(dir);
    }
    // Only the written file may remain, with no temporary file beside it.
    EXPECT_EQ(entries, 1);
    std::remove(path.c_str());
    ::rmdir(folder);
}

TEST(FbxDocument, EmptyNestedListIsKeptAndWritten) {
    // A record with properties and an empty block, as other tools end an AnimationLayer; beside
    // it one with properties and no block.
    const std::string layerProps = encodeProp('I', le<int32_t>(7)) + encodeProp('S', le<uint32_t>(0));
    const std::string text = "; FBX 7.4.0 project file\n"
                             "Layer: 7, \"\" {\n"
                             "}\n"
                             "Leaf: 1\n"
                             "Bare: \n";
    for (uint32_t version : {7400u, 7500u}) {
        SCOPED_TRACE(version);
        // A null record is as long as a record header: 25 bytes from 7500 on, 13 before.
        const size_t nullSize = version >= 7500 ? 25 : 13;
        Rec layer{"Layer", layerProps, 2, {}, true};
        Rec leaf{"Leaf", encodeProp('I', le<int32_t>(1)), 1, {}, true};
        std::string bin = binaryFile({layer, leaf}, version);
        // binaryFile writes a null record only after children: append one to the layer's list.
        const size_t layerEnd = 27 + nullSize + 5 + layerProps.size();
        bin.insert(layerEnd, nullSize, '\0');
        // The layer's end offset is rewritten so that it covers the inserted null record.
        const uint64_t end = layerEnd + nullSize;
        bin.replace(27, version >= 7500 ? 8 : 4,
                    version >= 7500 ? le<uint64_t>(end) : le<uint32_t>(uint32_t(end)));
        // The leaf follows directly. It ends after its header, 4 name bytes and 5 bytes for one
        // Int32 property with its type code, with no null record after it.
        const size_t leafAt = layerEnd + nullSize;
        const uint64_t leafEnd = uint64_t(leafAt) + nullSize + 4 + 5;
        // Its end offset is rewritten because the insertion moved it by nullSize.
        bin.replace(leafAt, version >= 7500 ? 8 : 4,
                    version >= 7500 ? le<uint64_t>(leafEnd) : le<uint32_t>(uint32_t(leafEnd)));

        const Document fromBinary = readOrFail(std::vector<char>(bin.begin(), bin.end()));
        const Document fromText = readOrFail(std::vector<char>(text.begin(), text.end()));
        for (const Document* doc : {&fromBinary, &fromText}) {
            SCOPED_TRACE(doc == &fromBinary ? "binary" : "text");
            ASSERT_NE(doc->root().child("Layer"), nullptr);
            // Both readers keep the layer's empty block and know the leaf has none.
            EXPECT_TRUE(doc->root().child("Layer")->hasBlock);
            EXPECT_TRUE(doc->root().child("Layer")->children.empty());
            EXPECT_FALSE(doc->root().child("Leaf")->hasBlock);
        }
        // "Bare:" with no values and no braces reads without a block.
        EXPECT_FALSE(fromText.root().child("Bare")->hasBlock) << "kept as read, written with a block";

        // Binary: the layer's null record follows its properties, the leaf has none.
        const std::vector<char> out = writeOrFail(fromText, Format::Binary, version);
        // Only the first leafEnd bytes are compared; what follows, such as Bare and the footer, is
        // not part of the hand-built file.
        EXPECT_TRUE(std::vector<char>(out.begin(), out.begin() + long(leafEnd)) ==
                    std::vector<char>(bin.begin(), bin.begin() + long(leafEnd)))
            << "the layer and the leaf are written as a reader of both expects";
        const Document again = readOrFail(out);
        EXPECT_EQ(diffTrees(fromText.root(), again.root()), "");
        EXPECT_TRUE(again.root().child("Layer")->hasBlock);

        // Text: "{" and "}" after the layer's values, none after the leaf's.
        const std::vector<char> asText = writeOrFail(fromBinary, Format::Ascii, version);
        const std::string written(asText.begin(), asText.end());
        // The empty block is written as " {" on the value line followed by "}" on the next.
        EXPECT_NE(written.find("Layer: 7, \"\" {\n}\n"), std::string::npos) << written;
        EXPECT_NE(written.find("Leaf: 1\n"), std::string::npos) << written;
        EXPECT_TRUE(readOrFail(asText).root().child("Layer")->hasBlock);
    }
}

TEST(FbxDocument, TextValuesGetTheTypesOtherReadersRequire) {
    // Text as other tools write it: integers where binary readers need floating point.
    const std::string text = "; FBX 7.4.0 project file\n"
                             "FBXHeaderExtension:  {\n"
                             "\tFBXVersion: 7400\n"
                             "}\n"
                             "Objects:  {\n"
                             "\tDeformer: 10, \"Deformer::\", \"Skin\" {\n"
                             "\t\tVersion: 101\n"
                             "\t\tLink_DeformAcuracy: 50\n"
                             "\t}\n"
                             "\tDeformer: 11, \"SubDeformer::\", \"Cluster\" {\n"
                             "\t\tIndexes: *2 {\n\t\t\ta: 0,1\n\t\t}\n"
                             "\t\tWeights: *2 {\n\t\t\ta: 1,0\n\t\t}\n"
                             "\t\tTransform: *2 {\n\t\t\ta: 1,0\n\t\t}\n"
                             "\t\tTransformLink: *2 {\n\t\t\ta: 1,0\n\t\t}\n"
                             "\t}\n"
                             "\tAnimationCurve: 12, \"AnimCurve::\", \"\" {\n"
                             "\t\tDefault: 0\n"
                             "\t\tKeyVer: 4009\n"
                             "\t\tKeyTime: *1 {\n\t\t\ta: 0\n\t\t}\n"
                             "\t\tKeyValueFloat: *1 {\n\t\t\ta: 1\n\t\t}\n"
                             "\t}\n"
                             "\tModel: 13, \"Model::Hips\", \"LimbNode\" {\n"
                             "\t\tProperties70:  {\n"
                             "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", 0, 1, 2\n"
                             "\t\t\tP: \"Size\", \"double\", \"Number\", \"\", 100\n"
                             "\t\t\tP: \"Weight\", \"Number\", \"\", \"A\", 100\n"
                             "\t\t\tP: \"Offset\", \"Vector3D\", \"Vector\", \"\", 0, 0, 0\n"
                             "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\", 1\n"
                             "\t\t\tP: \"Show\", \"bool\", \"\", \"\", 1\n"
                             "\t\t\tP: \"DefaultAttributeIndex\", \"int\", \"Integer\", \"\", 1.5\n"
                             "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\", 0\n"
                             "\t\t}\n"
                             "\t}\n"
                             "}\n"
                             "Fraction: 2.0, 3\n";
    const Document doc = readOrFail(std::vector<char>(text.begin(), text.end()));
    // What binary files hold in each place, so that the binary we write from this text has it.
    const Document bin = readOrFail(writeOrFail(doc, Format::Binary));
    const Node* objects = bin.root().child("Objects");
    ASSERT_NE(objects, nullptr);
    const auto deformers = objects->childrenNamed("Deformer");
    ASSERT_EQ(deformers.size(), 2u);
    const Node* curve = objects->child("AnimationCurve");
    const Node* p70 = objects->child("Model")->child("Properties70");
    // p finds a P record in the Model's Properties70 by its first property; it returns null when
    // there is none.
    auto p = [&](const std::string& name) -> const Node* {
        for (const Node* n : p70->childrenNamed("P"))
            if (n->properties[0].toString() == name)
                return n;
        return nullptr;
    };
    struct Case {
        const char* what;
        const Property* value;
        PropType type;
    } cases[] = {
        {"FBXVersion", headerVersion(bin.root())->property(0), PropType::Int32},
        {"Version", deformers[0]->child("Version")->property(0), PropType::Int32},
        {"Link_DeformAcuracy", deformers[0]->child("Link_DeformAcuracy")->property(0), PropType::Double},
        {"Indexes", deformers[1]->child("Indexes")->property(0), PropType::Int32Array},
        {"Weights", deformers[1]->child("Weights")->property(0), PropType::DoubleArray},
        {"Transform", deformers[1]->child("Transform")->property(0), PropType::DoubleArray},
        {"TransformLink", deformers[1]->child("TransformLink")->property(0), PropType::DoubleArray},
        {"Default", curve->child("Default")->property(0), PropType::Double},
        {"KeyVer", curve->child("KeyVer")->property(0), PropType::Int32},
        {"KeyTime", curve->child("KeyTime")->property(0), PropType::Int64Array},
        {"KeyValueFloat", curve->child("KeyValueFloat")->property(0), PropType::FloatArray},
        {"Lcl Translation", p("Lcl Translation")->property(4), PropType::Double},
        {"Lcl Translation z", p("Lcl Translation")->property(6), PropType::Double},
        {"double", p("Size")->property(4), PropType::Double},
        {"Number", p("Weight")->property(4), PropType::Double},
        {"Vector3D", p("Offset")->property(4), PropType::Double},
        {"enum", p("InheritType")->property(4), PropType::Int32},
        {"bool", p("Show")->property(4), PropType::Int32},
        {"int with a fraction is not narrowed", p("DefaultAttributeIndex")->property(4), PropType::Double},
        {"KTime", p("LocalStart")->property(4), PropType::Int64},
        {"2.0 is not narrowed", bin.root().child("Fraction")->property(0), PropType::Double},
        {"3 elsewhere", bin.root().child("Fraction")->property(1), PropType::Int32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.value, nullptr);
        EXPECT_EQ(char(c.value->type()), char(c.type));
    }
    EXPECT_EQ(deformers[0]->child("Link_DeformAcuracy")->property(0)->toDouble(), 50.0);
    EXPECT_EQ(p("DefaultAttributeIndex")->property(4)->toDouble(), 1.5);
    // And they come back so through our own text.
    const Document viaText = readOrFail(writeOrFail(bin, Format::Ascii));
    EXPECT_EQ(diffTrees(bin.root(), viaText.root()), "");
}

TEST(FbxDocument, RewriteNamesItsVersionAndKeepsTheFileIdRaw) {
    Document doc = allTypesDocument();
    const std::string fileId("\x28\xb3\x2a\xeb\xb6\x24\xcc\xc2\xbf\xc8\xb0\x2a\xa9\x2b\xfc\xf1", 16);
    // A 16-byte Raw FileId is added beside the full set of types.
    doc.root().addChild("FileId").properties.push_back(Property::fromRaw(fileId));
    struct Case {
        Format format;
        uint32_t version;
        const char* headerLine; // of text files
    } cases[] = {{Format::Binary, 7400, nullptr},
                 {Format::Binary, 7500, nullptr},
                 {Format::Ascii, 7400, "; FBX 7.4.0 project file"},
                 {Format::Ascii, 7500, "; FBX 7.5.0 project file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.format == Format::Ascii ? " text" : " binary"));
        const std::vector<char> bytes = writeOrFail(doc, c.format, c.version);
        if (c.headerLine) {
            const std::string text(bytes.begin(), bytes.end());
            // rfind at position 0 tests that the text starts with the header line for the version
            // written.
            EXPECT_EQ(text.rfind(c.headerLine, 0), 0u);
            EXPECT_NE(text.find("FBXVersion: " + std::to_string(c.version) + "\n"), std::string::npos);
        }
        const Document back = readOrFail(bytes);
        EXPECT_EQ(back.version(), c.version);
        ASSERT_NE(headerVersion(back.root()), nullptr);
        // Whatever the format and version, the header version reads back as an Int32 holding the
        // written version.
        EXPECT_EQ(headerVersion(back.root())->property(0)->type(), PropType::Int32);
        EXPECT_EQ(headerVersion(back.root())->property(0)->toInt(), c.version);
        const Property* id = back.root().child("FileId")->property(0);
        // FileId keeps its Raw type and its 16 bytes in both binary and text.
        EXPECT_EQ(id->type(), PropType::Raw);
        EXPECT_EQ(id->toString(), fileId);
    }
}

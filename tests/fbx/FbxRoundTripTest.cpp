// What we write is read as we meant it by us and by Assimp after every trip between the formats:
// the standard character (skinned, animated, with a blend shape) written as binary and as text,
// and read back from text other tools write (integers where readers want floating point, empty
// blocks).

#include "FbxDocument.h"
#include "FbxTestFiles.h"
#include "StandardCharacter.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

using namespace fbx;
using namespace fbxtest;

namespace {

// Returns the standard character with its test variant switched on. The document comes back by
// value, so a test that empties a layer in one copy leaves other copies as built.
Document character() {
    StandardCharacter::Options options;
    options.testVariant = true;
    return StandardCharacter::build(options);
}

// Ends the character's animation layer as Blender does: properties, then an empty block.
Node& emptyTheLayer(Document& doc) {
    // The document must hold an Objects record with an AnimationLayer in it. Clearing the children
    // while keeping hasBlock leaves the layer's properties followed by an empty block, which every
    // trip below must preserve.
    Node* layer = doc.root().child("Objects")->child("AnimationLayer");
    EXPECT_NE(layer, nullptr);
    layer->children.clear();
    layer->hasBlock = true;
    return *layer;
}

// A failed read is reported with the path and the reader's message, but the document is still
// returned, so the caller carries on with whatever was read.
Document readFileOrFail(const std::string& path) {
    Document doc;
    Error err;
    EXPECT_TRUE(doc.readFile(path, err)) << path << ": " << err.message;
    return doc;
}

// Returns the first record with this name under Objects whose third property reads as subclass.
// Records with fewer than three properties are passed over, and nullptr means no record matched.
const Node* objectOfClass(const Document& doc, const std::string& record, const std::string& subclass) {
    for (const Node* n : doc.root().child("Objects")->childrenNamed(record))
        if (n->properties.size() > 2 && n->properties[2].toString() == subclass)
            return n;
    return nullptr;
}

// A zero exit status from the shell's command lookup means an assimp executable is on PATH.
bool haveAssimp() {
    return run("command -v assimp") == 0;
}

// What "assimp info" says of a file, loosely: its counts and one line per mesh with its
// vertices, bones and faces. Empty when Assimp could not import it.
std::string assimpSummary(const std::string& path) {
    std::string out;
    if (run("assimp info '" + path + "'", &out) != 0)
        return {};
    // Anchored at the start of a line, so only lines that begin with one of these labels are kept.
    // Each becomes "Label N"; for example "Bones:   12" becomes "Bones 12".
    static const std::regex count(
        R"(^(Nodes|Meshes|Animations|Materials|Bones|Animation Channels|Vertices|Faces):\s+(\d+))");
    // Matches an indented mesh line such as "  0 (Body): [120 / 2 / 40 | ..." and turns it into
    // "mesh Body 120/2/40", keeping the three numbers in their order.
    static const std::regex mesh(R"(^\s+\d+ \((.*)\): \[(\d+) / (\d+) / (\d+) \|)");
    std::istringstream lines(out);
    std::string line, summary;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, count))
            summary += m[1].str() + " " + m[2].str() + "\n";
        else if (std::regex_search(line, m, mesh))
            summary += "mesh " + m[1].str() + " " + m[2].str() + "/" + m[3].str() + "/" + m[4].str() + "\n";
    }
    return summary;
}

// The key is matched only at the start of the summary or after a newline, and it goes into the
// pattern unescaped, so it must hold no regex metacharacters. A missing key gives -1, which makes
// the ASSERT_GT on Bones fail when the summary is empty.
int countOf(const std::string& summary, const std::string& key) {
    std::smatch m;
    if (std::regex_search(summary, m, std::regex("(^|\n)" + key + " (\\d+)")))
        return std::stoi(m[2].str());
    return -1;
}

} // namespace

// The layer is emptied first, so the empty block must survive the binary writer, the text writer
// and both readers.
TEST(FbxRoundTrip, BinaryTextBinaryKeepsBlocksTypesAndFileId) {
    Document source = character();
    emptyTheLayer(source);
    const std::vector<char> b1 = writeOrFail(source, Format::Binary, 7400);
    const Document d1 = readOrFail(b1);
    const std::vector<char> text = writeOrFail(d1, Format::Ascii, 7400);
    const Document d2 = readOrFail(text);
    const std::vector<char> b2 = writeOrFail(d2, Format::Binary, 7400);
    const Document d3 = readOrFail(b2);

    // The reference is d1, the tree read from binary, not the built source, so differences between
    // a built tree and a read tree do not count.
    EXPECT_EQ(diffTrees(d1.root(), d2.root()), "");
    EXPECT_EQ(diffTrees(d1.root(), d3.root()), "");
    // Byte equality of b1 and b2 requires the binary writer to produce the same bytes for a tree
    // that has been through text.
    EXPECT_TRUE(b1 == b2) << "binary -> text -> binary changed the bytes";

    // Each tree is checked for what the text format could lose: the empty block, the raw FileId,
    // the header version, and the exact number types of the skin, cluster and curve arrays.
    for (const Document* doc : {&d2, &d3}) {
        SCOPED_TRACE(doc == &d2 ? "text" : "binary again");
        const Node* layer = doc->root().child("Objects")->child("AnimationLayer");
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->hasBlock);
        EXPECT_TRUE(layer->children.empty());
        EXPECT_EQ(doc->root().child("FileId")->property(0)->type(), PropType::Raw);
        EXPECT_EQ(doc->root().child("FileId")->property(0)->toString(), std::string("brindlewave-std1"));
        EXPECT_EQ(headerVersion(doc->root())->property(0)->toInt(), 7400);
        const Node* skin = objectOfClass(*doc, "Deformer", "Skin");
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->child("Link_DeformAcuracy")->property(0)->type(), PropType::Double);
        const Node* cluster = objectOfClass(*doc, "Deformer", "Cluster");
        ASSERT_NE(cluster, nullptr);
        EXPECT_EQ(cluster->child("Indexes")->property(0)->type(), PropType::Int32Array);
        for (const char* name : {"Weights", "Transform", "TransformLink"})
            EXPECT_EQ(cluster->child(name)->property(0)->type(), PropType::DoubleArray) << name;
        const Node* curve = doc->root().child("Objects")->child("AnimationCurve");
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->child("KeyTime")->property(0)->type(), PropType::Int64Array);
        EXPECT_EQ(curve->child("KeyValueFloat")->property(0)->type(), PropType::FloatArray);
    }
}

TEST(FbxRoundTrip, AssimpSeesTheStandardCharacterAfterEveryTrip) {
    // The test is skipped, not failed, because every check here depends on Assimp's summary.
    if (!haveAssimp())
        GTEST_SKIP() << "assimp is not on PATH";
    Error err;
    const Document source = character();
    ASSERT_TRUE(source.writeFile("original.fbx", Format::Binary, err, 7400)) << err.message;
    // The summary of the first file written is the reference that every trip must reproduce
    // exactly. The three ASSERTs make sure Assimp really imported bones, the animation and both
    // meshes, so two empty summaries cannot compare equal.
    const std::string original = assimpSummary("original.fbx");
    ASSERT_GT(countOf(original, "Bones"), 0) << original;
    ASSERT_EQ(countOf(original, "Animations"), 1) << original;
    ASSERT_EQ(countOf(original, "Meshes"), 2) << original;

    // Assimp's own text export of it is laid out as other tools write: integer accuracy of the
    // skin, an empty block closing the animation layer.
    std::string out;
    // -ffbxa asks Assimp for its text export. The find then confirms that the export writes
    // Link_DeformAcuracy as an integer, so the trips that start from it exercise reading an
    // integer where we write a double.
    ASSERT_EQ(run("assimp export original.fbx assimp_text.fbx -ffbxa", &out), 0) << out;
    const std::string assimpText = readText("assimp_text.fbx");
    ASSERT_NE(assimpText.find("Link_DeformAcuracy: 50\n"), std::string::npos);

    Document emptyLayer = character();
    emptyTheLayer(emptyLayer);

    // Each trip overwrites trip.fbx and returns the writer's result. err is captured by reference,
    // so the ASSERT in the loop can print the message of the trip that failed.
    struct Trip {
        const char* name;
        std::function<bool()> make; // writes trip.fbx
    } trips[] = {
        {"binary 7.5",
         [&] { return readFileOrFail("original.fbx").writeFile("trip.fbx", Format::Binary, err, 7500); }},
        {"text",
         [&] { return readFileOrFail("original.fbx").writeFile("trip.fbx", Format::Ascii, err, 7400); }},
        {"text then binary",
         [&] {
             // Written as text in memory with no version argument, read back, and only then
             // written to disk as binary.
             return readOrFail(writeOrFail(readFileOrFail("original.fbx"), Format::Ascii))
                 .writeFile("trip.fbx", Format::Binary, err, 7400);
         }},
        {"Assimp's text then binary",
         [&] { return readFileOrFail("assimp_text.fbx").writeFile("trip.fbx", Format::Binary, err, 7400); }},
        {"Assimp's text then text",
         [&] { return readFileOrFail("assimp_text.fbx").writeFile("trip.fbx", Format::Ascii, err, 7500); }},
        {"empty animation layer, binary",
         [&] { return emptyLayer.writeFile("trip.fbx", Format::Binary, err, 7400); }},
        {"empty animation layer, text then binary",
         [&] {
             return readOrFail(writeOrFail(emptyLayer, Format::Ascii))
                 .writeFile("trip.fbx", Format::Binary, err, 7400);
         }},
    };
    // Every trip must yield the summary of the original, including the trips that start from
    // Assimp's text export and from the emptied animation layer.
    for (const Trip& trip : trips) {
        SCOPED_TRACE(trip.name);
        ASSERT_TRUE(trip.make()) << err.message;
        EXPECT_EQ(assimpSummary("trip.fbx"), original);
    }
}

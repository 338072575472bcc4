/*
 * Test support for the FBX document library: it runs shell commands such as the Assimp exporter,
 * reads and writes whole files, compares two node trees and assembles binary FBX bytes by hand
 * from Rec trees. diffTrees walks both trees depth first through diffAt, which checks each
 * property pair with sameProperty and its relative-tolerance helper close, and stops at the first
 * difference. binaryFile writes the file head and then lets encodeRec emit each record, which
 * reserves a zeroed header, writes the body and patches the header once the record's end offset is
 * known. WarningCapture swaps the library's warning handler for its lifetime, and allTypesDocument
 * builds a fixed tree covering every property type.
 */
#include "FbxTestFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fbxtest {

int run(const std::string& command, std::string* output) {
    // Appending 2>&1 folds stderr into the pipe, so the caller's output holds both streams in the
    // order the shell wrote them.
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    std::array<char, 4096> buf;
    size_t n;
    // Reads 4096-byte blocks until fread returns 0 at end of stream; a short block is appended by
    // its actual length n.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        text.append(buf.data(), n);
    // pclose waits for the command and gives its wait status; a command ended by a signal is not
    // WIFEXITED and yields -1, as does a failed popen.
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exportWithAssimp(const std::string& path, const std::string& format) {
    // Both files go to the current directory, and the OBJ names quad.mtl by relative path;
    // skin.png is referenced but not written here.
    writeText("quad.mtl", "newmtl Skin\nKd 0.8 0.5 0.3\nmap_Kd skin.png\n");
    // One quad: four corners in the y=0 plane, one UV per corner, a single shared up normal, and
    // one face of vertex/uv/normal triples.
    writeText("quad.obj", "mtllib quad.mtl\n"
                          "o Quad\n"
                          "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\n"
                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                          "vn 0 1 0\n"
                          "usemtl Skin\n"
                          "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    std::string out;
    // The path is wrapped in single quotes for the shell and format is glued to -f, so fbxa gives
    // -ffbxa; only the exit code counts, the captured text is dropped.
    return run("assimp export quad.obj '" + path + "' -f" + format, &out) == 0;
}

namespace {

std::string describe(const fbx::Property& p) {
    std::ostringstream s;
    s << "type '" << char(p.type()) << "'";
    return s.str();
}

// Relative check: with tolerance 0.01, 100 vs 100.5 passes since 0.5 <= 0.01*100.5, but 0 vs 1e-9
// fails since the bound is 1e-11; tolerance 0 leaves only exact equality or two NaNs.
bool close(double x, double y, double tolerance) {
    if (x == y || (std::isnan(x) && std::isnan(y)))
        return true;
    return tolerance > 0 && std::fabs(x - y) <= tolerance * std::max(std::fabs(x), std::fabs(y));
}

bool sameProperty(const fbx::Property& a, const fbx::Property& b, double tolerance, std::string& why) {
    if (a.type() != b.type()) {
        why = describe(a) + " vs " + describe(b);
        return false;
    }
    // Each array is decoded both as doubles and as int64 so one loop serves every element type; a
    // decode failure is reported under the same array-size message as a length mismatch.
    if (a.isArray()) {
        std::vector<double> da, db;
        std::vector<int64_t> ia, ib;
        if (a.arraySize() != b.arraySize() || !a.toDoubleArray(da) || !b.toDoubleArray(db) ||
            !a.toInt64Array(ia) || !b.toInt64Array(ib)) {
            why = "array sizes " + std::to_string(a.arraySize()) + " vs " + std::to_string(b.arraySize());
            return false;
        }
        // At tolerance 0 doubles are compared bit for bit, so 0.0 and -0.0 differ, and the int64
        // view must match too, catching 64-bit values that round to the same double.
        for (size_t k = 0; k < da.size(); ++k)
            if ((tolerance == 0 ? std::memcmp(&da[k], &db[k], sizeof(double)) != 0
                                : !close(da[k], db[k], tolerance)) ||
                (tolerance == 0 && ia[k] != ib[k])) {
                why = "array element " + std::to_string(k);
                return false;
            }
        return true;
    }
    // String and Raw payloads are compared whole through toString, embedded NUL bytes included;
    // tolerance does not apply to them.
    if (a.type() == fbx::PropType::String || a.type() == fbx::PropType::Raw) {
        if (a.toString() != b.toString()) {
            why = "text '" + a.toString() + "' vs '" + b.toString() + "'";
            return false;
        }
        return true;
    }
    // At tolerance 0 toInt must match as well, so integers above 2^53 that share a double still
    // count as different.
    const double x = a.toDouble(), y = b.toDouble();
    if ((tolerance == 0 && a.toInt() != b.toInt()) || !close(x, y, tolerance)) {
        why = "value " + std::to_string(x) + " vs " + std::to_string(y);
        return false;
    }
    return true;
}

std::string diffAt(const fbx::Node& a, const fbx::Node& b, const std::string& path, double tolerance) {
    // Paths grow from the root as /Name/Child; a name mismatch is reported at the parent path,
    // since here would carry only a's name.
    const std::string here = path + "/" + a.name;
    if (a.name != b.name)
        return path + ": name '" + a.name + "' vs '" + b.name + "'";
    if (a.properties.size() != b.properties.size())
        return here + ": " + std::to_string(a.properties.size()) + " vs " +
               std::to_string(b.properties.size()) + " properties";
    for (size_t k = 0; k < a.properties.size(); ++k) {
        std::string why;
        if (!sameProperty(a.properties[k], b.properties[k], tolerance, why))
            return here + ": property " + std::to_string(k) + ": " + why;
    }
    // Checked apart from the child count, so two childless nodes still differ when only one writes
    // a nested list.
    if (a.writesBlock() != b.writesBlock())
        return here + ": nested list " + (a.writesBlock() ? "present" : "absent") + " vs " +
               (b.writesBlock() ? "present" : "absent");
    if (a.children.size() != b.children.size())
        return here + ": " + std::to_string(a.children.size()) + " vs " + std::to_string(b.children.size()) +
               " children";
    for (size_t k = 0; k < a.children.size(); ++k) {
        std::string d = diffAt(*a.children[k], *b.children[k], here, tolerance);
        if (!d.empty())
            return d;
    }
    return {};
}

void encodeRec(const Rec& r, bool wide, std::string& out) {
    // start marks where the header goes; it is patched last because its first field is the end
    // offset, unknown until name, properties and children are written.
    const size_t start = out.size();
    // 25 bytes are three uint64 fields plus the one-byte name length; 13 are three uint32 fields
    // plus that byte.
    const size_t hs = wide ? 25 : 13;
    out.append(hs, '\0');
    out += r.name;
    out += r.props;
    for (const Rec& c : r.children)
        encodeRec(c, wide, out);
    // A zeroed header-sized record closes the nested list; childless records never get one, and
    // nullAfterChildren false omits it.
    if (!r.children.empty() && r.nullAfterChildren)
        out.append(hs, '\0');
    // out already holds the magic and version, so out.size() is an absolute file offset; the
    // narrow form cuts it to 32 bits.
    std::string head =
        wide ? le<uint64_t>(out.size()) + le<uint64_t>(r.numProps) + le<uint64_t>(r.props.size())
             : le<uint32_t>(uint32_t(out.size())) + le<uint32_t>(r.numProps) +
                   le<uint32_t>(uint32_t(r.props.size()));
    head.push_back(char(r.name.size()));
    out.replace(start, hs, head);
}

} // namespace

std::string diffTrees(const fbx::Node& a, const fbx::Node& b, double tolerance) {
    return diffAt(a, b, "", tolerance);
}

const fbx::Node* headerVersion(const fbx::Node& root) {
    const fbx::Node* header = root.child("FBXHeaderExtension");
    return header ? header->child("FBXVersion") : nullptr;
}

fbx::Node* headerVersion(fbx::Node& root) {
    fbx::Node* header = root.child("FBXHeaderExtension");
    return header ? header->child("FBXVersion") : nullptr;
}

WarningCapture::WarningCapture() {
    // The lambda captures this, so the object must stay where it was built; the old handler is
    // kept for the destructor.
    m_previous = fbx::setWarningHandler([this](const fbx::Error& w) { warnings.push_back(w); });
}

WarningCapture::~WarningCapture() {
    fbx::setWarningHandler(std::move(m_previous));
}

std::string encodeProp(char type, const std::string& payload) {
    return std::string(1, type) + payload;
}

std::string encodeArray(char type, uint32_t count, uint32_t encoding, const std::string& data) {
    // Layout: type byte, element count, encoding, byte length of data, then data exactly as given;
    // count is not checked against data, so mismatched payloads can be built.
    return std::string(1, type) + le<uint32_t>(count) + le<uint32_t>(encoding) +
           le<uint32_t>(uint32_t(data.size())) + data;
}

std::string binaryFile(const std::vector<Rec>& top, uint32_t version, bool withFooter) {
    // The explicit length 23 keeps the embedded NUL bytes; a plain C string would end at the first
    // one.
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    out += le<uint32_t>(version);
    for (const Rec& r : top)
        encodeRec(r, version >= 7500, out);
    out.append(version >= 7500 ? 25 : 13, '\0');
    // With withFooter false the file stops right after the closing null record.
    if (withFooter)
        out.append(160, '\0');
    return out;
}

fbx::Document allTypesDocument() {
    using fbx::Property;
    fbx::Document doc;
    fbx::Node& h = doc.root().addChild("FBXHeaderExtension");
    h.addChild("FBXVersion").properties.push_back(Property::fromInt32(7400));
    fbx::Node& s = doc.root().addChild("Scalars");
    s.properties.push_back(Property::fromBool(true));
    s.properties.push_back(Property::fromBool(false));
    s.properties.push_back(Property::fromInt16(-1234));
    s.properties.push_back(Property::fromInt32(-7));
    s.properties.push_back(Property::fromInt64(int64_t(1) << 40));
    s.properties.push_back(Property::fromFloat(0.25f));
    s.properties.push_back(Property::fromDouble(-3.5e-300));
    // Explicit lengths keep the embedded NUL bytes, so any truncation at NUL shows up in a tree
    // comparison.
    s.properties.push_back(Property::fromString(std::string("Hip\0\x01Model", 10)));
    s.properties.push_back(Property::fromRaw(std::string("\x89PNG\0\xff", 6)));
    fbx::Node& arrays = doc.root().addChild("Arrays");
    // sin(k)*100 for k = 0..299 gives 2400 bytes of varying values, against 24 bytes in Small.
    std::vector<double> big(300);
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = std::sin(double(k)) * 100.0;
    arrays.addChild("Small").properties.push_back(Property::fromDoubleArray({1.5, -2.0, 3.25}));
    arrays.addChild("Big").properties.push_back(Property::fromDoubleArray(big));
    arrays.addChild("Floats").properties.push_back(Property::fromFloatArray(std::vector<float>(64, 0.5f)));
    arrays.addChild("Ints").properties.push_back(Property::fromInt32Array(std::vector<int32_t>(100, -3)));
    arrays.addChild("Longs").properties.push_back(Property::fromInt64Array({int64_t(1) << 50, -1}));
    arrays.addChild("Bools").properties.push_back(Property::fromBoolArray({true, false, true}));
    arrays.addChild("Empty").properties.push_back(Property::fromInt32Array({}));
    doc.root().addChild("NoProps").addChild("Deeper").addChild("Deepest");
    return doc;
}

} // namespace fbxtest

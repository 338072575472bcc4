/*
 * Maps a node's name, its parent's name and a value's position to the type binary FBX stores
 * there, so that untyped text values are read and written as the binary form would have them.
 * asciiScalarSlot types single values, and its first matching rule wins. asciiArraySlot types
 * whole arrays from fixed name tables, and asciiRawSlot marks the two records held as raw bytes.
 * nameFromAscii and nameToAscii swap class and name around the two-byte separator the binary form
 * uses.
 */
#include "FbxAsciiTypes.h"

#include <array>

namespace fbx {

namespace {

// Linear scan with exact, case-sensitive comparison, so "INT" matches nothing although "int" and
// "Integer" both do.
template <size_t N> bool oneOf(std::string_view s, const std::array<std::string_view, N>& set) {
    for (std::string_view x : set)
        if (s == x)
            return true;
    return false;
}

// Type names, taken from the second value of a P line, whose values from the fifth on are stored
// as Int32; a type name in neither this set nor the 64-bit one falls to Double.
constexpr std::array<std::string_view, 8> kIntPTypes{
    "int", "Integer", "enum", "bool", "Bool", "Visibility Inheritance", "IntegerType", "Enum"};
constexpr std::array<std::string_view, 4> kInt64PTypes{"KTime", "ULongLong", "LongLong", "Time"};
// P lines whose values are text, or that carry no values at all, need no rule.

constexpr std::array<std::string_view, 1> kInt64Arrays{"KeyTime"};
constexpr std::array<std::string_view, 2> kFloatArrays{"KeyValueFloat", "KeyAttrDataFloat"};
// Arrays under these names are typed by name even when every value in the text is integral, so the
// writer need not mark their first value with a decimal point.
constexpr std::array<std::string_view, 20> kDoubleArrays{"Vertices",
                                                         "Normals",
                                                         "NormalsW",
                                                         "Binormals",
                                                         "BinormalsW",
                                                         "Tangents",
                                                         "TangentsW",
                                                         "UV",
                                                         "Colors",
                                                         "Weights",
                                                         "Transform",
                                                         "TransformLink",
                                                         "Matrix",
                                                         "FullWeights",
                                                         "Points",
                                                         "KnotVector",
                                                         "KnotVectorU",
                                                         "KnotVectorV",
                                                         "TransformAssociateModel",
                                                         "KeyValueDouble"};
constexpr std::array<std::string_view, 15> kInt32Arrays{
    "PolygonVertexIndex", "Edges",           "UVIndex",        "NormalsIndex",
    "NormalIndex",        "BinormalsIndex",  "TangentsIndex",  "ColorIndex",
    "Materials",          "TextureId",       "Indexes",        "Smoothing",
    "KeyAttrFlags",       "KeyAttrRefCount", "VisibilityIndex"};

} // namespace

AsciiSlot asciiScalarSlot(std::string_view parentName, std::string_view name, size_t index,
                          std::string_view pType) {
    if (name == "P") {
        // The first four values keep whatever type their text gives; from the fifth on the type
        // name decides, e.g. a "KTime" line's value is Int64, an "enum" line's Int32 and a "Lcl
        // Translation" line's three values Double.
        if (index < 4)
            return AsciiSlot::Any;
        if (oneOf(pType, kInt64PTypes))
            return AsciiSlot::Int64;
        if (oneOf(pType, kIntPTypes))
            return AsciiSlot::Int32;
        return AsciiSlot::Double;
    }
    // Checked before the C and named rules, so for a direct child of Objects only this rule
    // applies: its first value is Int64 and the rest keep their own type.
    if (parentName == "Objects")
        return index == 0 ? AsciiSlot::Int64 : AsciiSlot::Any; // object id
    // In C: "x", 123, 456 the two numbers become Int64 while the first value keeps its own type.
    if (name == "C")
        return index == 1 || index == 2 ? AsciiSlot::Int64 : AsciiSlot::Any; // connected ids
    if ((name == "Document" && parentName == "Documents") || name == "RootNode" ||
        (name == "Node" && parentName == "PoseNode") || name == "ReferenceTime" || name == "LocalTime")
        return AsciiSlot::Int64;
    // Readers of other tools take these as floating point only: an integer in their place loses
    // the object that holds it (a skin's accuracy as an integer drops every bone).
    if ((name == "Default" && parentName == "AnimationCurve") || name == "DeformPercent" ||
        name == "Link_DeformAcuracy" || name == "ModelUVTranslation" || name == "ModelUVScaling" ||
        name == "Position" || name == "Up" || name == "LookAt" || name == "CameraOrthoZoom" ||
        name == "AudioColor")
        return AsciiSlot::Double;
    // Everything not matched above is typed by its own text.
    return AsciiSlot::Any;
}

// The four tables share no name, so the order of the checks does not change the result; out is
// left untouched when false is returned.
bool asciiArraySlot(std::string_view name, PropType& out) {
    if (oneOf(name, kDoubleArrays))
        out = PropType::DoubleArray;
    else if (oneOf(name, kInt32Arrays))
        out = PropType::Int32Array;
    else if (oneOf(name, kInt64Arrays))
        out = PropType::Int64Array;
    else if (oneOf(name, kFloatArrays))
        out = PropType::FloatArray;
    else
        return false;
    return true;
}

bool asciiRawSlot(std::string_view name) {
    return name == "Content" || name == "FileId";
}

// Splits at the first "::" only: "Model::Cube" becomes "Cube\0\x01Model", and "A::B::C" becomes
// "B::C\0\x01A"; text without "::" is copied unchanged.
std::string nameFromAscii(std::string_view text) {
    const size_t sep = text.find("::");
    if (sep == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(sep + 2));
    out.push_back('\0');
    out.push_back('\x01');
    out.append(text.substr(0, sep));
    return out;
}

std::string nameToAscii(std::string_view binary) {
    // The separator is built with an explicit length of 2, because a plain "\0\x01" literal would
    // be measured up to the NUL and give an empty needle.
    const size_t sep = binary.find(std::string_view("\0\x01", 2));
    if (sep == std::string_view::npos)
        return std::string(binary);
    // Reverses nameFromAscii: "B::C\0\x01A" becomes "A::B::C", so the two functions round-trip.
    std::string out(binary.substr(sep + 2));
    out.append("::");
    out.append(binary.substr(0, sep));
    return out;
}

} // namespace fbx

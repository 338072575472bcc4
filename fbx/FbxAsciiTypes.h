#pragma once
// ASCII FBX carries no value types. These rules give each value the type that binary FBX files
// store in the same place, so that a tree read from text writes the binary form other readers
// expect (64-bit object ids, double vectors, float key values), and so that our own text reads
// back as the tree it was written from.

#include "FbxDocument.h"

#include <string_view>

namespace fbx {

enum class AsciiSlot { Any, Int32, Int64, Double };

// Type of scalar value number index of a node named name whose parent is parentName; pType is
// the second value of a Properties70 "P" line (its type name), empty elsewhere.
AsciiSlot asciiScalarSlot(std::string_view parentName, std::string_view name, size_t index,
                          std::string_view pType);

// Array type stored under this node name, or Any when it is decided by the values.
// Returns the array PropType through out when known.
bool asciiArraySlot(std::string_view name, PropType& out);

// Records whose string value is raw bytes, written as base64 text (embedded media, the file id).
bool asciiRawSlot(std::string_view name);

// "Class::Name" in text is "Name\x00\x01Class" in binary files and in the tree.
std::string nameFromAscii(std::string_view text);
std::string nameToAscii(std::string_view binary);

} // namespace fbx

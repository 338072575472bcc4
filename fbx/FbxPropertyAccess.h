#pragma once
// Inside view of a Property for the readers and writers of this library: array storage that is
// either owned, a plain view into the document buffer, or still zlib-compressed in that buffer.

#include "FbxDocument.h"

#include <mutex>

namespace fbx {

// Size in bytes of one element of an array type, 0 for a type that is no array.
size_t arrayElementSize(PropType t);
// The scalar type that an array type holds (Double for DoubleArray, ...).
bool isArrayType(PropType t);

struct ArrayData {
    PropType type = PropType::Int32Array;
    uint32_t count = 0;

    // Encoded form, for arrays read from a binary file: a view into the document's buffer.
    std::shared_ptr<const std::vector<char>> buffer;
    const char* encoded = nullptr;
    size_t encodedSize = 0;
    uint32_t encoding = 0; // 0 plain, 1 zlib
    uint64_t fileOffset = 0;

    // Decoded little-endian elements (count * element size bytes), either into the buffer
    // (plain arrays) or into owned (inflated or built arrays). Valid once ready() is true.
    const char* data = nullptr;
    std::vector<char> owned;

    // Inflates at most once; later calls give the first result.
    bool decode(Error* err) const;
    size_t byteSize() const { return size_t(count) * arrayElementSize(type); }

private:
    mutable std::once_flag m_once;
    mutable std::string m_error;
    mutable uint64_t m_errorOffset = 0;
    friend struct PropertyAccess;
};

struct PropertyAccess {
    // An array holding a copy of count elements of raw little-endian bytes.
    static Property makeOwnedArray(PropType type, uint32_t count, std::vector<char> bytes);
    // An array that views bytes inside buffer, inflated on first use when encoding is 1.
    static Property makeBufferArray(PropType type, uint32_t count, uint32_t encoding,
                                    std::shared_ptr<const std::vector<char>> buffer, const char* encoded,
                                    size_t encodedSize, uint64_t fileOffset);
    static const ArrayData* array(const Property& p) { return p.m_array.get(); }
    static int64_t rawInt(const Property& p) { return p.m_scalar.i; }
    static double rawDouble(const Property& p) { return p.m_scalar.d; }
    // A Bool property holding a byte other than 0/1 (binary files store characters such as 'Y').
    static Property makeBoolByte(uint8_t v);
};

} // namespace fbx

#pragma once
// Little-endian fields of files, datagrams and device messages, in one place: fixed-size loads and
// stores on bytes the caller has already bounded, and a reader and a writer cursor that bound every
// field themselves. Spelled out byte by byte, so a field may sit at any offset, the host's byte
// order never matters, and the compiler still makes each field one load or store on a
// little-endian machine (the take reader and the receiver packet parser depend on that).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace LittleEndian {

// Fixed-size loads: `at` must point at the whole field.
inline uint16_t load16(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint16_t(p[0] | (uint16_t(p[1]) << 8));
}

inline uint32_t load32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t load64(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint64_t(load32(p)) | (uint64_t(load32(p + 4)) << 32);
}

inline int32_t loadInt32(const void* at) {
    return static_cast<int32_t>(load32(at));
}

inline float loadFloat(const void* at) {
    const uint32_t bits = load32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double loadDouble(const void* at) {
    const uint64_t bits = load64(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Fixed-size stores: `at` must point at room for the whole field.
inline void store16(void* at, uint16_t v) {
    auto* p = static_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void store32(void* at, uint32_t v) {
    auto* p = static_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void store64(void* at, uint64_t v) {
    auto* p = static_cast<unsigned char*>(at);
    store32(p, static_cast<uint32_t>(v));
    store32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void storeInt32(void* at, int32_t v) {
    store32(at, static_cast<uint32_t>(v));
}

inline void storeFloat(void* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    store32(at, bits);
}

inline void storeDouble(void* at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    store64(at, bits);
}

// Any integer or floating-point field by its type, for formats with fields of many widths (FBX).
template <typename T> T load(const void* at) {
    static_assert(std::is_arithmetic<T>::value, "a number field");
    T value;
    if constexpr (sizeof(T) == 1) {
        std::memcpy(&value, at, 1);
    } else if constexpr (sizeof(T) == 2) {
        const uint16_t bits = load16(at);
        std::memcpy(&value, &bits, sizeof value);
    } else if constexpr (sizeof(T) == 4) {
        const uint32_t bits = load32(at);
        std::memcpy(&value, &bits, sizeof value);
    } else {
        static_assert(sizeof(T) == 8, "a field of 1, 2, 4 or 8 bytes");
        const uint64_t bits = load64(at);
        std::memcpy(&value, &bits, sizeof value);
    }
    return value;
}

template <typename T> void store(void* at, T value) {
    static_assert(std::is_arithmetic<T>::value, "a number field");
    if constexpr (sizeof(T) == 1) {
        std::memcpy(at, &value, 1);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        store16(at, bits);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        store32(at, bits);
    } else {
        static_assert(sizeof(T) == 8, "a field of 1, 2, 4 or 8 bytes");
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        store64(at, bits);
    }
}

// Reads fields front to back from `size` bytes at `data`. A read that would pass the end reads
// nothing: the destination and the position stay as they are, and it reports false.
class Reader {
public:
    Reader(const void* data, size_t size) : begin(static_cast<const unsigned char*>(data)), size(size) {}

    size_t position() const { return at; }
    size_t remaining() const { return size - at; }

    // The next `count` bytes, for fixed-size loads from them, and the position moved past them;
    // null (and the position kept) when fewer are left.
    const unsigned char* take(size_t count) {
        if (count > size - at)
            return nullptr;
        const unsigned char* p = begin + at;
        at += count;
        return p;
    }
    bool skip(size_t count) {
        if (count > size - at)
            return false;
        at += count;
        return true;
    }
    bool readBytes(void* out, size_t count) {
        if (count > size - at)
            return false;
        if (count > 0)
            std::memcpy(out, begin + at, count);
        at += count;
        return true;
    }
    bool read8(uint8_t& out) {
        return read(out, [](const unsigned char* p) { return uint8_t(*p); });
    }
    bool read16(uint16_t& out) { return read(out, load16); }
    bool read32(uint32_t& out) { return read(out, load32); }
    bool read64(uint64_t& out) { return read(out, load64); }
    bool readInt32(int32_t& out) { return read(out, loadInt32); }
    bool readFloat(float& out) { return read(out, loadFloat); }
    bool readDouble(double& out) { return read(out, loadDouble); }

private:
    template <typename T, typename Load> bool read(T& out, Load load) {
        const unsigned char* p = take(sizeof(T));
        if (!p)
            return false;
        out = load(p);
        return true;
    }

    const unsigned char* begin;
    size_t size;
    size_t at = 0;
};

// Writes fields front to back into `size` bytes at `data`, which the caller owns. A write that
// would pass the end writes nothing and reports false; the position stays.
class Writer {
public:
    Writer(void* data, size_t size) : begin(static_cast<unsigned char*>(data)), size(size) {}

    size_t position() const { return at; }
    size_t remaining() const { return size - at; }

    // Room for the next `count` bytes, for fixed-size stores into them, and the position moved
    // past them; null (and the position kept) when less is left.
    unsigned char* take(size_t count) {
        if (count > size - at)
            return nullptr;
        unsigned char* p = begin + at;
        at += count;
        return p;
    }
    bool writeBytes(const void* bytes, size_t count) {
        if (count > size - at)
            return false;
        if (count > 0)
            std::memcpy(begin + at, bytes, count);
        at += count;
        return true;
    }
    bool write8(uint8_t v) {
        return write(v, [](unsigned char* p, uint8_t x) { *p = x; });
    }
    bool write16(uint16_t v) { return write(v, store16); }
    bool write32(uint32_t v) { return write(v, store32); }
    bool write64(uint64_t v) { return write(v, store64); }
    bool writeInt32(int32_t v) { return write(v, storeInt32); }
    bool writeFloat(float v) { return write(v, storeFloat); }
    bool writeDouble(double v) { return write(v, storeDouble); }

private:
    template <typename T, typename Store> bool write(T v, Store store) {
        unsigned char* p = take(sizeof(T));
        if (!p)
            return false;
        store(p, v);
        return true;
    }

    unsigned char* begin;
    size_t size;
    size_t at = 0;
};

} // namespace LittleEndian

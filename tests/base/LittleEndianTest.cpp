#include "LittleEndian.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The same fields at an odd offset of a larger buffer, so that no load or store may assume
// alignment.
constexpr size_t Offset = 3;

Bytes placed(const Bytes& field) {
    Bytes buffer(Offset + field.size() + 1, 0xEE);
    for (size_t i = 0; i < field.size(); ++i)
        buffer[Offset + i] = field[i];
    return buffer;
}

// Floating-point values compare by their bits, so that -0.0 is not 0.0.
template <typename T> T bitsOf(const T& value) {
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every field type against bytes written out by hand: the load gives the value, the store gives
// the bytes and touches nothing around them.
template <typename T> struct FieldCase {
    const char* what;
    Bytes bytes;
    T value;
};

template <typename T, typename Load, typename Store>
void checkField(const std::vector<FieldCase<T>>& cases, Load load, Store store) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.bytes.size(), sizeof(T));
        const Bytes in = placed(c.bytes);
        EXPECT_EQ(bitsOf(T(load(in.data() + Offset))), bitsOf(c.value));
        Bytes out = placed(Bytes(sizeof(T), 0x55));
        store(out.data() + Offset, c.value);
        EXPECT_EQ(out, in);
    }
}

TEST(LittleEndianFields, LoadAndStoreEveryFieldAsWrittenOut) {
    checkField<uint16_t>({{"low byte first", {0x34, 0x12}, 0x1234}, {"all ones", {0xFF, 0xFF}, 0xFFFF}},
                         LittleEndian::load16, LittleEndian::store16);
    checkField<uint32_t>({{"low byte first", {0x78, 0x56, 0x34, 0x12}, 0x12345678u},
                          {"high bit set", {0x01, 0x00, 0x00, 0x80}, 0x80000001u}},
                         LittleEndian::load32, LittleEndian::store32);
    checkField<uint64_t>(
        {{"low word first", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708ull},
         {"high bit set", {0, 0, 0, 0, 0, 0, 0, 0x80}, 0x8000000000000000ull}},
        LittleEndian::load64, LittleEndian::store64);
    checkField<int32_t>({{"minus one", {0xFF, 0xFF, 0xFF, 0xFF}, -1},
                         {"most negative", {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
                         {"1001", {0xE9, 0x03, 0x00, 0x00}, 1001}},
                        LittleEndian::loadInt32, LittleEndian::storeInt32);
    checkField<float>(
        {{"one", {0x00, 0x00, 0x80, 0x3F}, 1.0f}, {"minus two and a half", {0x00, 0x00, 0x20, 0xC0}, -2.5f}},
        LittleEndian::loadFloat, LittleEndian::storeFloat);
    checkField<double>({{"one", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0},
                        {"0.01", {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0x3F}, 0.01},
                        {"minus zero", {0, 0, 0, 0, 0, 0, 0, 0x80}, -0.0}},
                       LittleEndian::loadDouble, LittleEndian::storeDouble);
}

// The typed forms, as the FBX reader and writer use them for fields of every width.
TEST(LittleEndianFields, TypedLoadAndStoreMatchTheFixedSizeForms) {
    checkField<int8_t>({{"minus one", {0xFF}, int8_t(-1)}}, LittleEndian::load<int8_t>,
                       LittleEndian::store<int8_t>);
    checkField<int16_t>({{"most negative", {0x00, 0x80}, INT16_MIN}, {"258", {0x02, 0x01}, int16_t(258)}},
                        LittleEndian::load<int16_t>, LittleEndian::store<int16_t>);
    checkField<uint32_t>({{"low byte first", {0x78, 0x56, 0x34, 0x12}, 0x12345678u}},
                         LittleEndian::load<uint32_t>, LittleEndian::store<uint32_t>);
    checkField<int64_t>(
        {{"minus two", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, int64_t(-2)},
         {"low word first", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708ll}},
        LittleEndian::load<int64_t>, LittleEndian::store<int64_t>);
    checkField<float>({{"minus two and a half", {0x00, 0x00, 0x20, 0xC0}, -2.5f}}, LittleEndian::load<float>,
                      LittleEndian::store<float>);
    checkField<double>({{"0.01", {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0x3F}, 0.01},
                        {"minus zero", {0, 0, 0, 0, 0, 0, 0, 0x80}, -0.0}},
                       LittleEndian::load<double>, LittleEndian::store<double>);
}

// Bytes of a record as a writer lays them out: 1001, a byte, a double, a float, a 16-bit count.
const Bytes Record = {0xE9, 0x03, 0x00, 0x00, 0x7F, 0,    0,    0,    0,   0,
                      0,    0xF0, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x02, 0x01};

TEST(LittleEndianCursors, ReaderReadsFieldsInOrder) {
    LittleEndian::Reader in(Record.data(), Record.size());
    int32_t mark = 0;
    uint8_t byte = 0;
    double time = 0;
    float value = 0;
    uint16_t count = 0;
    ASSERT_TRUE(in.readInt32(mark));
    ASSERT_TRUE(in.read8(byte));
    ASSERT_TRUE(in.readDouble(time));
    ASSERT_TRUE(in.readFloat(value));
    ASSERT_TRUE(in.read16(count));
    EXPECT_EQ(mark, 1001);
    EXPECT_EQ(byte, 0x7F);
    EXPECT_EQ(time, 1.0);
    EXPECT_EQ(value, -2.5f);
    EXPECT_EQ(count, 0x0102);
    EXPECT_EQ(in.position(), Record.size());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(LittleEndianCursors, WriterWritesTheSameBytes) {
    Bytes out(Record.size(), 0x55);
    LittleEndian::Writer w(out.data(), out.size());
    ASSERT_TRUE(w.writeInt32(1001));
    ASSERT_TRUE(w.write8(0x7F));
    ASSERT_TRUE(w.writeDouble(1.0));
    ASSERT_TRUE(w.writeFloat(-2.5f));
    ASSERT_TRUE(w.write16(0x0102));
    EXPECT_EQ(out, Record);
    EXPECT_EQ(w.remaining(), 0u);
}

// A field that does not lie wholly inside the bytes is never read or written: the call reports
// false, and the destination (or the buffer) and the position stay as they were. The cursor sees
// only the first `size` bytes of a larger buffer, so a read past them would find data.
TEST(LittleEndianCursors, NothingPassesTheEnd) {
    struct Case {
        const char* what;
        size_t size;   // bytes the cursor may use
        size_t before; // bytes consumed first
        size_t field;  // the field's size
        bool fits;
    };
    const Case cases[] = {
        {"exactly fits", 8, 4, 4, true},
        {"one byte short", 8, 5, 4, false},
        {"empty", 0, 0, 1, false},
        {"double in seven", 7, 0, 8, false},
        {"at the end, zero bytes", 4, 4, 0, true},
        {"a huge count", 16, 2, size_t(-1), false},
    };
    const Bytes backing(32, 0xAB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LittleEndian::Reader in(backing.data(), c.size);
        ASSERT_TRUE(in.skip(c.before));
        const unsigned char* p = in.take(c.field);
        EXPECT_EQ(p != nullptr, c.fits);
        EXPECT_EQ(in.position(), c.before + (c.fits ? c.field : 0));

        Bytes out(32, 0x11);
        LittleEndian::Writer w(out.data(), c.size);
        ASSERT_TRUE(w.take(c.before));
        EXPECT_EQ(w.take(c.field) != nullptr, c.fits);
        EXPECT_EQ(w.position(), c.before + (c.fits ? c.field : 0));
    }

    // Typed reads and writes keep their destination and position when they do not fit.
    LittleEndian::Reader in(backing.data(), 7);
    double d = 42.0;
    EXPECT_FALSE(in.readDouble(d));
    EXPECT_EQ(d, 42.0);
    uint32_t u = 7;
    ASSERT_TRUE(in.read32(u));
    EXPECT_EQ(u, 0xABABABABu);
    EXPECT_FALSE(in.read32(u));
    EXPECT_EQ(u, 0xABABABABu);
    char bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(in.readBytes(bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), std::string("\1\2\3\4", 4));
    EXPECT_EQ(in.position(), 4u);

    Bytes out(8, 0x11);
    LittleEndian::Writer w(out.data(), 3);
    EXPECT_FALSE(w.writeInt32(-1));
    EXPECT_FALSE(w.writeBytes("abcd", 4));
    ASSERT_TRUE(w.write16(0xFFFF));
    EXPECT_FALSE(w.write16(0xFFFF));
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
}

} // namespace

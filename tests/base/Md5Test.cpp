/*
 * Checks the MD5 functions against a table of known digests, then checks the file digest against
 * them. Each input is fed whole and in slices of several sizes, and every way must give the same
 * digest. md5Final must leave the context all zero bytes. fileMd5 must agree with the in-memory
 * digest for files whose lengths sit around block edges. When fileMd5 fails it must return -1 and
 * leave the caller's buffer untouched. The helpers hex and digestOf turn a digest into text and
 * run init, update and final in order.
 */
#include "Md5.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Turns each byte into two lowercase hex digits, high nibble first, so 0xA5 becomes "a5" and 16
// bytes give 32 characters.
std::string hex(const uint8_t digest[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

// Calls md5Update once per slice of piece bytes, with a shorter last slice: 10 bytes in pieces of
// 3 go in as 3, 3, 3 and 1. Empty text makes no update call at all.
std::string digestOf(const std::string& text, size_t piece) {
    Md5Context context;
    md5Init(&context);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size(); at += piece)
        md5Update(&context, p + at, std::min(piece, text.size() - at));
    uint8_t digest[16];
    md5Final(digest, &context);
    return hex(digest);
}

// Bytes that vary and are not a multiple of any block size.
QByteArray pattern(int length) {
    QByteArray bytes(length, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, and the char cast keeps bits 16 to 23. The seed
        // is fixed, so a given length always yields the same bytes.
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return bytes;
}

} // namespace

TEST(Md5, TheTestSuiteOfTheStandardInOneRunAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(1000)}) {
            SCOPED_TRACE(c.input + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(digestOf(c.input, piece), c.digest);
        }
}

TEST(Md5, FinalisingWipesTheContext) {
    Md5Context context;
    md5Init(&context);
    md5Update(&context, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t digest[16];
    md5Final(digest, &context);
    Md5Context zero;
    std::memset(&zero, 0, sizeof zero);
    // memcmp compares every byte of the struct, so any byte left nonzero after md5Final fails the
    // test.
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(FileMd5, FilesOfEveryLengthAroundTheReadBlockMatchTheDigestInOneRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A length of 55 is the longest whose 0x80 byte and 8-byte length still fit in one 64-byte
    // block (55 + 1 + 8 = 64), and 56 needs a second block. Lengths 1023 to 1025 straddle 1024,
    // and 70000 takes many reads.
    for (int length : {0, 1, 55, 56, 64, 1023, 1024, 1025, 3000, 70000}) {
        SCOPED_TRACE(length);
        const QByteArray bytes = pattern(length);
        const QString path = dir.filePath(QString::number(length));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        uint8_t digest[16] = {};
        ASSERT_EQ(fileMd5(QFile::encodeName(path).constData(), digest), 0);
        // A piece one longer than the data puts the whole buffer into a single md5Update call, or
        // none when the buffer is empty.
        EXPECT_EQ(hex(digest), digestOf(bytes.toStdString(), size_t(bytes.size()) + 1));
    }
}

TEST(FileMd5, AFileThatCannotBeOpenedOrReadLeavesTheDigestAsTheCallerSetIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder opens for reading here, but every read of it fails: not an empty file.
    const QString paths[] = {dir.filePath("absent"), dir.path()};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        uint8_t digest[16];
        // The 0xA5 fill is a sentinel, so any byte fileMd5 wrote on failure shows up below.
        std::memset(digest, 0xA5, sizeof digest);
        EXPECT_EQ(fileMd5(QFile::encodeName(path).constData(), digest), -1);
        for (uint8_t b : digest)
            EXPECT_EQ(b, 0xA5);
    }
}

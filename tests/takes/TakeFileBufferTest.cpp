// The take file reader: bounded reads, the format's edge cases, files cut off by a crash, and
// every damaged form reported as such, never as a sound take.
#include "TakeFileBuffer.h"

#include "TakeBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

TakeFileContents parse(const std::string& bytes) {
    TakeFileBuffer buffer;
    // An exact-size copy, so that the sanitizer sees any read past the end.
    buffer.loadBytes(bytes.data(), bytes.size());
    return parseTakeFile(buffer);
}

const KeyFrameData hips = takeRecord("Hips", 0.0, KeyFrameData::Position, 0.25, -1.5, 0.9);
const KeyFrameData head = takeRecord("Head", 0.01, KeyFrameData::Rotation, 0.1, 0.2, 0.3, 0.9273618495495704);
const KeyFrameData foot = takeRecord("LeftFoot", 0.011, KeyFrameData::ContactColour, 1, 0, 0, 1);

std::string soundTake() {
    return TakeBytes().header().record(hips).record(head).record(foot).trailer(0.011).bytes;
}

} // namespace

TEST(TakeFileBuffer, ReadsAreBoundedByTheData) {
    TakeFileBuffer buffer;
    const std::string bytes = TakeBytes().int32(-7).float64(2.5).bytes;
    buffer.loadBytes(bytes.data(), bytes.size());
    int32_t i = 0;
    double d = 0.0;
    EXPECT_TRUE(buffer.readInt32(i));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(buffer.readBytes(nullptr, 9));
    EXPECT_FALSE(buffer.readBytes(nullptr, -1));
    EXPECT_TRUE(buffer.readDouble(d));
    EXPECT_EQ(d, 2.5);
    i = 42;
    EXPECT_FALSE(buffer.readInt32(i)) << "nothing left";
    EXPECT_EQ(i, 42) << "a failed read leaves the destination alone";
    EXPECT_EQ(buffer.position, 12);
}

TEST(TakeFileBuffer, SoundTakeReadsBackWhole) {
    const TakeFileContents take = parse(soundTake());
    ASSERT_EQ(take.status, TakeFileContents::Complete) << qPrintable(take.problem);
    EXPECT_TRUE(take.sound());
    ASSERT_EQ(take.header.size(), 11u);
    EXPECT_EQ(take.header.at(0), 100);
    EXPECT_EQ(take.header.at(10), 110);
    ASSERT_EQ(take.records.size(), 3u);
    EXPECT_TRUE(sameRecord(take.records[0], hips));
    EXPECT_TRUE(sameRecord(take.records[1], head));
    EXPECT_TRUE(sameRecord(take.records[2], foot));
    EXPECT_EQ(take.endTime, 0.011);
}

TEST(TakeFileBuffer, FormatEdgeCases) {
    const std::string name48(48, 'n');
    const std::string name49(49, 'n');
    struct Case {
        const char* what;
        std::string bytes;
        TakeFileContents::Status status;
        size_t records;
        size_t headerPairs;
    };
    const Case cases[] = {
        {"header and trailer: an empty take", TakeBytes().header().trailer(0.0).bytes,
         TakeFileContents::Complete, 0, 11},
        {"header alone: not finished", TakeBytes().header().bytes, TakeFileContents::Unfinished, 0, 11},
        {"a record at -0.0 is at the start, not before it",
         TakeBytes().header().record(takeRecord("Hips", -0.0, 1, 0)).record(head).trailer(0.01).bytes,
         TakeFileContents::Complete, 2, 11},
        {"header cut off", TakeBytes().header().bytes.substr(0, 45), TakeFileContents::Unfinished, 0, 5},
        {"a 48-byte name (n = 49) is read",
         TakeBytes().header().record(takeRecord(name48, 1, 1, 0)).trailer(1).bytes,
         TakeFileContents::Complete, 1, 11},
        {"a 49-byte name (n = 50) stops reading",
         TakeBytes().header().record(hips).record(takeRecord(name49, 1, 1, 0)).trailer(1).bytes,
         TakeFileContents::Damaged, 1, 11},
        {"n = 0", TakeBytes().header().int32(0).raw(std::string(60, 'x')).bytes, TakeFileContents::Damaged, 0,
         11},
        {"negative n", TakeBytes().header().record(hips).int32(-5).raw(std::string(60, 'x')).bytes,
         TakeFileContents::Damaged, 1, 11},
        {"name without its zero byte",
         TakeBytes()
             .header()
             .int32(5)
             .raw("Hips!")
             .float64(0)
             .int32(1)
             .float64(0)
             .float64(0)
             .float64(0)
             .float64(0)
             .trailer(0)
             .bytes,
         TakeFileContents::Damaged, 0, 11},
        {"no trailer: cut off between records", TakeBytes().header().record(hips).record(head).bytes,
         TakeFileContents::Unfinished, 2, 11},
        {"the last record cut off",
         TakeBytes().header().record(hips).record(head).bytes.substr(0, 88 + 53 + 30),
         TakeFileContents::Unfinished, 1, 11},
        {"a length field cut off", TakeBytes().header().record(hips).bytes + std::string("\x05\x00", 2),
         TakeFileContents::Unfinished, 1, 11},
        {"8 bytes that cannot be an end time are a cut-off record",
         TakeBytes().header().record(hips).int32(5).raw("Hips").bytes, TakeFileContents::Unfinished, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TakeFileContents take = parse(c.bytes);
        EXPECT_EQ(take.status, c.status) << qPrintable(take.problem);
        EXPECT_EQ(take.records.size(), c.records);
        EXPECT_EQ(take.header.size(), c.headerPairs);
        if (c.status != TakeFileContents::Complete) {
            EXPECT_FALSE(take.sound());
            EXPECT_GE(take.problemOffset, 0);
        }
    }
}

TEST(TakeFileBuffer, RecordSizesFollowTheDeclaredLengths) {
    // "Hips" is 53 bytes with n = 5.
    EXPECT_EQ(TakeBytes().record(hips).bytes.size(), 53u);
    // A zero byte inside the declared name ends the name, but the fields after it are still read
    // at the declared length, not at the zero.
    KeyFrameData odd = takeRecord(std::string("Le\0ftFoot", 9), 2.0, 3, 0, 1, 0, 1);
    const TakeFileContents take = parse(TakeBytes().header().record(odd).record(head).trailer(2).bytes);
    ASSERT_EQ(take.status, TakeFileContents::Complete);
    ASSERT_EQ(take.records.size(), 2u);
    EXPECT_EQ(take.records[0].name, "Le");
    EXPECT_EQ(take.records[0].time, 2.0);
    EXPECT_EQ(take.records[0].values[1], 1.0);
    EXPECT_TRUE(sameRecord(take.records[1], head));
}

TEST(TakeFileBuffer, UnfinishedTakeEndsWithItsLastRecord) {
    const TakeFileContents take = parse(TakeBytes().header().record(hips).record(head).bytes);
    EXPECT_EQ(take.status, TakeFileContents::Unfinished);
    EXPECT_EQ(take.endTime, head.time);
}

// Every cut of a sound file reads the records wholly before the cut and is never sound, except
// the whole file.
TEST(TakeFileBuffer, EveryTruncationIsReadUpToTheCutAndNeverSound) {
    const std::string whole = soundTake();
    const size_t recordEnds[] = {88 + 53, 88 + 53 + 53, 88 + 53 + 53 + 57};
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const TakeFileContents take = parse(whole.substr(0, length));
        EXPECT_FALSE(take.sound());
        size_t expected = 0;
        for (size_t end : recordEnds)
            if (length >= end)
                ++expected;
        ASSERT_EQ(take.records.size(), expected);
        for (size_t i = 0; i < expected; ++i)
            EXPECT_TRUE(sameRecord(take.records[i], i == 0 ? hips : i == 1 ? head : foot));
        EXPECT_EQ(take.status, length == 0 ? TakeFileContents::Unreadable : TakeFileContents::Unfinished);
    }
}

// A cut anywhere in the last two records, or in the trailer, is never read as a finished take,
// whatever the names. A cut 8 bytes into a record leaves its name length and the first four bytes
// of its name where the trailer would be; for names such as "Bip01 ..." (fourth byte below 0x40)
// they read as a tiny positive end time, which a take of records at time 0 does not rule out.
TEST(TakeFileBuffer, ACutInTheLastTwoRecordsIsNeverAFinishedTake) {
    const std::string names[] = {"Bip01 Spine1", "Bip01 L Thigh",     "Bip0", "Hips", "a",
                                 "abc",          std::string(48, '0')};
    for (double last : {0.0, 0.004, 2.5, 599.9996}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name + " ending at " + std::to_string(last));
            const KeyFrameData records[] = {
                takeRecord("Bip01 Pelvis", 0.0, KeyFrameData::Position, 0.1, 0.9, 0.2),
                takeRecord(name, last / 2, KeyFrameData::Rotation, 0, 0, 0, 1),
                takeRecord("Bip01 R Foot", last, KeyFrameData::ContactColour, 1, 0, 0, 1),
            };
            TakeBytes bytes;
            bytes.header();
            size_t ends[3];
            for (int i = 0; i < 3; ++i) {
                bytes.record(records[i]);
                ends[i] = bytes.bytes.size();
            }
            const double end = std::trunc(last * 1000 + 0.5) / 1000;
            const std::string whole = bytes.trailer(end).bytes;
            const TakeFileContents finished = parse(whole);
            ASSERT_EQ(finished.status, TakeFileContents::Complete) << qPrintable(finished.problem);
            EXPECT_EQ(finished.endTime, end);
            ASSERT_EQ(finished.records.size(), 3u);

            for (size_t length = ends[0]; length < whole.size(); ++length) {
                SCOPED_TRACE(length);
                const TakeFileContents take = parse(whole.substr(0, length));
                ASSERT_EQ(take.status, TakeFileContents::Unfinished) << qPrintable(take.problem);
                const size_t kept = length >= ends[2] ? 3 : length >= ends[1] ? 2 : 1;
                ASSERT_EQ(take.records.size(), kept);
                EXPECT_TRUE(sameRecord(take.records.back(), records[kept - 1]));
                EXPECT_EQ(take.endTime, records[kept - 1].time);
            }
        }
    }
}

// Why the two can never be mistaken: stored as a double, no whole number of milliseconds that a
// trailer may hold has a low word that could be a record's name length (1 to 49).
TEST(TakeFileBuffer, NoEndTimeLooksLikeANameLength) {
    const auto longest = int64_t(TakeFileContents::LongestEndTime * 1000);
    for (int64_t ms = 0; ms <= longest; ++ms) {
        const double end = double(ms) / 1000.0;
        uint64_t bits;
        std::memcpy(&bits, &end, sizeof bits);
        const auto low = int32_t(uint32_t(bits));
        ASSERT_FALSE(low >= 1 && low <= 49) << ms;
    }
}

// The trailer is the writer's end time: whole milliseconds, within a take's length, never before
// the file's own last record (it can be later: another actor of the take went on longer).
TEST(TakeFileBuffer, OnlyTheWritersEndTimeIsATrailer) {
    const auto take = [](double last, double trailer) {
        return TakeBytes()
            .header()
            .record(hips)
            .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
            .trailer(trailer)
            .bytes;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::string bytes;
        TakeFileContents::Status status;
        double endTime;
    } cases[] = {
        {"rounded up", take(12.3456, 12.346), TakeFileContents::Complete, 12.346},
        {"rounded down", take(1.2344, 1.234), TakeFileContents::Complete, 1.234},
        {"another actor went on", take(1.0, 7.5), TakeFileContents::Complete, 7.5},
        {"the longest take", take(1.0, 3600), TakeFileContents::Complete, 3600},
        {"an empty take keeps an end time", TakeBytes().header().trailer(5).bytes, TakeFileContents::Complete,
         5},
        {"before the last record", take(1.25, 1.0), TakeFileContents::Damaged, 1.25},
        {"not whole milliseconds", take(1.25, 1.2500001), TakeFileContents::Damaged, 1.25},
        {"longer than a take", take(1.25, 3600.001), TakeFileContents::Damaged, 1.25},
        {"negative", take(1.25, -2), TakeFileContents::Damaged, 1.25},
        {"not a number", take(1.25, std::numeric_limits<double>::quiet_NaN()), TakeFileContents::Damaged,
         1.25},
        {"infinite", take(1.25, inf), TakeFileContents::Damaged, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TakeFileContents read = parse(c.bytes);
        EXPECT_EQ(read.status, c.status) << qPrintable(read.problem);
        EXPECT_EQ(read.endTime, c.endTime);
        EXPECT_EQ(read.recordCount, c.bytes.size() > 96 ? 2u : 0u);
    }
}

// A record the writer never writes ends the sound part of a take: what came before it is kept and
// plays, what follows is not read. Without a sound record nothing can be played.
TEST(TakeFileBuffer, ADamagedRecordEndsTheSoundPart) {
    const std::string sound = TakeBytes().header().record(hips).record(head).bytes;
    const auto rest = TakeBytes().record(foot).trailer(0.011).bytes;
    const struct {
        const char* what;
        KeyFrameData bad;
    } cases[] = {
        {"time not a number", takeRecord("Head", std::numeric_limits<double>::quiet_NaN(), 1, 0, 0, 0, 1)},
        {"time beyond a take", takeRecord("Head", 1e12, 1, 0, 0, 0, 1)},
        {"time before the take's start", takeRecord("Head", -1, 1, 0, 0, 0, 1)},
        {"time a take's length before its start", takeRecord("Head", -3600, 1, 0, 0, 0, 1)},
        {"time just before the take's start", takeRecord("Head", -1e-9, 1, 0, 0, 0, 1)},
        {"type 0", takeRecord("Head", 0.01, 0, 0, 0, 0, 1)},
        {"type 5", takeRecord("Head", 0.01, 5, 0, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TakeFileContents take = parse(sound + TakeBytes().record(c.bad).bytes + rest);
        EXPECT_EQ(take.status, TakeFileContents::Damaged);
        EXPECT_EQ(take.problemOffset, int64_t(sound.size()));
        ASSERT_EQ(take.records.size(), 2u);
        EXPECT_TRUE(sameRecord(take.records[1], head));
        EXPECT_EQ(take.endTime, head.time);
        EXPECT_TRUE(take.playable());

        const TakeFileContents first = parse(TakeBytes().header().record(c.bad).bytes + rest);
        EXPECT_EQ(first.status, TakeFileContents::Damaged);
        EXPECT_EQ(first.recordCount, 0u);
        EXPECT_FALSE(first.playable());
    }
    EXPECT_TRUE(parse(soundTake()).playable());
    EXPECT_FALSE(parse(TakeBytes().header().trailer(0).bytes).playable()) << "finished, but nothing in it";
}

// A flipped byte never leads outside the data; what is read stays within the format's limits.
TEST(TakeFileBuffer, FlippedBytesStayWithinTheData) {
    const std::string whole = soundTake();
    for (size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bytes = whole;
            bytes[at] = char(bytes[at] ^ mask);
            const TakeFileContents take = parse(bytes);
            ASSERT_LE(take.records.size(), 3u);
            for (const KeyFrameData& r : take.records)
                ASSERT_LE(r.name.size(), 48u);
            if (take.status == TakeFileContents::Complete) {
                ASSERT_EQ(take.records.size(), 3u) << at;
            }
        }
    }
}

// Checking a take without keeping its records (the take library's listing) says the same of it as
// reading it whole: over every cut and every flipped byte of a sound take.
TEST(TakeFileBuffer, ACheckWithoutRecordsAgreesWithTheWholeRead) {
    const std::string whole = soundTake();
    std::vector<std::string> variants;
    for (size_t length = 0; length <= whole.size(); ++length)
        variants.push_back(whole.substr(0, length));
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string bytes = whole;
        bytes[at] = char(bytes[at] ^ 0xFF);
        variants.push_back(bytes);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        TakeFileBuffer buffer;
        buffer.loadBytes(variants[i].data(), variants[i].size());
        const TakeFileContents checked = parseTakeFile(buffer, false);
        const TakeFileContents read = parse(variants[i]);
        EXPECT_TRUE(checked.records.empty());
        EXPECT_EQ(checked.recordCount, read.records.size());
        EXPECT_EQ(read.recordCount, read.records.size());
        EXPECT_EQ(checked.status, read.status);
        EXPECT_EQ(checked.header, read.header);
        EXPECT_EQ(std::memcmp(&checked.endTime, &read.endTime, sizeof(double)), 0);
        EXPECT_EQ(checked.problemOffset, read.problemOffset);
        EXPECT_EQ(checked.problem, read.problem);
    }
}

TEST(TakeFileBuffer, FilesThatCannotBeReadAreUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(readTakeFile(dir.filePath("missing.RAW")).status, TakeFileContents::Unreadable);
    QFile empty(dir.filePath("empty.RAW"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(readTakeFile(empty.fileName()).status, TakeFileContents::Unreadable);
    EXPECT_EQ(readTakeFile(dir.path()).status, TakeFileContents::Unreadable) << "a folder";

    QFile sound(dir.filePath("sound.RAW"));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    const std::string bytes = soundTake();
    sound.write(bytes.data(), qint64(bytes.size()));
    sound.close();
    const TakeFileContents take = readTakeFile(sound.fileName());
    EXPECT_EQ(take.status, TakeFileContents::Complete);
    EXPECT_EQ(take.records.size(), 3u);
}

// A file is read through a window smaller than a long take: records that straddle its edges, and
// cuts and damage there, read as they do from memory.
TEST(TakeFileBuffer, ALongFileReadsAsFromMemory) {
    TakeBytes longTake;
    longTake.header();
    // Names of every length, so that records end at every offset around the window's edges.
    int records = 0;
    for (; longTake.bytes.size() < (size_t(1) << 20) + 4096; ++records)
        longTake.record(takeRecord(std::string(size_t(1 + records % 48), char('a' + records % 26)),
                                   records * 0.001, KeyFrameData::Rotation, records, -records, 0.5, 0.25));
    const std::string whole =
        longTake.trailer(std::trunc((records - 1) * 0.001 * 1000.0 + 0.5) / 1000.0).bytes;

    std::vector<std::string> variants = {whole};
    for (size_t length = (size_t(1) << 20) - 60; length < (size_t(1) << 20) + 60; length += 7)
        variants.push_back(whole.substr(0, length));
    for (size_t at : {size_t(1) << 20, (size_t(1) << 20) + 3, whole.size() - 20}) {
        std::string bytes = whole;
        bytes[at] = char(bytes[at] ^ 0xFF);
        variants.push_back(bytes);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        QFile file(dir.filePath("take.RAW"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(variants[i].data(), qint64(variants[i].size())), qint64(variants[i].size()));
        file.close();
        const TakeFileContents memory = parse(variants[i]);
        for (bool keep : {true, false}) {
            const TakeFileContents read = readTakeFile(file.fileName(), keep);
            EXPECT_EQ(read.status, memory.status);
            EXPECT_EQ(read.header, memory.header);
            EXPECT_EQ(read.recordCount, memory.recordCount);
            ASSERT_EQ(read.records.size(), keep ? memory.records.size() : 0u);
            for (size_t r = 0; r < read.records.size(); ++r)
                ASSERT_TRUE(sameRecord(read.records[r], memory.records[r])) << r;
            EXPECT_EQ(std::memcmp(&read.endTime, &memory.endTime, sizeof(double)), 0);
            EXPECT_EQ(read.problemOffset, memory.problemOffset);
            EXPECT_EQ(read.problem, memory.problem);
        }
    }
    EXPECT_EQ(parse(whole).status, TakeFileContents::Complete);
}

// The memory a document's compressed arrays may take once inflated: one budget per document,
// refused reads that leave the rest of the document readable, reads of the head of an array
// that keep no more than asked, and arrays inflated once however many threads read them first.
// Big inflations come from small streams of zeros.

#include "FbxDocument.h"
#include "FbxTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <zlib.h>

using namespace fbx;
using namespace fbxtest;

namespace {

// A zlib stream of head followed by zeros up to size bytes, made without holding size bytes.
std::string zlibZeros(const std::string& head, size_t size) {
    // Feeds deflate the head and then zeros in 64 KiB pieces, using Z_FINISH only on the last
    // piece, so memory use stays at one piece whatever the size. Megabytes of zeros shrink to a
    // few kilobytes at best compression.
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    std::string out;
    char buf[65536];
    // Repeats while deflate fills the whole output buffer, since a full buffer may mean more
    // output is pending; a partly filled buffer means this input has all been taken in.
    auto pump = [&](const char* data, size_t n, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = uInt(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof(buf);
            deflate(&zs, flush);
            out.append(buf, sizeof(buf) - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    const std::string zeros(65536, '\0');
    // When the head is the whole array, it finishes the stream and the loop below never runs.
    pump(head.data(), head.size(), size == head.size() ? Z_FINISH : Z_NO_FLUSH);
    for (size_t fed = head.size(); fed < size;) {
        const size_t n = std::min(zeros.size(), size - fed);
        fed += n;
        pump(zeros.data(), n, fed == size ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&zs);
    return out;
}

// A record holding one compressed array of count elements: head, then zeros.
Rec compressed(const std::string& name, char type, uint32_t count, size_t elementSize,
               const std::string& head = {}) {
    // The inflated size is count times elementSize; for example, 1000000 doubles make 8000000
    // bytes. In this file, encoding 1 goes with a zlib payload and encoding 0 with raw values.
    return Rec{name, encodeArray(type, count, 1, zlibZeros(head, count * elementSize)), 1, {}, true};
}

Rec intRec(const std::string& name, int32_t v) {
    return Rec{name, encodeProp('I', le<int32_t>(v)), 1, {}, true};
}

// Byte offset of the array property of the first record of a 7.4 file.
uint64_t firstPropertyOffset(const std::string& recordName) {
    // The 27-byte file header, then the 13 bytes of a 7.4 record header before the name, then the
    // name itself: 43 for "Big".
    return 27 + 13 + recordName.size();
}

const Property& arrayOf(const Document& doc, const std::string& record) {
    // Assumes the record exists and has a first property; nothing is checked.
    return *doc.root().child(record)->property(0);
}

bool has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

} // namespace

// Big needs 8000000 bytes against a budget of 65536 and is refused. Small, at 8000 bytes, fits,
// and Plain, stored uncompressed, costs nothing. The refusal must name the counts, point at the
// property's offset, stay as the document's arrayError and make writeMemory fail.
TEST(FbxArrayBudget, ArrayPastTheBudgetFailsAloneAndTheRestReads) {
    const std::string file = binaryFile(
        {compressed("Big", 'd', 1000000, 8), compressed("Small", 'd', 1000, 8),
         Rec{"Plain", encodeArray('d', 3, 0, doubles({1, 2, 3})), 1, {}, true}, intRec("After", 7)},
        7400);
    ASSERT_LT(file.size(), 20000u) << "eight megabytes of zeros come from a few kilobytes";
    Document doc;
    EXPECT_EQ(doc.arrayBudget(), Document::kDefaultArrayBudget);
    doc.setArrayBudget(65536);
    Error err;
    ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;

    std::vector<double> v;
    // The second attempt shows that a refusal repeats: nothing partial is kept or charged that
    // would change the next read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Error e;
        EXPECT_FALSE(arrayOf(doc, "Big").toDoubleArray(v, &e));
        EXPECT_TRUE(v.empty());
        EXPECT_TRUE(has(e.message, "1000000 elements")) << e.message;
        EXPECT_TRUE(has(e.message, "8000000 bytes")) << e.message;
        EXPECT_TRUE(has(e.message, "budget of 65536 bytes")) << e.message;
        EXPECT_EQ(e.offset, firstPropertyOffset("Big"));
    }
    EXPECT_EQ(doc.arrayBytesInUse(), 0u) << "a refused array takes nothing";

    ASSERT_TRUE(arrayOf(doc, "Small").toDoubleArray(v));
    EXPECT_EQ(v, std::vector<double>(1000, 0.0));
    EXPECT_EQ(doc.arrayBytesInUse(), 8000u);
    ASSERT_TRUE(arrayOf(doc, "Plain").toDoubleArray(v));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(doc.arrayBytesInUse(), 8000u) << "plain arrays are read where they lie";
    EXPECT_EQ(doc.root().child("After")->property(0)->toInt(), 7);

    const Error first = doc.arrayError();
    EXPECT_TRUE(has(first.message, "'Big'")) << first.message;
    EXPECT_TRUE(has(first.message, "budget")) << first.message;
    EXPECT_EQ(first.offset, firstPropertyOffset("Big"));

    // Nor is the array written out short.
    std::vector<char> out;
    EXPECT_FALSE(doc.writeMemory(out, Format::Binary, err));
    EXPECT_TRUE(has(err.message, "budget")) << err.message;
}

TEST(FbxArrayBudget, TotalAcrossArraysIsCapped) {
    // Six arrays of 40000 bytes each once inflated, and one more that is read last.
    std::vector<Rec> records;
    for (int i = 0; i < 6; ++i)
        records.push_back(compressed("A" + std::to_string(i), 'i', 10000, 4));
    records.push_back(compressed("Spare", 'i', 10000, 4));
    const std::string file = binaryFile(records, 7500);
    // The budget includes its bound, so 40000 admits exactly one 40000-byte array and 39999 admits
    // none. With 119999, two fit, because a third would bring the total to 120000; 200000 fits
    // five and 240000 all six. Each refused read reports the bytes already charged, which is fit
    // times 40000.
    struct Case {
        uint64_t budget;
        int fit; // arrays read before the budget runs out
    } cases[] = {{0, 0}, {39999, 0}, {40000, 1}, {119999, 2}, {200000, 5}, {240000, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Document doc;
        doc.setArrayBudget(c.budget);
        Error err;
        ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
        for (int i = 0; i < 6; ++i) {
            std::vector<int32_t> v;
            Error e;
            const bool ok = arrayOf(doc, "A" + std::to_string(i)).toInt32Array(v, &e);
            EXPECT_EQ(ok, i < c.fit) << i << ": " << e.message;
            if (!ok) {
                EXPECT_TRUE(has(e.message, "(" + std::to_string(c.fit * 40000) + " already in use)"))
                    << e.message;
            }
        }
        EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(c.fit) * 40000);
        // arrayError is set exactly when at least one of the six arrays was refused.
        EXPECT_EQ(bool(doc.arrayError()), c.fit < 6);
        // Another look at an inflated array, in another type, takes nothing more.
        if (c.fit > 0) {
            std::vector<double> d;
            EXPECT_TRUE(arrayOf(doc, "A0").toDoubleArray(d));
            EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(c.fit) * 40000);
        }
        // An array gives its bytes back when it goes, and another may take them.
        if (c.fit > 0) {
            // Erasing the A0 node must release its 40000 bytes, so Spare, the same size, then
            // fits. At budget 40000 the charge drops to 0 before Spare takes 40000; at 119999 it
            // goes from 40000 to 80000.
            auto& children = doc.root().children;
            children.erase(std::find_if(children.begin(), children.end(),
                                        [](const auto& n) { return n->name == "A0"; }));
            EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(c.fit - 1) * 40000);
            std::vector<int32_t> v;
            EXPECT_TRUE(arrayOf(doc, "Spare").toInt32Array(v));
        }
    }
}

// Against a budget of 65536, a head of 3 doubles costs 24 bytes and is read; 10000 doubles would
// cost 80000 bytes and are refused; the whole array, at 8000000 bytes, is refused too. The short
// and long streams declare one element more or fewer than the 1000000 they hold. A plain 3-element
// array asked for 10 gives its 3.
TEST(FbxArrayBudget, HeadOfAnArrayKeepsOnlyWhatIsAsked) {
    const std::string head = doubles({1, 2, 3});
    struct Case {
        const char* what;
        Rec record;
        size_t asked;
        std::vector<double> values; // expected when the read succeeds
        const char* fragment;       // expected in the error otherwise
    } cases[] = {
        {"a head of a large array", compressed("V", 'd', 1000000, 8, head), 3, {1, 2, 3}, nullptr},
        {"a head past the budget",
         compressed("V", 'd', 1000000, 8, head),
         10000,
         {},
         "first 10000 of 1000000 elements"},
        {"all of it", compressed("V", 'd', 1000000, 8, head), 1000000, {}, "8000000 bytes"},
        // The stream is still checked to its end, so damage past the head shows.
        {"a stream shorter than declared",
         Rec{"V", encodeArray('d', 1000001, 1, zlibZeros(head, 8000000)), 1, {}, true},
         3,
         {},
         "ends before its 1000001 elements"},
        {"a stream longer than declared",
         Rec{"V", encodeArray('d', 999999, 1, zlibZeros(head, 8000000)), 1, {}, true},
         3,
         {},
         "holds more than its 999999 elements"},
        {"more than a small array holds",
         Rec{"V", encodeArray('d', 3, 0, head), 1, {}, true},
         10,
         {1, 2, 3},
         nullptr},
        {"a compressed array read whole", compressed("V", 'd', 3, 8, head), 3, {1, 2, 3}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = binaryFile({c.record}, 7400);
        Document doc;
        doc.setArrayBudget(65536);
        Error err;
        ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
        std::vector<double> v;
        Error e;
        const bool ok = arrayOf(doc, "V").toDoubleArrayPrefix(v, c.asked, &e);
        if (c.fragment) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(v.empty());
            EXPECT_TRUE(has(e.message, c.fragment)) << e.message;
            EXPECT_EQ(e.offset, firstPropertyOffset("V"));
            EXPECT_TRUE(has(doc.arrayError().message, "'V'")) << doc.arrayError().message;
        } else {
            ASSERT_TRUE(ok) << e.message;
            EXPECT_EQ(v, c.values);
            EXPECT_FALSE(doc.arrayError());
        }
        // A head is the caller's copy: the document keeps only what it inflated whole.
        EXPECT_LE(doc.arrayBytesInUse(), 24u);
    }
}

namespace {

// Each array is 4096 doubles, or 32768 bytes, so all twelve make 393216 bytes.
constexpr int kArrays = 12;
constexpr uint32_t kElements = 4096;

// Compressed arrays A0.. whose first element is their number, and one whose stream is damaged.
std::string manyArrays() {
    std::vector<Rec> records;
    for (int i = 0; i < kArrays; ++i)
        records.push_back(compressed("A" + std::to_string(i), 'd', kElements, 8, doubles({double(i)})));
    // Bad declares 100 elements over a payload that is not a zlib stream, so every full read of it
    // fails.
    records.push_back(Rec{"Bad", encodeArray('d', 100, 1, "not a zlib stream"), 1, {}, true});
    return binaryFile(records, 7400);
}

// Reads every array (from the one at start on) and says what went wrong, empty when nothing.
std::string readAll(const Document& doc, int start) {
    std::string problems;
    for (int k = 0; k < kArrays; ++k) {
        // Starting at different indices sends each reader to a different array first, so readers
        // meet on arrays at different moments. A good array holds 4096 values, with its own number
        // first and zero last.
        const int i = (start + k) % kArrays;
        std::vector<double> v;
        if (!arrayOf(doc, "A" + std::to_string(i)).toDoubleArray(v) || v.size() != kElements ||
            v[0] != double(i) || v.back() != 0.0)
            problems += "A" + std::to_string(i) + " ";
    }
    std::vector<double> v;
    Error e;
    // Bad counts as a problem if it reads successfully, or if it fails without "corrupt" in the
    // message.
    if (arrayOf(doc, "Bad").toDoubleArray(v, &e) || !has(e.message, "corrupt"))
        problems += "Bad: " + e.message;
    return problems;
}

} // namespace

TEST(FbxArrayBudget, ThreadsReadingArraysFirstInflateEachOnce) {
    const std::string file = manyArrays();
    // The cases cover readers alone, readers beside decodeAll on one or four threads, and
    // decodeAll alone. The go flag releases the readers just as decodeAll starts, so the two
    // overlap.
    struct Case {
        int readers;
        unsigned decodeAllThreads; // 0: no decodeAll beside the readers
    } cases[] = {{8, 0}, {4, 1}, {4, 4}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.readers) + " readers, decodeAll on " +
                     std::to_string(c.decodeAllThreads));
        // Several rounds, since a race shows only in some interleavings.
        for (int round = 0; round < 10; ++round) {
            Document doc;
            Error err;
            ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
            std::atomic<bool> go{false};
            std::vector<std::string> problems(size_t(c.readers));
            std::vector<std::thread> threads;
            for (int t = 0; t < c.readers; ++t)
                threads.emplace_back([&, t] {
                    while (!go.load())
                        std::this_thread::yield();
                    problems[size_t(t)] = readAll(doc, t);
                });
            // decoded stays true when decodeAll is not run; when decodeAll runs, Bad makes it
            // return false.
            bool decoded = true;
            go = true;
            if (c.decodeAllThreads)
                decoded = doc.decodeAll(c.decodeAllThreads);
            for (std::thread& t : threads)
                t.join();
            for (const std::string& p : problems)
                ASSERT_EQ(p, "");
            EXPECT_EQ(decoded, c.decodeAllThreads == 0) << "the damaged array fails decodeAll";
            // Each array charged once, whoever inflated it; the damaged one gave its bytes back.
            if (c.decodeAllThreads)
                EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(kArrays) * kElements * 8);
            EXPECT_EQ(readAll(doc, 0), "");
            // Once everything is read, the charge is 393216 bytes whoever inflated each array: no
            // array is charged twice, and Bad's failed inflation leaves nothing charged.
            EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(kArrays) * kElements * 8);
            EXPECT_TRUE(has(doc.arrayError().message, "'Bad'")) << doc.arrayError().message;
            // Bad's failure is found again rather than remembered as a success.
            EXPECT_FALSE(doc.decodeAll(2)) << "still damaged";
        }
    }
}

TEST(FbxArrayBudget, InflatingAheadLeavesReadersTheSameResults) {
    const std::string file = manyArrays();
    const uint64_t arrayBytes = uint64_t(kElements) * 8;
    struct Case {
        const char* what;
        unsigned threads;
        uint64_t bytesPerThread;
        uint64_t limit;
        uint64_t inflatedAhead;
    } cases[] = {
        {"one thread per array", 8, 1, UINT64_MAX, kArrays * arrayBytes},
        {"one thread for all", 4, UINT64_MAX, UINT64_MAX, kArrays * arrayBytes},
        {"nothing ahead", 4, 1, 0, 0},
        {"three arrays ahead", 2, 1, 3 * arrayBytes + 100, 3 * arrayBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        Error err;
        ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
        // A limit of 0 inflates nothing. A limit of 3 * 32768 + 100 admits exactly three arrays,
        // since a fourth would pass it. Inflation ahead records no error for Bad; the full read
        // that follows brings the charge to all twelve arrays.
        const std::unique_ptr<ArrayInflation> ahead = doc.inflateAhead(c.threads, c.bytesPerThread, c.limit);
        ASSERT_TRUE(ahead);
        EXPECT_TRUE(ahead->join()) << "a damaged array is the readers' to find";
        EXPECT_EQ(doc.arrayBytesInUse(), c.inflatedAhead);
        EXPECT_FALSE(doc.arrayError()) << doc.arrayError().message;
        EXPECT_EQ(readAll(doc, 5), "");
        EXPECT_EQ(doc.arrayBytesInUse(), kArrays * arrayBytes);
        EXPECT_TRUE(has(doc.arrayError().message, "'Bad'")) << doc.arrayError().message;
    }
}

TEST(FbxArrayBudget, InflatingAheadPassesOverArraysOfRecordsGone) {
    const std::string file = manyArrays();
    const uint64_t arrayBytes = uint64_t(kElements) * 8;
    Document doc;
    Error err;
    ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
    auto& records = doc.root().children;
    ASSERT_EQ(records.size(), size_t(kArrays) + 1);
    // A0 taken out of the tree but kept; A1..A5 gone.
    std::unique_ptr<Node> kept = std::move(records[0]);
    records.erase(records.begin(), records.begin() + 6);
    doc.inflateAhead(4, 1, UINT64_MAX)->join();
    EXPECT_EQ(doc.arrayBytesInUse(), 7 * arrayBytes);
    std::vector<double> v;
    ASSERT_TRUE(kept->property(0)->toDoubleArray(v));
    EXPECT_EQ(v.size(), kElements);
    EXPECT_EQ(doc.arrayBytesInUse(), 7 * arrayBytes) << "inflated ahead, not again";
}

TEST(FbxArrayBudget, InflatingAheadLeavesWhatTheBudgetRefusesToTheReader) {
    // Only the head of V fits; a reader of the head gets it as without inflation ahead.
    const std::string file = binaryFile(
        {compressed("V", 'd', 1000000, 8, doubles({1, 2, 3})), compressed("Small", 'd', 1000, 8)}, 7400);
    Document doc;
    doc.setArrayBudget(65536);
    Error err;
    ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
    // Inflation ahead skips V, whose 8000000 bytes exceed the budget, charges Small's 8000 bytes
    // and records no error for the skip. Only a whole read of V reports the budget.
    doc.inflateAhead(4, 1, UINT64_MAX)->join();
    EXPECT_EQ(doc.arrayBytesInUse(), 8000u) << "Small only";
    EXPECT_FALSE(doc.arrayError()) << doc.arrayError().message;
    std::vector<double> v;
    Error e;
    ASSERT_TRUE(arrayOf(doc, "V").toDoubleArrayPrefix(v, 3, &e)) << e.message;
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(doc.arrayError()) << doc.arrayError().message;
    EXPECT_FALSE(arrayOf(doc, "V").toDoubleArray(v, &e));
    EXPECT_TRUE(has(e.message, "budget of 65536 bytes")) << e.message;
}

TEST(FbxArrayBudget, InflationAheadMayOutliveItsDocumentOrBeDroppedEarly) {
    const std::string file = manyArrays();
    // In even rounds the document is destroyed while inflation may still be running, and the
    // inflation is joined afterwards. In odd rounds the inflation is dropped first, and the
    // document must then read every array itself. The rounds repeat because the outcome depends on
    // timing.
    for (int round = 0; round < 10; ++round) {
        std::unique_ptr<ArrayInflation> ahead;
        {
            Document doc;
            Error err;
            ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
            ahead = doc.inflateAhead(4, 1, UINT64_MAX);
            if (round % 2) {
                ahead.reset(); // stops taking arrays, waits for those under way
                EXPECT_EQ(readAll(doc, round), "");
            }
        }
        if (ahead) {
            EXPECT_TRUE(ahead->join());
        }
    }
}

TEST(FbxArrayBudget, ArraysStartInflatingWhileTheFileIsParsed) {
    const std::string file = manyArrays();
    const uint64_t arrayBytes = uint64_t(kElements) * 8;
    struct Case {
        const char* what;
        uint64_t minBytes;
        uint64_t limit;
        bool thenAhead; // the rest inflated ahead after the parse, while those go on
        uint64_t inflatedEarly;
    } cases[] = {
        {"every array", 1, UINT64_MAX, false, kArrays * arrayBytes},
        {"all too small", arrayBytes + 1, UINT64_MAX, false, 0},
        {"the first three in file order", 1, 3 * arrayBytes + 100, false, 3 * arrayBytes},
        {"off", 1, 0, false, 0},
        {"the first three, the rest ahead", 1, 3 * arrayBytes + 100, true, kArrays * arrayBytes},
        {"all too small, all ahead", arrayBytes + 1, UINT64_MAX, true, kArrays * arrayBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 5; ++round) {
            Document doc;
            // A minimum of 32769 bytes excludes every 32768-byte array, and a limit of 3 * 32768 +
            // 100 takes the first three arrays in file order. The wait runs until the expected
            // charge appears, for at most 20 s.
            doc.inflateWhileReading(c.minBytes, c.limit);
            Error err;
            ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
            if (c.thenAhead)
                EXPECT_TRUE(doc.inflateAhead(4, 1, UINT64_MAX)->join());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (doc.arrayBytesInUse() < c.inflatedEarly && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // nothing else comes
            EXPECT_EQ(doc.arrayBytesInUse(), c.inflatedEarly);
            EXPECT_FALSE(doc.arrayError()) << "a damaged array is the readers' to find";
            EXPECT_EQ(readAll(doc, round), "");
            EXPECT_TRUE(has(doc.arrayError().message, "'Bad'")) << doc.arrayError().message;
            EXPECT_EQ(doc.arrayBytesInUse(), kArrays * arrayBytes);
        }
    }
}

TEST(FbxArrayBudget, InflationStartedWhileParsingEndsWithTheReadOrTheDocument) {
    const std::string file = manyArrays();
    // Cut halfway: the arrays before the cut have started inflating when the parse fails.
    const std::string cut = file.substr(0, file.size() / 2);
    for (int round = 0; round < 10; ++round) {
        Document doc;
        doc.inflateWhileReading(1, UINT64_MAX);
        Error err;
        // Cut at half, the parse fails after the arrays before the cut have started inflating.
        // None of them may stay charged, and the same document must then read the whole file. Odd
        // rounds destroy it straight after; even rounds read the file again over the first read
        // and check every array.
        EXPECT_FALSE(doc.readMemory(cut.data(), cut.size(), err));
        EXPECT_TRUE(err) << "a truncated file is refused";
        EXPECT_EQ(doc.arrayBytesInUse(), 0u) << "the arrays of a failed read are not the document's";
        ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
        if (round % 2)
            continue; // dropped while its arrays may still be inflating
        ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message; // read again
        EXPECT_EQ(readAll(doc, round), "");
    }
}

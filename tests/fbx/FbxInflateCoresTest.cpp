// The threads that inflate compressed arrays follow the cores the program is given (its
// affinity, as `taskset` sets it), not the machine's count. A file of its own: the workers are
// shared by the whole process and only grow, so the cases go from fewer cores to more.

#include "FbxDocument.h"
#include "FbxTestFiles.h"
#include "ThreadCores.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace fbx;
using namespace fbxtest;
using namespace bw;

namespace {

constexpr int kArrays = 24; // more than the cores of any machine this runs on want threads
constexpr uint32_t kElements = 20000;

// Arrays of zeros, each compressed; the first element is the array's number.
std::string compressedArrays() {
    std::vector<Rec> records;
    for (int i = 0; i < kArrays; ++i) {
        std::string raw = doubles({double(i)});
        raw.resize(size_t(kElements) * 8, '\0');
        uLongf size = compressBound(uLong(raw.size()));
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size()));
        packed.resize(size);
        records.push_back(Rec{"A" + std::to_string(i), encodeArray('d', kElements, 1, packed), 1, {}, true});
    }
    return binaryFile(records, 7400);
}

// Limits this thread to the first `count` of the cores it was given, and gives them all back.
class CoresGuard {
public:
    CoresGuard() { sched_getaffinity(0, sizeof m_given, &m_given); }
    ~CoresGuard() { sched_setaffinity(0, sizeof m_given, &m_given); }
    bool limitTo(size_t count, const std::vector<unsigned>& cores) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t k = 0; k < count; ++k)
            CPU_SET(cores[k], &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }

private:
    cpu_set_t m_given;
};

TEST(FbxInflateCores, TheInflatingThreadsFollowTheCoresGiven) {
    const std::string file = compressedArrays();
    const std::vector<unsigned> given = coresOfThisThread();
    ASSERT_EQ(coreCountOfThisThread(), given.size());
    if (given.size() < 2)
        GTEST_SKIP() << "one core only";
    CoresGuard guard;

    struct Case {
        size_t cores;   // of those given, from the first
        size_t threads; // the workers then: one core stays the reading thread's, but one thread at least
    };
    std::vector<Case> cases = {{1, 1}, {2, 1}, {3, 2}};
    if (given.size() > 3)
        cases.push_back({given.size() - 1, given.size() - 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores");
        if (c.cores > given.size())
            continue;
        ASSERT_TRUE(guard.limitTo(c.cores, given));
        EXPECT_EQ(coreCountOfThisThread(), c.cores);
        EXPECT_EQ(coresOfThisThread(),
                  std::vector<unsigned>(given.begin(), given.begin() + std::ptrdiff_t(c.cores)));
        for (int pass = 0; pass < 2; ++pass) { // decoding everything, then inflating ahead
            Document doc;
            Error err;
            ASSERT_TRUE(doc.readMemory(file.data(), file.size(), err)) << err.message;
            if (pass == 0)
                EXPECT_TRUE(doc.decodeAll(64));
            else
                EXPECT_TRUE(doc.inflateAhead(64, 1, UINT64_MAX)->join());
            EXPECT_EQ(doc.arrayBytesInUse(), uint64_t(kArrays) * kElements * 8);
            EXPECT_EQ(inflatingThreads(), c.threads);
        }
    }
}

} // namespace

// Bone-length files come from the user's disk: any byte string must load or be refused cleanly,
// and whatever loads must hold only finite values; a loaded table written back must load again
// with the same values within the writer's six digits.
#include "BoneLengthFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const BoneLengthFile::ReadResult read = BoneLengthFile::parse(bytes);
    if (!read.ok) {
        if (!read.entries.isEmpty() || read.error.isEmpty())
            std::abort();
        return 0;
    }
    for (float v : read.entries)
        if (!std::isfinite(v))
            std::abort();
    const BoneLengthFile::ReadResult again = BoneLengthFile::parse(BoneLengthFile::serialise(read.entries));
    if (!again.ok)
        std::abort();
    for (int i = 0; i < BoneLengthFile::MeasurementCount; ++i) {
        const float a = read.entries.value(i, 0.0f);
        const float b = again.entries.value(i, 0.0f);
        if (std::fabs(double(a) - double(b)) > std::fabs(double(a)) * 1e-5 + 1e-30)
            std::abort();
    }
    return 0;
}

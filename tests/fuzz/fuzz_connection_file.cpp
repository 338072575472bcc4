// Connection files come from the user's disk: any byte string must load or be refused cleanly,
// and whatever loads must hold only finite quaternions. The loader reads files only.
#include "FuzzInputFile.h"
#include "ModelConnection.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static const FuzzInputFile input("fuzz_connection_file", ".mcc");
    if (!input.write(data, size))
        return 0;
    ModelConnection connection;
    connection.load(QString::fromStdString(input.path()));
    for (const ConnectionEntry* entry : connection.entries()) {
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(entry->initialQuat[i]))
                std::abort();
        if (!std::isfinite(entry->PosOneZRotate))
            std::abort();
    }
    return 0;
}

// Connection files come from the user's disk: any byte string must load or be refused cleanly,
// and whatever loads must hold only finite quaternions.
#include "ModelConnection.h"

#include <QFile>
#include <cmath>
#include <cstdint>
#include <cstdlib>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    {
        QFile file(QStringLiteral("input.mcc"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ModelConnection connection;
    connection.load(QStringLiteral("input.mcc"));
    for (const ConnectionEntry* entry : connection.entries()) {
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(entry->initialQuat[i]))
                std::abort();
        if (!std::isfinite(entry->PosOneZRotate))
            std::abort();
    }
    return 0;
}

// Replies of the update service come from the network: any byte string must be read as a version
// reply or a firmware document, or be refused, without a crash; what is offered stays readable.
#include "NetworkAssistant.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

static void read(const QByteArray& body) {
    NetworkAssistant assistant;
    assistant.parseVersionReply(body, NetworkAssistant::ListQuery);
    for (const QString& version : assistant.versionList().keys())
        assistant.selectVersion(version);
    if (assistant.versionFound && assistant.expectedMd5.size() != 16 && !assistant.expectedMd5.isEmpty())
        std::abort();
    assistant.parseVersionReply(body, NetworkAssistant::NoticeQuery);
    FirmwareInfo images[2];
    if (NetworkAssistant::readFirmwareXml(body, images)) {
        NetworkAssistant::imageSound(images[0]);
        NetworkAssistant::imageSound(images[1]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_firmware_reply";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = (qInstallMessageHandler(quiet), new QCoreApplication(argc, argv));
    (void)app;
    read(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    // The network manager leaves objects to a later deletion; with no event loop they would pile
    // up, and each input would set off a whole-heap leak scan.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

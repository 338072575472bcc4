#pragma once
// The update service as the tests run it on loopback: one offered version whose firmware
// document is served from the same server.

#include "FirmwareDocuments.h"
#include "LocalHttpServer.h"

#include <QSettings>

// Offers version 1.3.0 ("修正") whose file is `document` at /fw.xml, with its true size and md5.
inline void offerFirmware(LocalHttpServer& service, const QByteArray& document) {
    service.serve("/fw.xml", {200, document, true});
    service.serve("/index/index/index/",
                  {200,
                   versionReply("200", {{"1.3.0", QString::fromUtf8("修正"), service.base() + "/fw.xml",
                                         QString::number(document.size()), md5Hex(document)}}),
                   true});
}

// Points the program started in runFolder at that service.
inline void useFirmwareService(const QString& runFolder, const LocalHttpServer& service) {
    QSettings(runFolder + "/config.ini", QSettings::IniFormat)
        .setValue("FirmwareUpdate/ServiceAddress", service.base());
}

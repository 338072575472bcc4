#pragma once
// What the update service sends, built for tests: version replies and firmware documents with
// images of known content.

#include "tvusbRecords.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QString>
#include <QVector>

#include <random>

struct OfferedVersion {
    QString version, content, url, size, md5;
};

inline QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// An image whose bytes are characters that XML can carry (one character per byte, Latin-1).
inline FirmwareInfo firmwareImage(int length, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(length, '\0');
    for (char& c : bytes) {
        int v;
        do
            v = 0x20 + int(random() % 0xE0);
        while (v >= 0x7F && v < 0xA0);
        c = char(v);
    }
    return {md5Hex(bytes), QString::fromLatin1(bytes), QString::number(length)};
}

inline QByteArray imageBytes(const FirmwareInfo& image) {
    return image.data.toLatin1();
}

// The image with the simulated node's version marker and `version` ("a.b.c") at its start, so a
// simulated node flashed with it reports that version.
inline FirmwareInfo withSimulatedVersion(const FirmwareInfo& image, const char* marker,
                                         const QString& version) {
    QByteArray bytes = imageBytes(image);
    const QByteArray stamp = QByteArray(marker) + version.toLatin1() + ';';
    bytes.replace(0, stamp.size(), stamp);
    return {md5Hex(bytes), QString::fromLatin1(bytes), QString::number(bytes.size())};
}

// <file><mcuimg1>...</mcuimg1><slave>...</slave></file>; an empty name leaves that image out.
inline QByteArray firmwareDocument(const FirmwareInfo& main, const FirmwareInfo& second,
                                   const QString& secondName = QStringLiteral("slave")) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("file"));
    document.appendChild(root);
    auto addImage = [&](const QString& name, const FirmwareInfo& image) {
        QDomElement e = document.createElement(name);
        for (const auto& field : {std::make_pair("size", image.size), std::make_pair("md5", image.md5),
                                  std::make_pair("data", image.data)}) {
            QDomElement child = document.createElement(QLatin1String(field.first));
            child.appendChild(document.createTextNode(field.second));
            e.appendChild(child);
        }
        root.appendChild(e);
    };
    addImage(QStringLiteral("mcuimg1"), main);
    if (!secondName.isEmpty())
        addImage(secondName, second);
    return document.toByteArray();
}

// <talvern> with one element per offered version, then "status" and a trailing element.
inline QByteArray versionReply(const QString& status, const QVector<OfferedVersion>& versions = {}) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("talvern"));
    document.appendChild(root);
    for (const OfferedVersion& v : versions) {
        QDomElement entry = document.createElement(QStringLiteral("list"));
        const std::pair<const char*, QString> fields[] = {{"version", v.version},
                                                          {"content", v.content},
                                                          {"update_file_url", v.url},
                                                          {"file_size", v.size},
                                                          {"md5", v.md5}};
        for (const auto& field : fields) {
            QDomElement child = document.createElement(QLatin1String(field.first));
            child.appendChild(document.createTextNode(field.second));
            entry.appendChild(child);
        }
        root.appendChild(entry);
    }
    QDomElement s = document.createElement(QStringLiteral("status"));
    s.appendChild(document.createTextNode(status));
    root.appendChild(s);
    QDomElement message = document.createElement(QStringLiteral("message"));
    message.appendChild(document.createTextNode(QStringLiteral("ok")));
    root.appendChild(message);
    return document.toByteArray();
}

#include "Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

const char* const ProgramLocale = "zh_CN";

QStringList installTranslations(QCoreApplication& app, const QString& qtFolder) {
    const QLocale chinese(QString::fromLatin1(ProgramLocale));
    QLocale::setDefault(chinese);
    QStringList loaded;

    // The widgets' texts live in "qtbase"; the "qt" catalogue only gathers it with modules that
    // the program does not use.
    auto* qt = new QTranslator(&app);
    if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), qtFolder)) {
        app.installTranslator(qt);
        loaded << QFileInfo(qt->filePath()).absoluteFilePath();
    } else {
        delete qt;
    }

    auto* own = new QTranslator(&app);
    if (own->load(QStringLiteral("Tarnwick_zh.qm"), QString(), QString(), QString()))
        loaded << QFileInfo(own->filePath()).absoluteFilePath();
    app.installTranslator(own);
    return loaded;
}

// The program's translations at start-up: Qt's own widgets and the program speak Chinese whatever
// the machine's locale (the tests run in the C locale), the program's words win where both
// translate a text, and a missing file leaves the other one working.
#include "Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

QString translated(const char* context, const char* text) {
    return QCoreApplication::translate(context, text);
}

} // namespace

TEST(Translations, QtsOwnWidgetsAndTheProgramSpeakChinese) {
    const QString built = qEnvironmentVariable("BW_BINARY_DIR") + "/shell/Tarnwick_zh.qm";
    ASSERT_TRUE(QFileInfo::exists(built)) << qPrintable(built);
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString qtBase = QDir(qtFolder).absoluteFilePath("qtbase_zh_CN.qm");
    ASSERT_TRUE(QFileInfo::exists(qtBase)) << "qttranslations5-l10n is installed by the set-up script";
    const QString own = QFileInfo("Tarnwick_zh.qm").absoluteFilePath();
    QTemporaryDir noQt;
    const struct {
        const char* what;
        QString qtFolder;
        bool programFile;
        QStringList loaded;
        const char* lookIn;  // Qt's file dialog
        const char* discard; // a button both translate, differently
        int installed;       // the program's translator is installed even without its file
    } cases[] = {
        {"both", qtFolder, true, {qtBase, own}, "查找范围：", "放弃", 2},
        {"no Qt translation", noQt.path(), true, {own}, "Look in:", "放弃", 1},
        {"no translation of the program", qtFolder, false, {qtBase}, "查找范围：", "丢弃", 2},
    };
    QCoreApplication& app = *QCoreApplication::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove("Tarnwick_zh.qm");
        if (c.programFile)
            ASSERT_TRUE(QFile::copy(built, "Tarnwick_zh.qm"));
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(installTranslations(app, c.qtFolder), c.loaded);
        EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
        EXPECT_EQ(translated("QFileDialog", "Look in:"), QString::fromUtf8(c.lookIn));
        EXPECT_EQ(translated("QPlatformTheme", "Discard"), QString::fromUtf8(c.discard));
        // The translators go with the application; deleting them uninstalls them.
        const QList<QTranslator*> translators = app.findChildren<QTranslator*>();
        EXPECT_EQ(translators.size(), c.installed);
        qDeleteAll(translators);
        EXPECT_EQ(translated("QPlatformTheme", "Discard"), QStringLiteral("Discard"));
    }
}

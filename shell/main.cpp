// brindlewave's entry: the process comes up in a fixed order (seed, application, single-instance
// guard, sweep of what killed writes left, translation, theme, main window) and returns the event
// loop's exit code.

#include "SharedDefs.h"
#include "SingleInstanceLock.h"
#include "Tarnwick.h"
#include "TestHook.h"
#include "ThemeLoader.h"
#include "Translations.h"
#include "UnfinishedWrites.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

const char* const InstanceName = "{EA71D404-0FB8-4CB0-9114-FFB25C35F1E6}";

// The fonts the forms name (Windows fonts) map to the CJK font we install, through a fontconfig
// file that the run folder carries. It must be in place before the application opens fonts.
void useRunFolderFontConfig() {
    const QFileInfo conf(QStringLiteral("Resources/fonts.conf"));
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE") && conf.exists())
        qputenv("FONTCONFIG_FILE", QFile::encodeName(conf.absoluteFilePath()));
}

} // namespace

int main(int argc, char* argv[]) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentSecsSinceEpoch() & 0xffffffffu));
    QT_WARNING_POP
    QDir().mkpath(QStringLiteral("Resources/Templates"));
    useRunFolderFontConfig();

    QApplication app(argc, argv);

    SingleInstanceLock instance{QString::fromLatin1(InstanceName)};
    if (!instance.acquire())
        return 0;
    sweepUnfinishedWrites();

    installTranslations(app);

    applyProgramLook(app, QByteArray::fromStdString(ThemeName));

    int code = 0;
    {
        // A test's hook listens before the window is built: building it may ask the user.
        std::unique_ptr<TestHook> hook = TestHook::fromEnvironment();
        Tarnwick window;
        window.show();
        if (hook)
            hook->attach(&window);
        code = app.exec();
        clearThemes();
    }
    return code;
}

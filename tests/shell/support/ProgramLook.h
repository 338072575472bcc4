#pragma once
// The program's look for the tests of its windows: the run folder's resources in the test's
// folder, its fonts, its theme and, where a test asks, its translations, set up in the order the
// program's start-up uses, so that texts measure as the user sees them drawn.

#include "SharedDefs.h"
#include "ThemeLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

// The source tree's Resources linked into the working folder, as the run folder has them.
inline void linkResources() {
    const QDir resources(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources");
    QDir().mkpath("Resources");
    for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(resources.filePath(entry), "Resources/" + entry);
}

// A test program's main: the look set up, then every test run. `withApplication` runs once the
// application exists and before the theme (the translations, for instance).
inline int runTestsAsTheProgramLooks(int argc, char** argv,
                                     const std::function<void(QApplication&)>& withApplication = {}) {
    linkResources();
    // The run folder's font set-up before the application opens fonts.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(QFileInfo("Resources/fonts.conf").absoluteFilePath()));
    QApplication app(argc, argv);
    if (withApplication)
        withApplication(app);
    applyProgramLook(app, QByteArray::fromStdString(ThemeName));
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    clearThemes();
    return code;
}

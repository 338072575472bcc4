/*
 * Tests a theme loader: loadThemeDir joins the style sheets found below a folder into one byte
 * string, and registerTheme and themeByName keep named texts in shared state that clearThemes
 * empties. Each test clears that state on both ends and removes the theme folder first.
 */
#include "ThemeLoader.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first, since QFile cannot create a file in a missing directory; a
    // failed open returns only from this helper.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ThemeLoader : public ::testing::Test {
protected:
    void SetUp() override {
        clearThemes();
        // Removing the relative folder keeps files left by earlier runs out of the joined result.
        QDir("theme").removeRecursively();
    }
    void TearDown() override { clearThemes(); }
};

} // namespace

TEST_F(ThemeLoader, ConcatenatesEveryStyleSheetBelowTheFolderInSortedPathOrder) {
    // Created out of name order, so a directory-order walk would most likely differ.
    writeFile("theme/dark/sub/c.qss", "C{}");
    writeFile("theme/dark/b.qss", "B{}");
    writeFile("theme/dark/a.qss", "A{}");
    writeFile("theme/dark/notes.txt", "not a style sheet");
    EXPECT_EQ(loadThemeDir("theme/dark"), QByteArray("A{}B{}C{}"));
}

TEST_F(ThemeLoader, AFileContributesOnlyItsBytesBeforeTheFirstNul) {
    // The length 11 is given explicitly because a plain literal would stop at the NUL.
    writeFile("theme/dark/a.qss", QByteArray("A{}\0garbage", 11));
    writeFile("theme/dark/b.qss", "B{}");
    EXPECT_EQ(loadThemeDir("theme/dark"), QByteArray("A{}B{}"));
}

TEST_F(ThemeLoader, SymbolicLinksAreSkippedAndAMissingOrEmptyFolderGivesNothing) {
    writeFile("theme/elsewhere/x.qss", "X{}");
    writeFile("theme/dark/a.qss", "A{}");
    // The link's target is absolute so it still resolves from inside theme/dark.
    ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath("theme/elsewhere/x.qss"), "theme/dark/x.qss"));
    EXPECT_EQ(loadThemeDir("theme/dark"), QByteArray("A{}"));
    EXPECT_TRUE(loadThemeDir("theme/none").isEmpty());
    QDir().mkpath("theme/empty");
    EXPECT_TRUE(loadThemeDir("theme/empty").isEmpty());
}

TEST_F(ThemeLoader, ARegisteredTextIsKeptUnlessItWasEmpty) {
    EXPECT_TRUE(themeByName("dark").isEmpty());
    // Registering an empty text succeeds but leaves the name open, so "first" is still accepted.
    EXPECT_TRUE(registerTheme("dark", ""));
    EXPECT_TRUE(registerTheme("dark", "first"));
    EXPECT_FALSE(registerTheme("dark", "second"));
    EXPECT_EQ(themeByName("dark"), QByteArray("first"));
    EXPECT_TRUE(themeByName("light").isEmpty());

    clearThemes();
    EXPECT_TRUE(themeByName("dark").isEmpty());
    EXPECT_TRUE(registerTheme("dark", "again"));
    EXPECT_EQ(themeByName("dark"), QByteArray("again"));
}

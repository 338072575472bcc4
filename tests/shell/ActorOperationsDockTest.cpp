// The operations dock's take tab and its open command: the file dialog offers take files of both
// suffix spellings, speaks the program's Chinese and shows its file list's columns whole on a
// 1366x768 screen with the program's theme; a picked take is listed and opened, a cancel changes
// nothing.
#include "ActorOperationsDock.h"
#include "FileDialogChecks.h"
#include "ProgramLook.h"

#include "AnimationManager.h"
#include "SharedDefs.h"
#include "ThemeLoader.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return QFileInfo(path).absoluteFilePath();
}

// A take file: header, no records, trailer 2.5 s, little-endian.
QByteArray soundTake() {
    QByteArray bytes;
    for (int i = 0; i < 11; ++i) {
        const qint32 pair[2] = {i, 100 + i};
        bytes.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    // A record "Hips" at 2.5 s, then the trailer.
    const qint32 n = 5;
    bytes.append(reinterpret_cast<const char*>(&n), 4).append("Hips", 5);
    const double time = 2.5;
    bytes.append(reinterpret_cast<const char*>(&time), 8);
    const qint32 type = 2;
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    const double values[4] = {0, 0, 0, 0};
    bytes.append(reinterpret_cast<const char*>(values), sizeof values);
    return bytes.append(reinterpret_cast<const char*>(&time), 8);
}

struct ActorOperationsDockTest : ::testing::Test {
    void SetUp() override { QDir("ExportAnimation").removeRecursively(); }
};

// Every text of the dialog's own widgets a user reads: labels, buttons, the list's column titles
// and the side bar's places.
QStringList dialogTexts(QFileDialog* dialog) {
    QStringList texts;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    for (auto* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty())
            texts << button->text();
    if (auto* list = dialog->findChild<QTreeView*>("treeView"))
        for (int column = 0; column < list->header()->count(); ++column)
            texts << list->model()->headerData(column, Qt::Horizontal).toString();
    if (auto* places = dialog->findChild<QListView*>("sidebar"))
        for (int row = 0; row < places->model()->rowCount(); ++row)
            texts << places->model()->index(row, 0).data().toString();
    return texts;
}

} // namespace

TEST_F(ActorOperationsDockTest, TheTakeLibraryIsTheAnimationTab) {
    ActorOperationsDock dock;
    ASSERT_TRUE(dock.animationManager);
    EXPECT_TRUE(dock.animationTab()->isAncestorOf(dock.animationManager));
    EXPECT_EQ(dock.actorModelTabs()->indexOf(dock.animationTab()), 1);
    EXPECT_EQ(dock.actorModelTabs()->currentIndex(), 0);
}

// The real dialog, cancelled: it offers take files of both suffix spellings, starts in the working
// folder, and its cancel leaves the library alone.
TEST_F(ActorOperationsDockTest, TheOpenDialogOffersBothSpellingsAndItsCancelChangesNothing) {
    writeFile("ExportAnimation/kept.RAW", soundTake());
    ActorOperationsDock dock;
    AnimationManager* panel = dock.animationManager;
    ASSERT_EQ(panel->takeTree()->topLevelItemCount(), 1);
    const QStringList before = panel->takePaths;
    QStringList filters;
    QString caption, folder;
    bool asked = false;
    whenFileDialog([&](QFileDialog* dialog) {
        asked = true;
        filters = dialog->nameFilters();
        caption = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    dock.onOpenActionTigled();
    ASSERT_TRUE(asked);
    EXPECT_EQ(caption, QString::fromUtf8("选择要打开的文件"));
    EXPECT_EQ(folder, QDir::currentPath());
    EXPECT_TRUE(offered(filters, "walk.RAW"));
    EXPECT_TRUE(offered(filters, "run.raw"));
    EXPECT_FALSE(offered(filters, "notes.txt"));
    EXPECT_EQ(panel->takePaths, before);
    EXPECT_EQ(panel->takeTree()->topLevelItemCount(), 1);
    EXPECT_TRUE(panel->playList.isEmpty());
}

TEST_F(ActorOperationsDockTest, APickedTakeIsListedOnceAndOpened) {
    const QString upper = writeFile("takes/walk.RAW", soundTake());
    const QString lower = writeFile("takes/run.raw", soundTake());
    ActorOperationsDock dock;
    AnimationManager* panel = dock.animationManager;
    ASSERT_EQ(panel->takeTree()->topLevelItemCount(), 0);
    QString picked = upper;
    QString filter;
    dock.pickTakeFile = [&](QWidget* owner, const QString&, const QString&, const QString& offeredFilter) {
        EXPECT_EQ(owner, &dock);
        filter = offeredFilter;
        return picked;
    };
    dock.onOpenActionTigled();
    ASSERT_EQ(panel->takeTree()->topLevelItemCount(), 1);
    QTreeWidgetItem* row = panel->takeTree()->currentItem();
    ASSERT_TRUE(row);
    EXPECT_EQ(AnimationManager::rowPath(row), upper);
    EXPECT_EQ(row->text(1), "walk");
    EXPECT_EQ(row->text(2), "2.50");
    EXPECT_EQ(panel->playList, QStringList{upper});
    EXPECT_TRUE(offered({filter}, "walk.RAW"));
    EXPECT_TRUE(offered({filter}, "run.raw"));

    // The same take again keeps its one row; another one is played alone.
    dock.onOpenActionTigled();
    EXPECT_EQ(panel->takeTree()->topLevelItemCount(), 1);
    EXPECT_EQ(panel->playList, QStringList{upper});
    picked = lower;
    dock.onOpenActionTigled();
    EXPECT_EQ(panel->takeTree()->topLevelItemCount(), 2);
    EXPECT_EQ(panel->playList, QStringList{lower});
    // A cancel (no file) changes nothing.
    picked.clear();
    dock.onOpenActionTigled();
    EXPECT_EQ(panel->takeTree()->topLevelItemCount(), 2);
    EXPECT_EQ(panel->playList, QStringList{lower});
}

// Qt's own dialog in the program's language, wide enough for its file list: the take folder and a
// take show their name, size, type and date whole, without a sideways scroll, on the screen, with
// the date in the program's Chinese under the machine's C locale.
TEST_F(ActorOperationsDockTest, TheOpenDialogSpeaksChineseAndShowsItsColumnsWhole) {
    writeFile("ExportAnimation/20261216_123644_Actor1.RAW", soundTake());
    writeFile("20261216_123644_Actor2.RAW", soundTake());
    ActorOperationsDock dock;
    dock.show();
    ASSERT_NE(QLocale::system().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat),
              QLocale().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat))
        << "the machine's locale must differ from the program's (the test runs under LC_ALL=C)";
    QStringList texts;
    FileDialogSight sight;
    whenFileDialog([&](QFileDialog* dialog) {
        sight = lookAt(dialog, 3);
        texts = dialogTexts(dialog);
        dialog->reject();
    });
    dock.onOpenActionTigled();
    ASSERT_TRUE(sight.listed);
    for (const char* english : {"Look in:", "File &name:", "&Open", "Open", "Files of type:", "Name", "Size",
                                "Type", "Date Modified", "Computer", "Cancel"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
    for (const char* chinese : {"查找范围：", "文件名称(&N)：", "打开(&O)", "文件类型：", "取消", "名称",
                                "体积", "类型", "修改日期", "计算机"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(chinese)))
            << chinese << " in " << qPrintable(texts.join('|'));
    EXPECT_FALSE(sight.scrolls) << "the list needs a sideways scroll";
    EXPECT_TRUE(sight.cut.isEmpty()) << qPrintable(sight.cut.join('|'));
    EXPECT_GE(sight.dates, 3);
    EXPECT_TRUE(sight.foreign.isEmpty()) << qPrintable(sight.foreign.join('|'));
    EXPECT_TRUE(sight.onScreen) << sight.frame.x() << "," << sight.frame.y() << " " << sight.frame.width()
                                << "x" << sight.frame.height();
}

// The take dialog's 打开 is grey only where what is typed cannot be opened, and hovered grey it
// says why in each state typed into it ("zzz.RAW", a name with no file, is not "nothing typed").
TEST_F(ActorOperationsDockTest, TheOpenButtonGreySaysWhyInEachTypedState) {
    ActorOperationsDock dock;
    dock.show();
    QStringList faults{QStringLiteral("the take dialog did not open")};
    whenFileDialog([&](QFileDialog* dialog) {
        faults = falseAcceptReasons(dialog, QDir::current().absoluteFilePath("typed-states"));
        dialog->reject();
    });
    dock.onOpenActionTigled();
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join('\n'));
}

int main(int argc, char** argv) {
    // As the program does: Qt's and the program's Chinese too.
    return runTestsAsTheProgramLooks(argc, argv, [](QApplication& app) { installTranslations(app); });
}

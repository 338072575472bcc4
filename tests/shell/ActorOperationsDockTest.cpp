// The operations dock's take tab and its open command: the file dialog offers take files of both
// suffix spellings, a picked take is listed and opened, a cancel changes nothing.
#include "ActorOperationsDock.h"

#include "AnimationManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

void whenFileDialog(std::function<void(QFileDialog*)> act, int tries = 3000) {
    QTimer::singleShot(10, [act, tries] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(dialog);
        else if (tries > 0)
            whenFileDialog(act, tries - 1);
    });
}

// Whether one of the dialog's filters takes the file name, matched case-sensitively as on Linux.
bool offered(const QStringList& filters, const QString& fileName) {
    for (const QString& filter : filters)
        for (const QString& pattern : filter.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                    .match(fileName)
                    .hasMatch())
                return true;
    return false;
}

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

} // namespace

TEST_F(ActorOperationsDockTest, TheTakeLibraryIsTheAnimationTab) {
    ActorOperationsDock dock;
    ASSERT_TRUE(dock.animationManager);
    EXPECT_EQ(dock.animationManager->parent(), dock.animationTab());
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

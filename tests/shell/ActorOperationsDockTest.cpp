// The operations dock's take tab and its open command: the file dialog offers take files of both
// suffix spellings, speaks the program's Chinese and shows its file list's columns whole on a
// 1366x768 screen with the program's theme; a picked take is listed and opened, a cancel changes
// nothing.
#include "ActorOperationsDock.h"
#include "ProgramLook.h"

#include "AnimationManager.h"
#include "SharedDefs.h"
#include "ThemeLoader.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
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

// Cells of the file list whose text the list draws cut (the names elide by design: only the
// size, type and date are checked), and column titles narrower than the header draws them.
QStringList cutCells(QTreeView* list) {
    QStringList cut;
    QHeaderView* header = list->header();
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column) && header->sectionSize(column) < header->sectionSizeHint(column))
            cut << QStringLiteral("title %1").arg(column);
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        for (int column = 1; column < 4; ++column) {
            const QModelIndex cell = list->model()->index(row, column, root);
            const QString text = cell.data().toString();
            if (list->fontMetrics().horizontalAdvance(text) + 2 * margin > list->visualRect(cell).width())
                cut << text;
        }
    return cut;
}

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

// Qt's own dialog in the program's language, wide enough for its file list: the take folder and a
// take show their name, size, type and date whole, without a sideways scroll, on the screen.
TEST_F(ActorOperationsDockTest, TheOpenDialogSpeaksChineseAndShowsItsColumnsWhole) {
    writeFile("ExportAnimation/20261216_123644_Actor1.RAW", soundTake());
    writeFile("20261216_123644_Actor2.RAW", soundTake());
    ActorOperationsDock dock;
    dock.show();
    QStringList texts, cut;
    bool scrolls = true, onScreen = false, listed = false;
    QRect shown;
    whenFileDialog([&](QFileDialog* dialog) {
        auto* list = dialog->findChild<QTreeView*>("treeView");
        ASSERT_TRUE(list);
        // The folder is read in the background: the rows come a moment after the dialog.
        listed = QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 3; }, 10000);
        QTest::qWait(100);
        texts = dialogTexts(dialog);
        cut = cutCells(list);
        scrolls = list->horizontalScrollBar()->isVisible();
        shown = dialog->frameGeometry();
        onScreen = dialog->screen()->availableGeometry().contains(shown);
        dialog->reject();
    });
    dock.onOpenActionTigled();
    ASSERT_TRUE(listed);
    for (const char* english : {"Look in:", "File &name:", "&Open", "Open", "Files of type:", "Name", "Size",
                                "Type", "Date Modified", "Computer", "Cancel"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
    for (const char* chinese : {"查找范围：", "文件名称(&N)：", "打开(&O)", "文件类型：", "取消", "名称",
                                "体积", "类型", "修改日期", "计算机"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(chinese)))
            << chinese << " in " << qPrintable(texts.join('|'));
    EXPECT_FALSE(scrolls) << "the list needs a sideways scroll";
    EXPECT_TRUE(cut.isEmpty()) << qPrintable(cut.join('|'));
    EXPECT_TRUE(onScreen) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

int main(int argc, char** argv) {
    // As the program does: Qt's and the program's Chinese too.
    return runTestsAsTheProgramLooks(argc, argv, [](QApplication& app) { installTranslations(app); });
}

// The calibration notice: its three pages and their buttons, the "config.ini" key it reads and
// writes, the magnetic page it embeds and that follows the current actor, and its deletion on close.

#include "CalibrationNoticeDialog.h"
#include "MagneticCalibrationDialog.h"
#include "PrivateMounts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

class ActorSource : public QObject {
    Q_OBJECT
signals:
    void CurrentActor(uint id, QString name);
};

bool noticeValue(bool* present) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    *present = settings.contains(QStringLiteral("MagneticCalibration/NOTICE"));
    return settings.value(QStringLiteral("MagneticCalibration/NOTICE")).toBool();
}

class CalibrationNoticeDialogTest : public testing::Test {
protected:
    void SetUp() override { QFile::remove(QStringLiteral("config.ini")); }
};

// The program's run-time files and its theme, as the program reads them, for what is measured as
// the user sees it: every style sheet of the theme folder, back to back.
void linkResources() {
    const QDir resources(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources");
    QDir().mkpath("Resources");
    for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(resources.filePath(entry), "Resources/" + entry);
}
struct Themed {
    Themed() {
        QString text;
        QDirIterator files(QStringLiteral("Resources/QSS/Theme/dark"), {QStringLiteral("*.qss")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly | QIODevice::Text))
                text += QString::fromUtf8(file.readAll());
        }
        EXPECT_FALSE(text.isEmpty());
        qApp->setStyleSheet(text);
    }
    ~Themed() { qApp->setStyleSheet(QString()); }
};

// Opened from the menu, on the magnetic page at the dialog's own size: the node table shows its
// headers and its one row whole, without a scroll bar.
TEST_F(CalibrationNoticeDialogTest, TheMagneticPageShowsItsTableWhole) {
    Themed theme;
    auto* dialog = new CalibrationNoticeDialog;
    dialog->showCalibrationStepsWidget->setCurrentIndex(2);
    dialog->show();
    QApplication::processEvents();
    EXPECT_EQ(dialog->size(), QSize(980, 635));
    QTableWidget* table = dialog->magneticDialog->nodeCalibrationTable;
    ASSERT_TRUE(table->isVisible());
    dialog->magneticDialog->onSetCurActor(5, QStringLiteral("Actor5"));
    for (uint node = 0; node < 17; ++node)
        dialog->magneticDialog->onShowMagneticCalibrateStatus(5, node, node % 2);
    QApplication::processEvents();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    const QRect port = table->viewport()->rect();
    for (int column = 0; column < table->columnCount(); ++column) {
        const QRect cell = table->visualRect(table->model()->index(0, column));
        EXPECT_TRUE(port.contains(cell)) << "column " << column << " rows " << cell.top() << ".."
                                         << cell.bottom() << " in " << port.top() << ".." << port.bottom();
        // The cell has room for its sign as the table's font draws it.
        EXPECT_GE(cell.height(), table->fontMetrics().height());
    }
    // The row's name beside it and the node names above it, each whole in its header.
    QHeaderView* rows = table->verticalHeader();
    EXPECT_EQ(rows->sectionViewportPosition(0), 0);
    EXPECT_GE(rows->height(), rows->sectionSize(0));
    EXPECT_GE(rows->sectionSize(0), rows->sectionSizeHint(0));
    QHeaderView* columns = table->horizontalHeader();
    EXPECT_GE(columns->height(), columns->sizeHint().height());
    // The table lies whole inside the page.
    const QRect inPage(table->mapTo(dialog->magneticDialog, QPoint(0, 0)), table->size());
    EXPECT_TRUE(dialog->magneticDialog->rect().contains(inPage));
    delete dialog;
}

TEST_F(CalibrationNoticeDialogTest, WithoutTheKeyNoNoticeAndTheBoxIsChecked) {
    EXPECT_FALSE(CalibrationNoticeDialog::noticeAtStart());
    auto* dialog = new CalibrationNoticeDialog;
    EXPECT_TRUE(dialog->notNoticeCheckBox->isChecked());
    bool present = true;
    noticeValue(&present);
    EXPECT_FALSE(present) << "reading the setting writes nothing";
    EXPECT_FALSE(dialog->showCalibrationStepsWidget->tabBar()->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("节点校准"));
    delete dialog;
}

TEST_F(CalibrationNoticeDialogTest, CheckBoxWritesTheKeyAtOnce) {
    auto* dialog = new CalibrationNoticeDialog;
    dialog->notNoticeCheckBox->setChecked(false);
    bool present = false;
    EXPECT_TRUE(noticeValue(&present));
    EXPECT_TRUE(present);
    EXPECT_TRUE(CalibrationNoticeDialog::noticeAtStart());
    delete dialog;
    // The next opening reads it back.
    auto* again = new CalibrationNoticeDialog;
    EXPECT_FALSE(again->notNoticeCheckBox->isChecked());
    again->notNoticeCheckBox->setChecked(true);
    EXPECT_FALSE(noticeValue(&present));
    EXPECT_FALSE(CalibrationNoticeDialog::noticeAtStart());
    delete again;
}

// "config.ini" that cannot be written: a read-only folder, a full disk, a folder in its place. A
// click on "不再提示" is not lost without a word: the dialog says the choice was not saved and why,
// with the file's full path; the box shows what the file still holds, the file is byte for byte as
// it was, nothing is left beside it, and the next start reads the old choice.
TEST_F(CalibrationNoticeDialogTest, AFailedWriteIsToldAndTheBoxKeepsTheStoredChoice) {
    const QByteArray before = "[MagneticCalibration]\nNOTICE=true\n";
    const auto writeConfig = [&](const QString& folder) {
        QFile file(folder + "/config.ini");
        return file.open(QIODevice::WriteOnly) && file.write(before) == before.size();
    };
    const struct {
        const char* name;
        const char* reason;
        bool mounted;
        std::function<QString(const QString&)> refuse; // makes the folder refuse; why not, else empty
    } disks[] = {
        {"read-only folder", "文件系统是只读的", true,
         [&](const QString& folder) {
             return writeConfig(folder) ? privatemounts::readOnly(folder) : QString("no config.ini");
         }},
        {"full disk", "磁盘空间不足", true,
         [&](const QString& folder) {
             const QString why = privatemounts::smallDisk(folder, 64 * 1024);
             if (!why.isEmpty())
                 return why;
             return writeConfig(folder) ? privatemounts::fill(folder) : QString("no config.ini");
         }},
        {"folder in its place", "已有同名的文件夹", false,
         [](const QString& folder) {
             return QDir(folder).mkpath("config.ini") ? QString() : QString("mkdir");
         }},
    };
    const QString home = QDir::currentPath();
    int n = 0;
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.name);
        const QString folder = home + QString("/disk%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString why = disk.refuse(folder);
        ASSERT_TRUE(why.isEmpty()) << "cannot make the disk: " << why.toStdString();
        if (disk.mounted)
            ASSERT_NE(privatemounts::writeError(folder), 0) << "the disk takes writes";
        ASSERT_TRUE(QDir::setCurrent(folder));
        const QString path = QDir(folder).absoluteFilePath("config.ini");
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The file says: show the guide (a folder in its place says nothing: no guide).
        const bool stored = disk.mounted;
        EXPECT_EQ(CalibrationNoticeDialog::noticeAtStart(), stored);

        auto* dialog = new CalibrationNoticeDialog;
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QCheckBox* box = dialog->notNoticeCheckBox;
        ASSERT_EQ(box->isChecked(), !stored);
        EXPECT_FALSE(dialog->noticeMessage->isVisible());
        const QString failed = QString::fromUtf8("“不再提示”未保存：无法写入文件 %1（%2）")
                                   .arg(path, QString::fromUtf8(disk.reason));
        // Twice: the second click tries again and is told again.
        for (int click = 0; click < 2; ++click) {
            dialog->noticeMessage->clear();
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
            EXPECT_EQ(box->isChecked(), !stored) << "click " << click << ": the box shows what was not saved";
            EXPECT_TRUE(dialog->noticeMessage->isVisible()) << "click " << click;
            EXPECT_EQ(dialog->noticeMessage->text(), failed);
        }
        // The embedded page's store of the same choice says the same, in the dialog around it.
        dialog->noticeMessage->clear();
        dialog->magneticDialog->onChangeNoticeStatus(stored ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(dialog->noticeMessage->text(), failed);
        EXPECT_EQ(box->isChecked(), !stored);
        delete dialog;

        if (disk.mounted) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before) << "the old file byte for byte";
        } else {
            EXPECT_TRUE(QFileInfo(path).isDir());
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
        // What the next opening (and the next start) reads.
        EXPECT_EQ(CalibrationNoticeDialog::noticeAtStart(), stored);
        ASSERT_TRUE(QDir::setCurrent(home));
        if (disk.mounted)
            privatemounts::unmount(folder);
    }
    // A disk that takes the write: the click is saved and nothing is said.
    auto* dialog = new CalibrationNoticeDialog;
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::mouseClick(dialog->notNoticeCheckBox, Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, dialog->notNoticeCheckBox->height() / 2));
    EXPECT_FALSE(dialog->notNoticeCheckBox->isChecked());
    EXPECT_FALSE(dialog->noticeMessage->isVisible());
    EXPECT_TRUE(CalibrationNoticeDialog::noticeAtStart());
    delete dialog;
}

TEST_F(CalibrationNoticeDialogTest, PagesFollowTheButtons) {
    auto* dialog = new CalibrationNoticeDialog;
    QTabWidget* pages = dialog->showCalibrationStepsWidget;
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(dialog->preBtn->isEnabled());
    EXPECT_TRUE(dialog->nextBtn->isEnabled());
    struct Step {
        QPushButton* button;
        int page;
        bool pre;
        bool next;
    } steps[] = {{dialog->nextBtn, 1, true, true},
                 {dialog->nextBtn, 2, true, false},
                 {dialog->preBtn, 1, true, true},
                 {dialog->preBtn, 0, false, true},
                 {dialog->nextBtn, 1, true, true}};
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(pages->currentIndex(), s.page);
        EXPECT_EQ(dialog->preBtn->isEnabled(), s.pre) << s.page;
        EXPECT_EQ(dialog->nextBtn->isEnabled(), s.next) << s.page;
    }
    // Opened on the calibration page, as the menu opens it.
    dialog->preBtn->setEnabled(true);
    dialog->nextBtn->setEnabled(false);
    pages->setCurrentIndex(2);
    dialog->preBtn->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(dialog->nextBtn->isEnabled());
    EXPECT_EQ(dialog->magneticDialog->parentWidget(), dialog->calibrationTab);
    delete dialog;
}

TEST_F(CalibrationNoticeDialogTest, MagneticPageFollowsTheCurrentActor) {
    ActorSource source;
    auto* dialog = new CalibrationNoticeDialog(nullptr, &source);
    emit source.CurrentActor(12, QStringLiteral("Actor12"));
    EXPECT_EQ(dialog->magneticDialog->currentSuit, 12u);
    EXPECT_EQ(dialog->magneticDialog->actorNameLabel->text(), QString::fromUtf8("当前模型：Actor12"));
    delete dialog;
}

TEST_F(CalibrationNoticeDialogTest, FinishDeletesTheDialogAndItsPage) {
    auto* dialog = new CalibrationNoticeDialog;
    QPointer<CalibrationNoticeDialog> guard(dialog);
    QPointer<MagneticCalibrationDialog> page(dialog->magneticDialog);
    dialog->show();
    dialog->finishBtn->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(page.isNull());
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: the disks that refuse writes are mounts of this program's own.
    const QString mounts = privatemounts::enter();
    if (!mounts.isEmpty()) {
        fprintf(stderr, "no mounts of its own: %s\n", qPrintable(mounts));
        return 1;
    }
    linkResources();
    // As the program does: the run folder's font set-up before the application opens fonts.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(QFileInfo("Resources/fonts.conf").absoluteFilePath()));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CalibrationNoticeDialogTest.moc"

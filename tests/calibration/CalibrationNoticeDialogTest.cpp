// The calibration notice: its three pages and their buttons, the "config.ini" key it reads and
// writes, the magnetic page it embeds and that follows the current actor, and its deletion on close.

#include "CalibrationNoticeDialog.h"
#include "MagneticCalibrationDialog.h"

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
#include <gtest/gtest.h>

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
    linkResources();
    // As the program does: the run folder's font set-up before the application opens fonts.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(QFileInfo("Resources/fonts.conf").absoluteFilePath()));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CalibrationNoticeDialogTest.moc"

// The calibration notice: its three pages and their buttons, the "config.ini" key it reads and
// writes, the magnetic page it embeds and that follows the current actor, and its deletion on close.

#include "CalibrationNoticeDialog.h"
#include "MagneticCalibrationDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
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
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CalibrationNoticeDialogTest.moc"

// The export dialog: its form, the name's validator, exports of the whole take and of the time
// line's range, failures shown in the dialog, and cancel.
#include "ExportFileDialog.h"

#include "ExportFiles.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TimeLineDock.h"
#include "exportData.h"
#include "ui_ExportFileDialog.h"
#include "ui_TimeLineDock.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <gtest/gtest.h>

namespace {

struct Dialog : ::testing::Test {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    std::unique_ptr<exportData> driver;
    std::unique_ptr<TimeLineDock> timeLine;
    std::unique_ptr<ExportFileDialog> dialog;
    osg::ref_ptr<ActorModel> model;
    std::vector<int> progress;

    void SetUp() override {
        driver = std::make_unique<exportData>(animation.get());
        animation->exportDriver = driver.get();
        animation->exportModel = [this] { return model.get(); };
        model = ReplayModel::build({3.0, ""});
        timeLine = std::make_unique<TimeLineDock>();
        dialog = std::make_unique<ExportFileDialog>(nullptr, driver.get(), animation.get(), timeLine.get());
        QObject::connect(driver.get(), &exportData::onSendProgressBarValue,
                         [this](int v) { progress.push_back(v); });
        QDir().mkpath(QStringLiteral("ExportAnimation"));
    }
    void TearDown() override {
        dialog.reset();
        driver.reset();
        animation->endExport();
    }
    void choose(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    void exportAs(const QString& name, const QString& rate, const QString& type) {
        dialog->ui->newNameEdit->setText(name);
        choose(dialog->ui->rateBox, rate);
        choose(dialog->ui->typeBox, type);
        dialog->show();
        dialog->ui->exportBtn->click();
    }
};

} // namespace

TEST_F(Dialog, Form) {
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("导出文件"));
    EXPECT_EQ(dialog->size(), QSize(425, 226));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->ui->label_4->text(), QString::fromUtf8("名称"));
    EXPECT_EQ(dialog->ui->label_3->text(), QString::fromUtf8("目录"));
    EXPECT_EQ(dialog->ui->label_2->text(), QString::fromUtf8("帧率"));
    EXPECT_EQ(dialog->ui->label->text(), QString::fromUtf8("类型"));
    EXPECT_EQ(dialog->ui->directoryEdit->text(), "ExportAnimation/");
    EXPECT_FALSE(dialog->ui->directoryEdit->isEnabled());
    EXPECT_EQ(dialog->ui->selectDirectoryBtn->text(), QString::fromUtf8("选择目录"));
    EXPECT_EQ(dialog->ui->exportBtn->text(), QString::fromUtf8("导  出"));
    EXPECT_EQ(dialog->ui->cancleBtn->text(), QString::fromUtf8("取  消"));
    const QStringList rates = {"30", "60", "96", "120"};
    ASSERT_EQ(dialog->ui->rateBox->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i)
        EXPECT_EQ(dialog->ui->rateBox->itemText(i), rates[i]);
    EXPECT_EQ(dialog->ui->rateBox->currentText(), "30");
    const QStringList types = {"FBX binary (*.fbx)",
                               "FBX ascii (*.fbx)",
                               "FBX encrypted (*.fbx)",
                               "FBX 6.0 binary (*.fbx)",
                               "FBX 6.0 ascii (*.fbx)",
                               "FBX 6.0 encrypted (*.fbx)",
                               "bvh"};
    ASSERT_EQ(dialog->ui->typeBox->count(), types.size());
    for (int i = 0; i < types.size(); ++i)
        EXPECT_EQ(dialog->ui->typeBox->itemText(i), types[i]);
    EXPECT_EQ(dialog->ui->typeBox->currentIndex(), 0);
    EXPECT_EQ(dialog->ui->progressBar->minimum(), 0);
    EXPECT_EQ(dialog->ui->progressBar->maximum(), 100);
    EXPECT_EQ(dialog->ui->progressBar->value(), 0);
    EXPECT_FALSE(dialog->wholeTake);
}

TEST_F(Dialog, NamesTakeLettersDigitsAndUnderscoresOnly) {
    const QValidator* validator = dialog->ui->newNameEdit->validator();
    ASSERT_NE(validator, nullptr);
    const std::pair<QString, bool> cases[] = {
        {"Take_01", true},
        {"", true},
        {"___", true},
        {"9a", true},
        {"a-b", false},
        {"a b", false},
        {"名字", false},
        {"a.bvh", false},
        {"x/y", false},
        {"é", false},
        {QString::fromUtf8("٣"), false},
    };
    for (const auto& [text, ok] : cases) {
        QString s = text;
        int pos = 0;
        EXPECT_EQ(validator->validate(s, pos) == QValidator::Acceptable, ok) << text.toStdString();
    }
    // Inputs that make a pattern of nested quantifiers backtrack for ever are refused at once.
    QString hostile = QString(QStringLiteral("a_1")).repeated(4000) + QStringLiteral("-");
    int pos = 0;
    EXPECT_EQ(validator->validate(hostile, pos), QValidator::Invalid);
}

TEST_F(Dialog, ExportsTheWholeTakeAndCloses) {
    dialog->wholeTake = true;
    dialog->takeDuration = 1.0;
    exportAs("whole", "120", "bvh");
    EXPECT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
    const ExportFiles::Bvh bvh = ExportFiles::parseBvh(ExportFiles::readAll("ExportAnimation/whole.bvh"));
    EXPECT_EQ(bvh.declaredFrames, 121);
    EXPECT_EQ(bvh.lines.size(), 121u);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->ui->progressBar->value(), 0);
    EXPECT_TRUE(dialog->ui->exportBtn->isEnabled());
    EXPECT_FALSE(dialog->wholeTake);
    EXPECT_DOUBLE_EQ(animation->exportStep, 1.0 / 120);
}

TEST_F(Dialog, ExportsTheTimeLinesRange) {
    // Frames 60 to 120 at the time line's 60 fps: one second to two.
    timeLine->ui->horizontalSlider->slider->rangeStart = 60;
    timeLine->ui->horizontalSlider->slider->rangeEnd = 120;
    for (const QString rate : {"30", "60", "120"}) {
        SCOPED_TRACE(rate.toStdString());
        progress.clear();
        exportAs("range" + rate, rate, "bvh");
        EXPECT_DOUBLE_EQ(animation->exportStart, 1.0);
        EXPECT_DOUBLE_EQ(animation->exportEnd, 2.0);
        const ExportFiles::Bvh bvh = ExportFiles::parseBvh(
            ExportFiles::readAll(("ExportAnimation/range" + rate + ".bvh").toStdString()));
        EXPECT_EQ(bvh.declaredFrames, rate.toInt() + 1);
        EXPECT_EQ(int(bvh.lines.size()), rate.toInt() + 1);
        ASSERT_FALSE(progress.empty());
        EXPECT_GE(progress.front(), 50);
    }
}

TEST_F(Dialog, FailuresShowInTheDialogAndLeaveNoFile) {
    model = nullptr;
    exportAs("nothing", "30", "bvh");
    EXPECT_FALSE(dialog->failureText().isEmpty());
    EXPECT_TRUE(dialog->ui->progressBar->format().contains(dialog->failureText()));
    EXPECT_TRUE(dialog->ui->exportBtn->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(QStringLiteral("ExportAnimation/nothing.bvh")));

    model = ReplayModel::build({1.0, ""});
    dialog->ui->rateBox->addItem(QStringLiteral("0"));
    exportAs("still", "0", "bvh");
    EXPECT_FALSE(dialog->failureText().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("ExportAnimation/still.bvh")));

    // A good export afterwards clears the failure.
    dialog->wholeTake = true;
    dialog->takeDuration = 0.5;
    exportAs("good", "30", "bvh");
    EXPECT_TRUE(dialog->failureText().isEmpty());
    EXPECT_EQ(dialog->ui->progressBar->format(), "%p%");
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/good.bvh")));
}

TEST_F(Dialog, AnEmptyNameStartsNothing) {
    dialog->wholeTake = true;
    dialog->takeDuration = 1.0;
    exportAs("", "30", "bvh");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(dialog->ui->exportBtn->isEnabled());
    EXPECT_TRUE(dialog->failureText().isEmpty());
    EXPECT_TRUE(dialog->wholeTake);
}

TEST_F(Dialog, CancelWithoutAnExportClosesAndDeletesNothing) {
    dialog->ui->newNameEdit->setText(QStringLiteral("kept"));
    QFile kept(QStringLiteral("ExportAnimation/kept.bvh"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    driver->outputPath = "ExportAnimation/kept";
    driver->setExportFormat(QStringLiteral("bvh"));
    dialog->show();
    dialog->ui->cancleBtn->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->ui->exportBtn->isEnabled());
    EXPECT_EQ(dialog->ui->progressBar->value(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/kept.bvh")));
}

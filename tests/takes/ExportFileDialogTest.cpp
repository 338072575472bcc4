// The export dialog: its form, the name's validator, exports of the whole take and of the time
// line's range, failures shown in the dialog and the status bar, what is written said in the status
// bar, a file of the same name replaced only when the user agrees, the FBX choices our library
// writes otherwise than asked, progress from an export thread, and cancel.
#include "ExportFileDialog.h"

#include "ExportFiles.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TimeLineDock.h"
#include "exportData.h"
#include "exportFileToFbx.h"

#include "GlobalObjectManage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

struct Dialog : ::testing::Test {
    osg::ref_ptr<SceneAnimationManager> animation = new SceneAnimationManager;
    std::unique_ptr<exportData> driver;
    std::unique_ptr<TimeLineDock> timeLine;
    std::unique_ptr<ExportFileDialog> dialog;
    osg::ref_ptr<ActorModel> model;
    std::vector<int> progress;
    QStatusBar statusBar;
    // Questions the dialog asked, answered as the test said.
    QStringList questions;

    void SetUp() override {
        GlobalObjectManage::instance()->statusBar = &statusBar;
        driver = std::make_unique<exportData>(animation.get());
        animation->exportDriver = driver.get();
        animation->exportModel = [this] { return model.get(); };
        driver->fbxExport->writer()->templatePath =
            (qEnvironmentVariable("BW_SOURCE_DIR") + QStringLiteral("/Resources/Models/standRob_IZ.fbx"))
                .toStdString();
        model = ReplayModel::build({3.0, ""});
        timeLine = std::make_unique<TimeLineDock>();
        dialog = std::make_unique<ExportFileDialog>(nullptr, driver.get(), animation.get(), timeLine.get());
        QObject::connect(driver.get(), &exportData::onSendProgressBarValue,
                         [this](int v) { progress.push_back(v); });
        // Every case starts without files of its own names, so that no question waits for an answer.
        QDir(QStringLiteral("ExportAnimation")).removeRecursively();
        QDir().mkpath(QStringLiteral("ExportAnimation"));
    }
    void TearDown() override {
        GlobalObjectManage::instance()->statusBar = nullptr;
        dialog.reset();
        driver.reset();
        animation->endExport();
    }
    void choose(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    // Answers the next question the dialog asks (yes or no), once it is on screen.
    void answerNextQuestion(bool yes) {
        QTimer::singleShot(0, [this, yes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            questions << box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
    }
    static QString absolute(const QString& file) {
        return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    }
    void exportAs(const QString& name, const QString& rate, const QString& type) {
        dialog->nameEdit()->setText(name);
        choose(dialog->rateBox(), rate);
        choose(dialog->typeBox(), type);
        dialog->show();
        dialog->exportButton()->click();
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
    EXPECT_EQ(dialog->nameLabel()->text(), QString::fromUtf8("名称"));
    EXPECT_EQ(dialog->directoryLabel()->text(), QString::fromUtf8("目录"));
    EXPECT_EQ(dialog->rateLabel()->text(), QString::fromUtf8("帧率"));
    EXPECT_EQ(dialog->typeLabel()->text(), QString::fromUtf8("类型"));
    EXPECT_EQ(dialog->directoryEdit()->text(), "ExportAnimation/");
    EXPECT_FALSE(dialog->directoryEdit()->isEnabled());
    EXPECT_EQ(dialog->directoryButton()->text(), QString::fromUtf8("选择目录"));
    EXPECT_EQ(dialog->exportButton()->text(), QString::fromUtf8("导  出"));
    EXPECT_EQ(dialog->cancelButton()->text(), QString::fromUtf8("取  消"));
    const QStringList rates = {"30", "60", "96", "120"};
    ASSERT_EQ(dialog->rateBox()->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i)
        EXPECT_EQ(dialog->rateBox()->itemText(i), rates[i]);
    EXPECT_EQ(dialog->rateBox()->currentText(), "30");
    const QStringList types = {"FBX binary (*.fbx)",
                               "FBX ascii (*.fbx)",
                               "FBX encrypted (*.fbx)",
                               "FBX 6.0 binary (*.fbx)",
                               "FBX 6.0 ascii (*.fbx)",
                               "FBX 6.0 encrypted (*.fbx)",
                               "bvh"};
    ASSERT_EQ(dialog->typeBox()->count(), types.size());
    for (int i = 0; i < types.size(); ++i)
        EXPECT_EQ(dialog->typeBox()->itemText(i), types[i]);
    EXPECT_EQ(dialog->typeBox()->currentIndex(), 0);
    EXPECT_EQ(dialog->progressBar()->minimum(), 0);
    EXPECT_EQ(dialog->progressBar()->maximum(), 100);
    EXPECT_EQ(dialog->progressBar()->value(), 0);
    EXPECT_FALSE(dialog->wholeTake);
}

TEST_F(Dialog, NamesTakeLettersDigitsAndUnderscoresOnly) {
    const QValidator* validator = dialog->nameEdit()->validator();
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
    EXPECT_EQ(dialog->progressBar()->value(), 0);
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_FALSE(dialog->wholeTake);
    EXPECT_DOUBLE_EQ(animation->exportStep, 1.0 / 120);
}

TEST_F(Dialog, ExportsTheTimeLinesRange) {
    // Frames 60 to 120 at the time line's 60 fps: one second to two.
    timeLine->sliderWidget()->slider->rangeStart = 60;
    timeLine->sliderWidget()->slider->rangeEnd = 120;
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
    EXPECT_TRUE(dialog->progressBar()->format().contains(dialog->failureText()));
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(QStringLiteral("ExportAnimation/nothing.bvh")));

    model = ReplayModel::build({1.0, ""});
    dialog->rateBox()->addItem(QStringLiteral("0"));
    exportAs("still", "0", "bvh");
    EXPECT_FALSE(dialog->failureText().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("ExportAnimation/still.bvh")));

    // A good export afterwards clears the failure.
    dialog->wholeTake = true;
    dialog->takeDuration = 0.5;
    exportAs("good", "30", "bvh");
    EXPECT_TRUE(dialog->failureText().isEmpty());
    EXPECT_EQ(dialog->progressBar()->format(), "%p%");
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/good.bvh")));
}

TEST_F(Dialog, AnEmptyNameStartsNothing) {
    dialog->wholeTake = true;
    dialog->takeDuration = 1.0;
    exportAs("", "30", "bvh");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(dialog->failureText().isEmpty());
    EXPECT_TRUE(dialog->wholeTake);
}

TEST_F(Dialog, CancelWithoutAnExportClosesAndDeletesNothing) {
    dialog->nameEdit()->setText(QStringLiteral("kept"));
    QFile kept(QStringLiteral("ExportAnimation/kept.bvh"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    driver->outputPath = "ExportAnimation/kept";
    driver->setExportFormat(QStringLiteral("bvh"));
    dialog->show();
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_EQ(dialog->progressBar()->value(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/kept.bvh")));
}

TEST_F(Dialog, TheStatusBarSaysWhereTheFileWentOrWhyNot) {
    dialog->wholeTake = true;
    dialog->takeDuration = 1.0;
    exportAs("told", "30", "bvh");
    ASSERT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/told.bvh")));
    EXPECT_EQ(statusBar.currentMessage(),
              QString::fromUtf8("已导出：%1").arg(absolute(QStringLiteral("ExportAnimation/told.bvh"))));

    // A failure before the loop and one at the end of the file both reach the status bar.
    model = nullptr;
    exportAs("untold", "30", "bvh");
    ASSERT_FALSE(dialog->failureText().isEmpty());
    EXPECT_EQ(statusBar.currentMessage(), dialog->failureText());

    model = ReplayModel::build({1.0, ""});
    driver->fbxExport->writer()->templatePath = "no such template.fbx";
    dialog->wholeTake = true;
    exportAs("unwritten", "30", "FBX binary (*.fbx)");
    ASSERT_FALSE(dialog->failureText().isEmpty());
    EXPECT_EQ(statusBar.currentMessage(), dialog->failureText());
    EXPECT_FALSE(QFile::exists(QStringLiteral("ExportAnimation/unwritten.fbx")));
}

TEST_F(Dialog, AFileOfTheSameNameIsReplacedOnlyWhenTheUserAgrees) {
    const QString path = QStringLiteral("ExportAnimation/again.bvh");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept as it was\n");
    }
    auto contents = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Declined: nothing is exported and the request can be made again as it was.
    dialog->wholeTake = true;
    dialog->takeDuration = 1.0;
    answerNextQuestion(false);
    exportAs("again", "30", "bvh");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(absolute(path))) << questions[0].toStdString();
    EXPECT_EQ(contents(), QByteArray("kept as it was\n"));
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(dialog->wholeTake);
    EXPECT_TRUE(dialog->failureText().isEmpty());

    // The same name in the other format is another file: no question.
    exportAs("again", "30", "FBX binary (*.fbx)");
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/again.fbx")));

    // Agreed: the file is replaced by the export.
    dialog->wholeTake = true;
    answerNextQuestion(true);
    exportAs("again", "30", "bvh");
    EXPECT_EQ(questions.size(), 2);
    const ExportFiles::Bvh bvh = ExportFiles::parseBvh(ExportFiles::readAll(path.toStdString()));
    EXPECT_EQ(bvh.declaredFrames, 31);
    EXPECT_EQ(statusBar.currentMessage(), QString::fromUtf8("已导出：%1").arg(absolute(path)));
}

TEST_F(Dialog, FbxChoicesWrittenOtherwiseThanAskedSaySo) {
    const struct {
        const char* type;
        const char* note; // empty: written as asked
    } cases[] = {
        {"FBX binary (*.fbx)", ""},
        {"FBX ascii (*.fbx)", ""},
        {"FBX encrypted (*.fbx)", "无法按“FBX encrypted”写出，将写出 FBX 7.4 二进制文件"},
        {"FBX 6.0 binary (*.fbx)", "无法按“FBX 6.0 binary”写出，将写出 FBX 7.4 二进制文件"},
        {"FBX 6.0 ascii (*.fbx)", "无法按“FBX 6.0 ascii”写出，将写出 FBX 7.4 ASCII 文件"},
        {"FBX 6.0 encrypted (*.fbx)", "无法按“FBX 6.0 encrypted”写出，将写出 FBX 7.4 二进制文件"},
        {"bvh", ""},
    };
    dialog->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        choose(dialog->typeBox(), QString::fromLatin1(c.type));
        EXPECT_EQ(dialog->formatNote()->text(), QString::fromUtf8(c.note));
        EXPECT_EQ(dialog->formatNote()->isVisible(), *c.note != 0);
    }
    // The note tells the truth: an ASCII choice writes an ASCII file.
    dialog->wholeTake = true;
    dialog->takeDuration = 0.5;
    exportAs("old_ascii", "30", "FBX 6.0 ascii (*.fbx)");
    const std::string bytes = ExportFiles::readAll("ExportAnimation/old_ascii.fbx");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.rfind("Kaydara FBX Binary", 0), std::string::npos);
    EXPECT_NE(bytes.find("FBXVersion: 7400"), std::string::npos);
}

TEST_F(Dialog, TheBarMovesWhileTheExportThreadStepsAndShowsTheFileBeingWritten) {
    // As in the program: the loop runs in a thread of its own and reports through queued signals.
    QThread exportThread;
    driver->moveToThread(&exportThread);
    exportThread.start();
    // What the dialog shows once it has taken each report: the bar's maximum (0: busy), its value,
    // and whether the dialog is still open. Connected after the dialog, so called after it.
    struct Shown {
        int maximum, value;
        bool open;
    };
    std::vector<Shown> shown;
    auto sample = [&] {
        shown.push_back(
            {dialog->progressBar()->maximum(), dialog->progressBar()->value(), dialog->isVisible()});
    };
    QObject::connect(driver.get(), &exportData::onSendProgressBarValue, dialog.get(), sample);
    QObject::connect(driver.get(), &exportData::writingFile, dialog.get(), sample);

    dialog->wholeTake = true;
    dialog->takeDuration = 3.0;
    exportAs("threaded", "30", "FBX binary (*.fbx)");
    for (int i = 0; i < 6000 && (dialog->isVisible() || driver->exportUnderWay()); ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents(); // the loop's last report
    exportThread.quit();
    exportThread.wait();
    driver->moveToThread(QThread::currentThread());

    ASSERT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/threaded.fbx")));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->progressBar()->maximum(), 100);
    EXPECT_EQ(dialog->progressBar()->value(), 0);
    EXPECT_TRUE(dialog->exportButton()->isEnabled());

    // Rising percentages while the frames are stepped, then a busy bar while the file is written,
    // then the dialog closes.
    const auto busy = std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.maximum == 0; });
    ASSERT_NE(busy, shown.end());
    std::set<int> stepped;
    int last = -1;
    for (auto s = shown.begin(); s != busy; ++s) {
        EXPECT_EQ(s->maximum, 100);
        EXPECT_GE(s->value, last);
        EXPECT_TRUE(s->open);
        last = s->value;
        if (s->value > 0 && s->value < 100)
            stepped.insert(s->value);
    }
    EXPECT_GE(stepped.size(), 10u);
    EXPECT_TRUE(busy->open);
    ASSERT_NE(busy + 1, shown.end());
    EXPECT_EQ((busy + 1)->maximum, 100);
    EXPECT_FALSE((busy + 1)->open); // the file is complete
}

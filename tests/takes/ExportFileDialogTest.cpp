// The export dialog: its form, the name's validator, exports of the whole take and of the time
// line's range, failures shown in the dialog and the status bar, what is written said in the status
// bar, a file of the same name replaced only when the user agrees, the FBX choices our library
// writes otherwise than asked, progress from an export thread, and cancel (at once, in every phase
// of every type); the folder chooser as the user sees it, a folder of the file's name refused at
// once, and a notice that moves nothing.
#include "ExportFileDialog.h"

#include "ExportFiles.h"
#include "FaultyDisk.h"
#include "FileDialogChecks.h"
#include "ProgramTheme.h"
#include "ReplayModel.h"
#include "SceneAnimationManager.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TimeLineDock.h"
#include "TypedNames.h"
#include "exportData.h"
#include "exportFileToBVH.h"
#include "exportFileToFbx.h"
#include "fbxWriter.h"

#include "GlobalObjectManage.h"
#include "LaidLines.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
    // Each question's lines as its box drew them, and whether the box was on the screen.
    QList<QStringList> laid;
    QList<bool> fits;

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
            questions << box->text().remove(QChar::LineSeparator);
            // As drawn: lines end where a reader pauses, the box on the screen.
            const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            laid << (message ? laidLines(message) : QStringList());
            fits << box->screen()->availableGeometry().contains(box->frameGeometry());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
    }
    // Answers the next question with a click on its button, once it shows.
    void clickNextAnswer(bool yes) {
        auto* poll = new QTimer(dialog.get()); // gone with the case, answered or not
        QObject::connect(poll, &QTimer::timeout, [this, poll, yes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            questions << box->text().remove(QChar::LineSeparator);
            QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        });
        poll->start(10);
    }
    // Everything in the export folder, hidden files included.
    static QStringList exportFolder() {
        return QDir(QStringLiteral("ExportAnimation"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The two files a user keeps, each with bytes of its own.
    static QMap<QString, QByteArray> keepFiles() {
        QMap<QString, QByteArray> kept;
        kept[QStringLiteral("ExportAnimation/keepme.bvh")] = QByteArray(91569, 'b');
        kept[QStringLiteral("ExportAnimation/keepme.fbx")] = QByteArray(520700, 'f');
        for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
            QFile file(it.key());
            if (file.open(QIODevice::WriteOnly))
                file.write(it.value());
        }
        return kept;
    }
    static QMap<QString, QByteArray> onDisk(const QMap<QString, QByteArray>& kept) {
        QMap<QString, QByteArray> now;
        for (const QString& path : kept.keys()) {
            QFile file(path);
            now[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        }
        return now;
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

// Whether a label shows its text whole as the style draws it: wrapped within its width, its lines
// fit its height, no word is wider than it, and it lies inside its window clear of its neighbours.
::testing::AssertionResult shownWhole(QLabel* label) {
    QWidget* window = label->window();
    label->ensurePolished();
    const int need = label->heightForWidth(label->width());
    if (need > label->height())
        return ::testing::AssertionFailure() << "needs " << need << " px of height, has " << label->height();
    if (label->minimumSizeHint().width() > label->width())
        return ::testing::AssertionFailure()
               << "a word needs " << label->minimumSizeHint().width() << " px, has " << label->width();
    const QRect box(label->mapTo(window, QPoint(0, 0)), label->size());
    if (!window->rect().contains(box))
        return ::testing::AssertionFailure() << "reaches past its window";
    for (QWidget* other : window->findChildren<QWidget*>()) {
        if (other == label || !other->isVisible() || other->parentWidget() != label->parentWidget())
            continue;
        if (QRect(other->mapTo(window, QPoint(0, 0)), other->size()).intersects(box))
            return ::testing::AssertionFailure() << "overlaps " << other->objectName().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Each way the dialog refuses to export, with what it needs arranged first. "taken" names the
// folder "ExportAnimation/taken.fbx" that the test makes.
struct Refusal {
    const char* what;
    QString name;
    std::function<void(Dialog&)> arrange;
};
std::vector<Refusal> refusals() {
    return {
        {"no name", "", [](Dialog&) {}},
        {"a name too long", QString(300, QLatin1Char('n')), [](Dialog&) {}},
        // No question is asked; one asked and declined would show no notice.
        {"a folder of the file's name", "taken", [](Dialog& d) { d.answerNextQuestion(false); }},
        {"no take", "take", [](Dialog& d) { d.model = nullptr; }},
    };
}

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

// Each refused keystroke, input method text and paste is said in the red notice at once, naming
// what was refused and the rule; the next accepted edit takes it back and the progress bar returns.
TEST_F(Dialog, RefusedTypingIsSaidInTheNotice) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::setActiveWindow(dialog.get());
    TypedNames::run(dialog->nameEdit(), [this] {
        QLabel* notice = dialog->noticeLabel();
        if (!notice->isVisible())
            return QString();
        // Shown whole, in the progress bar's place, as the reason of any refusal is.
        EXPECT_TRUE(shownWhole(notice));
        EXPECT_FALSE(dialog->progressBar()->isVisible());
        EXPECT_EQ(notice->toolTip(), notice->text());
        return notice->text();
    });
    // A refusal of typing is no failed request.
    EXPECT_TRUE(dialog->failureText().isEmpty());
    // A name the input method brought is refused, so the empty field's reason stays the typing's.
    dialog->nameEdit()->clear();
    TypedNames::commit(dialog->nameEdit(), "走路");
    EXPECT_EQ(unbroken(dialog->noticeLabel()), TypedNames::refused("“走”、“路”"));
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_EQ(unbroken(dialog->noticeLabel()), TypedNames::refused("“走”、“路”"));
    EXPECT_TRUE(progress.empty());
    // Once the name has been changed, an empty one is asked for as such.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_A);
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Backspace);
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_EQ(unbroken(dialog->noticeLabel()), QString::fromUtf8("请输入文件名称"));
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
    EXPECT_TRUE(dialog->noticeLabel()->isVisible());
    EXPECT_EQ(unbroken(dialog->noticeLabel()), dialog->failureText());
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
    EXPECT_FALSE(dialog->noticeLabel()->isVisible());
    EXPECT_EQ(dialog->progressBar()->format(), "%p%");
    EXPECT_TRUE(QFile::exists(QStringLiteral("ExportAnimation/good.bvh")));
}

// Without a name or a folder nothing starts, and the dialog says which is missing where the user
// looks: in itself, in red, whole. Typing a name takes the notice away.
TEST_F(Dialog, AnEmptyNameOrFolderStartsNothingAndSaysWhy) {
    dialog->setStyleSheet(programTheme());
    const struct {
        const char* folder;
        const char* name;
        const char* said;
    } cases[] = {
        {"ExportAnimation/", "", "请输入文件名称"},
        {"", "take", "请选择保存目录"},
        {"", "", "请选择保存目录"},
    };
    statusBar.showMessage(QStringLiteral("before"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        dialog->wholeTake = true;
        dialog->takeDuration = 1.0;
        dialog->directoryEdit()->setText(QString::fromUtf8(c.folder));
        dialog->nameEdit()->clear();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClicks(dialog->nameEdit(), QString::fromUtf8(c.name));
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(dialog->exportButton()->isEnabled());
        EXPECT_TRUE(dialog->wholeTake) << "the request can be made again as it was";
        EXPECT_EQ(dialog->failureText(), QString::fromUtf8(c.said));
        EXPECT_TRUE(dialog->noticeLabel()->isVisible());
        EXPECT_EQ(unbroken(dialog->noticeLabel()), QString::fromUtf8(c.said));
        EXPECT_EQ(dialog->noticeLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(shownWhole(dialog->noticeLabel()));
        EXPECT_EQ(statusBar.currentMessage(), "before") << "a refusal stays in the dialog";
        EXPECT_TRUE(QDir("ExportAnimation").entryList(QDir::Files).isEmpty());
    }
    // The name the user types next makes the notice go.
    QTest::keyClicks(dialog->nameEdit(), QStringLiteral("x"));
    EXPECT_FALSE(dialog->noticeLabel()->isVisible());
    EXPECT_TRUE(dialog->failureText().isEmpty());
}

// A name longer than the file system takes is refused before anything starts, with the number of
// characters it may have; that number is the real limit: a name of that length exports, one more
// is refused. No question is asked and no file is left.
TEST_F(Dialog, ANameTooLongForTheFileSystemIsRefusedWithItsLimit) {
    dialog->setStyleSheet(programTheme());
    const QRegularExpression said(QString::fromUtf8("^名称过长：最多 (\\d+) 个字符（当前 (\\d+) 个）$"));
    for (const QString type : {"bvh", "FBX binary (*.fbx)"}) {
        SCOPED_TRACE(type.toStdString());
        const QString extension = type == "bvh" ? ".bvh" : ".fbx";
        choose(dialog->typeBox(), type);
        dialog->wholeTake = true;
        dialog->takeDuration = 0.2;
        statusBar.clearMessage();
        dialog->nameEdit()->clear();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClicks(dialog->nameEdit(), QString(300, QLatin1Char('n')));
        ASSERT_EQ(dialog->nameEdit()->text().size(), 300) << "the field takes the whole name";
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        const QRegularExpressionMatch match = said.match(unbroken(dialog->noticeLabel()));
        ASSERT_TRUE(match.hasMatch()) << unbroken(dialog->noticeLabel()).toStdString();
        EXPECT_EQ(match.captured(2).toInt(), 300);
        EXPECT_TRUE(dialog->noticeLabel()->isVisible());
        EXPECT_TRUE(shownWhole(dialog->noticeLabel()));
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_TRUE(dialog->wholeTake);
        EXPECT_FALSE(statusBar.currentMessage().startsWith(QString::fromUtf8("已导出")));
        EXPECT_TRUE(QDir("ExportAnimation").entryList(QDir::Files).isEmpty());

        // The limit said is the file system's.
        const int most = match.captured(1).toInt();
        ASSERT_GT(most, 0);
        const QString longest(most, QLatin1Char('m'));
        dialog->nameEdit()->clear();
        QTest::keyClicks(dialog->nameEdit(), longest + "m");
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(said.match(unbroken(dialog->noticeLabel())).hasMatch()) << "one character more";
        dialog->nameEdit()->clear();
        QTest::keyClicks(dialog->nameEdit(), longest);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
        EXPECT_TRUE(QFile::exists("ExportAnimation/" + longest + extension));
        QFile::remove("ExportAnimation/" + longest + extension);
        progress.clear();
    }
}

// A file that cannot be made is found before any frame is stepped: the dialog and the status bar
// say why, in the interface's language where it has words, and no file is left.
TEST_F(Dialog, AFileThatCannotBeMadeSaysWhyBeforeAnythingStarts) {
    dialog->setStyleSheet(programTheme());
    // A folder deeper than a path may be: made a step at a time from inside it.
    const QString here = QDir::currentPath();
    const QString level(200, QLatin1Char('d'));
    QString deep = "deep";
    QDir().mkpath(deep);
    ASSERT_TRUE(QDir::setCurrent(deep));
    for (int i = 0; i < 22; ++i) {
        QDir().mkdir(level);
        ASSERT_TRUE(QDir::setCurrent(level));
        deep += "/" + level;
    }
    ASSERT_TRUE(QDir::setCurrent(here));
    ASSERT_GT(QFile::encodeName(QDir(deep).absolutePath()).size(), PATH_MAX);
    const struct {
        const char* what;
        QString folder;
        QString name;
        QString reason;
    } cases[] = {
        {"path too long", deep + "/", "take", QString::fromUtf8("文件名或路径过长")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString type : {"bvh", "FBX binary (*.fbx)"}) {
            SCOPED_TRACE(type.toStdString());
            progress.clear();
            choose(dialog->typeBox(), type);
            dialog->wholeTake = true;
            dialog->takeDuration = 0.5;
            dialog->directoryEdit()->setText(c.folder);
            dialog->nameEdit()->clear();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::keyClicks(dialog->nameEdit(), c.name);
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            const QString file =
                QFileInfo(c.folder + c.name + (type == "bvh" ? ".bvh" : ".fbx")).absoluteFilePath();
            EXPECT_EQ(dialog->failureText(), QString::fromUtf8("导出失败：无法创建文件 %1（%2）")
                                                 .arg(QDir::toNativeSeparators(file), c.reason));
            EXPECT_EQ(statusBar.currentMessage(), dialog->failureText());
            EXPECT_TRUE(progress.empty()) << "no frame was stepped";
            EXPECT_FALSE(driver->exportUnderWay());
            EXPECT_TRUE(dialog->exportButton()->isEnabled());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->wholeTake) << "a retry in the open dialog exports the whole take again";
            // The dialog names the file in its fields and says the reason; the tooltip and the
            // status bar have it all.
            EXPECT_EQ(unbroken(dialog->noticeLabel()),
                      QString::fromUtf8("导出失败：无法创建文件（%1）").arg(c.reason));
            EXPECT_EQ(dialog->noticeLabel()->toolTip(), dialog->failureText());
            EXPECT_TRUE(shownWhole(dialog->noticeLabel()));
            EXPECT_TRUE(QFileInfo(file).isDir() || !QFileInfo::exists(file)) << "no file is left";
        }
    }
    EXPECT_TRUE(QDir("ExportAnimation").entryList(QDir::Files).isEmpty());
}

// Every notice shows whole in the dialog of its fixed size, in the progress bar's place, with the
// format note above it; the bar comes back once the notice no longer applies.
TEST_F(Dialog, TheNoticeShowsWholeBesideTheFormatNote) {
    dialog->setStyleSheet(programTheme());
    QDir().mkpath("ExportAnimation/taken.fbx");
    const auto cases = refusals();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        choose(dialog->typeBox(), "FBX 6.0 encrypted (*.fbx)");
        dialog->nameEdit()->clear();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClicks(dialog->nameEdit(), c.name);
        c.arrange(*this);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_FALSE(dialog->failureText().isEmpty());
        EXPECT_EQ(dialog->size(), QSize(425, 226));
        EXPECT_TRUE(dialog->noticeLabel()->isVisible());
        EXPECT_FALSE(dialog->progressBar()->isVisible());
        EXPECT_TRUE(dialog->formatNote()->isVisible());
        EXPECT_TRUE(shownWhole(dialog->formatNote()));
        EXPECT_TRUE(shownWhole(dialog->noticeLabel())) << unbroken(dialog->noticeLabel()).toStdString();
        EXPECT_EQ(dialog->noticeLabel()->toolTip(), dialog->failureText());
        model = ReplayModel::build({3.0, ""});
    }
    // Another choice of format makes the notice go, and the bar come back beside the note.
    choose(dialog->typeBox(), "FBX 6.0 ascii (*.fbx)");
    QApplication::processEvents();
    EXPECT_FALSE(dialog->noticeLabel()->isVisible());
    EXPECT_TRUE(dialog->progressBar()->isVisible());
    EXPECT_TRUE(shownWhole(dialog->formatNote()));
    // The next export shows its progress again.
    choose(dialog->typeBox(), "bvh");
    dialog->wholeTake = true;
    dialog->takeDuration = 0.5;
    dialog->nameEdit()->clear();
    QTest::keyClicks(dialog->nameEdit(), "good");
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->failureText().isEmpty());
    EXPECT_FALSE(dialog->noticeLabel()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->progressBar()->isVisibleTo(dialog.get()));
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
    ASSERT_EQ(laid.size(), 1);
    EXPECT_GT(laid[0].size(), 1) << "the long path wraps";
    EXPECT_EQ(wordsSplit(laid[0]), QStringList()) << qPrintable(laid[0].join('|'));
    EXPECT_TRUE(fits[0]);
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
        {"FBX encrypted (*.fbx)", "无法写出此格式，将写出 FBX 7.4 二进制文件"},
        {"FBX 6.0 binary (*.fbx)", "无法写出此格式，将写出 FBX 7.4 二进制文件"},
        {"FBX 6.0 ascii (*.fbx)", "无法写出此格式，将写出 FBX 7.4 ASCII 文件"},
        {"FBX 6.0 encrypted (*.fbx)", "无法写出此格式，将写出 FBX 7.4 二进制文件"},
        {"bvh", ""},
    };
    dialog->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        choose(dialog->typeBox(), QString::fromLatin1(c.type));
        EXPECT_EQ(unbroken(dialog->formatNote()), QString::fromUtf8(c.note));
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

// Every choice of format, exported over the file of the same name on a disk that fills up after
// 40 KB, with "是" clicked: the old files stay byte for byte, nothing else is left in the folder,
// and the dialog and the status bar say why with the file's whole path. A new file on that disk
// leaves nothing at all.
TEST_F(Dialog, AReplacementThatFillsTheDiskKeepsTheOldFileAndSaysWhy) {
    dialog->setStyleSheet(programTheme());
    FaultyDisk disk;
    disk.setBudget("", 40 * 1024);
    disk.installOn(driver->bvhExport->writer()->disk);
    disk.installOn(driver->fbxExport->writer()->disk);
    const QMap<QString, QByteArray> kept = keepFiles();
    const QStringList before = exportFolder();
    ASSERT_EQ(before, QStringList({"keepme.bvh", "keepme.fbx"}));
    for (int type = 0; type < dialog->typeBox()->count(); ++type) {
        const QString typeText = dialog->typeBox()->itemText(type);
        SCOPED_TRACE(typeText.toStdString());
        const QString extension = typeText == "bvh" ? ".bvh" : ".fbx";
        for (const QString name : {"keepme", "fresh"}) {
            SCOPED_TRACE(name.toStdString());
            disk.clearBudgets();
            disk.setBudget("", 40 * 1024);
            const int asked = questions.size();
            dialog->wholeTake = true;
            dialog->takeDuration = 3.0;
            dialog->typeBox()->setCurrentIndex(type);
            choose(dialog->rateBox(), "120");
            dialog->nameEdit()->clear();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::keyClicks(dialog->nameEdit(), name);
            // Armed for the new file too: a file left there by a fault would be asked about.
            clickNextAnswer(true);
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            EXPECT_EQ(questions.size(), asked + (name == "keepme" ? 1 : 0));
            const QString file = absolute("ExportAnimation/" + name + extension);
            const std::string said =
                QString::fromUtf8("导出失败：无法写入文件 %1（磁盘空间不足）").arg(file).toStdString();
            EXPECT_EQ(dialog->failureText().toStdString(), said);
            EXPECT_EQ(statusBar.currentMessage().toStdString(), said);
            EXPECT_EQ(unbroken(dialog->noticeLabel()).toStdString(),
                      "导出失败：无法写入文件（磁盘空间不足）");
            EXPECT_EQ(dialog->noticeLabel()->toolTip().toStdString(), said);
            EXPECT_TRUE(shownWhole(dialog->noticeLabel()));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->exportButton()->isEnabled());
            EXPECT_FALSE(driver->exportUnderWay());
            EXPECT_TRUE(onDisk(kept) == kept) << "an old file changed";
            EXPECT_EQ(exportFolder().join(" ").toStdString(), before.join(" ").toStdString());
        }
    }
}

// An export left while it runs in its thread, by "取  消", by Escape and by the window's close, over
// the file of the same name and under a new name: while the BVH's frames are written, and while
// the FBX file is written at the end. An old file stays byte for byte, nothing else is left, the
// dialog closes, and the status bar no longer says where the export before went: it says this one
// was cancelled and the file kept, or that nothing was written.
TEST_F(Dialog, ACancelledReplacementKeepsTheOldFile) {
    QThread exportThread;
    driver->moveToThread(&exportThread);
    exportThread.start();
    FaultyDisk disk;
    // The writer is held at its first write to the disk until the user has cancelled.
    std::atomic<bool> held{false};
    disk.beforeWrite = [&] {
        held = true;
        for (int i = 0; i < 30000 && !driver->cancelRequested(); ++i)
            QThread::msleep(1);
    };
    disk.installOn(driver->bvhExport->writer()->disk);
    disk.installOn(driver->fbxExport->writer()->disk);
    const QMap<QString, QByteArray> kept = keepFiles();
    const QStringList before = exportFolder();
    const struct {
        const char* how;
        std::function<void()> leave;
    } ways[] = {
        {"取  消", [&] { QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(dialog->nameEdit(), Qt::Key_Escape); }},
        {"the window's close", [&] { dialog->close(); }},
    };
    for (const QString type : {"bvh", "FBX binary (*.fbx)", "FBX 6.0 ascii (*.fbx)"})
        for (const auto& way : ways)
            for (const QString name : {"keepme", "fresh"}) {
                SCOPED_TRACE(type.toStdString() + ", " + way.how + ", " + name.toStdString());
                const QString file = absolute("ExportAnimation/" + name + (type == "bvh" ? ".bvh" : ".fbx"));
                const bool existed = QFile::exists(file);
                held = false;
                statusBar.showMessage(QString::fromUtf8("已导出：%1").arg(file));
                dialog->wholeTake = true;
                dialog->takeDuration = 3.0;
                choose(dialog->typeBox(), type);
                choose(dialog->rateBox(), "120");
                dialog->nameEdit()->clear();
                dialog->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
                QTest::keyClicks(dialog->nameEdit(), name);
                if (existed)
                    clickNextAnswer(true);
                QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
                for (int i = 0; i < 3000 && !held; ++i)
                    QTest::qWait(10);
                ASSERT_TRUE(held) << "the export reached the disk";
                ASSERT_TRUE(dialog->isVisible());
                QSignalSpy gaveUp(driver.get(), &exportData::exportCancelled);
                way.leave();
                EXPECT_FALSE(dialog->isVisible());
                // The cancel returned at once; the export thread gives up at its next step and says so.
                EXPECT_TRUE(gaveUp.count() > 0 || gaveUp.wait(30000) || !driver->exportUnderWay());
                EXPECT_FALSE(driver->exportUnderWay());
                QTest::qWait(50); // the loop's last reports
                EXPECT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
                EXPECT_EQ(statusBar.currentMessage().toStdString(),
                          (existed ? QString::fromUtf8("已取消导出：%1 保持原样").arg(file)
                                   : QString::fromUtf8("已取消导出：未写入文件 %1").arg(file))
                              .toStdString());
                EXPECT_TRUE(onDisk(kept) == kept) << "an old file changed";
                EXPECT_EQ(exportFolder().join(" ").toStdString(), before.join(" ").toStdString());
            }
    exportThread.quit();
    exportThread.wait();
    driver->moveToThread(QThread::currentThread());
}

// The export thread held at the first step of one phase by a gate the test keeps closed; every
// step the thread passes is noted, and so is any step it takes once the gate has opened.
struct PhaseGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    ExportPhase target = ExportPhase::Stepping;
    bool inside = false;
    bool open = false;
    bool openedByWatchdog = false;
    bool cancelReturned = false;
    std::vector<ExportPhase> seen; // phases in the order first met
    std::vector<ExportPhase> afterOpening;

    // Export thread.
    void at(ExportPhase phase) {
        std::unique_lock<std::mutex> lock(mutex);
        if (std::find(seen.begin(), seen.end(), phase) == seen.end())
            seen.push_back(phase);
        if (!armed)
            return;
        if (open) {
            afterOpening.push_back(phase);
            return;
        }
        if (phase != target || inside)
            return;
        inside = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void arm(ExportPhase phase) {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
        target = phase;
        inside = open = openedByWatchdog = cancelReturned = false;
        afterOpening.clear();
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(mutex);
        armed = false;
        open = true;
        changed.notify_all();
    }
    bool isInside() {
        std::lock_guard<std::mutex> lock(mutex);
        return inside;
    }
    // Opens the gate unless the cancel has returned within the time: a cancel that waits for the
    // held thread would otherwise wait for ever.
    std::thread watchdog(int seconds) {
        return std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return cancelReturned; })) {
                openedByWatchdog = true;
                open = true;
                changed.notify_all();
            }
        });
    }
    // GUI thread, right after the cancel returned: whether the thread was still held then.
    bool stillHeldAsCancelReturned() {
        std::lock_guard<std::mutex> lock(mutex);
        cancelReturned = true;
        changed.notify_all();
        return inside && !open;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// "取  消" clicked with the export thread held inside each phase of each export type the dialog
// offers, over the file of the same name: the click returns while the thread is still held (a
// second export asked for meanwhile is refused and says why); once the thread goes on it gives up
// at its very next step, says so, the old file stays byte for byte and nothing else is left. The
// phases of each type are those its export passes when nothing holds it.
TEST_F(Dialog, ACancelReturnsAtOnceInEveryPhaseAndTheExportGivesUpAtItsNextStep) {
    QThread exportThread;
    driver->moveToThread(&exportThread);
    exportThread.start();
    PhaseGate gate;
    driver->atStep = [&gate](ExportPhase phase) { gate.at(phase); };
    const QMap<QString, QByteArray> kept = keepFiles();
    auto exportNamed = [&](const QString& name, int type) {
        dialog->wholeTake = true;
        dialog->takeDuration = 3.0;
        dialog->typeBox()->setCurrentIndex(type);
        choose(dialog->rateBox(), "120");
        dialog->nameEdit()->clear();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClicks(dialog->nameEdit(), name);
        if (QFile::exists("ExportAnimation/" + name +
                          (dialog->typeBox()->itemText(type) == "bvh" ? ".bvh" : ".fbx")))
            clickNextAnswer(true);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    };
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            QTest::qWait(5);
        return done();
    };
    int cases = 0;
    for (int type = 0; type < dialog->typeBox()->count(); ++type) {
        const QString typeText = dialog->typeBox()->itemText(type);
        SCOPED_TRACE(typeText.toStdString());
        const bool bvh = typeText == "bvh";
        // The phases this type passes, from an export nothing holds.
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.seen.clear();
        }
        exportNamed("phases", type);
        ASSERT_TRUE(waitFor([&] { return !dialog->isVisible() && !driver->exportUnderWay(); }));
        ASSERT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
        QFile::remove(QStringLiteral("ExportAnimation/phases.bvh"));
        QFile::remove(QStringLiteral("ExportAnimation/phases.fbx"));
        const std::vector<ExportPhase> phases = gate.seen;
        std::vector<ExportPhase> expected{ExportPhase::Stepping, ExportPhase::Renaming};
        if (!bvh) {
            expected = {ExportPhase::Stepping, ExportPhase::Building, ExportPhase::Writing,
                        ExportPhase::Renaming};
            if (fbxWriter::formatFor(typeText.toStdString()) == fbx::Format::Binary)
                expected.insert(expected.begin() + 2, ExportPhase::Packing);
        }
        for (ExportPhase phase : expected)
            EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end())
                << "the export never asks whether to give up while " << exportPhaseName(phase);

        const QStringList before = exportFolder();
        for (ExportPhase phase : phases) {
            SCOPED_TRACE(exportPhaseName(phase));
            ++cases;
            statusBar.showMessage("before");
            gate.arm(phase);
            QSignalSpy gaveUp(driver.get(), &exportData::exportCancelled);
            exportNamed("keepme", type);
            ASSERT_TRUE(waitFor([&] { return gate.isInside(); }))
                << "the export thread never reached the phase";
            ASSERT_TRUE(dialog->isVisible());
            std::thread watchdog = gate.watchdog(5);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            const bool stillHeld = gate.stillHeldAsCancelReturned();
            watchdog.join();
            ASSERT_TRUE(stillHeld) << "the cancel returned only once the export thread held "
                                   << exportPhaseName(phase) << " was let go"
                                   << (gate.openedByWatchdog
                                           ? " (by the watchdog after 5 s): it waits for the thread"
                                           : "");
            EXPECT_FALSE(dialog->isVisible());
            // A new export asked for while the old one is still giving up is refused, and says why.
            dialog->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            EXPECT_EQ(dialog->failureText().toStdString(), "导出失败：上一次导出正在取消，请稍候");
            EXPECT_TRUE(dialog->noticeLabel()->isVisible());
            EXPECT_EQ(gaveUp.count(), 0);

            gate.release();
            ASSERT_TRUE(gaveUp.count() > 0 || gaveUp.wait(30000))
                << "the export thread never said it gave up";
            EXPECT_FALSE(driver->exportUnderWay());
            {
                std::lock_guard<std::mutex> lock(gate.mutex);
                for (ExportPhase after : gate.afterOpening)
                    ADD_FAILURE() << "after the cancel the export went on " << exportPhaseName(after);
            }
            // The dialog takes the give-up after every earlier report of the thread: they were
            // posted to this thread before it.
            EXPECT_TRUE(waitFor([&] { return dialog->failureText().isEmpty(); }));
            // The refusal is taken back once the thread has given up: a new export may begin.
            EXPECT_TRUE(dialog->failureText().isEmpty()) << dialog->failureText().toStdString();
            EXPECT_TRUE(dialog->exportButton()->isEnabled());
            // The status bar no longer says where an earlier export went: this one was cancelled.
            EXPECT_EQ(statusBar.currentMessage().toStdString(),
                      QString::fromUtf8("已取消导出：%1 保持原样")
                          .arg(absolute("ExportAnimation/keepme" + QString(bvh ? ".bvh" : ".fbx")))
                          .toStdString());
            EXPECT_TRUE(onDisk(kept) == kept) << "an old file changed";
            EXPECT_EQ(exportFolder().join(" ").toStdString(), before.join(" ").toStdString());
            dialog->close();
        }
    }
    gate.disarm();
    EXPECT_GE(cases, 7 * 3);
    exportThread.quit();
    exportThread.wait();
    driver->atStep = nullptr;
}

// The folder chooser is Qt's own dialog in the program's Chinese, as every file dialog of the
// program: it starts at "/home" with folders only and links left as they are, shows every title
// and cell whole, with its dates in Chinese whatever the machine's locale, without a sideways
// scroll, on the screen; the folder picked becomes the export's.
TEST_F(Dialog, TheFolderChooserShowsItsColumnsWholeInTheProgramsLanguage) {
    ASSERT_NE(QLocale::system().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat),
              QLocale().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat))
        << "the machine's locale must differ from the program's (the test runs under LC_ALL=C)";
    ProgramThemeApplied theme;
    QDir().mkpath("picks/20261216_takes");
    QDir().mkpath("picks/exports");
    const QString picked = QFileInfo("picks/exports").absoluteFilePath();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QString title, folder;
    QStringList titles;
    QFileDialog::Options options;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    FileDialogSight sight;
    whenFileDialog([&](QFileDialog* chooser) {
        title = chooser->windowTitle();
        folder = chooser->directory().absolutePath();
        options = chooser->options();
        mode = chooser->fileMode();
        chooser->setDirectory(QFileInfo("picks").absoluteFilePath());
        sight = lookAt(chooser, 2);
        if (auto* list = chooser->findChild<QTreeView*>("treeView"))
            for (int column = 0; column < list->header()->count(); ++column)
                titles << list->model()->headerData(column, Qt::Horizontal).toString();
        if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
            QTest::keyClicks(name, "exports");
        if (auto* buttons = chooser->findChild<QDialogButtonBox*>("buttonBox"))
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        if (chooser->isVisible())
            chooser->reject();
    });
    QTest::mouseClick(dialog->directoryButton(), Qt::LeftButton);
    EXPECT_EQ(title.toStdString(), "选择保存目录");
    EXPECT_EQ(folder.toStdString(), "/home");
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(options.testFlag(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(options.testFlag(QFileDialog::DontResolveSymlinks));
    EXPECT_TRUE(options.testFlag(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(titles.join('|').toStdString(), "名称|体积|类型|修改日期");
    ASSERT_TRUE(sight.listed);
    EXPECT_TRUE(sight.cut.isEmpty()) << qPrintable(sight.cut.join('|'));
    EXPECT_FALSE(sight.scrolls) << "the list needs a sideways scroll";
    EXPECT_EQ(sight.dates, 2);
    EXPECT_TRUE(sight.foreign.isEmpty()) << qPrintable(sight.foreign.join('|'));
    EXPECT_TRUE(sight.onScreen) << sight.frame.x() << "," << sight.frame.y() << " " << sight.frame.width()
                                << "x" << sight.frame.height();
    EXPECT_EQ(dialog->directoryEdit()->text().toStdString(), (picked + "/").toStdString());
}

// A folder of the file's name is refused at once, and named: a folder is no file and cannot be
// replaced, so no question is asked; nothing is written and the folder stays as it was.
TEST_F(Dialog, AFolderOfTheFilesNameIsRefusedAtOnce) {
    dialog->setStyleSheet(programTheme());
    QDir().mkpath("ExportAnimation/folderclash.fbx");
    QDir().mkpath("ExportAnimation/folderclash.bvh");
    const struct {
        const char* type;
        const char* folder;
    } cases[] = {
        {"FBX binary (*.fbx)", "folderclash.fbx"},
        {"FBX ascii (*.fbx)", "folderclash.fbx"},
        {"FBX 6.0 encrypted (*.fbx)", "folderclash.fbx"},
        {"bvh", "folderclash.bvh"},
    };
    statusBar.showMessage("before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        questions.clear();
        progress.clear();
        choose(dialog->typeBox(), c.type);
        dialog->wholeTake = true;
        dialog->takeDuration = 0.5;
        dialog->nameEdit()->clear();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClicks(dialog->nameEdit(), "folderclash");
        // Were the user asked, agreeing would be what tries hardest to write.
        answerNextQuestion(true);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(questions.isEmpty()) << qPrintable(questions.join('|'));
        const QString said = QString::fromUtf8("已有同名的文件夹 %1").arg(c.folder);
        EXPECT_EQ(dialog->failureText().toStdString(), said.toStdString());
        EXPECT_TRUE(dialog->noticeLabel()->isVisible());
        EXPECT_EQ(unbroken(dialog->noticeLabel()).toStdString(), said.toStdString());
        EXPECT_EQ(dialog->noticeLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(shownWhole(dialog->noticeLabel()));
        EXPECT_TRUE(progress.empty());
        EXPECT_FALSE(driver->exportUnderWay());
        EXPECT_TRUE(dialog->exportButton()->isEnabled());
        EXPECT_TRUE(dialog->wholeTake);
        EXPECT_EQ(statusBar.currentMessage().toStdString(), "before") << "a refusal stays in the dialog";
        EXPECT_TRUE(QFileInfo("ExportAnimation/" + QString(c.folder)).isDir());
        EXPECT_TRUE(QDir("ExportAnimation/" + QString(c.folder)).isEmpty());
        EXPECT_TRUE(QDir("ExportAnimation").entryList(QDir::Files).isEmpty());
    }
}

namespace {
// Where each of the dialog's own widgets is laid out, by name, as "x,y wxh".
QMap<QString, std::string> placesIn(QWidget* window) {
    QMap<QString, std::string> places;
    for (QWidget* widget : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!widget->isWindow()) {
            const QRect box = widget->geometry();
            places[widget->objectName()] = QStringLiteral("%1,%2 %3x%4")
                                               .arg(box.x())
                                               .arg(box.y())
                                               .arg(box.width())
                                               .arg(box.height())
                                               .toStdString();
        }
    return places;
}
} // namespace

// The notice stands in the progress bar's place: whatever the refusal, with the format note or
// without, nothing else in the dialog moves when it shows or when it goes again.
TEST_F(Dialog, NothingElseMovesWhenTheNoticeShowsOrGoes) {
    dialog->setStyleSheet(programTheme());
    QDir().mkpath("ExportAnimation/taken.fbx");
    const auto cases = refusals();
    for (const QString type : {"FBX binary (*.fbx)", "FBX 6.0 encrypted (*.fbx)"}) {
        SCOPED_TRACE(type.toStdString());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            choose(dialog->typeBox(), type);
            dialog->nameEdit()->clear();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QApplication::processEvents();
            ASSERT_TRUE(dialog->progressBar()->isVisible());
            const QMap<QString, std::string> before = placesIn(dialog.get());
            QTest::keyClicks(dialog->nameEdit(), c.name);
            c.arrange(*this);
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            QApplication::processEvents();
            ASSERT_FALSE(dialog->failureText().isEmpty());
            ASSERT_TRUE(dialog->noticeLabel()->isVisible());
            QMap<QString, std::string> shown = placesIn(dialog.get());
            EXPECT_EQ(shown.take("noticeLabel"), before.value("progressBar"))
                << "the notice in the bar's place";
            for (auto place = shown.cbegin(); place != shown.cend(); ++place)
                if (place.key() != "progressBar") {
                    EXPECT_EQ(place.value(), before.value(place.key())) << place.key().toStdString();
                }
            // The name the user types next makes the notice go: everything is back where it was.
            QTest::keyClicks(dialog->nameEdit(), "x");
            QApplication::processEvents();
            ASSERT_FALSE(dialog->noticeLabel()->isVisible());
            const QMap<QString, std::string> gone = placesIn(dialog.get());
            for (auto place = gone.cbegin(); place != gone.cend(); ++place)
                if (place.key() != "noticeLabel") {
                    EXPECT_EQ(place.value(), before.value(place.key())) << place.key().toStdString();
                }
            model = ReplayModel::build({3.0, ""});
        }
    }
}

// The folder chooser's button is grey only where what is typed is no folder to export to, and
// hovered grey it says why in each state typed into it.
TEST_F(Dialog, TheFolderChoosersGreyButtonSaysWhyInEachTypedState) {
    ProgramThemeApplied theme;
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QStringList faults{QStringLiteral("the folder chooser did not open")};
    whenFileDialog([&](QFileDialog* chooser) {
        faults = falseAcceptReasons(chooser, QDir::current().absoluteFilePath("typed-states"));
        chooser->reject();
    });
    QTest::mouseClick(dialog->directoryButton(), Qt::LeftButton);
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join('\n'));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own dialogs speak the program's Chinese, as at the program's start-up.
    speakAsTheProgram(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

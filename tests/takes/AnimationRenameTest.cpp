// The take rename dialog: the file keeps its own folder and suffix, taken and refused names are
// said in the dialog, and a cancel or a failed rename leaves the path as given.
#include "AnimationRename.h"
#include "LaidLines.h"
#include "PrivateMounts.h"
#include "TypedNames.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct AnimationRenameTest : ::testing::Test {
    QTemporaryDir dir{QDir::currentPath() + "/renameXXXXXX"};
    AnimationRename dialog;

    QString make(const QString& relative) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("take");
        return path;
    }
    void open(const QString& path) {
        dialog.setFilePath(path);
        dialog.show();
    }
    void confirm(const QString& text) {
        dialog.nameEdit()->setText(text);
        dialog.confirm();
    }
    QString notice() const { return unbroken(dialog.noticeLabel()); }
};

} // namespace

TEST_F(AnimationRenameTest, FormAsDesigned) {
    EXPECT_EQ(dialog.objectName(), "AnimationRename");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("重命名"));
    EXPECT_EQ(dialog.size(), QSize(350, 140));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.promptLabel()->text(), QString::fromUtf8("新名字："));
    EXPECT_EQ(dialog.confirmButton()->text(), QString::fromUtf8("确  定"));
    EXPECT_EQ(dialog.cancelButton()->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(dialog.noticeLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(dialog.nameEdit()->geometry(), QRect(70, 50, 221, 31));
}

TEST_F(AnimationRenameTest, RenamesInItsOwnFolderKeepingTheSuffix) {
    const QString path = make("ExportAnimation/20200101_120000_Actor.RAW");
    open(path);
    EXPECT_EQ(dialog.nameEdit()->text(), "20200101_120000_Actor");
    confirm("walk_01");
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.filePath(), dir.filePath("ExportAnimation/walk_01.RAW"));
    EXPECT_TRUE(QFileInfo::exists(dialog.filePath()));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A folder named like the take does not move the file out of its own folder.
TEST_F(AnimationRenameTest, AFolderThatCarriesTheTakesNameKeepsTheFile) {
    for (const QString relative : {"walk/ExportAnimation/walk.RAW", "ExportAnimation/walk/walk.RAW",
                                   "ExportAnimation/walk.old/walk.v2.RAW"}) {
        SCOPED_TRACE(relative.toStdString());
        const QString path = make(relative);
        open(path);
        confirm("run_2");
        const QString expected = QFileInfo(path).path() + "/run_2.RAW";
        EXPECT_EQ(dialog.filePath(), expected);
        EXPECT_TRUE(QFileInfo::exists(expected));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(AnimationRenameTest, TakenAndIllegalNamesAreRefusedInTheDialog) {
    const QString path = make("ExportAnimation/walk.RAW");
    make("ExportAnimation/run.RAW");
    open(path);
    const struct {
        QString text;
        const char* notice;
    } refused[] = {
        {"walk", "重复命名！"}, // the unchanged name: its file exists
        {"run", "重复命名！"},
        {QString(129, 'a'), "不是合法的文件名！"},
        // Texts the validator keeps from being typed, set otherwise.
        {"../walk2", "不是合法的文件名！"},
        {"sub/walk2", "不是合法的文件名！"},
        {"/tmp/walk2", "不是合法的文件名！"},
        {"walk 2", "不是合法的文件名！"},
    };
    for (const auto& name : refused) {
        SCOPED_TRACE(name.text.toStdString());
        dialog.noticeLabel()->clear();
        confirm(name.text);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(notice(), QString::fromUtf8(name.notice));
        EXPECT_TRUE(dialog.noticeLabel()->styleSheet().contains("color: red"));
        EXPECT_EQ(dialog.filePath(), path);
    }
    EXPECT_EQ(QDir(dir.filePath("ExportAnimation")).entryList(QDir::Files),
              (QStringList{"run.RAW", "walk.RAW"}));
    // 128 characters are a name.
    confirm(QString(128, 'b'));
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(QFileInfo(dialog.filePath()).fileName(), QString(128, 'b') + ".RAW");
}

TEST_F(AnimationRenameTest, CancelEmptyNameAndVanishedFileChangeNothing) {
    const QString path = make("ExportAnimation/walk.RAW");
    open(path);
    confirm("walk");
    ASSERT_TRUE(dialog.isVisible());
    dialog.cancle();
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.filePath(), path);

    open(path);
    confirm("");
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.filePath(), path);

    open(path);
    ASSERT_TRUE(QFile::remove(path));
    confirm("jump");
    EXPECT_TRUE(dialog.isVisible()) << "a rename that did not happen looks done";
    EXPECT_TRUE(TypedInput::says(notice(), QString::fromUtf8("重命名失败：文件已不存在")));
    dialog.cancle();
    EXPECT_EQ(dialog.filePath(), path) << "the library sees no change";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("ExportAnimation/jump.RAW")));
}

// A rename the file system refuses, or of a take no longer there, keeps the dialog open with the
// reason in its notice line, as a taken name does; the name typed stays for another try, and
// nothing on the disk changes. The name is typed and OK clicked as the user does.
TEST_F(AnimationRenameTest, ARenameThatFailsSaysWhyAndKeepsTheDialog) {
    const struct {
        const char* name;
        const char* reason;
        std::function<QString(const QString& take)> fail; // why it could not be arranged, else empty
    } failures[] = {
        {"read-only folder", "文件系统是只读的",
         [](const QString& take) { return privatemounts::readOnly(QFileInfo(take).path()); }},
        {"the take deleted", "文件已不存在",
         [](const QString& take) { return QFile::remove(take) ? QString() : QString("remove"); }},
        {"a folder in the take's place", "文件已不存在",
         [](const QString& take) {
             return QFile::remove(take) && QDir().mkdir(take) ? QString() : QString("mkdir");
         }},
    };
    int n = 0;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        const QString folder = QString("case%1/ExportAnimation").arg(n++);
        const QString take = make(folder + "/walk.RAW");
        AnimationRename rename;
        rename.setFilePath(take);
        rename.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rename));
        QApplication::setActiveWindow(&rename);
        const QString why = failure.fail(take);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        const QStringList before =
            QDir(dir.filePath(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        rename.nameEdit()->selectAll();
        QTest::keyClicks(rename.nameEdit(), "jump_2");
        QTest::mouseClick(rename.confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(rename.isVisible()) << "closed as if renamed";
        EXPECT_TRUE(
            TypedInput::says(unbroken(rename.noticeLabel()),
                             QString::fromUtf8("重命名失败：%1").arg(QString::fromUtf8(failure.reason))));
        EXPECT_TRUE(rename.noticeLabel()->styleSheet().contains("color: red"));
        EXPECT_EQ(rename.nameEdit()->text(), "jump_2");
        EXPECT_EQ(rename.filePath(), take);
        EXPECT_EQ(QDir(dir.filePath(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // Typing again takes the reason back, as it takes back a taken name's.
        QTest::keyClick(rename.nameEdit(), Qt::Key_3);
        EXPECT_EQ(unbroken(rename.noticeLabel()), QString());
        QTest::mouseClick(rename.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(rename.filePath(), take);
        privatemounts::unmount(dir.filePath(folder));
    }
}

TEST_F(AnimationRenameTest, OnlyLettersDigitsAndUnderscoresCanBeTyped) {
    const QValidator* validator = dialog.nameEdit()->validator();
    ASSERT_TRUE(validator);
    const struct {
        QString text;
        bool accepted;
    } cases[] = {{"", true},
                 {"walk_01", true},
                 {"__9aZ", true},
                 {"Walk", true},
                 {"walk 1", false},
                 {"walk.1", false},
                 {"walk-1", false},
                 {QString::fromUtf8("走路"), false},
                 {"a/b", false},
                 {"a\\b", false},
                 {QString::fromUtf8("٣"), false}};
    for (const auto& c : cases) {
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.accepted) << text.toStdString();
    }
    // The same names as the nested pattern "^([a-zA-Z]*_*\d*)*$" it replaces: every text of up to
    // four characters over letters, digits, the underscore and characters either refuses.
    const QString alphabet = QStringLiteral("aZ_5 .-/");
    const QRegExp nested(QStringLiteral("([a-zA-Z]*_*\\d*)*"));
    const QRegularExpression flat(AnimationRename::NamePattern);
    QStringList texts{QString()};
    for (int length = 1; length <= 4; ++length) {
        QStringList longer;
        for (const QString& text : texts)
            if (text.size() == length - 1)
                for (QChar c : alphabet)
                    longer << text + c;
        texts += longer;
    }
    for (const QString& text : texts)
        ASSERT_EQ(flat.match(text).hasMatch(), nested.exactMatch(text)) << text.toStdString();
    // A long text that fails at its very end is refused at once: the pattern has no nested
    // repetition to try every split of it (the wait is bounded only by the test's timeout).
    QString hostile = QString(5000, 'a') + QString(5000, '_') + QString(5000, '1') + "!";
    for (int i = 0; i < 30; ++i)
        hostile.prepend("a_1");
    int pos = 0;
    EXPECT_EQ(validator->validate(hostile, pos), QValidator::Invalid);
}

// Each refused keystroke, input method text and paste is said in the notice line above the name at
// once, whole, naming what was refused and the rule; the next accepted edit takes it back. A
// refused name's notice goes the same way.
TEST_F(AnimationRenameTest, RefusedTypingIsSaidInTheNotice) {
    open(make("ExportAnimation/walk.RAW"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    QLabel* label = dialog.noticeLabel();
    TypedNames::run(dialog.nameEdit(), [label] {
        if (!label->text().isEmpty()) {
            EXPECT_TRUE(label->styleSheet().contains("color: red"));
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "the notice is cut";
            EXPECT_FALSE(label->geometry().intersects(label->window()->findChild<QLineEdit*>()->geometry()));
            const QStringList lines = laidLines(label);
            EXPECT_TRUE(wordsSplit(lines).isEmpty())
                << "a line ends inside a word: " << wordsSplit(lines).join(' ').toStdString();
        }
        return unbroken(label);
    });
    dialog.nameEdit()->setText("walk");
    dialog.confirm();
    ASSERT_EQ(notice(), QString::fromUtf8("重复命名！"));
    QTest::keyClick(dialog.nameEdit(), Qt::Key_2);
    EXPECT_EQ(notice(), QString());
}

int main(int argc, char** argv) {
    // Before any thread: the read-only folder is a mount of this program's own.
    const QString mounts = privatemounts::enter();
    if (!mounts.isEmpty()) {
        fprintf(stderr, "no mounts of its own: %s\n", qPrintable(mounts));
        return 1;
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The take rename dialog: the file keeps its own folder and suffix, taken and refused names are
// said in the dialog, and a cancel or a failed rename leaves the path as given.
#include "AnimationRename.h"
#include "FileErrorText.h"
#include "LaidLines.h"
#include "OrdinaryUser.h"
#include "PrivateMounts.h"
#include "TypedNames.h"

#include <QApplication>
#include <QClipboard>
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
#include <cerrno>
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
    const QString illegal = QString::fromUtf8("不是合法的文件名！");
    // The design's words, with the limit in the same style.
    const QString tooLong = illegal + QString::fromUtf8("最多%1个字符！").arg(AnimationRename::LongestName);
    const struct {
        QString text;
        QString notice;
    } refused[] = {
        {"walk", QString::fromUtf8("重复命名！")}, // the unchanged name: its file exists
        {"run", QString::fromUtf8("重复命名！")},
        {QString(AnimationRename::LongestName + 1, 'a'), tooLong},
        {QString(AnimationRename::LongestName + 72, '_'), tooLong},
        // Texts the validator keeps from being typed, set otherwise.
        {"../walk2", illegal},
        {"sub/walk2", illegal},
        {"/tmp/walk2", illegal},
        {"walk 2", illegal},
        // Characters the rule refuses are said before the length.
        {QString(AnimationRename::LongestName + 1, '-'), illegal},
    };
    for (const auto& name : refused) {
        SCOPED_TRACE(name.text.toStdString());
        dialog.noticeLabel()->clear();
        confirm(name.text);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_TRUE(TypedInput::says(notice(), name.notice));
        EXPECT_TRUE(dialog.noticeLabel()->styleSheet().contains("color: red"));
        EXPECT_EQ(dialog.filePath(), path);
    }
    EXPECT_EQ(QDir(dir.filePath("ExportAnimation")).entryList(QDir::Files),
              (QStringList{"run.RAW", "walk.RAW"}));
    // The longest name is a name.
    confirm(QString(AnimationRename::LongestName, 'b'));
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(QFileInfo(dialog.filePath()).fileName(), QString(AnimationRename::LongestName, 'b') + ".RAW");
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

// A rename the file system refuses, or of a take no longer there, or to a name something else
// already has, keeps the dialog open with the reason in its notice line, as a taken name does; the
// name typed stays for another try, and nothing on the disk changes. Every reason a rename can
// fail: no permission as an ordinary user (in a child process as one), a read-only folder, the take
// gone, a folder in its place, the name taken. The words are the program's own for the error the
// case makes. The name is typed and OK clicked as the user does.
TEST_F(AnimationRenameTest, ARenameThatFailsSaysWhyAndKeepsTheDialog) {
    const struct {
        const char* name;
        int error;                                        // what the case makes the rename meet
        std::function<QString(const QString& take)> fail; // why it could not be arranged, else empty
        bool ordinaryUser = false;
    } failures[] = {
        {"no permission as an ordinary user", EACCES,
         [](const QString& take) {
             return QFile::setPermissions(QFileInfo(take).path(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther)
                        ? QString()
                        : QString("chmod");
         },
         true},
        {"read-only folder", EROFS,
         [](const QString& take) { return privatemounts::readOnly(QFileInfo(take).path()); }},
        {"the take deleted", ENOENT,
         [](const QString& take) { return QFile::remove(take) ? QString() : QString("remove"); }},
        {"a folder in the take's place", ENOENT,
         [](const QString& take) {
             return QFile::remove(take) && QDir().mkdir(take) ? QString() : QString("mkdir");
         }},
        {"the name taken by another take", EEXIST,
         [](const QString& take) {
             QFile other(QFileInfo(take).path() + "/jump_2.RAW");
             return other.open(QIODevice::WriteOnly) ? QString() : QString("other take");
         }},
        {"the name taken by a folder", EEXIST,
         [](const QString& take) {
             return QDir().mkdir(QFileInfo(take).path() + "/jump_2.RAW") ? QString() : QString("mkdir");
         }},
        // Not seen as there by a look before the rename: the rename itself must refuse to replace it.
        {"the name taken by a link to nothing", EEXIST,
         [](const QString& take) {
             return QFile::link(QFileInfo(take).path() + "/nothing", QFileInfo(take).path() + "/jump_2.RAW")
                        ? QString()
                        : QString("link");
         }},
    };
    int n = 0;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        const QString folder = QString("case%1/ExportAnimation").arg(n++);
        if (!ordinaryuser::runsHere(failure.name, failure.ordinaryUser)) {
            if (ordinaryuser::asked().isEmpty()) {
                const QString child = ordinaryuser::run(failure.name);
                EXPECT_TRUE(child.isEmpty()) << child.toStdString();
            }
            continue;
        }
        const QString take = make(folder + "/walk.RAW");
        AnimationRename rename;
        rename.setFilePath(take);
        rename.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rename));
        QApplication::setActiveWindow(&rename);
        const QString why = failure.fail(take);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        if (failure.error == EACCES || failure.error == EROFS) {
            ASSERT_EQ(privatemounts::writeError(dir.filePath(folder)), failure.error)
                << "the folder takes writes: nothing would refuse the rename";
        }
        const QStringList before =
            QDir(dir.filePath(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        rename.nameEdit()->selectAll();
        QTest::keyClicks(rename.nameEdit(), "jump_2");
        QTest::mouseClick(rename.confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(rename.isVisible()) << "closed as if renamed";
        const QString wanted = failure.error == EEXIST
                                   ? AnimationRename::takenNameText()
                                   : QString::fromUtf8("重命名失败：") + existingFileErrorText(failure.error);
        EXPECT_TRUE(TypedInput::says(unbroken(rename.noticeLabel()), wanted));
        EXPECT_TRUE(rename.noticeLabel()->styleSheet().contains("color: red"));
        EXPECT_EQ(rename.nameEdit()->text(), "jump_2");
        EXPECT_EQ(rename.filePath(), take);
        EXPECT_EQ(
            QDir(dir.filePath(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            before);
        // Typing again takes the reason back, as it takes back a taken name's.
        QTest::keyClick(rename.nameEdit(), Qt::Key_3);
        EXPECT_EQ(unbroken(rename.noticeLabel()), QString());
        QTest::mouseClick(rename.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(rename.filePath(), take);
        privatemounts::unmount(dir.filePath(folder));
        QFile::setPermissions(dir.filePath(folder),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

// The field takes the longest name and no character more: the next keystroke, input method text or
// paste is refused with a notice that names the limit, as a refused character is named with the
// rule, and the field keeps its text; an edit that stays within the limit is taken.
TEST_F(AnimationRenameTest, TheNameStopsAtItsLimitAndSaysSo) {
    open(make("ExportAnimation/walk.RAW"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    const int longest = AnimationRename::LongestName;
    const QString full = QString(longest - 1, 'a') + "b";
    const QString limit = QString::fromUtf8("名字最长%1个字符").arg(longest);
    auto said = [&](const QString& what) { return QString::fromUtf8("不能输入%1：%2").arg(what, limit); };
    auto paste = [](QLineEdit* f, const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    };
    using F = QLineEdit*;
    const std::vector<TypedInput::Step> steps = {
        {"typed up to one short of the limit",
         [&](F f) {
             f->clear();
             QTest::keyClicks(f, QString(longest - 1, 'a'));
         },
         QString(longest - 1, 'a'), ""},
        {"the last character the name takes", [](F f) { QTest::keyClick(f, Qt::Key_B); }, full, ""},
        {"one more key", [](F f) { QTest::keyClick(f, Qt::Key_C); }, full, said("“c”")},
        {"one more digit", [](F f) { QTest::keyClick(f, Qt::Key_7); }, full, said("“7”")},
        {"a refused character is named by the rule, not the limit",
         [](F f) { QTest::keyClick(f, Qt::Key_Minus); }, full,
         QString::fromUtf8("不能输入“-”：只能用英文字母、数字和下划线")},
        {"two letters from the input method", [](F f) { TypedInput::commit(f, "xy"); }, full,
         said(QString::fromUtf8("这2个字符"))},
        {"a long name pasted over nothing", [&](F f) { paste(f, QString(longest + 72, 'p')); }, full,
         said(QString::fromUtf8("这%1个字符").arg(longest + 72))},
        {"a deletion takes the notice back", [](F f) { QTest::keyClick(f, Qt::Key_Backspace); },
         QString(longest - 1, 'a'), ""},
        {"a paste that overfills the field by one",
         [&](F f) {
             f->setSelection(0, 0);
             f->end(false);
             paste(f, "pq");
         },
         QString(longest - 1, 'a'), said(QString::fromUtf8("这2个字符"))},
        {"a paste over a selection that stays within the limit",
         [&](F f) {
             f->setSelection(0, 10);
             paste(f, "0123456789_");
         },
         "0123456789_" + QString(longest - 11, 'a'), ""},
        {"a name pasted over the whole text, the longest one",
         [&](F f) {
             f->selectAll();
             paste(f, QString(longest, 'z'));
         },
         QString(longest, 'z'), ""},
        {"the same name one longer, over the whole text",
         [&](F f) {
             f->selectAll();
             paste(f, QString(longest + 1, 'y'));
         },
         QString(longest, 'z'), said(QString::fromUtf8("这%1个字符").arg(longest + 1))},
    };
    TypedInput::run(dialog.nameEdit(), steps, [this] { return notice(); });
    // What the field holds is a name: OK renames the take to it.
    dialog.confirm();
    EXPECT_TRUE(dialog.isHidden()) << notice().toStdString();
    EXPECT_EQ(QFileInfo(dialog.filePath()).fileName(), QString(longest, 'z') + ".RAW");
}

int main(int argc, char** argv) {
    // Before any thread: a child that runs a case as an ordinary user becomes one.
    const QString user = ordinaryuser::enter();
    if (!user.isEmpty()) {
        fprintf(stderr, "not an ordinary user: %s\n", qPrintable(user));
        return 1;
    }
    // Before any thread: the read-only folder is a mount of this program's own.
    const QString mounts = ordinaryuser::asked().isEmpty() ? privatemounts::enter() : QString();
    if (!mounts.isEmpty()) {
        fprintf(stderr, "no mounts of its own: %s\n", qPrintable(mounts));
        return 1;
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A dialog opened over another window and closed gives the keys back to that window, on an X server
// with no window manager (the server then gives the focus to its root window, and the next keys
// reach only the window under the pointer). The program's look is applied as the program applies
// it; every key and the pointer go through the server's test extension, as a user's do, with the
// pointer resting where no window is.

#include "ProgramFileDialog.h"
#include "ProgramLook.h"
#include "XKeyboard.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr xcb_keysym_t EscapeSym = 0xff1b;
constexpr xcb_keysym_t LetterASym = 0x61;
constexpr int Deadline = 60000;

struct NestedCase {
    const char* name;
    // Opens the window over `owner` and returns when it is closed.
    std::function<void(QWidget* owner, const QString& folder)> open;
};

void PrintTo(const NestedCase& c, std::ostream* out) {
    *out << c.name;
}

const NestedCase nestedCases[] = {
    {"FolderChooser",
     [](QWidget* owner, const QString& folder) {
         ProgramFileDialog::getExistingDirectory(owner, QStringLiteral("选择保存目录"), folder);
     }},
    {"OpenDialog",
     [](QWidget* owner, const QString& folder) {
         ProgramFileDialog::getOpenFileName(owner, QStringLiteral("选择一个配置文件"), folder,
                                            QStringLiteral("*.mcc"));
     }},
    {"SaveDialog",
     [](QWidget* owner, const QString& folder) {
         ProgramFileDialog::getSaveFileName(owner, QStringLiteral("保存"), folder, QStringLiteral("*.mcc"));
     }},
    {"MessageBox",
     [](QWidget* owner, const QString&) {
         QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("文件已存在"),
                         QMessageBox::Ok | QMessageBox::Cancel, owner);
         box.exec();
     }},
};

class DialogFocusReturn : public ::testing::TestWithParam<NestedCase> {};

TEST_P(DialogFocusReturn, KeysReachTheWindowItStoodOver) {
    XKeyboard keyboard;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // The window a user works in: a dialog with a field, in the screen's top left corner.
    QDialog owner;
    owner.setWindowTitle(QStringLiteral("导出文件"));
    auto* field = new QLineEdit(&owner);
    (new QVBoxLayout(&owner))->addWidget(field);
    owner.setGeometry(20, 20, 320, 120);
    // Qt asks for the focus with the server's time, which it learns from the server's events.
    owner.winId();
    keyboard.touch(owner.windowHandle());
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, Deadline)) << "the owner was never shown";
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, Deadline)) << "the owner never became active";
    field->setFocus();

    // The pointer rests in the screen's bottom right corner, over no window.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint rest = screen.bottomRight() - QPoint(4, 4);

    // While the window over the owner runs, Escape is pressed once it is the active window.
    bool escaped = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (escaped || !modal || modal == &owner)
            return;
        if (clock.elapsed() > Deadline) {
            ADD_FAILURE() << GetParam().name << " never became the active window";
            modal->close();
            escaped = true;
            return;
        }
        if (!modal->isActiveWindow())
            return;
        ASSERT_FALSE(modal->frameGeometry().contains(rest)) << "the pointer's resting place is under the dialog";
        keyboard.moveTo(rest.x(), rest.y());
        keyboard.fake(keyboard.codeOf(EscapeSym), true);
        keyboard.fake(keyboard.codeOf(EscapeSym), false);
        escaped = true;
    });
    poll.start();
    GetParam().open(&owner, folder.path());
    poll.stop();
    ASSERT_TRUE(escaped) << GetParam().name << " closed before Escape";

    // The owner has the keys again, as a user sees it before typing on, and the next key is its.
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow(); }, 10000))
        << "the window " << GetParam().name << " stood over never became the active window again";
    keyboard.fake(keyboard.codeOf(LetterASym), true);
    keyboard.fake(keyboard.codeOf(LetterASym), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("a"); }, 10000))
        << "a key typed after " << GetParam().name << " closed never reached the window it stood over "
        << "(its field reads \"" << qPrintable(field->text()) << "\", the active window is "
        << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->windowTitle()) : "none")
        << ")";
}

INSTANTIATE_TEST_SUITE_P(Program, DialogFocusReturn, ::testing::ValuesIn(nestedCases),
                         [](const ::testing::TestParamInfo<NestedCase>& info) { return info.param.name; });

} // namespace

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}

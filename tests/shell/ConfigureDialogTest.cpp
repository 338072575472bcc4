// The options dialog on the real main window, built in-process on the simulated device library,
// shown on a real screen with the program's fonts and theme and driven by mouse clicks and key
// presses sent to its window: keys are captured, refused, reset, cleared, cancelled and applied,
// Escape closes or is captured, destinations are added, refused and deleted, and each time
// "config.ini", the menus and the UDP object must agree with what the dialog shows.

#include "ConfigureDialog.h"
#include "GlobalObjectManage.h"
#include "MenuShortcuts.h"
#include "PrivateMounts.h"
#include "ProgramLook.h"
#include "SharedDefs.h"
#include "SimulatedUsb.h"
#include "Tarnwick.h"
#include "ThemeLoader.h"
#include "UdpSocket.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

// Failures print texts as texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString Taken = QString::fromUtf8("该快捷键已经存在！");

// Menus 2 and 3 have no group entry and keep their keys in groups of their own; the reset window
// layout action (menu 4, action 0) has no key, its default is F5.
const char TestConfig[] = R"([IndexMenuMap]
0=FileMenu
1=ActionMenu
4=WindowMenu
5=HelpMenu

[DefaultIndexMenuMap]
0=DefaultFileMenu
1=DefaultActionMenu
2=DefaultPluginMenu
3=DefaultSettingsMenu
4=DefaultWindowMenu
5=DefaultHelpMenu

[FileMenu]
0=Alt+O
1=F11
2=F10
3=Ctrl+Q

[ActionMenu]
0=Alt+S
1=F1
2=F2
3=F3
4=F4

[MenuKeys2]
0=F

[MenuKeys3]
0=N
1=F9

[WindowMenu]
1=F6
2=F7
3=F8
4=Ctrl+Shift+F

[HelpMenu]
0=F12
1=Alt+U
2=G
3=T

[DefaultFileMenu]
0=Alt+O
1=F11
2=F10
3=Ctrl+Q

[DefaultActionMenu]
0=Alt+S
1=F1
2=F2
3=F3
4=F4

[DefaultPluginMenu]
0=F

[DefaultSettingsMenu]
0=N
1=F9

[DefaultWindowMenu]
0=F5
1=F6
2=F7
3=F8
4=Ctrl+Shift+F

[DefaultHelpMenu]
0=F12
1=Alt+U
2=G
3=T

[NetUDP]
isBrodcast=false
; Loopback only: no device is plugged, so no pose is sent to these, and the one test that sends
; deletes every destination first and adds a receiver of its own.
; quoted: an INI value's ";" otherwise starts a comment
AddressList="127.0.0.1:5001;127.0.0.2:7000;"
)";

QByteArray configBytes() {
    QFile file(QStringLiteral("config.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString stored(const QString& key) {
    return QSettings(QStringLiteral("config.ini"), QSettings::IniFormat).value(key, "<absent>").toString();
}

// A message label's text as a reader reads it: the lines joined again.
QString unbroken(const QLabel* label) {
    return label->text().remove(QChar::LineSeparator);
}

// Destinations as one readable text, "a.b.c.d:port" each, separated by spaces.
std::string texts(const QList<UdpEndpoint>& endpoints) {
    QStringList out;
    for (const UdpEndpoint& e : endpoints)
        out << UdpSocket::addressText(e) + ':' + UdpSocket::portText(e);
    return out.join(' ').toStdString();
}
std::string texts(const QStringList& entries) {
    return entries.join(' ').toStdString();
}

class ConfigureDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        writeConfig(TestConfig);
        SimulatedUsb::instance().reset();
        window = new Tarnwick;
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
        SimulatedUsb::instance().reset();
    }
    static void writeConfig(const QByteArray& text) {
        QFile file(QStringLiteral("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    void SetUp() override {
        writeConfig(TestConfig);
        window->applyMenuShortcuts();
        window->udpSocket->loadAddressList();
        dialog = new ConfigureDialog(window);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    }
    void TearDown() override { delete dialog.data(); }

    // A key pressed as on the keyboard: it reaches whatever has the focus in the dialog's window.
    // The release goes only to a window that the press left alive.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QPointer<QWindow> handle = dialog->windowHandle();
        // With the text given, QTest sends keys it has no character for too (Super, dead keys).
        QTest::sendKeyEvent(QTest::Press, handle, key, keyText(key, modifiers), modifiers);
        if (handle)
            QTest::sendKeyEvent(QTest::Release, handle, key, keyText(key, modifiers), modifiers);
    }
    // The text a key event carries: the character of a printable key, none for the others.
    static QString keyText(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QString();
        if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
            return modifiers & Qt::ShiftModifier ? QString(QChar(key)) : QString(QChar(key)).toLower();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return QStringLiteral("\r");
        return QString();
    }
    // A key typed into the widget that has the keyboard focus in the dialog, as the user types it.
    void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && focus->window() == dialog) << "no focus in the dialog";
        QTest::keyClick(focus, key, modifiers);
    }
    void click(QWidget* widget, QPoint at = QPoint()) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    }
    void showPage(int page) {
        QTreeWidget* tree = dialog->pageTree();
        QTreeWidgetItem* item = page == 0 ? tree->topLevelItem(0) : tree->topLevelItem(1)->child(0);
        click(tree->viewport(), tree->visualItemRect(item).center());
        ASSERT_EQ(dialog->pages()->currentIndex(), page);
    }

    // Whether the running list, the file and the rows show the same destinations.
    void expectInStep() {
        const std::string running = texts(window->udpSocket->destinations);
        UdpSocket reloaded;
        EXPECT_EQ(texts(reloaded.destinations), running) << "config.ini and the running list differ";
        QStringList rows;
        for (int i = 0; i < dialog->addressList()->topLevelItemCount(); ++i)
            rows << dialog->addressList()->topLevelItem(i)->text(0) + ':' +
                        dialog->addressList()->topLevelItem(i)->text(1);
        EXPECT_EQ(texts(rows), running) << "the rows and the running list differ";
    }

    // The menu chosen, then the command's row clicked: the key capture waits.
    void selectCommand(int menu, int row) {
        dialog->menuBox()->setCurrentIndex(menu);
        QTableWidget* table = dialog->keyTable();
        click(table->viewport(), table->visualItemRect(table->item(row, 0)).center());
        ASSERT_EQ(table->currentRow(), row);
    }
    QString keyCell(int row) const { return dialog->keyTable()->item(row, 1)->text(); }

    // A dialog closed by its own buttons is gone once deferred deletions ran.
    bool dialogDeleted() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }

    // Right-clicks a point of the address list and chooses "删除" if a menu opens; false when none.
    bool deleteByContextMenu(const QPoint& at) {
        emit dialog->pageTree()->itemClicked(dialog->pageTree()->topLevelItem(1)->child(0), 0);
        QCoreApplication::processEvents();
        bool menuShown = false;
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return;
            menuShown = true;
            if (popup->actions().contains(dialog->deleteAction()))
                dialog->deleteAction()->trigger();
            popup->close();
        });
        emit dialog->addressList()->customContextMenuRequested(at);
        return menuShown;
    }
    QPoint rowCentre(int row) {
        emit dialog->pageTree()->itemClicked(dialog->pageTree()->topLevelItem(1)->child(0), 0);
        QCoreApplication::processEvents();
        QTreeWidget* list = dialog->addressList();
        return list->visualItemRect(list->topLevelItem(row)).center();
    }

    static Tarnwick* window;
    QPointer<ConfigureDialog> dialog;
};

Tarnwick* ConfigureDialogTest::window = nullptr;

} // namespace

TEST_F(ConfigureDialogTest, FormAndStartState) {
    EXPECT_EQ(dialog->parentWidget(), window);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("选项"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog->minimumSize(), QSize(600, 450));
    EXPECT_EQ(dialog->maximumSize(), QSize(600, 450));

    QTreeWidget* tree = dialog->pageTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QString::fromUtf8("快捷键"));
    EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QString::fromUtf8("插件"));
    EXPECT_EQ(tree->topLevelItem(1)->data(0, Qt::UserRole).toInt(), -1);
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), QString::fromUtf8("数据转发"));
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_FALSE(dialog->pages()->tabBar()->isVisible());
    EXPECT_EQ(dialog->pages()->currentIndex(), 0);

    // The page tree switches pages; "插件" has none.
    emit tree->itemClicked(tree->topLevelItem(1)->child(0), 0);
    EXPECT_EQ(dialog->pages()->currentIndex(), 1);
    emit tree->itemClicked(tree->topLevelItem(1), 0);
    EXPECT_EQ(dialog->pages()->currentIndex(), 1);
    emit tree->itemClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(dialog->pages()->currentIndex(), 0);

    QStringList menus;
    for (int i = 0; i < dialog->menuBox()->count(); ++i)
        menus << dialog->menuBox()->itemText(i);
    EXPECT_EQ(menus.join(','), QString::fromUtf8("文件,动作,插件,设置,窗口,帮助"));
    QTableWidget* table = dialog->keyTable();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QString::fromUtf8("命令"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString::fromUtf8("快捷键"));
    EXPECT_FALSE(table->horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(dialog->keyField()->isEnabled());
    auto* keyLabel = dialog->findChild<QLabel*>("keyLabel");
    ASSERT_TRUE(keyLabel);
    EXPECT_EQ(keyLabel->text(), QString::fromUtf8("当前命令的快捷键"));
    EXPECT_TRUE(dialog->keyMessage()->isHidden());

    // One row list per menu, one row per action, separators not counted.
    ASSERT_EQ(dialog->menuKeys().size(), 6);
    const int rows[] = {4, 5, 1, 2, 5, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dialog->menuKeys()[i].size(), rows[i]) << i;

    // The destinations as rows; the fields start empty.
    ASSERT_EQ(dialog->addressList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->addressList()->topLevelItem(1)->text(0), "127.0.0.2");
    EXPECT_EQ(dialog->addressList()->topLevelItem(1)->text(1), "7000");
    EXPECT_TRUE(dialog->addressField()->text().isEmpty());
    emit dialog->addressList()->itemClicked(dialog->addressList()->topLevelItem(1), 0);
    EXPECT_EQ(dialog->addressField()->text(), "127.0.0.2");
    EXPECT_EQ(dialog->portField()->text(), "7000");
}

TEST_F(ConfigureDialogTest, EachMenuShowsItsCommandsWithoutAcceleratorAndTheirKeys) {
    struct Case {
        int menu;
        QStringList commands;
        QStringList keys;
    };
    const Case cases[] = {
        {0, {"打开", "导出", "导出时间轴范围内的数据", "退出"}, {"Alt+O", "F11", "F10", "Ctrl+Q"}},
        // The trajectory action stands after a separator and is still row 3.
        {1, {"校准", "开始录制", "结束录制", "运动轨迹", "重心"}, {"Alt+S", "F1", "F2", "F3", "F4"}},
        {3, {"节点校准", "选项"}, {"N", "F9"}},
        // The test action's text has no accelerator suffix: its command cell is empty.
        {5, {"关于软件", "固件升级", "使用手册", ""}, {"F12", "Alt+U", "G", "T"}},
    };
    for (const Case& c : cases) {
        dialog->menuBox()->setCurrentIndex(c.menu);
        EXPECT_EQ(dialog->currentMenu(), c.menu);
        QTableWidget* table = dialog->keyTable();
        ASSERT_EQ(table->rowCount(), c.commands.size()) << c.menu;
        for (int k = 0; k < table->rowCount(); ++k) {
            EXPECT_EQ(table->item(k, 0)->text(), c.commands[k]) << c.menu << ' ' << k;
            EXPECT_EQ(table->item(k, 1)->text(), c.keys[k]) << c.menu << ' ' << k;
        }
        EXPECT_EQ(table->currentRow(), 0);
        EXPECT_EQ(dialog->keyField()->text(), c.keys[0]);
    }
    selectCommand(1, 3);
    EXPECT_EQ(dialog->keyField()->text(), "F3");
}

TEST_F(ConfigureDialogTest, KeyCaptureTakesFreeKeysAndRefusesTakenOnesNamingTheirCommand) {
    selectCommand(4, 0); // the window layout command, without a key
    EXPECT_EQ(dialog->keyField()->text(), QString());
    EXPECT_TRUE(dialog->waitsForKey());
    QTableWidget* table = dialog->keyTable();
    QLabel* message = dialog->keyMessage();

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* row;    // the row's key afterwards, also what the key field shows
        const char* holder; // the refusal's end, naming who holds the key; null when taken
    };
    const Press presses[] = {
        {Qt::Key_Shift, Qt::ShiftModifier, "", nullptr}, // a modifier alone does nothing
        {Qt::Key_Control, Qt::ControlModifier, "", nullptr},
        {Qt::Key_F5, Qt::NoModifier, "F5", nullptr},
        {Qt::Key_O, Qt::ControlModifier, "Ctrl+O", nullptr},
        // The table would search for a bare letter or move on an arrow; here they are keys.
        {Qt::Key_K, Qt::NoModifier, "K", nullptr},
        {Qt::Key_Down, Qt::NoModifier, "Down", nullptr},
        {Qt::Key_Return, Qt::NoModifier, "Return", nullptr}, // not the dialog's default button
        {Qt::Key_F1, Qt::NoModifier, "Return", "（F1 已用于“动作”菜单的“开始录制”）"},
        {Qt::Key_Return, Qt::NoModifier, "Return", "（Return 就是当前命令的快捷键）"},
        {Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier, "Return",
         "（Ctrl+Shift+F 已用于“窗口”菜单的“面部追踪”）"},
        // The test action's text has no accelerator: it is named whole.
        {Qt::Key_T, Qt::NoModifier, "Return", "（T 已用于“帮助”菜单的“测试功能”）"},
        {Qt::Key_Space, Qt::NoModifier, "Space", nullptr}, // a taken key ends the refusal
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.row);
        press(p.key, p.modifiers);
        ASSERT_TRUE(dialog && dialog->isVisible()) << "a key closed the dialog";
        // The key field always shows the row's own key, never the refusal.
        EXPECT_EQ(dialog->keyField()->text(), QString::fromLatin1(p.row));
        EXPECT_EQ(keyCell(0), QString::fromLatin1(p.row));
        EXPECT_EQ(dialog->menuKeys()[4][0].keyText, QString::fromLatin1(p.row));
        EXPECT_EQ(unbroken(message), p.holder ? Taken + QString::fromUtf8(p.holder) : QString());
        EXPECT_EQ(message->isVisible(), p.holder != nullptr);
        EXPECT_EQ(table->currentRow(), 0) << "a key moved the current row";
    }
    // Nothing reaches the file or the menus before apply.
    EXPECT_EQ(stored("WindowMenu/0"), "<absent>");
    EXPECT_TRUE(window->resetWindowAction()->shortcut().isEmpty());

    // Another command's row takes the refusal away.
    press(Qt::Key_F1);
    ASSERT_FALSE(unbroken(message).isEmpty());
    selectCommand(4, 1);
    EXPECT_TRUE(unbroken(message).isEmpty());
    EXPECT_EQ(dialog->keyField()->text(), "F6");

    // A key now free again after clearing may be taken by another command.
    selectCommand(0, 3);
    dialog->clearButton()->click();
    EXPECT_EQ(keyCell(3), QString());
    EXPECT_EQ(dialog->keyField()->text(), QString());
    selectCommand(1, 0);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(keyCell(0), "Ctrl+Q");
}

// The refusal under the key field shows whole, as the theme's font and the page's room draw it,
// however long the holder's name; the key field keeps the row's key and shows it whole too.
TEST_F(ConfigureDialogTest, ARefusalShowsWholeUnderTheKeyField) {
    QLabel* message = dialog->keyMessage();
    QLineEdit* field = dialog->keyField();
    const struct {
        int menu, row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* holder;
    } cases[] = {
        {1, 3, Qt::Key_F10, Qt::NoModifier, "“文件”菜单的“导出时间轴范围内的数据”"},
        {0, 0, Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier, "“窗口”菜单的“面部追踪”"},
        {4, 4, Qt::Key_Q, Qt::ControlModifier, "“文件”菜单的“退出”"},
        {3, 1, Qt::Key_F9, Qt::NoModifier, "当前命令"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        selectCommand(c.menu, c.row);
        const QString own = keyCell(c.row);
        press(c.key, c.modifiers);
        QCoreApplication::processEvents(); // the label's room after the layout took it in
        ASSERT_TRUE(message->isVisible());
        EXPECT_TRUE(unbroken(message).startsWith(Taken)) << qPrintable(unbroken(message));
        EXPECT_TRUE(unbroken(message).contains(QString::fromUtf8(c.holder))) << qPrintable(unbroken(message));
        // Every line of the wrapped text has its height, and the label lies inside its page.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        const QRect onPage(message->mapTo(dialog->pages()->currentWidget(), QPoint()), message->size());
        EXPECT_TRUE(dialog->pages()->currentWidget()->rect().contains(onPage));
        EXPECT_EQ(field->text(), own);
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()),
                  field->contentsRect().width() - field->textMargins().left() - field->textMargins().right());
    }
}

// Escape closes the dialog as "取 消" does, dropping unapplied keys, unless the key capture waits (a
// command or the key field was clicked and the table keeps the focus): there it ends the wait and
// the command keeps its key, which "确 定" then stores. Escape is never a command's key: in the main
// window it would fire at a press meant to leave a dialog.
TEST_F(ConfigureDialogTest, EscapeEndsAWaitingCaptureAndElseCancels) {
    const struct {
        const char* name;
        std::function<void()> before; // what the user did before pressing Escape
        bool waits;                   // the capture waits for a key when Escape is pressed
        int menu, row;                // waiting: the command the key was for
        const char* key;              // its key afterwards
        const char* storedAs;         // where "确 定" stores it
    } cases[] = {
        {"as opened", [] {}, false, -1, -1, nullptr, nullptr},
        {"退出 clicked", [this] { selectCommand(0, 3); }, true, 0, 3, "Ctrl+Q", "FileMenu/3"},
        {"the key field clicked", [this] { click(dialog->keyField()); }, true, 0, 0, "Alt+O", "FileMenu/0"},
        {"a key taken",
         [this] {
             selectCommand(4, 0);
             typeKey(Qt::Key_F5);
         },
         true, 4, 0, "F5", "WindowMenu/0"},
        {"a key refused",
         [this] {
             selectCommand(4, 0);
             typeKey(Qt::Key_F1);
             ASSERT_TRUE(dialog->keyMessage()->isVisible());
         },
         true, 4, 0, "", "WindowMenu/0"},
        {"a key taken, then Tab",
         [this] {
             selectCommand(4, 0);
             typeKey(Qt::Key_F5);
             typeKey(Qt::Key_Tab);
         },
         false, -1, -1, nullptr, nullptr},
        {"a key taken, then Shift+Tab",
         [this] {
             selectCommand(4, 0);
             typeKey(Qt::Key_F5);
             typeKey(Qt::Key_Backtab, Qt::ShiftModifier);
         },
         false, -1, -1, nullptr, nullptr},
        {"a key cleared by the button",
         [this] {
             selectCommand(1, 1);
             click(dialog->clearButton());
         },
         false, -1, -1, nullptr, nullptr},
        {"forwarding page, typing an address",
         [this] {
             selectCommand(4, 0);
             typeKey(Qt::Key_F5);
             showPage(1);
             click(dialog->addressField());
             QTest::keyClicks(dialog->addressField(), "10.0.0");
         },
         false, -1, -1, nullptr, nullptr},
        {"forwarding page, as shown", [this] { showPage(1); }, false, -1, -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete dialog.data();
        SetUp();
        const QByteArray before = configBytes();
        c.before();
        ASSERT_EQ(dialog->waitsForKey(), c.waits);
        typeKey(Qt::Key_Escape);
        if (!c.waits) {
            EXPECT_TRUE(dialogDeleted());
            // Nothing was saved, and the menus keep their keys.
            EXPECT_EQ(configBytes(), before);
            EXPECT_TRUE(window->resetWindowAction()->shortcut().isEmpty());
            EXPECT_EQ(window->recordMotionAction()->shortcut(), QKeySequence(Qt::Key_F1));
            continue;
        }
        ASSERT_FALSE(dialogDeleted()) << "Escape closed the dialog while the capture waited";
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->waitsForKey()) << "the capture still waits";
        EXPECT_EQ(dialog->currentMenu(), c.menu);
        EXPECT_EQ(dialog->keyTable()->currentRow(), c.row);
        EXPECT_EQ(dialog->keyField()->text(), QString::fromLatin1(c.key));
        EXPECT_EQ(keyCell(c.row), QString::fromLatin1(c.key));
        EXPECT_TRUE(dialog->keyMessage()->isHidden());

        click(dialog->confirmButton());
        EXPECT_TRUE(dialogDeleted());
        EXPECT_EQ(stored(c.storedAs), QString::fromLatin1(c.key));
        EXPECT_FALSE(configBytes().contains("=Esc")) << configBytes().constData();
        for (QAction* title : window->menuBar()->actions())
            for (QAction* action : title->menu()->actions())
                EXPECT_NE(action->shortcut(), QKeySequence(Qt::Key_Escape)) << qPrintable(action->text());
    }
}

// An Escape that "config.ini" holds as a command's key binds nothing, and the dialog shows the
// command without a key, also among the defaults; confirmed, the Escape is gone from the file.
TEST_F(ConfigureDialogTest, AStoredEscapeIsNoCommandsKey) {
    delete dialog.data();
    writeConfig(QByteArray(TestConfig).replace("3=Ctrl+Q", "3=Esc")); // 退出, current and default
    window->applyMenuShortcuts();
    EXPECT_TRUE(window->exitAction()->shortcut().isEmpty());
    EXPECT_EQ(window->recordMotionAction()->shortcut(), QKeySequence(Qt::Key_F1));

    dialog = new ConfigureDialog(window);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(keyCell(3), QString());
    click(dialog->resetButton());
    EXPECT_EQ(keyCell(3), QString());
    // Free, so another command may take Ctrl+Q.
    selectCommand(1, 4);
    typeKey(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(keyCell(4), "Ctrl+Q");
    click(dialog->confirmButton());
    EXPECT_TRUE(dialogDeleted());
    EXPECT_EQ(stored("FileMenu/3"), "");
    EXPECT_TRUE(window->exitAction()->shortcut().isEmpty());
}

// A key that is also a menu title's Alt+letter is taken, and the dialog says that the window will
// give it to the command, the menu then opening by the mouse or Alt and the arrows.
TEST_F(ConfigureDialogTest, AKeyThatIsAMenusAltLetterIsTakenWithANotice) {
    selectCommand(4, 0);
    auto* notice = dialog->findChild<QLabel*>("keyNoticeLabel");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isHidden());
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* menu; // the menu named in the notice, none when the key is no menu's
    };
    const Press presses[] = {
        {Qt::Key_W, Qt::AltModifier, "窗口"},  {Qt::Key_F5, Qt::NoModifier, nullptr},
        {Qt::Key_H, Qt::AltModifier, "帮助"},  {Qt::Key_S, Qt::AltModifier | Qt::ControlModifier, nullptr},
        {Qt::Key_B, Qt::AltModifier, nullptr}, // no menu has B
    };
    for (const Press& p : presses) {
        press(p.key, p.modifiers);
        const QString key = QKeySequence(int(p.key) | int(p.modifiers)).toString(QKeySequence::PortableText);
        EXPECT_EQ(keyCell(0), key);
        EXPECT_EQ(!notice->isHidden(), p.menu != nullptr) << qPrintable(key);
        if (p.menu) {
            EXPECT_TRUE(unbroken(notice).startsWith(key)) << qPrintable(unbroken(notice));
            EXPECT_TRUE(unbroken(notice).contains(QString::fromUtf8("“%1”").arg(QString::fromUtf8(p.menu))))
                << qPrintable(unbroken(notice));
        }
    }
    // Another row shows its own key's notice.
    selectCommand(4, 1);
    EXPECT_TRUE(notice->isHidden());
    selectCommand(4, 0);
    EXPECT_TRUE(notice->isHidden()) << "Alt+B is no menu's";
}

// A key that fires only with Num Lock in one state, or that the window's text fields keep while
// one has the focus (Return confirms the time line's range), is taken with a notice saying so; a
// key that fires everywhere has none.
TEST_F(ConfigureDialogTest, AKeyThatFiresOnlySometimesIsTakenWithANotice) {
    selectCommand(4, 0);
    auto* notice = dialog->findChild<QLabel*>("keyNoticeLabel");
    ASSERT_TRUE(notice);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* told; // what the notice says, none when null
    } presses[] = {
        {Qt::Key_5, Qt::KeypadModifier, "Num+5 是小键盘的键：Num Lock 开着时按下才执行本命令"},
        {Qt::Key_Home, Qt::KeypadModifier, "Num+Home 是小键盘的键：Num Lock 关着时按下才执行本命令"},
        {Qt::Key_Clear, Qt::KeypadModifier | Qt::ShiftModifier, "Num Lock 关着时"},
        {Qt::Key_Plus, Qt::KeypadModifier, "光标在输入框里时，Num++ 用于输入框"},
        {Qt::Key_Return, Qt::NoModifier, "光标在输入框里时，Return 用于输入框，不执行本命令"},
        {Qt::Key_Enter, Qt::KeypadModifier, "光标在输入框里时，Num+Enter 用于输入框"},
        {Qt::Key_K, Qt::NoModifier, "光标在输入框里时，K 用于输入框"},
        {Qt::Key_Left, Qt::NoModifier, "光标在输入框里时，Left 用于输入框"},
        {Qt::Key_F5, Qt::NoModifier, nullptr},
        {Qt::Key_K, Qt::ControlModifier, nullptr},
        {Qt::Key_Down, Qt::NoModifier, nullptr},
    };
    for (const auto& p : presses) {
        press(p.key, p.modifiers);
        const QString key = keyCell(0);
        SCOPED_TRACE(qPrintable(key));
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(!notice->isHidden(), p.told != nullptr) << qPrintable(unbroken(notice));
        if (p.told)
            EXPECT_TRUE(unbroken(notice).contains(QString::fromUtf8(p.told))) << qPrintable(unbroken(notice));
    }
}

TEST_F(ConfigureDialogTest, ApplyWritesEveryKeyAndTheMenusUseThemAtOnce) {
    selectCommand(4, 0);
    press(Qt::Key_F5);
    selectCommand(0, 3);
    dialog->clearButton()->click();
    selectCommand(3, 1);
    press(Qt::Key_O, Qt::ControlModifier);

    dialog->applyButton()->click();
    EXPECT_EQ(stored("WindowMenu/0"), "F5");
    EXPECT_EQ(stored("FileMenu/3"), ""); // an empty key is written, not left out
    EXPECT_EQ(stored("MenuKeys3/1"), "Ctrl+O");
    EXPECT_EQ(stored("MenuKeys2/0"), "F");
    EXPECT_EQ(stored("HelpMenu/3"), "T");
    EXPECT_EQ(stored("IndexMenuMap/2"), "<absent>"); // the group map is never written
    EXPECT_EQ(stored("DefaultWindowMenu/0"), "F5");

    EXPECT_EQ(window->resetWindowAction()->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(window->exitAction()->shortcut().isEmpty());
    EXPECT_EQ(window->operationsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window->recordMotionAction()->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(dialog->isVisible()) << "apply keeps the dialog open";

    // Confirm applies the next change too and closes the dialog for good.
    selectCommand(0, 3);
    press(Qt::Key_Q, Qt::ControlModifier);
    dialog->confirmButton()->click();
    EXPECT_TRUE(dialogDeleted());
    EXPECT_EQ(stored("FileMenu/3"), "Ctrl+Q");
    EXPECT_EQ(window->exitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(ConfigureDialogTest, ResetShowsTheDefaultsAndOnlyApplySavesThem) {
    struct Ending {
        const char* name;
        bool saves;
    };
    for (const Ending ending :
         {Ending{"cancel", false}, Ending{"title bar", false}, Ending{"confirm", true}}) {
        delete dialog.data();
        SetUp();
        const QByteArray before = configBytes();
        selectCommand(1, 1);
        press(Qt::Key_F11, Qt::ShiftModifier);
        dialog->menuBox()->setCurrentIndex(4);
        dialog->resetButton()->click();
        EXPECT_EQ(dialog->currentMenu(), 4) << ending.name;
        EXPECT_EQ(keyCell(0), "F5") << ending.name;
        EXPECT_EQ(dialog->keyField()->text(), "F5") << ending.name;
        EXPECT_EQ(dialog->menuKeys()[1][1].keyText, "F1") << ending.name;

        if (QLatin1String(ending.name) == QLatin1String("cancel"))
            dialog->quitButton()->click();
        else if (QLatin1String(ending.name) == QLatin1String("title bar"))
            dialog->close();
        else
            dialog->confirmButton()->click();
        EXPECT_TRUE(dialogDeleted()) << ending.name;

        if (ending.saves) {
            EXPECT_EQ(stored("WindowMenu/0"), "F5");
            EXPECT_EQ(stored("ActionMenu/1"), "F1");
            EXPECT_EQ(window->resetWindowAction()->shortcut(), QKeySequence(Qt::Key_F5));
        } else {
            EXPECT_EQ(configBytes(), before) << ending.name;
            EXPECT_TRUE(window->resetWindowAction()->shortcut().isEmpty()) << ending.name;
        }
        EXPECT_EQ(window->recordMotionAction()->shortcut(), QKeySequence(Qt::Key_F1)) << ending.name;
    }
}

TEST_F(ConfigureDialogTest, OnlyValidDestinationsAreAddedAndSavedAtOnceInCanonicalForm) {
    struct Case {
        const char* address;
        const char* port;
        const char* added; // the new row as "address:port", or null
    };
    const Case cases[] = {
        {"", "", nullptr},
        {"192.168.1.20", "", nullptr},
        {"", "6000", nullptr},
        {"192.168.1", "6000", nullptr},
        {"192.168.1.", "6000", nullptr},
        {"256.1.1.1", "6000", nullptr},
        {"192.168.01.20", "6000", nullptr}, // octal to some readers
        {"192.168.1.20", "0", nullptr},
        {"192.168.1.20", "00", nullptr},
        {"192.168.1.20", "65536", nullptr},
        {"192.168.1.20", "5", nullptr}, // the stored form needs two digits
        {"192.168.1.20", "6000", "192.168.1.20:6000"},
        {"192.168.1.20", "6000", nullptr}, // listed already
        {"127.0.0.2", "07000", nullptr},   // listed already as 7000
        {"10.0.0.3", "05001", "10.0.0.3:5001"},
        {"10.0.0.3", "5001", nullptr},
        {"10.0.0.3", "65535", "10.0.0.3:65535"},
    };
    QStringList expected{"127.0.0.1:5001", "127.0.0.2:7000"};
    for (const Case& c : cases) {
        dialog->addressField()->setText(QString::fromLatin1(c.address));
        dialog->portField()->setText(QString::fromLatin1(c.port));
        dialog->addButton()->click();
        if (c.added)
            expected << QString::fromLatin1(c.added);
        EXPECT_EQ(texts(window->udpSocket->destinations), texts(expected)) << c.address << ':' << c.port;
        expectInStep();
    }
    // Kept after cancel: an addition is saved when it is made.
    dialog->quitButton()->click();
    EXPECT_EQ(texts(UdpSocket().destinations), texts(expected));
}

// A refused destination says why on the page; a successful addition or deletion clears it.
TEST_F(ConfigureDialogTest, RefusedDestinationsAndAFullListSayWhy) {
    const auto add = [this](const QString& address, const QString& port) {
        dialog->addressField()->setText(address);
        dialog->portField()->setText(port);
        dialog->addButton()->click();
    };
    EXPECT_TRUE(unbroken(dialog->addressMessage()).isEmpty());
    add("0.0.0.0", "5001");
    EXPECT_EQ(unbroken(dialog->addressMessage()), UdpSocket::notReachableText());
    add("224.0.0.251", "5353");
    EXPECT_EQ(unbroken(dialog->addressMessage()), UdpSocket::notReachableText());
    add("10.0.0.9", "");
    EXPECT_EQ(unbroken(dialog->addressMessage()), QString::fromUtf8("请输入端口（10–65535）"));
    EXPECT_EQ(texts(window->udpSocket->destinations), "127.0.0.1:5001 127.0.0.2:7000");

    for (int i = 3; i <= UdpSocket::MaxDestinations; ++i) {
        add(QStringLiteral("10.1.0.%1").arg(i), "6000");
        ASSERT_TRUE(unbroken(dialog->addressMessage()).isEmpty()) << i;
    }
    ASSERT_EQ(window->udpSocket->destinations.size(), UdpSocket::MaxDestinations);
    add("10.2.0.1", "6000");
    EXPECT_EQ(unbroken(dialog->addressMessage()), UdpSocket::listFullText());
    EXPECT_EQ(window->udpSocket->destinations.size(), UdpSocket::MaxDestinations);
    expectInStep();
    // Still full whatever the fields hold: typing leaves that message.
    QTest::keyClicks(dialog->portField(), "1");
    EXPECT_EQ(unbroken(dialog->addressMessage()), UdpSocket::listFullText());

    // Room again after a deletion.
    EXPECT_TRUE(deleteByContextMenu(rowCentre(0)));
    EXPECT_TRUE(unbroken(dialog->addressMessage()).isEmpty());
    add("10.2.0.1", "6000");
    EXPECT_TRUE(unbroken(dialog->addressMessage()).isEmpty());
    EXPECT_EQ(window->udpSocket->destinations.last().address.toString(), "10.2.0.1");
    expectInStep();
}

// "添 加" with fields that make no destination names the field and the rule it breaks, whole under
// the list; each wrong field has its own line.
TEST_F(ConfigureDialogTest, ARefusedDestinationNamesTheFieldAndTheRule) {
    showPage(1);
    QLabel* message = dialog->addressMessage();
    const auto type = [this](QLineEdit* field, const char* text) {
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), QString::fromLatin1(text)) << "the field refused a keystroke";
    };
    const struct {
        const char* address;
        const char* port;
        const char* message; // empty: added
    } cases[] = {
        {"999.1.1.1", "5001", "IP地址的第1段 999 超出 0–255"},
        {"10.256.0.1", "5001", "IP地址的第2段 256 超出 0–255"},
        {"10.0.0.300", "5001", "IP地址的第4段 300 超出 0–255"},
        {"192.168.01.20", "5001", "IP地址的第3段 01 不能有前导零"},
        {"10.00.0.1", "5001", "IP地址的第2段 00 不能有前导零"},
        {"10", "5001", "IP地址只有1段，应为以点分隔的四段数字，如 192.168.1.10"},
        {"10.0.0", "5001", "IP地址只有3段，应为以点分隔的四段数字，如 192.168.1.10"},
        {"10.0.0.", "5001", "IP地址的第4段为空"},
        {"", "5001", "请输入IP地址"},
        {"10.0.0.1", "", "请输入端口（10–65535）"},
        {"", "", "请输入IP地址和端口（10–65535）"},
        {"10.0.0.1", "0", "端口 0 超出 10–65535"},
        {"10.0.0.1", "9", "端口 9 超出 10–65535"},
        {"10.0.0.1", "00009", "端口 00009 超出 10–65535"},
        {"10.0.0.1", "65536", "端口 65536 超出 10–65535"},
        {"10.0.0.1", "70000", "端口 70000 超出 10–65535"},
        {"999.1.1.1", "70000", "IP地址的第1段 999 超出 0–255\n端口 70000 超出 10–65535"},
        {"10.0.0", "", "IP地址只有3段，应为以点分隔的四段数字，如 192.168.1.10\n请输入端口（10–65535）"},
        {"0.1.2.3", "5001", "0.0.0.0、组播地址和广播地址不能作为转发地址"},
        {"255.255.255.255", "0", "0.0.0.0、组播地址和广播地址不能作为转发地址\n端口 0 超出 10–65535"},
        {"10.0.0.1", "10", ""},
        {"10.255.0.1", "65535", ""},
        {"127.0.0.1", "05001", "127.0.0.1 端口 5001 已在转发地址列表中，无需重复添加"},
        {"192.168.100.200", "65535", ""},
    };
    QStringList expected{"127.0.0.1:5001", "127.0.0.2:7000"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " / " + c.port);
        type(dialog->addressField(), c.address);
        type(dialog->portField(), c.port);
        click(dialog->addButton());
        const QString why = QString::fromUtf8(c.message);
        if (why.isEmpty())
            expected << QString::fromLatin1(c.address) + ':' + QString::fromLatin1(c.port);
        EXPECT_EQ(texts(window->udpSocket->destinations), texts(expected));
        EXPECT_EQ(unbroken(message), why);
        if (why.isEmpty())
            continue;
        // Whole: every wrapped line has its height, and the label lies inside its page.
        QCoreApplication::processEvents();
        ASSERT_TRUE(message->isVisible());
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        const QRect onPage(message->mapTo(dialog->pages()->currentWidget(), QPoint()), message->size());
        EXPECT_TRUE(dialog->pages()->currentWidget()->rect().contains(onPage));
    }
    expectInStep();
}

// What a field refuses is said on the page; ":port" typed or pasted into the address field goes to
// the port field, and typing goes on there.
TEST_F(ConfigureDialogTest, AnAddressWithItsPortFillsBothFieldsAndARefusedEditSaysWhy) {
    rowCentre(0); // shows the address page
    QApplication::setActiveWindow(dialog);
    QLineEdit* address = dialog->addressField();
    QLineEdit* port = dialog->portField();
    QLabel* message = dialog->addressMessage();
    const auto typeInFocus = [](const QString& text) {
        for (QChar c : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    };

    // Typed: the rest after ':' lands in the port field, and the refusal comes at "添 加".
    address->setFocus();
    port->setText("6000");
    typeInFocus("999.1.1.1:70000");
    EXPECT_EQ(address->text(), "999.1.1.1");
    EXPECT_EQ(port->text(), "70000") << "the old port is replaced, not extended";
    EXPECT_EQ(QApplication::focusWidget(), port);
    dialog->addButton()->click();
    EXPECT_EQ(unbroken(message), QString::fromUtf8("IP地址的第1段 999 超出 0–255\n端口 70000 超出 10–65535"));

    // Pasted, with the cursor anywhere; the pasted address replaces the selection.
    const struct {
        const char* pasted;
        const char* before; // address field text, all selected
        const char* address;
        const char* port;
        QString message;
    } pastes[] = {
        {"10.0.0.7:6001", "", "10.0.0.7", "6001", ""},
        {"192.168.100.200:65535", "1.2.3.4", "192.168.100.200", "65535", ""},
        {"10.0.0.8:", "", "10.0.0.8", "70000", ""}, // no port given: the port field keeps its text
        {"10.0.0.9:port", "1.2.3.4", "1.2.3.4", "70000", ConfigureDialog::portRefusedText()},
        {"10.0.0.9:123456", "1.2.3.4", "1.2.3.4", "70000", ConfigureDialog::portRefusedText()},
        {"host.example:80", "1.2.3.4", "1.2.3.4", "70000", ConfigureDialog::addressRefusedText()},
        {"1.2.3.4567", "", "", "70000", ConfigureDialog::addressRefusedText()},
    };
    for (const auto& p : pastes) {
        SCOPED_TRACE(p.pasted);
        port->setText("70000");
        address->setText(p.before);
        message->clear();
        address->setFocus();
        address->selectAll();
        QApplication::clipboard()->setText(p.pasted);
        QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(address->text(), p.address);
        EXPECT_EQ(port->text(), p.port);
        EXPECT_EQ(unbroken(message), p.message);
    }

    // Typed refusals say why; the next accepted keystroke takes the reason away.
    const struct {
        QLineEdit* field;
        const char* typed;
        const char* left;
        QString message;
    } typed[] = {
        {address, "10.0.0.a", "10.0.0.", ConfigureDialog::addressRefusedText()},
        {address, "10.0.0.1234", "10.0.0.123", ConfigureDialog::addressRefusedText()},
        {port, "5x", "5", ConfigureDialog::portRefusedText()},
        {port, "123456", "12345", ConfigureDialog::portRefusedText()},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.typed);
        t.field->clear();
        message->clear();
        QTest::keyClicks(t.field, t.typed);
        EXPECT_EQ(t.field->text(), t.left);
        EXPECT_EQ(unbroken(message), t.message);
        QTest::keyClick(t.field, Qt::Key_Backspace);
        EXPECT_TRUE(unbroken(message).isEmpty());
    }

    // A refused addition is about the fields as they were: typing takes its reason away.
    address->setText("0.0.0.0");
    port->setText("5001");
    dialog->addButton()->click();
    ASSERT_EQ(unbroken(message), UdpSocket::notReachableText());
    QTest::keyClicks(port, "2");
    EXPECT_TRUE(unbroken(message).isEmpty());
}

// "添 加" with a destination already listed leaves the list and the file alone and says so; a
// message about the fields goes as soon as they change, or when an addition succeeds.
TEST_F(ConfigureDialogTest, ADuplicateSaysItIsListedAndAStaleMessageGoes) {
    showPage(1);
    QLineEdit* address = dialog->addressField();
    QLineEdit* port = dialog->portField();
    QLabel* message = dialog->addressMessage();
    const auto type = [this](QLineEdit* field, const char* text) {
        click(field);
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    const QString listed = QString::fromUtf8("已在转发地址列表中");
    const struct {
        const char* step;
        std::function<void()> act;
        QString message; // what the page says afterwards; "listed" for the duplicate's message
        const char* list;
    } steps[] = {
        {"an incomplete address",
         [&] {
             type(address, "127.0.0");
             type(port, "5001");
             click(dialog->addButton());
         },
         QString::fromUtf8("IP地址只有3段，应为以点分隔的四段数字，如 192.168.1.10"),
         "127.0.0.1:5001 127.0.0.2:7000"},
        {"completed, not yet added", [&] { QTest::keyClicks(address, ".1"); }, "",
         "127.0.0.1:5001 127.0.0.2:7000"},
        {"the listed one added", [&] { click(dialog->addButton()); }, "listed",
         "127.0.0.1:5001 127.0.0.2:7000"},
        {"again", [&] { click(dialog->addButton()); }, "listed", "127.0.0.1:5001 127.0.0.2:7000"},
        {"invalid, then the listed one",
         [&] {
             type(address, "0.0.0.0");
             click(dialog->addButton());
             type(address, "127.0.0.2");
             type(port, "07000"); // the row says 7000
             click(dialog->addButton());
         },
         "listed", "127.0.0.1:5001 127.0.0.2:7000"},
        {"fields taken from a row",
         [&] {
             click(dialog->addressList()->viewport(),
                   dialog->addressList()->visualItemRect(dialog->addressList()->topLevelItem(0)).center());
         },
         "", "127.0.0.1:5001 127.0.0.2:7000"},
        {"invalid, then a new one",
         [&] {
             type(port, "5");
             click(dialog->addButton());
             ASSERT_EQ(unbroken(message), QString::fromUtf8("端口 5 超出 10–65535"));
             type(port, "6000");
             click(dialog->addButton());
         },
         "", "127.0.0.1:5001 127.0.0.2:7000 127.0.0.1:6000"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const QByteArray file = configBytes();
        s.act();
        if (s.message == "listed") {
            EXPECT_TRUE(unbroken(message).contains(listed)) << qPrintable(unbroken(message));
            EXPECT_TRUE(unbroken(message).contains(address->text() + ' ')) << qPrintable(unbroken(message));
            EXPECT_TRUE(unbroken(message).contains(QString::number(port->text().toInt())))
                << qPrintable(unbroken(message));
            EXPECT_EQ(configBytes(), file) << "a duplicate changed config.ini";
        } else {
            EXPECT_EQ(unbroken(message), s.message);
        }
        EXPECT_EQ(texts(window->udpSocket->destinations), s.list);
        expectInStep();
    }
}

// What the stored settings held that the program did not take is shown when the page opens.
TEST_F(ConfigureDialogTest, TheAddressPageShowsWhatTheStoredSettingsCouldNotHold) {
    delete dialog.data();
    QString many;
    for (int i = 1; i <= UdpSocket::MaxDestinations + 1; ++i)
        many += QStringLiteral("10.3.0.%1:6000;").arg(i);
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("NetUDP/AddressList"), many);
        settings.setValue(QStringLiteral("NetUDP/isBrodcast"), QStringLiteral("off"));
    }
    window->udpSocket->loadAddressList();
    dialog = new ConfigureDialog(window);
    EXPECT_EQ(dialog->addressList()->topLevelItemCount(), UdpSocket::MaxDestinations);
    const QString message = unbroken(dialog->addressMessage());
    EXPECT_TRUE(message.contains(QString::number(UdpSocket::MaxDestinations))) << message.toStdString();
    EXPECT_TRUE(message.contains("off")) << message.toStdString();
    EXPECT_FALSE(window->udpSocket->broadcastWhenEmpty);
}

TEST_F(ConfigureDialogTest, ADeletedDestinationLeavesTheListAndTheFileAtOnce) {
    dialog->addressField()->setText("10.0.0.3");
    dialog->portField()->setText("05001");
    dialog->addButton()->click();
    ASSERT_EQ(dialog->addressList()->topLevelItemCount(), 3);

    // Beside the rows no menu opens and nothing changes.
    rowCentre(0); // shows the address page
    EXPECT_FALSE(deleteByContextMenu(QPoint(5, dialog->addressList()->viewport()->height() - 2)));
    expectInStep();

    // The row added with leading zeros deletes its own destination.
    EXPECT_TRUE(deleteByContextMenu(rowCentre(2)));
    EXPECT_EQ(texts(window->udpSocket->destinations), "127.0.0.1:5001 127.0.0.2:7000");
    expectInStep();
    EXPECT_TRUE(deleteByContextMenu(rowCentre(0)));
    EXPECT_EQ(texts(window->udpSocket->destinations), "127.0.0.2:7000");
    expectInStep();

    // Cancel neither brings the deleted ones back nor leaves them in the file.
    dialog->quitButton()->click();
    EXPECT_TRUE(dialogDeleted());
    EXPECT_EQ(stored("NetUDP/AddressList"), "127.0.0.2:7000;");
    EXPECT_EQ(texts(window->udpSocket->destinations), "127.0.0.2:7000");
}

TEST_F(ConfigureDialogTest, ADatagramReachesALoopbackDestinationAddedInTheDialog) {
    // Only the destination added here: the list starts empty and broadcasting is off.
    while (dialog->addressList()->topLevelItemCount() > 0)
        ASSERT_TRUE(deleteByContextMenu(rowCentre(0)));
    ASSERT_TRUE(window->udpSocket->destinations.isEmpty());
    ASSERT_EQ(window->udpSocket->sendToDestinations("none", 4), 0);

    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
    dialog->addressField()->setText("127.0.0.1");
    dialog->portField()->setText(QString::number(receiver.localPort()));
    dialog->addButton()->click();
    expectInStep();

    EXPECT_EQ(window->udpSocket->sendToDestinations("pose", 4), 1);
    ASSERT_TRUE(receiver.waitForReadyRead(5000));
    QByteArray datagram(int(receiver.pendingDatagramSize()), 0);
    receiver.readDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(datagram, "pose");
}

TEST_F(ConfigureDialogTest, TheOptionsActionOpensANewModalDialogEachTime) {
    const auto open = [] {
        int n = 0;
        for (ConfigureDialog* d : window->findChildren<ConfigureDialog*>())
            n += d->isVisible() && d->isModal() ? 1 : 0;
        return n;
    };
    const int before = open();
    window->operationsAction()->trigger();
    EXPECT_EQ(open(), before + 1);
    window->operationsAction()->trigger();
    EXPECT_EQ(open(), before + 2);
    for (ConfigureDialog* d : window->findChildren<ConfigureDialog*>())
        if (d != dialog)
            d->quitButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChildren<ConfigureDialog*>().size(), 1);
}

// Every family of keys a keyboard has, pressed while the key field waits: a key that only modifies
// others, alone, does nothing (as Shift does); a key Qt cannot name so that the name reads back is
// not taken; every other key is taken with the name the field shows and "config.ini" keeps.
TEST_F(ConfigureDialogTest, EveryFamilyOfKeysIsTakenOnlyWithANameThatReadsBack) {
    const struct {
        const char* family;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* taken; // null: not taken, the row keeps its key
    } presses[] = {
        {"modifier alone", Qt::Key_Shift, Qt::ShiftModifier, nullptr},
        {"modifier alone", Qt::Key_Control, Qt::ControlModifier, nullptr},
        {"modifier alone", Qt::Key_Alt, Qt::AltModifier, nullptr},
        {"modifier alone", Qt::Key_Meta, Qt::MetaModifier, nullptr},
        {"modifier alone", Qt::Key_Super_L, Qt::MetaModifier, nullptr},
        {"modifier alone", Qt::Key_Super_R, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_Hyper_L, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_Hyper_R, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_AltGr, Qt::GroupSwitchModifier, nullptr},
        {"modifier alone", Qt::Key_Mode_switch, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_CapsLock, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_NumLock, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_ScrollLock, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_Multi_key, Qt::NoModifier, nullptr},
        {"modifier alone", Qt::Key_Kana_Shift, Qt::NoModifier, nullptr},
        {"modifiers held", Qt::Key_Super_L, Qt::ControlModifier | Qt::MetaModifier, nullptr},
        {"modifiers held", Qt::Key_CapsLock, Qt::ShiftModifier, nullptr},
        {"combination", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+X"},
        {"combination", Qt::Key_X, Qt::MetaModifier, "Meta+X"},
        {"combination", Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+Del"},
        {"combination", Qt::Key_Z,
         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         "Meta+Ctrl+Alt+Shift+Z"},
        {"function", Qt::Key_F13, Qt::NoModifier, "F13"},
        {"function", Qt::Key_F35, Qt::NoModifier, "F35"},
        {"function", Qt::Key_F2, Qt::ShiftModifier, "Shift+F2"},
        {"keypad", Qt::Key_5, Qt::KeypadModifier, "Num+5"},
        {"keypad", Qt::Key_Enter, Qt::KeypadModifier, "Num+Enter"},
        {"keypad", Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, "Ctrl+Num++"},
        {"media", Qt::Key_VolumeUp, Qt::NoModifier, "Volume Up"},
        {"media", Qt::Key_MediaPlay, Qt::NoModifier, "Media Play"},
        {"media", Qt::Key_MediaNext, Qt::ShiftModifier, "Shift+Media Next"},
        {"media", Qt::Key_LaunchMail, Qt::NoModifier, "Launch Mail"},
        {"dead", Qt::Key_Dead_Grave, Qt::NoModifier, nullptr},
        {"dead", Qt::Key_Dead_Acute, Qt::ShiftModifier, nullptr},
        {"dead", Qt::Key_Dead_Circumflex, Qt::NoModifier, nullptr},
        {"dead", Qt::Key_Dead_Greek, Qt::NoModifier, nullptr},
        {"unknown", Qt::Key_unknown, Qt::NoModifier, nullptr},
        {"unknown", 0, Qt::NoModifier, nullptr},
        {"unknown", Qt::Key_Direction_L, Qt::NoModifier, nullptr},
        {"unknown", 0x0100ffff, Qt::ControlModifier, nullptr}, // a code Qt has no name for
    };
    QLabel* message = dialog->keyMessage();
    for (const auto& p : presses) {
        const QString name =
            QString::fromLatin1("%1 0x%2 %3").arg(p.family).arg(p.key, 0, 16).arg(int(p.modifiers), 0, 16);
        SCOPED_TRACE(name.toStdString());
        selectCommand(4, 0);
        if (keyCell(0) != "F5")
            press(Qt::Key_F5); // a free key the row starts from
        ASSERT_EQ(keyCell(0), "F5");
        press(Qt::Key(p.key), p.modifiers);
        ASSERT_TRUE(dialog && dialog->isVisible()) << "a key closed the dialog";
        const QString expected = p.taken ? QString::fromLatin1(p.taken) : QString("F5");
        EXPECT_EQ(keyCell(0), expected);
        EXPECT_EQ(dialog->keyField()->text(), expected);
        EXPECT_EQ(dialog->menuKeys()[4][0].keyText, expected);
        EXPECT_TRUE(message->isHidden()) << qPrintable(unbroken(message));
        EXPECT_TRUE(dialog->waitsForKey()) << "the capture still waits";
        // What "应 用" stores reads back as the key the field shows, and binds it.
        click(dialog->applyButton());
        EXPECT_EQ(stored("WindowMenu/0"), expected);
        EXPECT_EQ(readShortcutKey(4, 0), expected);
        EXPECT_EQ(window->resetWindowAction()->shortcut(),
                  QKeySequence(expected, QKeySequence::PortableText));
        EXPECT_FALSE(configBytes().contains("\\x")) << configBytes().toStdString();
    }
    // The keys the other commands had are all theirs still: 导出 keeps F11.
    EXPECT_EQ(stored("FileMenu/1"), "F11");
    EXPECT_EQ(window->exportAction()->shortcut(), QKeySequence(Qt::Key_F11));
}

// A stored text that does not read back as a key sequence is no key: the menus bind nothing and
// the dialog shows the command free, so that no unreadable text is shown or written back.
TEST_F(ConfigureDialogTest, AStoredTextThatIsNoKeySequenceReadsAsNoKey) {
    const struct {
        const char* stored; // as the file's line holds it
        const char* read;
    } cases[] = {
        {"F11", "F11"},
        {"ctrl+shift+x", "Ctrl+Shift+X"},
        {"Num+5", "Num+5"},
        {"Volume Up", "Volume Up"},
        {"\\x17c0\\xdc53", ""}, // what the Super key once left
        {"abc", ""},
        {"#garbage!", ""},
        {"Ctrl+", ""},
        {"Ctrl+Foo", ""},
        {"F36", ""},
        {"", ""},
        {"Esc", ""},
        {"Meta", ""},
        {"CapsLock", ""},
        {"Shift+NumLock", ""},
        {"\\xff", "\xc5\xb8"}, // a letter reads as itself, in capitals: "Ÿ"
        {"\\xdc53", ""},       // half a character
    };
    delete dialog.data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeConfig(QByteArray(TestConfig).replace("1=F11", QByteArray("1=") + c.stored));
        window->applyMenuShortcuts();
        const QString read = QString::fromUtf8(c.read);
        EXPECT_EQ(readShortcutKey(0, 1), read);
        EXPECT_EQ(window->exportAction()->shortcut(), QKeySequence(read, QKeySequence::PortableText));
        dialog = new ConfigureDialog(window);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        selectCommand(0, 1);
        EXPECT_EQ(keyCell(1), read);
        EXPECT_EQ(dialog->keyField()->text(), read);
        // A free command takes F11 without a refusal when the stored text was none.
        if (read.isEmpty()) {
            press(Qt::Key_F11);
            EXPECT_EQ(keyCell(1), "F11");
            EXPECT_TRUE(dialog->keyMessage()->isHidden());
        }
        delete dialog.data();
    }
}

// The page's messages break where a reader pauses, never inside a word such as "数据", as the
// label lays them out at its own width in the theme's font: a refusal, the notice about a menu's
// Alt key, and the address page's reason. The dialog has one size, its least.
TEST_F(ConfigureDialogTest, MessagesBreakOnlyWhereAReaderPauses) {
    ASSERT_EQ(dialog->minimumSize(), dialog->maximumSize());
    const QString closers = QString::fromUtf8("，。！？：；、）》」』】”’,.!?:;)]} /");
    const QString openers = QString::fromUtf8("（《「『【“‘([{");
    const struct {
        const char* name;
        std::function<QLabel*()> show;
        QStringList words; // never split
    } cases[] = {
        {"refusal naming a long command",
         [&] {
             selectCommand(1, 3);
             press(Qt::Key_F10);
             return dialog->keyMessage();
         },
         QString::fromUtf8("该快捷键已经存在 数据 导出时间轴范围内的数据 文件 菜单 F10").split(' ')},
        {"refusal with a long key",
         [&] {
             selectCommand(0, 0);
             press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
             return dialog->keyMessage();
         },
         QString::fromUtf8("该快捷键已经存在 Ctrl+Shift+F 窗口 面部追踪").split(' ')},
        {"notice of a menu's Alt key",
         [&] {
             selectCommand(4, 0);
             press(Qt::Key_W, Qt::AltModifier);
             return dialog->findChild<QLabel*>("keyNoticeLabel");
         },
         QString::fromUtf8("Alt+W 窗口 菜单 按键 主窗口 执行 本命令 鼠标 方向键 打开").split(' ')},
        {"address refused",
         [&] {
             showPage(1);
             dialog->addressField()->clear();
             QTest::keyClicks(dialog->addressField(), "1.2.3");
             dialog->portField()->clear();
             QTest::keyClicks(dialog->portField(), "5001");
             click(dialog->addButton());
             return dialog->addressMessage();
         },
         QString::fromUtf8("IP地址 3段 四段数字 192.168.1.10").split(' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* label = c.show();
        ASSERT_TRUE(label && label->isVisible());
        QCoreApplication::processEvents(); // the label's width after the layout took it in
        const QString text = label->text();
        const int width = label->contentsRect().width();
        // As QLabel draws plain text: its line breaks become line separators, wrapped at words.
        QString laid = text;
        laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(laid, label->font());
        QTextOption option(label->alignment());
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
            EXPECT_LE(line.naturalTextWidth(), width + 0.5) << "line " << starts.size();
        }
        layout.endLayout();
        QStringList lines;
        for (int i = 0; i < starts.size(); ++i)
            lines << laid.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : laid.size()) - starts[i]);
        SCOPED_TRACE(lines.join(" | ").toStdString());
        for (int i = 1; i < starts.size(); ++i) {
            const QChar before = laid[starts[i] - 1];
            const QChar after = laid[starts[i]];
            EXPECT_TRUE(before == QChar::LineSeparator || closers.contains(before) || before.isSpace() ||
                        openers.contains(after))
                << "a line ends between \"" << QString(before).toStdString() << "\" and \""
                << QString(after).toStdString() << '"';
        }
        for (const QString& word : c.words) {
            const int at = laid.indexOf(word);
            ASSERT_GE(at, 0) << word.toStdString();
            for (int i = 1; i < starts.size(); ++i)
                EXPECT_FALSE(starts[i] > at && starts[i] < at + word.size())
                    << "\"" << word.toStdString() << "\" split";
        }
    }
}

// "config.ini" that cannot be written: a read-only folder, a full disk, a folder in its place. The
// dialog says why, with the file's full path; the file is as it was, nothing is left beside it,
// and the program reads the old keys and destinations still. Closing stays the user's choice.
TEST_F(ConfigureDialogTest, AFailedWriteIsToldAndLosesNothing) {
    const QString home = QDir::currentPath();
    const struct {
        const char* name;
        const char* reason;
        std::function<QString(const QString&)> refuse; // makes the folder refuse; why not, else empty
    } disks[] = {
        {"read-only folder", "文件系统是只读的",
         [](const QString& folder) {
             QFile file(folder + "/config.ini");
             if (!file.open(QIODevice::WriteOnly) || file.write(TestConfig) < 0)
                 return QString("no config.ini");
             file.close();
             return privatemounts::readOnly(folder);
         }},
        {"full disk", "磁盘空间不足",
         [](const QString& folder) {
             QString why = privatemounts::smallDisk(folder, 64 * 1024);
             if (!why.isEmpty())
                 return why;
             QFile file(folder + "/config.ini");
             if (!file.open(QIODevice::WriteOnly) || file.write(TestConfig) < 0)
                 return QString("no config.ini");
             file.close();
             return privatemounts::fill(folder);
         }},
        {"folder in its place", "已有同名的文件夹",
         [](const QString& folder) {
             return QDir(folder).mkpath("config.ini") ? QString() : QString("mkdir");
         }},
    };
    int n = 0;
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.name);
        if (n > 0) { // a dialog of its own for each disk
            delete dialog.data();
            dialog = new ConfigureDialog(window);
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        const QString folder = home + QString("/disk%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString why = disk.refuse(folder);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        const bool mounted = QString(disk.name) != "folder in its place";
        if (mounted)
            ASSERT_NE(privatemounts::writeError(folder), 0) << "the disk takes writes";
        const QByteArray before = mounted ? TestConfig : QByteArray();
        ASSERT_TRUE(QDir::setCurrent(folder));
        const QString path = QDir(folder).absoluteFilePath("config.ini");
        const QString failed =
            QString::fromUtf8("无法写入文件 %1（%2）").arg(path, QString::fromUtf8(disk.reason));
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        // 导出 given Ctrl+E, then "应 用" and "确 定".
        selectCommand(0, 1);
        press(Qt::Key_E, Qt::ControlModifier);
        ASSERT_EQ(keyCell(1), "Ctrl+E");
        QLabel* saved = dialog->saveMessage();
        EXPECT_TRUE(saved->isHidden());
        click(dialog->applyButton());
        EXPECT_TRUE(saved->isVisible());
        EXPECT_EQ(unbroken(saved), QString::fromUtf8("快捷键未保存：") + failed);
        click(dialog->confirmButton());
        ASSERT_FALSE(dialogDeleted()) << "closed as if the keys were kept";
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(keyCell(1), "Ctrl+E") << "the edit is there to try again";
        // Nothing read anew from the file has the refused key.
        if (mounted)
            EXPECT_EQ(stored("FileMenu/1"), "F11");
        EXPECT_EQ(readShortcutKey(0, 1), mounted ? QString("F11") : QString());
        EXPECT_EQ(window->exportAction()->shortcut(), QKeySequence(Qt::Key_F11));

        // A destination added and one deleted: neither happens, and the page says why.
        showPage(1);
        const std::string running = texts(window->udpSocket->destinations);
        const int rows = dialog->addressList()->topLevelItemCount();
        QTest::keyClicks(dialog->addressField(), "127.0.0.3");
        QTest::keyClicks(dialog->portField(), "6000");
        click(dialog->addButton());
        EXPECT_EQ(unbroken(dialog->addressMessage()), QString::fromUtf8("转发地址未添加：") + failed);
        EXPECT_EQ(dialog->addressList()->topLevelItemCount(), rows);
        EXPECT_EQ(texts(window->udpSocket->destinations), running);
        EXPECT_TRUE(deleteByContextMenu(rowCentre(0)));
        EXPECT_EQ(unbroken(dialog->addressMessage()), QString::fromUtf8("转发地址未删除：") + failed);
        EXPECT_EQ(dialog->addressList()->topLevelItemCount(), rows);
        EXPECT_EQ(texts(window->udpSocket->destinations), running);
        if (mounted)
            EXPECT_EQ(texts(UdpSocket().destinations), running) << "as read anew from the file";

        // The file byte for byte, and no temporary file beside it.
        if (mounted) {
            EXPECT_EQ(configBytes(), before);
        } else {
            EXPECT_TRUE(QFileInfo(path).isDir());
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);

        ASSERT_TRUE(QDir::setCurrent(home));
        if (mounted)
            privatemounts::unmount(folder);
        showPage(0);
    }
}

int main(int argc, char** argv) {
    // Before any thread: the disks that refuse writes are mounts of this program's own.
    const QString mounts = privatemounts::enter();
    if (!mounts.isEmpty()) {
        fprintf(stderr, "no mounts of its own: %s\n", qPrintable(mounts));
        return 1;
    }
    return runTestsAsTheProgramLooks(argc, argv);
}

#include "MenuShortcuts.h"

#include <QFile>
#include <QKeySequence>
#include <QSettings>
#include <gtest/gtest.h>

// Failures print texts as texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

class MenuShortcuts : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove("config.ini"); }
    void TearDown() override { QFile::remove("config.ini"); }
    static void set(const QString& key, const QString& value) {
        QSettings("config.ini", QSettings::IniFormat).setValue(key, value);
    }
};

} // namespace

TEST_F(MenuShortcuts, WithoutAFileEveryKeyIsEmpty) {
    for (int menu = 0; menu < 6; ++menu)
        for (int action = 0; action < 5; ++action) {
            EXPECT_TRUE(readShortcutKey(menu, action).isEmpty());
            EXPECT_TRUE(readDefaultShortcutKey(menu, action).isEmpty());
        }
}

TEST_F(MenuShortcuts, KeysAreFoundThroughTheGroupEachMenuNames) {
    set("IndexMenuMap/1", "ActionMenu");
    set("ActionMenu/1", "F1");
    set("DefaultIndexMenuMap/1", "DefaultActionMenu");
    set("DefaultActionMenu/1", "Alt+R");
    EXPECT_EQ(readShortcutKey(1, 1), "F1");
    EXPECT_EQ(readDefaultShortcutKey(1, 1), "Alt+R");
    EXPECT_TRUE(readShortcutKey(1, 0).isEmpty());

    writeShortcutKey(1, 1, "Ctrl+Shift+A");
    EXPECT_EQ(readShortcutKey(1, 1), "Ctrl+Shift+A");
    EXPECT_EQ(QSettings("config.ini", QSettings::IniFormat).value("ActionMenu/1").toString(), "Ctrl+Shift+A");
    // Writing a current key never touches the defaults or the group map.
    EXPECT_EQ(readDefaultShortcutKey(1, 1), "Alt+R");
    EXPECT_EQ(QSettings("config.ini", QSettings::IniFormat).value("IndexMenuMap/1").toString(), "ActionMenu");
}

TEST_F(MenuShortcuts, MenusWithoutAGroupEntryKeepTheirOwnKeys) {
    // Menus 2 and 3 have no entry in the group map: one menu's keys must not overwrite the other's.
    set("IndexMenuMap/0", "FileMenu");
    writeShortcutKey(2, 0, "F");
    writeShortcutKey(3, 0, "N");
    writeShortcutKey(3, 1, "F9");
    EXPECT_EQ(readShortcutKey(2, 0), "F");
    EXPECT_EQ(readShortcutKey(3, 0), "N");
    EXPECT_EQ(readShortcutKey(3, 1), "F9");
    EXPECT_TRUE(readShortcutKey(2, 1).isEmpty());
    // Nor do they reach into a menu that has its group.
    EXPECT_TRUE(readShortcutKey(0, 0).isEmpty());
    // And defaults stay apart from current keys.
    EXPECT_TRUE(readDefaultShortcutKey(3, 0).isEmpty());
}

// Escape leaves dialogs and menus: stored for a command, current or default, it reads as no key.
// Escape with a modifier is a key of its own.
TEST_F(MenuShortcuts, AStoredEscapeReadsAsNoKey) {
    const struct {
        const char* stored;
        const char* read;
    } cases[] = {
        {"Esc", ""},
        {"Escape", ""},
        {"Num+Esc", ""},
        {"Shift+Esc", "Shift+Esc"},
        {"Ctrl+Esc", "Ctrl+Esc"},
        {"F5", "F5"},
        {"Esc, F5", "Esc, F5"}, // not one key
    };
    set("IndexMenuMap/0", "FileMenu");
    set("DefaultIndexMenuMap/0", "DefaultFileMenu");
    for (const auto& c : cases) {
        set("FileMenu/3", c.stored);
        set("DefaultFileMenu/3", c.stored);
        EXPECT_EQ(readShortcutKey(0, 3), QString::fromLatin1(c.read)) << c.stored;
        EXPECT_EQ(readDefaultShortcutKey(0, 3), QString::fromLatin1(c.read)) << c.stored;
    }
}

TEST(MenuShortcutKeyText, ModifiersFirstThenTheKeyAndNothingForAModifierAlone) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        const char* text;
    };
    const Case cases[] = {
        {Qt::NoModifier, Qt::Key_F5, "F5"},
        {Qt::ControlModifier, Qt::Key_O, "Ctrl+O"},
        {Qt::NoModifier, Qt::Key_Escape, "Esc"},
        {Qt::AltModifier, Qt::Key_S, "Alt+S"},
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A, "Ctrl+Shift+A"},
        {Qt::NoModifier, Qt::Key_G, "G"},
        {Qt::KeypadModifier, Qt::Key_5, "Num+5"},
        {Qt::GroupSwitchModifier, Qt::Key_F2, "F2"}, // a keyboard layout switch is no modifier
        {Qt::ShiftModifier, Qt::Key_Shift, ""},
        {Qt::ControlModifier, Qt::Key_Control, ""},
        {Qt::AltModifier, Qt::Key_Alt, ""},
        {Qt::MetaModifier, Qt::Key_Meta, ""},
        {Qt::NoModifier, Qt::Key_unknown, ""},
        {Qt::NoModifier, 0, ""},
        // Keys that only modify others, and keys whose name does not read back as them.
        {Qt::MetaModifier, Qt::Key_Super_L, ""},
        {Qt::ControlModifier, Qt::Key_Super_R, ""},
        {Qt::NoModifier, Qt::Key_Hyper_L, ""},
        {Qt::GroupSwitchModifier, Qt::Key_AltGr, ""},
        {Qt::NoModifier, Qt::Key_Mode_switch, ""},
        {Qt::NoModifier, Qt::Key_CapsLock, ""},
        {Qt::ShiftModifier, Qt::Key_NumLock, ""},
        {Qt::NoModifier, Qt::Key_ScrollLock, ""},
        {Qt::NoModifier, Qt::Key_Dead_Grave, ""},
        {Qt::NoModifier, Qt::Key_Direction_R, ""},
        {Qt::NoModifier, Qt::Key_VolumeDown, "Volume Down"},
        {Qt::MetaModifier, Qt::Key_X, "Meta+X"},
    };
    for (const Case& c : cases) {
        const QString text = shortcutKeyText(c.modifiers, c.key);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.text;
        // What is stored must come back as the same key when the main window applies it.
        if (!text.isEmpty())
            EXPECT_EQ(QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::PortableText),
                      text);
    }
}

TEST(MenuShortcutKeyText, SameKeyWhateverTheModifierOrderAndEmptyMatchesNothing) {
    EXPECT_TRUE(sameShortcutKey("Ctrl+Shift+A", "Shift+Ctrl+A"));
    EXPECT_TRUE(sameShortcutKey("F5", "F5"));
    EXPECT_FALSE(sameShortcutKey("F5", "F6"));
    EXPECT_FALSE(sameShortcutKey("Ctrl+O", "Alt+O"));
    EXPECT_FALSE(sameShortcutKey("", ""));
    EXPECT_FALSE(sameShortcutKey("", "F5"));
    // Texts that name no key are compared as texts.
    EXPECT_TRUE(sameShortcutKey("Ctrl+Nothing", "Ctrl+Nothing"));
    EXPECT_FALSE(sameShortcutKey("Ctrl+Nothing", "Ctrl+Other"));
}

TEST_F(MenuShortcuts, TheShippedKeysAreDistinctAndNoBareLetterQuits) {
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("BW_SOURCE_DIR") + "/shell/run/config.ini", "config.ini"));
    const int actions[] = {4, 5, 1, 2, 5, 4}; // non-separator actions per menu
    for (bool defaults : {false, true}) {
        QStringList keys;
        for (int menu = 0; menu < 6; ++menu)
            for (int action = 0; action < actions[menu]; ++action) {
                const QString key =
                    defaults ? readDefaultShortcutKey(menu, action) : readShortcutKey(menu, action);
                for (const QString& other : keys)
                    EXPECT_FALSE(sameShortcutKey(key, other))
                        << qPrintable(key) << " twice, defaults " << defaults;
                keys << key;
            }
        // The exit action, action 3 of the file menu: one stray key press must not end the program.
        const QKeySequence exitKey(defaults ? readDefaultShortcutKey(0, 3) : readShortcutKey(0, 3),
                                   QKeySequence::PortableText);
        if (!exitKey.isEmpty())
            EXPECT_TRUE(exitKey[0] & (Qt::CTRL | Qt::ALT | Qt::META)) << qPrintable(exitKey.toString());
    }
}

// A key held by several commands stays with the first in menu order, whatever the spelling; each
// later holder is told with the one that kept it.
TEST(MenuShortcutClashes, AKeyStaysWithItsFirstHolderInMenuOrder) {
    const struct {
        const char* name;
        QVector<QVector<QString>> keys;
        QVector<QVector<QString>> kept;
        QVector<QVector<int>> clashes; // menu, action, kept menu, kept action
    } cases[] = {
        {"distinct", {{"F1", "F2"}, {"F3"}}, {{"F1", "F2"}, {"F3"}}, {}},
        {"in one menu", {{"F6", "F6"}}, {{"F6", ""}}, {{0, 1, 0, 0}}},
        {"across menus", {{"F6"}, {}, {"G", "F6"}}, {{"F6"}, {}, {"G", ""}}, {{2, 1, 0, 0}}},
        {"three holders",
         {{"", "Ctrl+Q"}, {"Ctrl+Q"}, {"Ctrl+Q"}},
         {{"", "Ctrl+Q"}, {""}, {""}},
         {{1, 0, 0, 1}, {2, 0, 0, 1}}},
        {"another spelling", {{"Shift+Ctrl+A"}, {"Ctrl+Shift+A"}}, {{"Shift+Ctrl+A"}, {""}}, {{1, 0, 0, 0}}},
        {"keypad apart", {{"Num+5", "5"}}, {{"Num+5", "5"}}, {}},
        {"empty keys never clash", {{"", ""}, {""}}, {{"", ""}, {""}}, {}},
    };
    for (const auto& c : cases) {
        QVector<ShortcutClash> clashes;
        EXPECT_EQ(distinctShortcutKeys(c.keys, &clashes), c.kept) << c.name;
        QVector<QVector<int>> told;
        for (const ShortcutClash& clash : clashes)
            told.append({clash.menu, clash.action, clash.keptMenu, clash.keptAction});
        EXPECT_EQ(told, c.clashes) << c.name;
    }
}

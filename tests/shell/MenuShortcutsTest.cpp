#include "MenuShortcuts.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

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

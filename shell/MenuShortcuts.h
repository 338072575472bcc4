#pragma once
// The menu actions' shortcut keys in "config.ini". A menu's keys live in the group that
// "IndexMenuMap/<menu>" names ("DefaultIndexMenuMap/<menu>" for the shipped defaults), one value
// per action index, separators not counted. A menu without a group entry keeps its keys in a group
// of its own name (below), never in top-level keys that every such menu would share.
// GUI thread; "config.ini" is opened anew on every call.

#include <QString>
#include <Qt>

// The group a menu falls back to when the file names none.
QString fallbackShortcutGroup(int menuIndex, bool defaults);

// A stored Escape reads as no key: nothing binds it, and the settings dialog shows the command free.
QString readShortcutKey(int menuIndex, int actionIndex);
void writeShortcutKey(int menuIndex, int actionIndex, const QString& keyText);
QString readDefaultShortcutKey(int menuIndex, int actionIndex);

// The key text the settings dialog stores for a pressed key: the modifiers' portable text followed
// by the key's ("F5", "Ctrl+O"). Empty for a modifier pressed alone or a key Qt cannot name.
QString shortcutKeyText(Qt::KeyboardModifiers modifiers, int key);
// Whether two key texts name the same key sequence ("Shift+Ctrl+A" and "Ctrl+Shift+A" do). An empty
// text names no key and matches nothing.
bool sameShortcutKey(const QString& a, const QString& b);

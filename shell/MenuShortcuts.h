#pragma once
// The menu actions' shortcut keys in "config.ini". A menu's keys live in the group that
// "IndexMenuMap/<menu>" names ("DefaultIndexMenuMap/<menu>" for the shipped defaults), one value
// per action index, separators not counted. A menu without a group entry keeps its keys in a group
// of its own name (below), never in top-level keys that every such menu would share.
// GUI thread; "config.ini" is opened anew on every call.

#include <QString>

// The group a menu falls back to when the file names none.
QString fallbackShortcutGroup(int menuIndex, bool defaults);

QString readShortcutKey(int menuIndex, int actionIndex);
void writeShortcutKey(int menuIndex, int actionIndex, const QString& keyText);
QString readDefaultShortcutKey(int menuIndex, int actionIndex);

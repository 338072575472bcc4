#pragma once
// The menu actions' shortcut keys in "config.ini". A menu's keys live in the group that
// "IndexMenuMap/<menu>" names ("DefaultIndexMenuMap/<menu>" for the shipped defaults), one value
// per action index, separators not counted. A menu without a group entry keeps its keys in a group
// of its own name (below), never in top-level keys that every such menu would share.
// GUI thread; "config.ini" is opened anew on every call.

#include "KeyboardMap.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <Qt>

// The group a menu falls back to when the file names none.
QString fallbackShortcutGroup(int menuIndex, bool defaults);

// A stored Escape, or a text that does not read back as a key sequence, reads as no key: nothing
// binds it, and the settings dialog shows the command free. A key reads in Qt's own spelling.
QString readShortcutKey(int menuIndex, int actionIndex);
QString readDefaultShortcutKey(int menuIndex, int actionIndex);
// Each returns why "config.ini" could not be written (with its full path), empty when it was; a
// failed write leaves the file as it was. The keys are written all or none, one list per menu.
QString writeShortcutKey(int menuIndex, int actionIndex, const QString& keyText);
QString writeShortcutKeys(const QVector<QVector<QString>>& keys);

// The key text the settings dialog stores for a pressed key: the modifiers' portable text followed
// by the key's ("F5", "Ctrl+O"). Empty for a key that only modifies others (Shift, Super, AltGr,
// Caps Lock, a dead key...) pressed alone, or a key Qt cannot name so that the name reads back.
QString shortcutKeyText(Qt::KeyboardModifiers modifiers, int key);
// A stored key text in Qt's portable spelling; empty when it names no key sequence, names a lone
// modifier, or has no readable text.
QString shortcutKeySequenceText(const QString& stored);
// Whether two key texts name the same key sequence ("Shift+Ctrl+A" and "Ctrl+Shift+A" do). An empty
// text names no key and matches nothing. With a keyboard, each is read as the key a press of it
// delivers there, so two spellings of one key ("!" and "Shift+1" on a US keyboard) are the same.
bool sameShortcutKey(const QString& a, const QString& b, const KeyboardMap& keyboard = KeyboardMap());

// A key that two commands hold fires neither: it stays with the first in menu order (the menus
// from the left, then the actions from the top) and the later holders read as without a key.
// Keys are compared as the keyboard delivers them (two spellings of one key are one key).
// `keys` is one list per menu, one key text per action; each clash is told in `clashes`, when
// given, as (menu, action) of the holder that lost it and of the one that kept it.
struct ShortcutClash {
    int menu, action;
    int keptMenu, keptAction;
};
QVector<QVector<QString>> distinctShortcutKeys(QVector<QVector<QString>> keys,
                                               QVector<ShortcutClash>* clashes = nullptr,
                                               const KeyboardMap& keyboard = KeyboardMap::current());
// A menu or command text as a reader names it: "打开(&O)" is "打开", "测试功能" stays.
QString plainMenuText(QString text);

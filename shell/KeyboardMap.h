#pragma once
// What the keyboard types at its keys' first two levels (unshifted and shifted), so that a stored
// key is read as the press that delivers it. A shifted sign arrives as Shift with the sign ("Shift+!"
// on a US keyboard), so "!", "Shift+!" and "Shift+1" stored by hand are one key there; on a
// keyboard whose "1" is itself shifted, "Shift+1" is what a press delivers. Under X the map is the
// server's; elsewhere it is empty and a key text reads as itself. GUI thread.

#include <QString>
#include <QVector>

class KeyboardMap {
public:
    // The keyboard the window system has now (the X server's, asked anew on every call).
    static KeyboardMap current();

    // One key of the keyboard: the characters it types without and with Shift (0 for none), as
    // code points.
    void addKey(uint unshifted, uint shifted);
    bool isEmpty() const { return keys.isEmpty(); }

    // The key text as a press of the key it names is delivered and named (`shortcutKeyText`): a
    // character the keyboard types only with Shift gains Shift, and Shift with a character the
    // keyboard types unshifted becomes Shift with what that key types shifted. Keypad keys, keys
    // that type no character and characters this keyboard does not type read as they stand.
    QString delivered(const QString& keyText) const;

private:
    struct Key {
        int unshifted, shifted; // as Qt names the key (letters upper case), 0 for none
    };
    QVector<Key> keys;
};

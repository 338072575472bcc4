#include "KeyboardMap.h"

#include <QChar>
#include <QGuiApplication>
#include <QKeySequence>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The character a keysym types: Latin-1 keysyms are their code point, Unicode keysyms carry it.
uint characterOf(xcb_keysym_t sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return sym;
    if ((sym & 0xff000000) == 0x01000000)
        return sym & 0x00ffffff;
    return 0;
}

// A character as Qt names the key that types it: letters upper case.
int qtKeyOf(uint character) {
    if (!character)
        return 0;
    return int(QChar::toUpper(character));
}

} // namespace

KeyboardMap KeyboardMap::current() {
    KeyboardMap map;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return map;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return map;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (reply) {
        const int perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        for (int at = 0; perCode > 0 && at + perCode <= length; at += perCode) {
            // A key with one keysym types it at both levels (X's rule; a letter's Qt name is the
            // same either way).
            const xcb_keysym_t unshifted = syms[at];
            const xcb_keysym_t shifted = perCode > 1 && syms[at + 1] ? syms[at + 1] : unshifted;
            if (characterOf(unshifted) || characterOf(shifted))
                map.addKey(characterOf(unshifted), characterOf(shifted));
        }
        free(reply);
    }
    xcb_disconnect(connection);
    return map;
}

void KeyboardMap::addKey(uint unshifted, uint shifted) {
    keys.append({qtKeyOf(unshifted), qtKeyOf(shifted)});
}

QString KeyboardMap::delivered(const QString& keyText) const {
    const QKeySequence sequence(keyText, QKeySequence::PortableText);
    if (keys.isEmpty() || sequence.count() != 1)
        return keyText;
    const int modifiers = sequence[0] & int(Qt::KeyboardModifierMask);
    const int key = sequence[0] & ~int(Qt::KeyboardModifierMask);
    // Qt's own keys (F1, the arrows...) lie above the characters; the keypad stays as it was given.
    if ((modifiers & Qt::KeypadModifier) || key < 0x20 || key >= 0x01000000)
        return keyText;
    const bool shift = modifiers & Qt::ShiftModifier;
    for (const Key& k : keys)
        if ((shift ? k.shifted : k.unshifted) == key)
            return keyText; // a press delivers it as it stands
    for (const Key& k : keys) {
        if (!shift && k.shifted == key)
            return QKeySequence(modifiers | Qt::ShiftModifier | key).toString(QKeySequence::PortableText);
        if (shift && k.unshifted == key && k.shifted)
            return QKeySequence(modifiers | k.shifted).toString(QKeySequence::PortableText);
    }
    return keyText;
}

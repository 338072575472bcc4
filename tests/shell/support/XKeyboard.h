#pragma once
// The X server's keyboard for the tests that press keys as a user does: its keycodes, their keysyms
// and the modifier bits; key events sent to a window as the server sends them; and keys pressed and
// held through the server's test extension, which then repeats a held key as it does a user's (and
// the pointer's clicks, which the extension makes as the mouse does).

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QVector>
#include <QWindow>

#include <cstdlib>
#include <map>
#include <vector>

class XKeyboard {
public:
    static const xcb_keysym_t NumLockSym = 0xff7f;

    XKeyboard() {
        connection = xcb_connect(nullptr, nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection);
        first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
        perCode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        keysyms.assign(syms, syms + count * perCode);
        free(map);
        xcb_get_modifier_mapping_reply_t* mods =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < mods->keycodes_per_modifier; ++k) {
                const xcb_keycode_t code = codes[m * mods->keycodes_per_modifier + k];
                if (code)
                    modifierOf[keysym(code, 0)] = uint16_t(1 << m);
            }
        free(mods);
    }
    ~XKeyboard() {
        if (repeatWas >= 0)
            setAutoRepeat(repeatWas);
        xcb_disconnect(connection);
    }

    xcb_keysym_t keysym(int code, int level) const {
        const int at = (code - first) * perCode + level;
        return code >= first && level < perCode && at < int(keysyms.size()) ? keysyms[at] : 0;
    }
    QVector<xcb_keycode_t> codes() const {
        QVector<xcb_keycode_t> out;
        for (int code = first; code < first + int(keysyms.size()) / perCode; ++code)
            if (keysym(code, 0))
                out << xcb_keycode_t(code);
        return out;
    }
    // The state bit of the modifier that a key with this keysym sets; 0 when the keyboard has none.
    uint16_t mask(xcb_keysym_t sym) const {
        const auto found = modifierOf.find(sym);
        return found == modifierOf.end() ? 0 : found->second;
    }
    uint16_t stateOf(Qt::KeyboardModifiers modifiers) const {
        uint16_t state = 0;
        if (modifiers & Qt::ShiftModifier)
            state |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            state |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            state |= mask(0xffe9); // Alt_L
        if (modifiers & Qt::MetaModifier)
            state |= mask(0xffeb); // Super_L
        return state;
    }

    // The server's time now. Qt asks for the focus with the latest time it has seen, which the
    // server ignores when the focus moved since (a closed dialog hands it back): the key events
    // and a property notice carry the time now, so Qt's requests stay current.
    xcb_timestamp_t now() {
        if (!clockWindow) {
            clockWindow = xcb_generate_id(connection);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, clockWindow, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, clockWindow, XCB_ATOM_CUT_BUFFER0,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool notice = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time =
                notice ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            free(event);
            if (notice)
                return time;
        }
        return XCB_CURRENT_TIME;
    }
    // Tells Qt the server's time before it asks for the focus.
    void touch(QWindow* window) {
        xcb_property_notify_event_t event{};
        event.response_type = XCB_PROPERTY_NOTIFY;
        event.window = xcb_window_t(window->winId());
        event.atom = XCB_ATOM_CUT_BUFFER0;
        event.time = now();
        event.state = XCB_PROPERTY_NEW_VALUE;
        xcb_send_event(connection, false, event.window, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // A press and a release, as the server sends them to the window.
    void send(QWindow* window, xcb_keycode_t code, uint16_t state) {
        now(); // Qt has the server's time before the press
        for (const bool press : {true, false}) {
            xcb_key_press_event_t event{};
            event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            event.detail = code;
            // The server's own time: Qt takes a later one for its focus requests, which the server then
            // ignores.
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            event.event = xcb_window_t(window->winId());
            event.state = state;
            event.same_screen = 1;
            xcb_send_event(connection, false, event.event,
                           press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

    // The first keycode whose keysym at this level is `sym`; 0 when the keyboard has none.
    xcb_keycode_t codeOf(xcb_keysym_t sym, int level = 0) const {
        for (const xcb_keycode_t code : codes())
            if (keysym(code, level) == sym)
                return code;
        return 0;
    }

    // Turns the server's auto-repeat on or off for every key (the setting is put back at the end).
    void setAutoRepeat(bool on) {
        if (repeatWas < 0) {
            xcb_get_keyboard_control_reply_t* control =
                xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
            repeatWas = control && control->global_auto_repeat ? 1 : 0;
            free(control);
        }
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
        xcb_flush(connection);
    }
    // Presses or lets go of a key as the keyboard does, through the test extension: the server
    // sends it to the window with the focus, and repeats it while it is down.
    void fake(xcb_keycode_t code, bool press) {
        xcb_test_fake_input(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    // The keys to hold down for these modifiers: the left Shift, Control, Alt and Super.
    QVector<xcb_keycode_t> modifierCodes(Qt::KeyboardModifiers modifiers) const {
        QVector<xcb_keycode_t> out;
        const std::pair<Qt::KeyboardModifier, xcb_keysym_t> keys[] = {{Qt::ShiftModifier, 0xffe1},
                                                                      {Qt::ControlModifier, 0xffe3},
                                                                      {Qt::AltModifier, 0xffe9},
                                                                      {Qt::MetaModifier, 0xffeb}};
        for (const auto& k : keys)
            if (modifiers & k.first)
                out << codeOf(k.second);
        return out;
    }

    // A click of the left button at a point of the screen: the server moves the pointer there and
    // sends the press and the release to the window under it.
    void click(int x, int y) {
        moveTo(x, y);
        for (const bool press : {true, false})
            xcb_test_fake_input(connection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    void moveTo(int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y),
                            0);
        xcb_flush(connection);
    }

private:
    int repeatWas = -1;
    xcb_connection_t* connection;
    int first = 8;
    int perCode = 1;
    std::vector<xcb_keysym_t> keysyms;
    std::map<xcb_keysym_t, uint16_t> modifierOf;
    xcb_window_t clockWindow = 0;
};

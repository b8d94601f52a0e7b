// Windows keyboard messages for SDL key events: the virtual-key code, the PC scan code, the
// message number and the lParam bits, as Windows gives them for the same key on a US keyboard.
#pragma once

#include <SDL.h>

#include "platform/win32_api.h"

namespace linux_layer {

struct WindowsKey {
    UINT virtual_key;  // 0 for a key that has no Windows virtual-key code
    UINT scan_code;    // PC scan code set 1, without the E0 prefix
    bool extended;     // the E0-prefixed keys: right Ctrl and Alt, the navigation block, keypad Enter and /
};

// Letters and punctuation follow the keyboard layout (the keycode), as Windows virtual keys do;
// every other key goes by its position (the scancode). Keypad digits and the keypad point are the
// navigation keys while Num Lock is off.
WindowsKey WindowsKeyForSdlKey(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers);

// WM_SYSKEYDOWN/WM_SYSKEYUP for F10 and for keys pressed with Alt but not Ctrl (Alt itself
// included), WM_KEYDOWN/WM_KEYUP for all others.
UINT KeyMessageFor(const WindowsKey& key, bool key_up, Uint16 modifiers);

// lParam of a key message: repeat count 1, scan code, extended-key bit 24, Alt context bit 29
// (system key messages while Alt is down), previous key state bit 30, transition bit 31.
LPARAM KeyMessageLParam(const WindowsKey& key, bool key_up, bool was_down, Uint16 modifiers);

}  // namespace linux_layer

// SDL key events to Windows key messages: virtual-key codes, scan codes, message kinds and lParam bits.
#include "platform/linux/keys.h"

#include <gtest/gtest.h>

namespace {

using linux_layer::WindowsKey;

// One row of the mapping table: the three SDL inputs that WindowsKeyForSdlKey takes, then the
// three fields expected in the WindowsKey it returns. The scancode stands for a position on the
// keyboard and the keycode for what the layout puts there, so rows where the two disagree show
// which one decides.
struct KeyCase {
    // Shown by PrintTo and, through CaseName, part of the test's name, so two rows must still
    // differ once their punctuation has become underscores.
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    Uint16 modifiers;
    UINT virtual_key;
    UINT scan_code;
    // Tells apart keys that share a scan code: return and keypad enter are both 0x1C, left and
    // right ctrl both 0x1D.
    bool extended;
};

// The virtual key follows the keycode where it is a Latin letter or known punctuation, while the
// scan code follows the position: SDLK_a on the Q position gives 'A' with 0x10. A Cyrillic keycode
// such as 0x0430 falls back to the position, here 'F'. Keypad digits and the point depend on
// KMOD_NUM: keypad 8 is VK_NUMPAD0 + 8 with it and VK_UP without it, and stays unextended both
// times, unlike the arrow key. A key with no counterpart gives zeros.
const KeyCase kKeyCases[] = {
    {"letter", SDL_SCANCODE_A, SDLK_a, 0, 'A', 0x1E, false},
    {"letter with shift is still the capital", SDL_SCANCODE_Z, SDLK_z, KMOD_LSHIFT, 'Z', 0x2C, false},
    {"letter follows the layout: A on the AZERTY Q key", SDL_SCANCODE_Q, SDLK_a, 0, 'A', 0x10, false},
    {"letter of a non-Latin layout goes by position", SDL_SCANCODE_F, 0x0430, 0, 'F', 0x21, false},
    {"digit 1", SDL_SCANCODE_1, SDLK_1, 0, '1', 0x02, false},
    {"digit 2", SDL_SCANCODE_2, SDLK_2, 0, '2', 0x03, false},
    {"digit 0", SDL_SCANCODE_0, SDLK_0, 0, '0', 0x0B, false},
    {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, VK_SPACE, 0x39, false},
    {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, VK_ESCAPE, 0x01, false},
    {"return", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, VK_RETURN, 0x1C, false},
    {"tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, VK_TAB, 0x0F, false},
    {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, VK_BACK, 0x0E, false},
    {"up arrow", SDL_SCANCODE_UP, SDLK_UP, 0, VK_UP, 0x48, true},
    {"down arrow", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, VK_DOWN, 0x50, true},
    {"left arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, VK_LEFT, 0x4B, true},
    {"right arrow", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, VK_RIGHT, 0x4D, true},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, 0x70, 0x3B, false},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, 0x79, 0x44, false},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, 0x7A, 0x57, false},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, 0x7B, 0x58, false},
    {"left shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, VK_SHIFT, 0x2A, false},
    {"right shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, VK_SHIFT, 0x36, false},
    {"left ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, VK_CONTROL, 0x1D, false},
    {"right ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, VK_CONTROL, 0x1D, true},
    {"left alt", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, VK_MENU, 0x38, false},
    {"right alt", SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, VK_MENU, 0x38, true},
    {"insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, VK_INSERT, 0x52, true},
    {"delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, VK_DELETE, 0x53, true},
    {"home", SDL_SCANCODE_HOME, SDLK_HOME, 0, VK_HOME, 0x47, true},
    {"end", SDL_SCANCODE_END, SDLK_END, 0, VK_END, 0x4F, true},
    {"page up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, VK_PRIOR, 0x49, true},
    {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, VK_NEXT, 0x51, true},
    {"keypad 8 with num lock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, VK_NUMPAD0 + 8, 0x48, false},
    {"keypad 0 with num lock", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, VK_NUMPAD0, 0x52, false},
    {"keypad 8 without num lock is up", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, VK_UP, 0x48, false},
    {"keypad 5 without num lock is clear", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0x0C, 0x4C, false},
    {"keypad point without num lock is delete", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, VK_DELETE, 0x53, false},
    {"keypad point with num lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, VK_DECIMAL, 0x53, false},
    {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, VK_RETURN, 0x1C, true},
    {"keypad divide, whatever character it types", SDL_SCANCODE_KP_DIVIDE, SDLK_SLASH, 0, VK_DIVIDE, 0x35, true},
    {"keypad multiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, VK_MULTIPLY, 0x37, false},
    {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, VK_ADD, 0x4E, false},
    {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, VK_SUBTRACT, 0x4A, false},
    {"semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, VK_OEM_1, 0x27, false},
    {"equals", SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0, VK_OEM_PLUS, 0x0D, false},
    {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, 0, VK_OEM_COMMA, 0x33, false},
    {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, 0, VK_OEM_MINUS, 0x0C, false},
    {"period", SDL_SCANCODE_PERIOD, SDLK_PERIOD, 0, VK_OEM_PERIOD, 0x34, false},
    {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, 0, VK_OEM_2, 0x35, false},
    {"back quote", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, VK_OEM_3, 0x29, false},
    {"left bracket", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, 0, VK_OEM_4, 0x1A, false},
    {"backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, 0, VK_OEM_5, 0x2B, false},
    {"right bracket", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, 0, VK_OEM_6, 0x1B, false},
    {"quote", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0, VK_OEM_7, 0x28, false},
    {"punctuation follows the layout: minus on the German slash key", SDL_SCANCODE_SLASH, SDLK_MINUS, 0, VK_OEM_MINUS,
     0x35, false},
    {"key with no virtual key", SDL_SCANCODE_MUTE, SDLK_MUTE, 0, 0, 0, false},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyMapping : public testing::TestWithParam<KeyCase> {};

// EXPECT rather than ASSERT, so one run shows every field of the row that is wrong.
TEST_P(KeyMapping, GivesTheWindowsKey) {
    const KeyCase& c = GetParam();
    const WindowsKey key = linux_layer::WindowsKeyForSdlKey(c.scancode, c.keycode, c.modifiers);
    EXPECT_EQ(key.virtual_key, c.virtual_key);
    EXPECT_EQ(key.scan_code, c.scan_code);
    EXPECT_EQ(key.extended, c.extended);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so each other
// character becomes one underscore: "digit 1" gives "digit_1".
std::string CaseName(const std::string& name) {
    std::string result;
    // The cast matters for characters above 0x7F: where char is signed they are negative, and
    // std::isalnum is undefined for those.
    for (char c : name) result += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return result;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapping, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return CaseName(info.param.name); });

// One key event and the message it must become. KeyMessageFor picks the message from the key, the
// direction and the modifiers; KeyMessageLParam also needs was_down.
struct MessageCase {
    const char* name;
    WindowsKey key;
    bool key_up;
    bool was_down;
    Uint16 modifiers;
    UINT message;
    // Held as 32 unsigned bits so that values with the top bit set, such as 0xC01E0001, can be
    // written as they are.
    DWORD lparam;
};

constexpr WindowsKey kKeyA{'A', 0x1E, false};
// The up arrow, not the release of a key; releases are marked by key_up in the rows.
constexpr WindowsKey kKeyUp{VK_UP, 0x48, true};
constexpr WindowsKey kKeyAlt{VK_MENU, 0x38, false};
constexpr WindowsKey kKeyF4{0x73, 0x3E, false};
constexpr WindowsKey kKeyF10{0x79, 0x44, false};

// The low 16 bits of lParam are the repeat count, here 1; bits 16 to 23 hold the scan code, bit 24
// the extended flag, bit 29 Alt held, bit 30 the previous state and bit 31 the release. The
// extended release is thus 0x80000000 + 0x40000000 + 0x01000000 + 0x00480000 + 1 = 0xC1480001.
// Alt's own release and F10 are system keys although bit 29 is clear, and Ctrl with Alt gives an
// ordinary message with bit 29 clear.
const MessageCase kMessageCases[] = {
    {"first press", kKeyA, false, false, 0, WM_KEYDOWN, 0x001E0001},
    {"auto repeat has the previous state", kKeyA, false, true, 0, WM_KEYDOWN, 0x401E0001},
    {"release", kKeyA, true, true, 0, WM_KEYUP, 0xC01E0001},
    {"extended key", kKeyUp, false, false, 0, WM_KEYDOWN, 0x01480001},
    {"extended key release", kKeyUp, true, true, 0, WM_KEYUP, 0xC1480001},
    {"shift changes nothing", kKeyA, false, false, KMOD_LSHIFT, WM_KEYDOWN, 0x001E0001},
    {"with alt", kKeyA, false, false, KMOD_LALT, WM_SYSKEYDOWN, 0x201E0001},
    {"released with alt", kKeyA, true, true, KMOD_RALT, WM_SYSKEYUP, 0xE01E0001},
    {"alt itself", kKeyAlt, false, false, KMOD_LALT, WM_SYSKEYDOWN, 0x20380001},
    {"alt itself released", kKeyAlt, true, true, 0, WM_SYSKEYUP, 0xC0380001},
    {"alt F4", kKeyF4, false, false, KMOD_LALT, WM_SYSKEYDOWN, 0x203E0001},
    {"ctrl alt is not a system key", kKeyA, false, false, KMOD_LCTRL | KMOD_LALT, WM_KEYDOWN, 0x001E0001},
    {"F10 alone is a system key", kKeyF10, false, false, 0, WM_SYSKEYDOWN, 0x00440001},
    {"F10 released", kKeyF10, true, true, 0, WM_SYSKEYUP, 0xC0440001},
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class KeyMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(KeyMessage, HasTheWindowsNumberAndParameter) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(linux_layer::KeyMessageFor(c.key, c.key_up, c.modifiers), c.message);
    // The cast to DWORD keeps the low 32 bits, so a sign extended into a wider LPARAM does not
    // upset the comparison.
    EXPECT_EQ(static_cast<DWORD>(linux_layer::KeyMessageLParam(c.key, c.key_up, c.was_down, c.modifiers)), c.lparam);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMessage, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) { return CaseName(info.param.name); });

}  // namespace

// Platform calls written as one short text line each, for a build that records its calls (the
// recording fake), and the one shape of such a call: a build may fail it on request and record
// it; a build that does neither (the Linux layer, meshtool) only acts, and no line is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/posix/kernel.h"
#include "platform/win32_api.h"

namespace call_trace {

// A call's line, less its function name: its arguments, and its result after " -> " (no arrow
// when the result is empty). Written as a braced list, its parts are made left to right, so the
// handle labels number in the order the line shows them.
struct CallText {
    std::vector<std::string> arguments;
    std::string result;
};

// What a build does with its calls; a null member does nothing.
struct Hooks {
    // Counts the call; true when it is to fail, with the error code it fails with.
    bool (*take_fault)(std::string_view function, DWORD& error);
    // Records the call's line.
    void (*record)(std::string_view function, const CallText& text);
};
void SetHooks(const Hooks& hooks);
const Hooks& CurrentHooks();

// One call: counted; if it is to fail, the error code is set and `failure` given, else what `act`
// returns; then recorded with the line `describe` makes from that result.
template <typename Result, typename Act, typename Describe>
Result Call(std::string_view function, Result failure, Act act, Describe describe) {
    const Hooks& hooks = CurrentHooks();
    DWORD error = 0;
    Result result = failure;
    if (hooks.take_fault != nullptr && hooks.take_fault(function, error))
        posix_kernel::SetLastError(error);
    else
        result = act();
    if (hooks.record != nullptr) hooks.record(function, describe(result));
    return result;
}

// The same for a call that cannot fail: a scripted fault is counted and has no effect.
template <typename Act, typename Describe>
auto Call(std::string_view function, Act act, Describe describe) {
    const Hooks& hooks = CurrentHooks();
    DWORD ignored = 0;
    if (hooks.take_fault != nullptr) hooks.take_fault(function, ignored);
    if constexpr (std::is_void_v<std::invoke_result_t<Act>>) {
        act();
        if (hooks.record != nullptr) hooks.record(function, describe());
    } else {
        auto result = act();
        if (hooks.record != nullptr) hooks.record(function, describe(result));
        return result;
    }
}

// Formatting for lines.
std::string Quote(const char* text);                            // "text" with CR and LF written \r and \n; NULL for null
std::string Hex(uint64_t value);                                // 0x1F
std::string Label(const void* pointer, std::string_view kind);  // NULL, or kind + a number per distinct pointer
std::string Bool(BOOL value);                                   // TRUE / FALSE
// Forgets the numbers Label gave.
void ResetLabels();

}  // namespace call_trace

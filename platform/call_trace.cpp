// Call lines and the hooks of the one call shape (call_trace.h).
#include "platform/call_trace.h"

#include <cstdio>
#include <map>

namespace call_trace {

namespace {

Hooks hooks = {nullptr, nullptr};

// Held in a function, so the maps exist by the first use even when that comes from another file's
// static initializer.
std::map<std::string, std::map<const void*, int>, std::less<>>& Labels() {
    static std::map<std::string, std::map<const void*, int>, std::less<>> labels;
    return labels;
}

}  // namespace

void SetHooks(const Hooks& new_hooks) { hooks = new_hooks; }

const Hooks& CurrentHooks() { return hooks; }

std::string Quote(const char* text) {
    if (text == nullptr) return "NULL";
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\r')
            quoted += "\\r";
        else if (*c == '\n')
            quoted += "\\n";
        else
            quoted += *c;
    }
    return quoted + "\"";
}

std::string Hex(uint64_t value) {
    // The longest text is 0x and 16 digits for a 64-bit value, 19 characters with the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Label(const void* pointer, std::string_view kind) {
    if (pointer == nullptr) return "NULL";
    auto& numbers = Labels()[std::string(kind)];
    const auto found = numbers.find(pointer);
    // The size is read before the insertion, so a kind's first pointer gets 1 and its second 2, as
    // in file2. For a known pointer the emplace below changes nothing. An address used again for a
    // new object keeps its old number until ResetLabels.
    const int number = found != numbers.end() ? found->second : static_cast<int>(numbers.size()) + 1;
    numbers.emplace(pointer, number);
    return std::string(kind) + std::to_string(number);
}

std::string Bool(BOOL value) { return value ? "TRUE" : "FALSE"; }

void ResetLabels() { Labels().clear(); }

}  // namespace call_trace

// Reads "Data\shader.txt": one decimal number per line, at most 32, each stored as a grey texel.
// The file is read front to back through a small buffer, one byte at a time, never going back.
#include "data/shade_ramp_loader.h"

#include <cmath>
#include <limits>

#include "platform/platform.h"
#include "runtime/run_error.h"

static_assert(std::numeric_limits<long double>::digits == 64, "the number reader computes with a 64-bit significand");

namespace {

constexpr DWORD kReadBufferSize = 128;
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;

struct RampReader {
    HANDLE file;
    BYTE buffer[kReadBufferSize];
    DWORD filled;    // bytes the last read placed in the buffer
    DWORD consumed;  // of those, the bytes already consumed
    bool read_empty;  // the last read delivered no bytes, and the file has not grown since
    DWORD last_size;  // the size the last end-of-file test was given
};

[[noreturn]] void RaiseLastError() { RaiseRunError(static_cast<int32_t>(GetLastError())); }

// The size and position queries return all ones on failure, which is also a valid value; the
// system then clears the error code when the call succeeded.
void RaiseIfQueryFailed(DWORD result, DWORD failure_value) {
    if (result != failure_value) return;
    const DWORD error = GetLastError();
    if (error != NO_ERROR) RaiseRunError(static_cast<int32_t>(error));
}

bool BufferConsumed(const RampReader& reader) { return reader.consumed == reader.filled; }

// True once every byte of the file has been consumed. Size and position are asked whenever the
// buffer holds nothing unconsumed. After a read that delivered nothing, the file ends where size
// and position disagree for good: a file that shrank below the position, or one whose size has
// not changed since, a size the reads do not reach. A file that has grown since is read on.
bool AtEndOfFile(RampReader& reader) {
    if (!BufferConsumed(reader)) return false;
    const DWORD size = GetFileSize(reader.file, nullptr);
    RaiseIfQueryFailed(size, INVALID_FILE_SIZE);
    const DWORD position = SetFilePointer(reader.file, 0, nullptr, FILE_CURRENT);
    RaiseIfQueryFailed(position, INVALID_SET_FILE_POINTER);
    const DWORD previous_size = reader.last_size;
    reader.last_size = size;
    if (position == size) return true;
    if (!reader.read_empty) return false;
    if (position > size || size == previous_size) return true;
    reader.read_empty = false;
    return false;
}

// The next byte not yet consumed, reading the next part of the file when the buffer is used up;
// NUL once the file has no more bytes.
BYTE CurrentByte(RampReader& reader) {
    if (BufferConsumed(reader) && !reader.read_empty) {
        DWORD bytes_read = 0;
        if (!ReadFile(reader.file, reader.buffer, kReadBufferSize, &bytes_read, nullptr)) RaiseLastError();
        reader.consumed = 0;
        reader.filled = bytes_read;
        reader.read_empty = bytes_read == 0;
    }
    return BufferConsumed(reader) ? 0 : reader.buffer[reader.consumed];
}

void ConsumeByte(RampReader& reader) {
    if (!BufferConsumed(reader)) ++reader.consumed;
}

bool IsBlank(BYTE byte) { return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' '; }

bool IsDigit(BYTE byte) { return byte >= '0' && byte <= '9'; }

int DigitValue(BYTE byte) { return byte - '0'; }

BYTE UpperCase(BYTE byte) { return byte >= 'a' && byte <= 'z' ? static_cast<BYTE>(byte - 'a' + 'A') : byte; }

// Reads one decimal number: optional sign, digits, fraction, exponent, none of them required.
// Text that is no number yields 0 and is left unconsumed.
long double ReadNumber(RampReader& reader) {
    while (!AtEndOfFile(reader) && NextRampTextPart(RampTextPart::blank, CurrentByte(reader)) == RampTextPart::blank) {
        ConsumeByte(reader);
    }
    if (AtEndOfFile(reader)) return 0;

    bool negative = false;
    long double value = 0;
    long double step = 0.1L;
    bool exponent_given = false;
    bool negative_exponent = false;
    // The exponent wraps as a signed 32-bit integer; unsigned arithmetic makes the wrap defined.
    uint32_t exponent = 0;
    for (RampTextPart part = NextRampTextPart(RampTextPart::blank, CurrentByte(reader));
         part < RampTextPart::rest_of_line; part = NextRampTextPart(part, CurrentByte(reader))) {
        const BYTE current = CurrentByte(reader);
        switch (part) {
            case RampTextPart::sign:
                negative = current == '-';
                break;
            case RampTextPart::digit:
                value = value * 10 + DigitValue(current);
                break;
            case RampTextPart::fraction_digit:
                value = value + step * DigitValue(current);
                step = step / 10;
                break;
            case RampTextPart::exponent_mark:
                exponent_given = true;
                break;
            case RampTextPart::exponent_sign:
                negative_exponent = current == '-';
                break;
            case RampTextPart::exponent_digit:
                exponent = exponent * 10u + static_cast<uint32_t>(DigitValue(current));
                break;
            default:  // the point
                break;
        }
        ConsumeByte(reader);
    }

    if (exponent_given) {
        if (negative_exponent) exponent = 0u - exponent;
        // A power of ten beyond the extended range is an infinity, and an infinity times a zero
        // mantissa would be NaN: a zero stays a zero whatever its exponent.
        if (value != 0) value = value * std::exp(static_cast<long double>(static_cast<int32_t>(exponent)) * kLn10);
    }

    return negative ? -value : value;
}

// Passes over the rest of the line: everything up to a CR, the CR, and an LF right after it.
void SkipLine(RampReader& reader) {
    while (!AtEndOfFile(reader) &&
           NextRampTextPart(RampTextPart::rest_of_line, CurrentByte(reader)) == RampTextPart::rest_of_line) {
        ConsumeByte(reader);
    }
    if (AtEndOfFile(reader)) return;
    ConsumeByte(reader);
    if (AtEndOfFile(reader)) return;
    if (NextRampTextPart(RampTextPart::carriage_return, CurrentByte(reader)) == RampTextPart::line_feed) {
        ConsumeByte(reader);
    }
}

}  // namespace

bool LoadShadeRamp(ShadeRamp& ramp) {
    RampReader reader{};
    reader.file = CreateFileA("Data\\shader.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader.file == INVALID_HANDLE_VALUE) return false;

    for (ShadeTexel& entry : ramp.entries) {
        if (AtEndOfFile(reader)) break;
        entry.red = static_cast<float>(ReadNumber(reader));
        SkipLine(reader);
        entry.green = entry.red;
        entry.blue = entry.red;
    }

    if (!CloseHandle(reader.file)) RaiseLastError();
    return true;
}

RampTextPart NextRampTextPart(RampTextPart before, unsigned char next) {
    const bool digit = IsDigit(next);
    const bool sign = next == '-' || next == '+';
    const bool exponent_mark = UpperCase(next) == 'E';
    switch (before) {
        case RampTextPart::blank:
            if (IsBlank(next)) return RampTextPart::blank;
            if (sign) return RampTextPart::sign;
            [[fallthrough]];
        case RampTextPart::sign:
        case RampTextPart::digit:
            if (digit) return RampTextPart::digit;
            if (next == '.') return RampTextPart::point;
            if (exponent_mark) return RampTextPart::exponent_mark;
            break;
        case RampTextPart::point:
        case RampTextPart::fraction_digit:
            if (digit) return RampTextPart::fraction_digit;
            if (exponent_mark) return RampTextPart::exponent_mark;
            break;
        case RampTextPart::exponent_mark:
            if (sign) return RampTextPart::exponent_sign;
            [[fallthrough]];
        case RampTextPart::exponent_sign:
        case RampTextPart::exponent_digit:
            if (digit) return RampTextPart::exponent_digit;
            break;
        case RampTextPart::rest_of_line:
            break;
        case RampTextPart::carriage_return:
            return next == '\n' ? RampTextPart::line_feed : RampTextPart::next_entry;
        case RampTextPart::line_feed:
        case RampTextPart::next_entry:
            return RampTextPart::next_entry;
    }
    return next == '\r' ? RampTextPart::carriage_return : RampTextPart::rest_of_line;
}

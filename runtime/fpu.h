// The floating-point control state under which all of the program's arithmetic runs: the x87
// control word, and the SSE control and status register that float and double arithmetic use.
#pragma once

#include <cstdint>

// All six exceptions masked, 64-bit significand, round to nearest with ties to even.
constexpr uint16_t kProgramFpuControlWord = 0x133F;

void SetFpuControlWord(uint16_t control_word);
uint16_t GetFpuControlWord();

// All six exceptions masked, round to nearest with ties to even, subnormal operands and results
// kept (neither denormals-are-zero nor flush-to-zero), no exception flag raised.
constexpr uint32_t kProgramSseControl = 0x1F80;

void SetSseControl(uint32_t control);
uint32_t GetSseControl();

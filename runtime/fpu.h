// The x87 floating-point control word under which all of the program's arithmetic runs.
#pragma once

#include <cstdint>

// All six exceptions masked, 64-bit significand, round to nearest with ties to even.
constexpr uint16_t kProgramFpuControlWord = 0x133F;

void SetFpuControlWord(uint16_t control_word);
uint16_t GetFpuControlWord();

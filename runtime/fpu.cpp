// Reads and sets the x87 control word; both targets are x86, where long double runs on the x87 unit.
#include "runtime/fpu.h"

void SetFpuControlWord(uint16_t control_word) {
    asm volatile("fldcw %0" : : "m"(control_word));
}

uint16_t GetFpuControlWord() {
    uint16_t control_word = 0;
    asm volatile("fnstcw %0" : "=m"(control_word));
    return control_word;
}

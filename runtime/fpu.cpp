// Reads and sets the x87 control word and the SSE control register; both targets are x86, where
// long double runs on the x87 unit and float and double on SSE.
#include "runtime/fpu.h"

void SetFpuControlWord(uint16_t control_word) {
    asm volatile("fldcw %0" : : "m"(control_word));
}

uint16_t GetFpuControlWord() {
    uint16_t control_word = 0;
    asm volatile("fnstcw %0" : "=m"(control_word));
    return control_word;
}

void SetSseControl(uint32_t control) {
    asm volatile("ldmxcsr %0" : : "m"(control));
}

uint32_t GetSseControl() {
    uint32_t control = 0;
    asm volatile("stmxcsr %0" : "=m"(control));
    return control;
}

// Reads the grey shade ramp, one decimal number per line, from "Data\shader.txt".
#pragma once

#include "state/shade_ramp.h"

bool LoadShadeRamp(ShadeRamp& ramp);

// The parts of one entry's text, in the order the loader reads them: blanks, then a decimal number
// (a sign, digits, a point, fraction digits, an exponent mark, its sign, its digits, each of them
// optional), then the rest of the line up to a CR, the CR and an LF right after it. The next
// entry's text begins after those.
enum class RampTextPart : unsigned char {
    blank,
    sign,
    digit,
    point,
    fraction_digit,
    exponent_mark,
    exponent_sign,
    exponent_digit,
    rest_of_line,
    carriage_return,
    line_feed,
    next_entry,
};

// The part byte `next` belongs to when it follows a byte of part `before`; an entry's first byte
// follows `blank`. The parts before rest_of_line make up the number.
RampTextPart NextRampTextPart(RampTextPart before, unsigned char next);

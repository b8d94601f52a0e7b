// Cosine, sine and arc tangent that give the same bits on every system meshtool is built for.
//
// The C libraries' double routines differ in their last bit between glibc and msvcrt, and a bit
// there moves a crease, a turned vertex or a point of a shape. Cosine and sine are meshtool's own:
// a fixed reduction and polynomial in extended precision, the same operations in the same order
// everywhere, rounded once to double. The arc tangent is the FPU's own instruction, which both
// libraries use for it in extended precision, rounded once to double.
#pragma once

namespace meshtool {

double Cosine(double radians);
double Sine(double radians);
double ArcTangent2(double y, double x);

}  // namespace meshtool

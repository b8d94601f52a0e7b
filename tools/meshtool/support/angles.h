// Cosine, sine and arc tangent that give the same bits on every system meshtool is built for.
//
// The C libraries' double routines differ in their last bit between glibc and msvcrt, and a bit
// there moves a crease or a turned vertex. These are computed in extended precision (on x86 both
// libraries hand that to the FPU's own instructions) and rounded once to double.
#pragma once

namespace meshtool {

double Cosine(double radians);
double Sine(double radians);
double ArcTangent2(double y, double x);

}  // namespace meshtool

// Reads the grey shade ramp, one decimal number per line, from "Data\shader.txt".
#pragma once

#include "state/shade_ramp.h"

bool LoadShadeRamp(ShadeRamp& ramp);

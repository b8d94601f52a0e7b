// Reads the grey shade ramp, one decimal number per line, from "Data\shader.txt".
#pragma once

#include "app/app_state.h"

bool LoadShadeRamp(ShadeRamp& ramp);

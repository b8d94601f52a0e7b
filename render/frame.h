// Drawing of one frame: the shaded pass, the outline pass and the rotation advance.
#pragma once

void DrawFrame();

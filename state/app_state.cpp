// Storage of the program-wide state; zero-initialised for the process like all static storage.
#include "state/app_state.h"

RenderWindow render_window;
KeyTable key_table;
FrameClock frame_clock;
RenderOptions render_options;
GLuint shade_texture;
Vec3 light_direction;
Mesh mesh;

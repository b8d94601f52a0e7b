// Start-up values, the message and render loop, and its frame clock.
#pragma once

void RunProgram();
void RunMainLoop();

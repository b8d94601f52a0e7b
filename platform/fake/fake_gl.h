// The GL and GLU part of the recording fake, for tests: every call is recorded in the fake's trace
// with enums by name and numbers in their shortest exact text, and the state that the program
// relies on is kept as a real context keeps it. These functions read that state back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// The shortest text that reads back to the same value, as the GL lines of the trace show numbers.
std::string Number(float value);
std::string Number(double value);

// Matrices column by column, as glGetFloatv returns them: row i, column j at index 4j + i.
using Matrix = std::array<GLfloat, 16>;

GLenum MatrixMode();
Matrix ModelviewMatrix();
Matrix ProjectionMatrix();
bool IsEnabled(GLenum capability);
GLenum DepthFunc();
GLenum CullFace();
GLenum PolygonMode(GLenum face);  // GL_FRONT or GL_BACK
GLfloat LineWidth();
std::array<GLfloat, 4> CurrentColour();
GLuint BoundTexture1D();

// What the last glTexImage1D call uploaded. The texels are copied for the GL_FLOAT type only.
struct TexImage1DUpload {
    GLuint texture;  // bound to GL_TEXTURE_1D at the time of the call
    GLint level;
    GLint internal_format;
    GLsizei width;
    GLint border;
    GLenum format;
    GLenum type;
    std::vector<GLfloat> texels;
};
// The upload of the last glTexImage1D call since the last Reset, or null if there was none.
const TexImage1DUpload* LastTexImage1D();

}  // namespace fake

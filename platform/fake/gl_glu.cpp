// The fake's OpenGL and GLU: each call is recorded as one trace line, and the state that the
// program relies on (matrices, capabilities, depth and cull state, line width, colour, texture
// names and the last texture image) is kept as OpenGL defines it, so the program's real paths run.
// The Linux layer has no counterpart: it links the real Mesa libraries.
// Not modelled: names for enums the program never passes (they show in hexadecimal), texel copies
// for formats other than GL_RGB, GL errors (only glLineWidth refuses what OpenGL refuses, as the
// program relies on it), and every GL call the program does not make.
#include "platform/fake/fake_gl.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <set>
#include <string_view>

#include "platform/fake/fake_platform.h"

namespace fake {

namespace {

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A fresh context's state, as OpenGL gives it.
struct GlState {
    GLenum matrix_mode = GL_MODELVIEW;
    Matrix modelview = kIdentity;
    Matrix projection = kIdentity;
    Matrix texture_matrix = kIdentity;
    std::set<GLenum> enabled = {GL_DITHER};
    GLenum depth_func = GL_LESS;
    GLenum cull_face = GL_BACK;
    GLenum front_polygon_mode = GL_FILL;
    GLenum back_polygon_mode = GL_FILL;
    GLfloat line_width = 1.0f;
    std::array<GLfloat, 4> colour = {1, 1, 1, 1};
    GLuint last_texture_name = 0;
    GLuint bound_texture_1d = 0;
    bool has_tex_image_1d = false;
    TexImage1DUpload tex_image_1d = {};
};

GlState& Gl() {
    static GlState state;
    return state;
}

void ResetGl() { Gl() = GlState{}; }

const bool registered = (OnReset(ResetGl), true);

Matrix* CurrentMatrix() {
    switch (Gl().matrix_mode) {
        case GL_MODELVIEW: return &Gl().modelview;
        case GL_PROJECTION: return &Gl().projection;
        case GL_TEXTURE: return &Gl().texture_matrix;
        default: return nullptr;
    }
}

// current = current × factor, in float, as OpenGL composes every matrix operation.
void MultiplyCurrent(const Matrix& factor) {
    Matrix* current = CurrentMatrix();
    if (current == nullptr) return;
    Matrix product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            GLfloat sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += (*current)[4 * k + row] * factor[4 * column + k];
            product[4 * column + row] = sum;
        }
    }
    *current = product;
}

#define GL_NAME(name) \
    case name: return #name

// Names of the enums that the program passes, each unique among them; the others are named by
// the call in which they occur. Values without a name here are shown in hexadecimal.
std::string EnumName(GLenum value) {
    switch (value) {
        GL_NAME(GL_LESS);
        GL_NAME(GL_LEQUAL);
        GL_NAME(GL_FRONT);
        GL_NAME(GL_BACK);
        GL_NAME(GL_LINE_SMOOTH);
        GL_NAME(GL_CULL_FACE);
        GL_NAME(GL_LIGHTING);
        GL_NAME(GL_DEPTH_TEST);
        GL_NAME(GL_BLEND);
        GL_NAME(GL_MODELVIEW_MATRIX);
        GL_NAME(GL_PERSPECTIVE_CORRECTION_HINT);
        GL_NAME(GL_LINE_SMOOTH_HINT);
        GL_NAME(GL_TEXTURE_1D);
        GL_NAME(GL_NICEST);
        GL_NAME(GL_FLOAT);
        GL_NAME(GL_MODELVIEW);
        GL_NAME(GL_PROJECTION);
        GL_NAME(GL_RGB);
        GL_NAME(GL_LINE);
        GL_NAME(GL_FILL);
        GL_NAME(GL_SMOOTH);
        GL_NAME(GL_NEAREST);
        GL_NAME(GL_TEXTURE_MAG_FILTER);
        GL_NAME(GL_TEXTURE_MIN_FILTER);
        GL_NAME(GL_TEXTURE_WRAP_S);
        GL_NAME(GL_CLAMP);
        default: return Hex(value);
    }
}

std::string PrimitiveName(GLenum mode) { return mode == GL_TRIANGLES ? "GL_TRIANGLES" : Hex(mode); }

std::string BlendFactorName(GLenum factor) {
    switch (factor) {
        GL_NAME(GL_SRC_ALPHA);
        GL_NAME(GL_ONE_MINUS_SRC_ALPHA);
        default: return Hex(factor);
    }
}

#undef GL_NAME

std::string ClearMaskText(GLbitfield mask) {
    struct Bit {
        GLbitfield bit;
        const char* name;
    };
    constexpr Bit kBits[] = {{GL_COLOR_BUFFER_BIT, "GL_COLOR_BUFFER_BIT"}, {GL_DEPTH_BUFFER_BIT, "GL_DEPTH_BUFFER_BIT"}};
    std::string text;
    for (const Bit& bit : kBits) {
        if ((mask & bit.bit) == 0) continue;
        if (!text.empty()) text += " | ";
        text += bit.name;
        mask &= ~bit.bit;
    }
    if (mask != 0 || text.empty()) text += (text.empty() ? "" : " | ") + Hex(mask);
    return text;
}

// The internal format of a texture image: a component count from 1 to 4, or a format enum.
std::string InternalFormatText(GLint format) {
    return format >= 1 && format <= 4 ? std::to_string(format) : EnumName(static_cast<GLenum>(format));
}

// A texture parameter's value: an enum for the filter and wrap parameters, a number otherwise.
std::string TextureParameterText(GLenum pname, GLint param) {
    const bool named = pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_WRAP_S;
    return named ? EnumName(static_cast<GLenum>(param)) : std::to_string(param);
}

// The components a texel has in the one format the program uploads; other formats copy nothing.
int ComponentsOf(GLenum format) { return format == GL_RGB ? 3 : 0; }

// A GL or GLU call: it cannot fail, so a scripted fault is only counted.
void RecordGl(std::string_view function, std::vector<std::string> arguments) {
    DWORD ignored = 0;
    TakeFault(function, ignored);
    RecordCall(function, CallText{std::move(arguments), ""});
}

std::string VectorText(const GLfloat* v, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + Number(v[i]);
    return text;
}

void SetCapability(GLenum capability, bool enabled) {
    if (enabled)
        Gl().enabled.insert(capability);
    else
        Gl().enabled.erase(capability);
}

}  // namespace

std::string Number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

GLenum MatrixMode() { return Gl().matrix_mode; }
Matrix ModelviewMatrix() { return Gl().modelview; }
Matrix ProjectionMatrix() { return Gl().projection; }
bool IsEnabled(GLenum capability) { return Gl().enabled.count(capability) != 0; }
GLenum DepthFunc() { return Gl().depth_func; }
GLenum CullFace() { return Gl().cull_face; }
GLenum PolygonMode(GLenum face) { return face == GL_FRONT ? Gl().front_polygon_mode : Gl().back_polygon_mode; }
GLfloat LineWidth() { return Gl().line_width; }
std::array<GLfloat, 4> CurrentColour() { return Gl().colour; }
GLuint BoundTexture1D() { return Gl().bound_texture_1d; }
const TexImage1DUpload* LastTexImage1D() { return Gl().has_tex_image_1d ? &Gl().tex_image_1d : nullptr; }

}  // namespace fake

using fake::EnumName;
using fake::Gl;
using fake::Number;
using fake::RecordGl;

extern "C" {

void GLAPIENTRY glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    RecordGl("glClearColor", {Number(red), Number(green), Number(blue), Number(alpha)});
}

void GLAPIENTRY glClearDepth(GLclampd depth) { RecordGl("glClearDepth", {Number(depth)}); }

void GLAPIENTRY glClear(GLbitfield mask) { RecordGl("glClear", {fake::ClearMaskText(mask)}); }

void GLAPIENTRY glShadeModel(GLenum mode) { RecordGl("glShadeModel", {EnumName(mode)}); }

void GLAPIENTRY glEnable(GLenum cap) {
    RecordGl("glEnable", {EnumName(cap)});
    fake::SetCapability(cap, true);
}

void GLAPIENTRY glDisable(GLenum cap) {
    RecordGl("glDisable", {EnumName(cap)});
    fake::SetCapability(cap, false);
}

void GLAPIENTRY glHint(GLenum target, GLenum mode) { RecordGl("glHint", {EnumName(target), EnumName(mode)}); }

void GLAPIENTRY glDepthFunc(GLenum func) {
    RecordGl("glDepthFunc", {EnumName(func)});
    Gl().depth_func = func;
}

void GLAPIENTRY glCullFace(GLenum mode) {
    RecordGl("glCullFace", {EnumName(mode)});
    Gl().cull_face = mode;
}

void GLAPIENTRY glPolygonMode(GLenum face, GLenum mode) {
    RecordGl("glPolygonMode", {EnumName(face), EnumName(mode)});
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) Gl().front_polygon_mode = mode;
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) Gl().back_polygon_mode = mode;
}

void GLAPIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor) {
    RecordGl("glBlendFunc", {fake::BlendFactorName(sfactor), fake::BlendFactorName(dfactor)});
}

// A width of 0 or less is GL_INVALID_VALUE: the width last accepted stays.
void GLAPIENTRY glLineWidth(GLfloat width) {
    RecordGl("glLineWidth", {Number(width)});
    if (width > 0.0f) Gl().line_width = width;
}

void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    RecordGl("glViewport", {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)});
}

void GLAPIENTRY glMatrixMode(GLenum mode) {
    RecordGl("glMatrixMode", {EnumName(mode)});
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION || mode == GL_TEXTURE) Gl().matrix_mode = mode;
}

void GLAPIENTRY glLoadIdentity(void) {
    RecordGl("glLoadIdentity", {});
    if (fake::Matrix* current = fake::CurrentMatrix()) *current = fake::kIdentity;
}

void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    RecordGl("glTranslatef", {Number(x), Number(y), Number(z)});
    fake::Matrix translation = fake::kIdentity;
    translation[12] = x;
    translation[13] = y;
    translation[14] = z;
    fake::MultiplyCurrent(translation);
}

// A rotation by angle degrees about the axis (x, y, z), normalised first if it is not of unit
// length; a zero axis leaves the matrix as it is.
void GLAPIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    RecordGl("glRotatef", {Number(angle), Number(x), Number(y), Number(z)});
    const GLfloat length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) return;
    if (length != 1.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    const double radians = angle * (std::numbers::pi / 180.0);
    const GLfloat c = static_cast<GLfloat>(std::cos(radians));
    const GLfloat s = static_cast<GLfloat>(std::sin(radians));
    const GLfloat t = 1.0f - c;
    const fake::Matrix rotation = {x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0,
                                   x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
                                   x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
                                   0,                 0,                 0,                 1};
    fake::MultiplyCurrent(rotation);
}

// As the reference GLU computes it, in double, multiplied onto the current matrix in float. Like
// the reference GLU it changes nothing for an aspect of 0, equal clipping planes or a zero angle.
void GLAPIENTRY gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    RecordGl("gluPerspective", {Number(fovy), Number(aspect), Number(zNear), Number(zFar)});
    const double radians = fovy / 2.0 * std::numbers::pi / 180.0;
    const double depth = zFar - zNear;
    const double sine = std::sin(radians);
    if (depth == 0.0 || sine == 0.0 || aspect == 0.0) return;
    const double cotangent = std::cos(radians) / sine;
    fake::Matrix perspective = {};
    perspective[0] = static_cast<GLfloat>(cotangent / aspect);
    perspective[5] = static_cast<GLfloat>(cotangent);
    perspective[10] = static_cast<GLfloat>(-(zFar + zNear) / depth);
    perspective[11] = -1.0f;
    perspective[14] = static_cast<GLfloat>(-2.0 * zNear * zFar / depth);
    fake::MultiplyCurrent(perspective);
}

// Matrices, the line width and the current colour; other queries write nothing, as OpenGL does
// for a name it does not know.
void GLAPIENTRY glGetFloatv(GLenum pname, GLfloat* params) {
    RecordGl("glGetFloatv", {EnumName(pname)});
    const auto copy = [params](const auto& values) {
        for (size_t i = 0; i < values.size(); ++i) params[i] = values[i];
    };
    switch (pname) {
        case GL_MODELVIEW_MATRIX: copy(Gl().modelview); break;
        case GL_PROJECTION_MATRIX: copy(Gl().projection); break;
        case GL_TEXTURE_MATRIX: copy(Gl().texture_matrix); break;
        case GL_CURRENT_COLOR: copy(Gl().colour); break;
        case GL_LINE_WIDTH: params[0] = Gl().line_width; break;
        default: break;
    }
}

void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    std::string names;
    for (GLsizei i = 0; i < n; ++i) {
        textures[i] = ++Gl().last_texture_name;
        names += (i == 0 ? "" : ", ") + std::to_string(textures[i]);
    }
    DWORD ignored = 0;
    fake::TakeFault("glGenTextures", ignored);
    fake::RecordCall("glGenTextures", {{std::to_string(n)}, names});
}

void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
    RecordGl("glBindTexture", {EnumName(target), std::to_string(texture)});
    if (target == GL_TEXTURE_1D) Gl().bound_texture_1d = texture;
}

void GLAPIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
    RecordGl("glTexParameteri", {EnumName(target), EnumName(pname), fake::TextureParameterText(pname, param)});
}

void GLAPIENTRY glTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                             GLenum format, GLenum type, const GLvoid* pixels) {
    RecordGl("glTexImage1D", {EnumName(target), std::to_string(level), fake::InternalFormatText(internalFormat),
                                std::to_string(width), std::to_string(border), EnumName(format), EnumName(type),
                                pixels != nullptr ? "pixels" : "NULL"});
    if (target != GL_TEXTURE_1D) return;
    fake::TexImage1DUpload upload = {Gl().bound_texture_1d, level, internalFormat, width, border, format, type, {}};
    if (pixels != nullptr && type == GL_FLOAT && width > 0) {
        const GLfloat* texels = static_cast<const GLfloat*>(pixels);
        upload.texels.assign(texels, texels + static_cast<size_t>(width) * fake::ComponentsOf(format));
    }
    Gl().tex_image_1d = std::move(upload);
    Gl().has_tex_image_1d = true;
}

void GLAPIENTRY glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    RecordGl("glColor3f", {Number(red), Number(green), Number(blue)});
    Gl().colour = {red, green, blue, 1.0f};
}

void GLAPIENTRY glColor3fv(const GLfloat* v) {
    RecordGl("glColor3fv", {fake::VectorText(v, 3)});
    Gl().colour = {v[0], v[1], v[2], 1.0f};
}

void GLAPIENTRY glBegin(GLenum mode) { RecordGl("glBegin", {fake::PrimitiveName(mode)}); }

void GLAPIENTRY glEnd(void) { RecordGl("glEnd", {}); }

void GLAPIENTRY glTexCoord1f(GLfloat s) { RecordGl("glTexCoord1f", {Number(s)}); }

void GLAPIENTRY glVertex3fv(const GLfloat* v) { RecordGl("glVertex3fv", {fake::VectorText(v, 3)}); }

}  // extern "C"

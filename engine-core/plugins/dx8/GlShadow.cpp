// The shadows' OpenGL side (GlShadow.h).
#include "GlShadow.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace zpx_dx8
{
namespace
{
// Location 0 is the position in the renderer's vertex array, which these shaders share. The colour
// and coordinate attributes stay enabled there but are not read.
const char* const kShadow_Caster_Vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_mvp;
void main()
{
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// The texture has only a red channel, so of this white just the red 1 is stored, as full cover.
const char* const kShadow_Caster_Fragment = R"(#version 330 core
out vec4 o_color;
void main()
{
    o_color = vec4(1.0);
}
)";

// v_light is passed on undivided, because dividing by w gives the right place only when done for
// each pixel. The fragment shader takes the face's normal from v_world; its sign does not matter
// there, as it enters both dot products and cancels in their product.
const char* const kShadow_Receiver_Vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_mvp;
uniform mat4 u_world;
uniform mat4 u_light;
out vec4 v_light;
out vec3 v_world;
void main()
{
    vec4 p = vec4(a_position, 1.0);
    gl_Position = u_mvp * p;
    v_light = u_light * p;
    v_world = (u_world * p).xyz;
}
)";

// The face's normal comes from the world position's change across the screen (before any pixel is left out,
// so the derivatives are those of the whole face); a face darkens only on the side that faces the light and
// the eye alike.
const char* const kShadow_Receiver_Fragment = R"(#version 330 core
in vec4 v_light;
in vec3 v_world;
uniform sampler2D u_silhouette;
uniform vec3 u_light_position;
uniform vec3 u_eye;
uniform float u_near;
uniform vec4 u_tint;
out vec4 o_color;
void main()
{
    vec3 n = cross(dFdx(v_world), dFdy(v_world));
    if (v_light.w <= u_near)
        discard;
    vec2 p = v_light.xy / v_light.w;
    if (abs(p.x) >= 1.0 || abs(p.y) >= 1.0)
        discard;
    if (dot(n, u_light_position - v_world) * dot(n, u_eye - v_world) <= 0.0)
        discard;
    float cover = textureLod(u_silhouette, p * 0.5 + 0.5, 0.0).r;
    o_color = vec4(vec3(1.0) - u_tint.a * cover * (vec3(1.0) - u_tint.rgb), 1.0);
}
)";

// Returns 0 when either shader does not compile or the pair does not link. The loop stops at the
// first failure, leaving the other name at 0, so the cleanup at the end serves every path.
uint32_t Shadow_Program(const char* vertex_source, const char* fragment_source)
{
    const char* sources[2] = {vertex_source, fragment_source};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    GLuint shaders[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i)
    {
        shaders[i] = glCreateShader(kinds[i]);
        glShaderSource(shaders[i], 1, &sources[i], nullptr);
        glCompileShader(shaders[i]);
        GLint compiled = 0;
        glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &compiled);
        ok = compiled != 0;
    }
    GLuint program = 0;
    if (ok)
    {
        program = glCreateProgram();
        glAttachShader(program, shaders[0]);
        glAttachShader(program, shaders[1]);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0)
        {
            glDeleteProgram(program);
            program = 0;
        }
    }
    for (GLuint shader : shaders)
        if (shader != 0)
            glDeleteShader(shader);
    return program;
}

// Fills whichever buffer is bound to GL_ARRAY_BUFFER. That must be the renderer's own, since its
// vertex array reads the attributes from there.
void Shadow_Upload(const GlVertex* vertices, size_t count)
{
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(GlVertex)), vertices, GL_STREAM_DRAW);
}
} // namespace

GlShadow::~GlShadow()
{
    if (m_Texture != 0)
        glDeleteTextures(1, &m_Texture);
    if (m_Framebuffer != 0)
        glDeleteFramebuffers(1, &m_Framebuffer);
    if (m_Caster_Program != 0)
        glDeleteProgram(m_Caster_Program);
    if (m_Receiver_Program != 0)
        glDeleteProgram(m_Receiver_Program);
}

// With the names at 0 the destructor makes no GL call, which is what lets GlRenderer::Close
// destroy this object without a current context.
void GlShadow::Forget()
{
    m_Texture = m_Framebuffer = m_Caster_Program = m_Receiver_Program = 0;
}

// If only one program is made, its name stays set for the destructor to delete, and Begin marks
// the whole object broken so that the half pair is never used.
bool GlShadow::Make_Programs()
{
    m_Caster_Program = Shadow_Program(kShadow_Caster_Vertex, kShadow_Caster_Fragment);
    m_Receiver_Program = Shadow_Program(kShadow_Receiver_Vertex, kShadow_Receiver_Fragment);
    if (m_Caster_Program == 0 || m_Receiver_Program == 0)
        return false;
    m_Caster_Mvp = glGetUniformLocation(m_Caster_Program, "u_mvp");
    m_Receiver_Mvp = glGetUniformLocation(m_Receiver_Program, "u_mvp");
    m_Receiver_World = glGetUniformLocation(m_Receiver_Program, "u_world");
    m_Receiver_Light = glGetUniformLocation(m_Receiver_Program, "u_light");
    m_Receiver_Light_Position = glGetUniformLocation(m_Receiver_Program, "u_light_position");
    m_Receiver_Eye = glGetUniformLocation(m_Receiver_Program, "u_eye");
    m_Receiver_Near = glGetUniformLocation(m_Receiver_Program, "u_near");
    m_Receiver_Tint = glGetUniformLocation(m_Receiver_Program, "u_tint");
    m_Receiver_Silhouette = glGetUniformLocation(m_Receiver_Program, "u_silhouette");
    return true;
}

bool GlShadow::Begin(int width)
{
    // A refusal is final for this object, so failing shaders are not compiled again for every
    // shadow.
    if (m_Broken)
        return false;
    if (m_Caster_Program == 0 && !Make_Programs())
    {
        m_Broken = true;
        return false;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Keeps the side between 1 and the context's limit: 0 becomes 1, and 20000 becomes 16384 where
    // that is the largest. The comparison with m_Width uses the limited value, so asking for too
    // much again does not make the texture anew.
    width = std::max(1, largest > 0 ? std::min(width, int(largest)) : width);
    if (m_Framebuffer == 0)
        glGenFramebuffers(1, &m_Framebuffer);
    if (m_Texture == 0)
        glGenTextures(1, &m_Texture);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    if (width != m_Width)
    {
        glBindTexture(GL_TEXTURE_2D, m_Texture);
        // Only storage is made here; the contents are undefined until the glClear below, which
        // runs on every Begin.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, width, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps the linear filter from mixing in texels of the opposite edge when a pixel
        // falls near the border of the silhouette.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        m_Width = width;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            m_Broken = true;
            return false;
        }
    }
    glViewport(0, 0, m_Width, m_Width);
    // Without blending, overlapping triangles leave a plain 1 instead of adding up, and without
    // culling a caster covers whichever way its faces turn. No depth buffer is attached, so none
    // is tested.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(m_Caster_Program);
    return true;
}

void GlShadow::Draw_Caster(const GlVertex* vertices, size_t count, const float mvp[16])
{
    if (count == 0)
        return;
    // Chosen again although Begin did so, because a receiver drawn in between would have left its
    // own program in use. Begin must have succeeded first, as it makes the program and finds the
    // matrix's location.
    glUseProgram(m_Caster_Program);
    glUniformMatrix4fv(m_Caster_Mvp, 1, GL_FALSE, mvp); // row-vector order is GL's column order
    Shadow_Upload(vertices, count);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void GlShadow::Draw_Receiver(const GlVertex* vertices, size_t count, const GlShadowReceiver& receiver)
{
    if (count == 0)
        return;
    glUseProgram(m_Receiver_Program);
    glUniformMatrix4fv(m_Receiver_Mvp, 1, GL_FALSE, receiver.Mvp);
    glUniformMatrix4fv(m_Receiver_World, 1, GL_FALSE, receiver.World);
    glUniformMatrix4fv(m_Receiver_Light, 1, GL_FALSE, receiver.Light);
    glUniform3fv(m_Receiver_Light_Position, 1, receiver.Light_Position);
    glUniform3fv(m_Receiver_Eye, 1, receiver.Eye);
    glUniform1f(m_Receiver_Near, receiver.Near);
    glUniform4fv(m_Receiver_Tint, 1, receiver.Tint);
    glUniform1i(m_Receiver_Silhouette, 0);
    glActiveTexture(GL_TEXTURE0);
    // Samples the texture Begin drew into, so the frame's target must be bound by now; GL does not
    // define reading a texture while drawing into it.
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    // Each pixel's colour times the shader's factor; the frame's alpha kept.
    glEnable(GL_BLEND);
    // With a black tint at alpha 0.5, a fully covered pixel has the factor 1 - 0.5 x 1 x (1 - 0) =
    // 0.5, so a red of 0.8 becomes 0.4. An uncovered pixel has the factor 1 and does not change.
    glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // These triangles lie at the depth the frame already holds, and another program may round it
    // slightly differently. The small pull towards the eye keeps the shadow from breaking up into
    // specks.
    glPolygonOffset(-1.0f, -1.0f);
    if (receiver.Cull_Back)
    {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
    }
    else
        glDisable(GL_CULL_FACE);
    Shadow_Upload(vertices, count);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    // GlRenderer::Draw sets its own blending, depth and culling but not the polygon offset, so it
    // must be off again before the next ordinary batch.
    glDisable(GL_POLYGON_OFFSET_FILL);
}
} // namespace zpx_dx8

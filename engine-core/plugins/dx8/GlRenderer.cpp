// The OpenGL drawing backend: shaders, the streamed vertex buffer, blending and depth state, textures made
// from the core's images, and frames read back.
#include "GlRenderer.h"

#include "GlShadow.h"
#include "zpx/dxt.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstring>
#include <epoxy/gl.h>

namespace zpx_dx8
{
namespace
{
// The attribute locations 0, 1 and 2 are fixed here because Make_Program describes the fields of
// GlVertex to the vertex array by those same numbers. Change one side and the other must follow.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_mvp;
out vec4 v_color;
out vec2 v_uv;
void main()
{
    gl_Position = u_mvp * vec4(a_position, 1.0);
    v_color = a_color;
    v_uv = a_uv;
}
)";

// u_textured is needed because an untextured draw binds texture 0, which has no picture and would
// sample as black. With the flag at 0 the vertex colour passes through untouched.
const char* const kFragmentShader = R"(#version 330 core
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D u_texture;
uniform int u_textured;
out vec4 o_color;
void main()
{
    vec4 color = v_color;
    if (u_textured != 0)
        color *= texture(u_texture, v_uv);
    o_color = color;
}
)";

// Textures the draws have not named for this many frames are let go: their unit may be gone, and a unit
// made later at the same address must not find a stale picture.
constexpr uint64_t kTextureLifetime = 120;

// Turns a device blend number into GL's. Source 5 with destination 6 gives ordinary transparency:
// source x alpha + frame x (1 - alpha). The pair 0 and 0 never gets here, since Draw turns
// blending off for it; a lone 0, or a number above 11, counts as one.
GLenum Blend_Factor(uint32_t factor)
{
    switch (factor)
    {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

// Only 2 (mirrored) and 3 (clamped) are told apart; every other number, 0 included, repeats the
// picture.
GLint Wrap_Mode(int address)
{
    switch (address)
    {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// Returns the shader's name, which the caller must delete, or 0 with the reason in error. The
// driver's log is cut to what fits in 512 bytes, and a failed shader is deleted here, so a caller
// that gets 0 has nothing to clean up.
uint32_t Compile(GLenum kind, const char* source, std::string& error)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("a shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// --- Compressed levels, decoded to blue, green, red, alpha bytes -------------------------------------------

// Blocks are laid out like the rows of a plain level: the first block row in memory holds the first four
// pixel rows in memory.
void Decode_Compressed(ZPX_ID format, const uint8_t* data, int pitch, int width, int height, uint8_t* out)
{
    // A block covers 4 x 4 pixels in 8 bytes for DXT1 and in 16 for the other two. The pitch is
    // therefore the bytes from one row of blocks to the next, not from one pixel row to the next.
    int block_bytes = format == zpx_format::DXT1 ? 8 : 16;
    // The block counts round up, so a partly used block at the edge is still read: a width of 6
    // gives (6 + 3) / 4 = 2 blocks.
    for (int by = 0; by < (height + 3) / 4; ++by)
        for (int bx = 0; bx < (width + 3) / 4; ++bx)
        {
            const uint8_t* block = data + size_t(by) * size_t(pitch) + size_t(bx) * size_t(block_bytes);
            uint32_t pixels[16]; // 0xAARRGGBB: blue, green, red, alpha bytes in memory
            // Whatever is neither DXT1 nor DXT3 is decoded as DXT5, so callers must ask
            // Is_Compressed first, as Upload does.
            zpx_dxt::Decode_Block(format == zpx_format::DXT1   ? zpx_dxt::KIND::Dxt1
                                  : format == zpx_format::DXT3 ? zpx_dxt::KIND::Dxt3
                                                               : zpx_dxt::KIND::Dxt5,
                                  block, pixels);
            for (int p = 0; p < 16; ++p)
            {
                // Pixel p counts along the rows of the block: in block column 1, p = 6 lands at x
                // = 4 + 2 = 6, one row below the block's top.
                int x = bx * 4 + p % 4, y = by * 4 + p / 4;
                // Small levels end inside a block. A 2 x 2 level still has one whole block, and 12
                // of its 16 pixels must be dropped, or they would be written past the end of out.
                if (x < width && y < height)
                    std::memcpy(out + (size_t(y) * size_t(width) + size_t(x)) * 4, &pixels[p], 4);
            }
        }
}

bool Is_Compressed(ZPX_ID format)
{
    return format == zpx_format::DXT1 || format == zpx_format::DXT3 || format == zpx_format::DXT5;
}

// Each level halves the side, but never below 1: a 256 x 64 picture has a level 7 of 2 x 1,
// because 64 >> 7 is 0.
int Level_Side(int side, int level)
{
    int value = side >> level;
    return value > 0 ? value : 1;
}
} // namespace

GlRenderer::GlRenderer() = default;

GlRenderer::~GlRenderer()
{
    Close();
}

bool GlRenderer::Open(void* sdl_window, int width, int height, bool allow_offscreen)
{
    // Opening again starts from nothing: the old context and all objects made in it go first.
    Close();
    std::string window_error;
    // A window that refuses a context is not yet a failure. Its reason is put aside, because the
    // off-screen attempt below may succeed, or may fail with a reason of its own to be joined to
    // it.
    if (sdl_window != nullptr && !m_Context.Create_For_Window(sdl_window))
        window_error = m_Context.Error();
    if (!m_Context.Is_Valid())
    {
        if (!allow_offscreen)
        {
            m_Error = window_error;
            return false;
        }
        if (!m_Context.Create_Offscreen(width, height))
        {
            m_Error = window_error.empty() ? m_Context.Error() : window_error + "; " + m_Context.Error();
            return false;
        }
    }
    if (!m_Context.Make_Current() || !Make_Program())
    {
        if (m_Error.empty())
            m_Error = "the context cannot be made current";
        // Close also deletes what Make_Program had made before it failed, and leaves m_Error
        // alone, so the reason outlives the cleanup.
        Close();
        return false;
    }
    return true;
}

bool GlRenderer::Make_Program()
{
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, m_Error);
    GLuint fragment = vertex != 0 ? Compile(GL_FRAGMENT_SHADER, kFragmentShader, m_Error) : 0;
    // One test covers both failures, as the fragment shader is not even tried when the vertex
    // shader failed.
    if (fragment == 0)
    {
        if (vertex != 0)
            glDeleteShader(vertex);
        return false;
    }
    m_Program = glCreateProgram();
    glAttachShader(m_Program, vertex);
    glAttachShader(m_Program, fragment);
    glLinkProgram(m_Program);
    // An attached shader is only marked for deletion here and goes together with the program, so
    // nobody has to keep the two names.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(m_Program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        // m_Program stays set on this path; Open answers the failure with Close, which deletes it.
        m_Error = "the shaders do not link";
        return false;
    }
    m_Mvp_Location = glGetUniformLocation(m_Program, "u_mvp");
    m_Textured_Location = glGetUniformLocation(m_Program, "u_textured");
    m_Sampler_Location = glGetUniformLocation(m_Program, "u_texture");
    glGenVertexArrays(1, &m_Vao);
    glGenBuffers(1, &m_Vbo);
    glBindVertexArray(m_Vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_Vbo);
    glEnableVertexAttribArray(0);
    // The vertex array remembers the buffer bound at this moment, so m_Vbo must be bound before
    // the three attributes are described. They lie at bytes 0, 12 and 16 of the 24-byte vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex), reinterpret_cast<void*>(offsetof(GlVertex, x)));
    glEnableVertexAttribArray(1);
    // GL_TRUE scales the colour bytes to 0..1, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex),
                          reinterpret_cast<void*>(offsetof(GlVertex, r)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), reinterpret_cast<void*>(offsetof(GlVertex, u)));
    glUseProgram(m_Program);
    glUniform1i(m_Sampler_Location, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
}

void GlRenderer::Close()
{
    // GL objects can only be deleted while their context is current. If it cannot be made current,
    // the deletions are skipped and only the names are dropped. Calling Close twice does no harm,
    // since everything is zero or empty after the first call.
    if (m_Context.Is_Valid() && m_Context.Make_Current())
    {
        m_Shadow.reset(); // its objects go while their context is current
        for (auto& [unit, entry] : m_Textures)
            glDeleteTextures(1, &entry.Name);
        if (m_Vbo != 0)
            glDeleteBuffers(1, &m_Vbo);
        if (m_Vao != 0)
            glDeleteVertexArrays(1, &m_Vao);
        if (m_Program != 0)
            glDeleteProgram(m_Program);
    }
    if (m_Shadow != nullptr)
        m_Shadow->Forget(); // the context is gone, and its objects with it
    m_Shadow.reset();
    m_Textures.clear();
    m_Vbo = m_Vao = m_Program = 0;
    m_Context.Destroy();
}

bool GlRenderer::Begin_Frame()
{
    if (!m_Context.Is_Valid() || !m_Context.Make_Current())
        return false;
    // The frame number is the clock for texture lifetimes: Texture_For stamps entries with it and
    // End_Frame compares against it.
    ++m_Frame;
    Restore_Target();
    return glGetError() != GL_CONTEXT_LOST;
}

// Blending, depth and culling are not restored here, because Draw sets all of them for each batch.
void GlRenderer::Restore_Target()
{
    if (!m_Context.Is_Valid())
        return;
    m_Context.Bind_Target();
    int width = 0, height = 0;
    m_Context.Get_Size(&width, &height);
    glViewport(0, 0, width, height);
    glUseProgram(m_Program);
    glBindVertexArray(m_Vao);
    // The array buffer binding is not part of the vertex array's state, so it is bound by itself.
    // Draw and the shadow's draws fill whichever buffer is bound here.
    glBindBuffer(GL_ARRAY_BUFFER, m_Vbo);
}

GlShadow* GlRenderer::Shadow()
{
    if (!m_Context.Is_Valid())
        return nullptr;
    // Making the object calls no GL function; its programs, texture and framebuffer are made by
    // GlShadow::Begin.
    if (m_Shadow == nullptr)
        m_Shadow = std::make_unique<GlShadow>();
    return m_Shadow.get();
}

void GlRenderer::Clear(bool color, bool depth, uint32_t argb)
{
    if (!m_Context.Is_Valid())
        return;
    GLbitfield mask = 0;
    if (color)
    {
        // 0xFF336699 gives red 51 / 255 = 0.2, green 0.4, blue 0.6 and alpha 1.
        glClearColor(float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
                     float(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth)
    {
        // glClear obeys the depth mask. After a batch drawn without depth writing, or after a
        // shadow, the mask is off and the depth buffer would keep its old values.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask != 0)
        glClear(mask);
}

void GlRenderer::Draw(const GlVertex* vertices, size_t count, const GlDrawState& state)
{
    if (!m_Context.Is_Valid() || count == 0)
        return;
    glUniformMatrix4fv(m_Mvp_Location, 1, GL_FALSE, state.Mvp); // row-vector order is GL's column order
    // A unit without an image, or one whose upload fails, gives 0, and the batch is then drawn in
    // its vertex colours alone.
    uint32_t texture = state.Texture != nullptr ? Texture_For(state.Texture, state.Filtering) : 0;
    glUniform1i(m_Textured_Location, texture != 0 ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (state.Blend_Source == 0 && state.Blend_Dest == 0)
        glDisable(GL_BLEND);
    else
    {
        glEnable(GL_BLEND);
        glBlendFunc(Blend_Factor(state.Blend_Source), Blend_Factor(state.Blend_Dest));
    }
    if (state.Depth_Test)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(state.Depth_Write ? GL_TRUE : GL_FALSE);
    if (state.Cull_Back)
    {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
    }
    else
        glDisable(GL_CULL_FACE);
    // The buffer gets new storage for each batch, so the driver need not wait for earlier draws
    // still reading the old contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(GlVertex)), vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void GlRenderer::Present(bool keep)
{
    if (!m_Context.Is_Valid())
        return;
    // A window's buffers may not be readable once swapped (the front buffer of a virtual display reads
    // black): the frame is copied from the back buffer while it still holds it.
    m_Kept.clear();
    if (keep && !m_Context.Is_Offscreen() && !Read_Target(GL_BACK, m_Kept, &m_Kept_Width, &m_Kept_Height))
        m_Kept.clear();
    m_Context.Swap();
}

void GlRenderer::End_Frame()
{
    for (auto it = m_Textures.begin(); it != m_Textures.end();)
    {
        // An entry last used in frame 10 survives frame 130 (the difference is 120, not more) and
        // goes in frame 131. Entries are deleted by age alone, since the unit behind the key may
        // no longer exist and must not be touched.
        if (m_Frame - it->second.Last_Frame > kTextureLifetime)
        {
            glDeleteTextures(1, &it->second.Name);
            it = m_Textures.erase(it);
        }
        else
            ++it;
    }
}

bool GlRenderer::Read_Pixels(std::vector<uint8_t>& rgba, int* width, int* height)
{
    if (!m_Context.Is_Valid())
        return false;
    // The kept copy belongs to windows only; an off-screen target is read afresh each time.
    if (!m_Context.Is_Offscreen() && !m_Kept.empty())
    {
        rgba = m_Kept;
        if (width != nullptr)
            *width = m_Kept_Width;
        if (height != nullptr)
            *height = m_Kept_Height;
        return true;
    }
    return Read_Target(GL_FRONT, rgba, width, height);
}

bool GlRenderer::Read_Target(uint32_t buffer, std::vector<uint8_t>& rgba, int* width, int* height)
{
    if (!m_Context.Make_Current())
        return false;
    // A shadow may have left its own framebuffer bound, so the target is bound again before
    // reading.
    m_Context.Bind_Target();
    int w = 0, h = 0;
    m_Context.Get_Size(&w, &h);
    if (!m_Context.Is_Offscreen())
        glReadBuffer(static_cast<GLenum>(buffer));
    std::vector<uint8_t> bottom_up(size_t(w) * size_t(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    rgba.resize(bottom_up.size());
    // GL returns the bottom row first. With h = 3, output row 0 is taken from row 2, row 1 from
    // row 1 and row 2 from row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[size_t(y) * size_t(w) * 4], &bottom_up[size_t(h - 1 - y) * size_t(w) * 4], size_t(w) * 4);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return true;
}

uint32_t GlRenderer::Texture_For(ZPX_TEXTURE_UNIT* texture, bool filtering)
{
    ZPX_IMAGE* image = texture->Get_Image();
    if (image == nullptr)
        return 0;
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    // A unit seen for the first time gets an empty entry here, whose Name of 0 makes it stale at
    // once.
    Texture_Entry& entry = m_Textures[texture];
    // The entries are kept by the unit's address, and a unit freed and another made soon after may share that
    // address, their images another, with the same change count: the entry would then draw the freed unit's
    // picture (a menu page drawn with the picture of the page left before it, title and all). The unit's serial
    // tells them apart.
    bool stale = entry.Name == 0 || entry.Serial != texture->Get_Serial() || entry.Image != image ||
                 entry.Changes != texture->Get_Change_Count() || entry.Format != header->Format ||
                 entry.Width != header->Width || entry.Height != header->Height || entry.Levels != header->Levels;
    if (stale)
    {
        if (entry.Name == 0)
            glGenTextures(1, &entry.Name);
        entry.Serial = texture->Get_Serial();
        entry.Image = image;
        entry.Changes = texture->Get_Change_Count();
        entry.Format = header->Format;
        entry.Width = header->Width;
        entry.Height = header->Height;
        entry.Levels = header->Levels;
        // The level count may have changed with the picture, and the minifying filter depends on
        // it, so sampling has to be chosen again after an upload.
        entry.Address_U = -1; // sampling set below
        if (!Upload(texture, entry))
        {
            glDeleteTextures(1, &entry.Name);
            // This ends the life of entry, so nothing may use the reference afterwards. As no
            // failure is remembered, the next draw with this unit tries the upload again.
            m_Textures.erase(texture);
            return 0;
        }
    }
    entry.Last_Frame = m_Frame;
    glBindTexture(GL_TEXTURE_2D, entry.Name);
    // GL stores wrapping and filtering in the texture object, so they are sent only when they
    // differ from what this texture last got.
    if (entry.Address_U != texture->Get_Address_U() || entry.Address_V != texture->Get_Address_V() ||
        entry.Filtering != filtering)
    {
        entry.Address_U = texture->Get_Address_U();
        entry.Address_V = texture->Get_Address_V();
        entry.Filtering = filtering;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap_Mode(entry.Address_U));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap_Mode(entry.Address_V));
        // With a single level the filter must be one that uses no mipmaps; with more, filtering
        // also blends between neighbouring levels.
        bool mips = entry.Levels > 1;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtering ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        filtering ? (mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                                  : (mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
    }
    return entry.Name;
}

// Every level is uploaded as blue, green, red, alpha bytes. The 4-byte formats go as they are; 'RGB ' and
// the 16-bit and palette formats through the core's conversion; the compressed ones are decoded here, so any
// GL takes them.
bool GlRenderer::Upload(ZPX_TEXTURE_UNIT* texture, Texture_Entry& entry)
{
    ZPX_IMAGE* image = texture->Get_Image();
    const ZPX_IMAGE_HEADER header = *image->Get_Header();
    if (header.Width <= 0 || header.Height <= 0)
        return false;
    int levels = std::max(1, header.Levels);
    ZPX_IMAGE* source = image;
    ZPX_IMAGE* converted = nullptr;
    bool direct =
        header.Format == zpx_format::RGBA || header.Format == zpx_format::RGBP || header.Format == zpx_format::RGBU;
    if (!direct && !Is_Compressed(header.Format))
    {
        ZPX_IMAGE_HEADER target = header;
        target.Format = zpx_format::RGBA;
        converted = image->Convert(&target);
        if (converted == nullptr)
            return false;
        // The converted image is held by this reference while its levels are read, and let go by
        // the Release after the loop. Each way out in between must keep the two paired.
        converted->Add_Ref();
        source = converted;
    }
    glBindTexture(GL_TEXTURE_2D, entry.Name);
    std::vector<uint8_t> decoded;
    int uploaded = 0;
    for (int level = 0; level < levels; ++level)
    {
        int w = Level_Side(header.Width, level), h = Level_Side(header.Height, level);
        int pitch = 0;
        const auto* data = static_cast<const uint8_t*>(source->Lock(level, ZPX_LOCK_READ, &pitch));
        // A level that cannot be locked ends the chain; the levels before it are still used.
        if (data == nullptr)
            break;
        if (Is_Compressed(header.Format))
        {
            decoded.assign(size_t(w) * size_t(h) * 4, 0);
            Decode_Compressed(header.Format, data, pitch, w, h, decoded.data());
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, decoded.data());
        }
        else
        {
            // GL counts the row length in pixels, the pitch in bytes: a pitch of 1088 is 272
            // pixels, so a level 256 wide skips 16 pixels of padding per row.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
        }
        // glTexImage2D has copied the pixels by the time it returns, so the level can be unlocked
        // straight away.
        source->Unlock(level);
        ++uploaded;
    }
    // The row length is state of the context, not of the texture, and would otherwise skew the
    // next upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (converted != nullptr)
        converted->Release();
    if (uploaded == 0)
        return false;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Limits GL to the levels that really arrived. If the header names 8 and only 5 were uploaded,
    // the last is 4; without the limit a mipmap filter would find the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, uploaded - 1);
    return true;
}
} // namespace zpx_dx8

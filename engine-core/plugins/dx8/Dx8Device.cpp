/*
 * Turns the calls a renderer makes into a per-frame log and, when an OpenGL backend is present,
 * passes clears, draws and presents on to it. Begin_Frame empties the log, the calls that follow
 * append events to it, and Get_Frame_Log exposes the two arrays behind it, one of events and one
 * of vertices. Logging comes before any drawing and does not depend on it, so the log is the same
 * with no backend or with a lost context. Once the context is lost, the frame and draw calls
 * answer ZPX_ERROR_NO_DEVICE.
 */
#include "Dx8Device.h"

#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zpx_dx8
{
namespace
{
// Answers null when memory runs out, since the allocation does not throw.
ZPX_REFERENCE* Create_Device()
{
    return new (std::nothrow) Device();
}

// The field table stores the addresses of these two values, so they need static storage.
const int32_t kZero = 0;
const int32_t kOne = 1;

// Adds no data members of its own, so offsets worked out through it fit a plain Device.
struct Device_Fields : Device
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        // '!' is 0x21, a type byte that Zpx_Field_Value_Bytes sizes at 4 bytes, so each member
        // listed here has to stay 32 bits wide. A seventh entry would also need a larger
        // g_Device_Fields.
        f[0] = {ZPX_FIELD_OFFSET(Device_Fields, m_Wanted_Backend), ZPX_MAKE_ID('!', 'b', 'k', 'd'), "backend", &kZero};
        f[1] = {ZPX_FIELD_OFFSET(Device_Fields, m_Offscreen_Width), ZPX_MAKE_ID('!', 'w', 'i', 'd'), "width", &kZero};
        f[2] = {ZPX_FIELD_OFFSET(Device_Fields, m_Offscreen_Height), ZPX_MAKE_ID('!', 'h', 'e', 'i'), "height", &kZero};
        f[3] = {ZPX_FIELD_OFFSET(Device_Fields, m_Record_Vertices), ZPX_MAKE_ID('!', 'r', 'e', 'c'), "record vertices",
                &kOne};
        f[4] = {ZPX_FIELD_OFFSET(Device_Fields, m_Lose_Context), ZPX_MAKE_ID('!', 'l', 's', 'e'), "lose context",
                &kZero};
        f[5] = {ZPX_FIELD_OFFSET(Device_Fields, m_Skip_Drawing), ZPX_MAKE_ID('!', 's', 'k', 'p'), "skip drawing",
                &kZero};
    }
};
ZPX_FIELD_INFO g_Device_Fields[6];
// Its constructor fills the table during static initialisation. Objects in one source file are
// initialised in order of definition, so it has to stay below the table and above the class
// definition that uses it.
struct Device_Fields_Init
{
    Device_Fields_Init() { Device_Fields::Fill(g_Device_Fields); }
} g_Device_Fields_Init;

// Moves the slot's reference from the old object to the new one. Adding before releasing matters
// when both are the same object: releasing first could destroy it while it is being stored again.
template <class T> void Hold(T*& slot, T* object)
{
    if (object != nullptr)
        object->Add_Ref();
    if (slot != nullptr)
        slot->Release();
    slot = object;
}

// Cuts names to 63 characters plus the terminator; a null name becomes an empty string.
void Copy_Name(char (&out)[64], const char* name)
{
    std::snprintf(out, sizeof out, "%s", name != nullptr ? name : "");
}
} // namespace

ZPX_CLASS_INFO* Device_Class_Info()
{
    return &Device::Class_Info;
}

Device::Device()
{
    Reset_Fields();
}

ZPX_CLASS_WITH(Device, "ZPX_DX8_GFX", zpx_id::DX8G, zpx_id::GFX_, g_Device_Fields, Create_Device);

// May be called repeatedly: only the first loss prints the message.
void Device::Lose_Device(const char* where)
{
    if (!m_Lost)
        std::fprintf(stderr, "DX8G: the OpenGL context was lost (%s); the device draws no more\n", where);
    m_Lost = true;
}

// The returned reference lasts only until the next Record, because push_back may move the events.
// Callers fill in their extra fields at once; what they leave alone stays zero, or the default
// matrix for World.
ZPX_FRAME_EVENT& Device::Record(int kind, uint32_t a, uint32_t b)
{
    ZPX_FRAME_EVENT event{};
    event.Kind = kind;
    event.Value[0] = a;
    event.Value[1] = b;
    event.World = ZPX_MATRIX();
    m_Events.push_back(event);
    return m_Events.back();
}

int Device::Begin_Frame()
{
    // Both arrays are emptied together because First_Vertex in an event is an index into
    // m_Vertices.
    m_Events.clear();
    m_Vertices.clear();
    ++m_Frame;
    Record(ZPX_EVENT_BEGIN_FRAME);
    if (m_Lose_Context != 0 && m_Gl != nullptr)
    {
        // Cleared first, so one request loses the context once and not in every later frame.
        m_Lose_Context = 0;
        m_Gl->Lose_Context(); // on purpose: the frame finds the context gone, as after a driver reset
    }
    if (m_Gl != nullptr && !m_Lost && !m_Gl->Begin_Frame())
        Lose_Device("Begin_Frame");
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

int Device::End_Frame()
{
    // Only logs: the backend's own End_Frame is called from Present, after its image has been
    // presented.
    Record(ZPX_EVENT_END_FRAME);
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

int Device::Clear()
{
    Record(ZPX_EVENT_CLEAR, Get_Clear_Flags(), Get_Background_Color());
    // Bits 0 and 1 of the flags become two separate switches: 3 sets both, 2 only the second.
    if (Drawing())
        m_Gl->Clear((Get_Clear_Flags() & 1u) != 0, (Get_Clear_Flags() & 2u) != 0, Get_Background_Color());
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

int Device::Present()
{
    Record(ZPX_EVENT_PRESENT);
    m_Skip_Drawing = 0; // a skip lasts one frame
    if (m_Gl != nullptr)
    {
        if (!m_Lost)
        {
            m_Gl->Present(m_Keep_Frames);
            m_Gl->End_Frame();
        }
        return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
    }
    Present_To_Window();
    return ZPX_OK;
}

int Device::Read_Pixels(uint8_t* rgba, size_t capacity, int* width, int* height)
{
    if (m_Gl == nullptr || m_Lost)
        return ZPX_NOT_HANDLED;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!m_Gl->Read_Pixels(pixels, &w, &h))
        return ZPX_NOT_HANDLED;
    // The size is handed out before the buffer is checked, so a caller can pass a null buffer, get
    // ZPX_ERROR_FAILED along with the dimensions, then call again with enough room. A buffer that
    // is too small is left untouched.
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (rgba == nullptr || capacity < pixels.size())
        return ZPX_ERROR_FAILED;
    std::memcpy(rgba, pixels.data(), pixels.size());
    return ZPX_OK;
}

int Device::Keep_Presented_Frames(int on)
{
    if (m_Gl == nullptr)
        return ZPX_NOT_HANDLED;
    // Takes effect at the next Present, which passes the flag to the backend.
    m_Keep_Frames = on != 0;
    return ZPX_OK;
}

int Device::Set_Background_Color(uint32_t color)
{
    Record(ZPX_EVENT_BACKGROUND, color);
    return ZPX_GFX::Set_Background_Color(color);
}

int Device::Set_Render_Flags(uint32_t flags)
{
    Record(ZPX_EVENT_RENDER_FLAGS, flags);
    return ZPX_GFX::Set_Render_Flags(flags);
}

int Device::Enable_Filtering(int on)
{
    Record(ZPX_EVENT_FILTERING, static_cast<uint32_t>(on));
    m_Filtering = on != 0;
    return ZPX_OK;
}

int Device::Enable_Dither(int on)
{
    Record(ZPX_EVENT_DITHER, static_cast<uint32_t>(on));
    return ZPX_OK;
}

int Device::Enable_Vsync(int on)
{
    Record(ZPX_EVENT_VSYNC, static_cast<uint32_t>(on));
    return ZPX_OK;
}

int Device::Set_Transform(const ZPX_TRANSFORM* transform)
{
    ZPX_FRAME_EVENT& event = Record(ZPX_EVENT_TRANSFORM, transform != nullptr ? transform->flags : 0);
    if (transform != nullptr)
        event.World = *transform;
    // The cast keeps only the matrix part of the transform; its flags survive in the event alone.
    // Null resets to the default matrix.
    m_Transform = transform != nullptr ? static_cast<const ZPX_MATRIX&>(*transform) : ZPX_MATRIX();
    return ZPX_OK;
}

int Device::Set_Material(ZPX_MATERIAL* material)
{
    ZPX_FRAME_EVENT& event = Record(ZPX_EVENT_MATERIAL);
    // The flags are copied now, so later changes to the material do not alter the log.
    event.Material_Flags = material != nullptr ? material->Get_Flags() : 0;
    Hold(m_Material, material);
    return ZPX_OK;
}

int Device::Set_Texture(ZPX_TEXTURE_UNIT* texture, int stage)
{
    ZPX_FRAME_EVENT& event = Record(ZPX_EVENT_TEXTURE, static_cast<uint32_t>(stage));
    Copy_Name(event.Texture_Name, texture != nullptr ? texture->Get_Name() : nullptr);
    // Every stage is logged, but only the stage 0 texture is held.
    if (stage == 0)
        Hold(m_Texture, texture);
    return ZPX_OK;
}

int Device::Set_State(uint32_t state, uint32_t value)
{
    Record(ZPX_EVENT_STATE, state, value);
    return ZPX_OK;
}

int Device::Set_Lights(ZPX_LIGHT_SET* lights)
{
    Record(ZPX_EVENT_LIGHTS, lights != nullptr ? static_cast<uint32_t>(lights->Light_Count()) : 0);
    return ZPX_OK;
}

// Needs a non-null call, which Draw checks beforehand. Scene, camera and node are stored as bare
// pointers without a reference, so they serve to identify objects and may outlive them; the node
// name is copied. Material flags and matrix come from the call itself, not from what Set_Material
// or Set_Transform stored.
ZPX_FRAME_EVENT& Device::Record_Call(int kind, const ZPX_DRAW_CALL* call, uint32_t a)
{
    ZPX_FRAME_EVENT& event = Record(kind, a);
    event.Scene = call->Scene;
    event.Camera = call->Camera;
    event.Node = call->Node;
    Copy_Name(event.Node_Name, call->Node != nullptr ? call->Node->Get_Name() : nullptr);
    const ZPX_CLASS_INFO* info = call->Geometry != nullptr ? call->Geometry->Get_Class_Info() : nullptr;
    event.Geometry_Class = info != nullptr ? info->Id : 0;
    event.Primitive_Type = call->Primitive_Type;
    event.Vertex_Count = call->Vertex_Count;
    event.Index_Count = call->Index_Count;
    event.Material_Flags = call->Material != nullptr ? call->Material->Get_Flags() : 0;
    event.Blend_A = call->Blend_A;
    event.Blend_B = call->Blend_B;
    if (call->World != nullptr)
        event.World = *call->World;
    return event;
}

int Device::Draw(const ZPX_DRAW_CALL* call)
{
    if (call == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_FRAME_EVENT& event = Record_Call(ZPX_EVENT_DRAW, call);
    Copy_Name(event.Texture_Name, call->Texture != nullptr ? call->Texture->Get_Name() : nullptr);
    // The event reference stays valid here because recording vertices grows m_Vertices, not
    // m_Events.
    if (m_Record_Vertices != 0)
        Record_Vertices(call, event);
    else
        event.First_Vertex = static_cast<int32_t>(m_Vertices.size());
    if (Drawing())
        Gl_Draw(call);
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

// One vertex per index entry drawn: the low 16 bits of an entry number the vertex, the high 16 bits its
// stage-0 coordinates. Without entries the vertices are drawn in order. Numbers outside the arrays record
// zeros rather than reading past them.
void Device::Record_Vertices(const ZPX_DRAW_CALL* call, ZPX_FRAME_EVENT& event)
{
    event.First_Vertex = static_cast<int32_t>(m_Vertices.size());
    const ZPX_VERTEX_DATA* data = call->Vertices;
    auto add = [&](uint32_t entry)
    {
        ZPX_FRAME_VERTEX vertex = {};
        vertex.Color = 0xffffffffu;
        // Entry 0x00020005 takes position and colour from vertex 5 and coordinates from item 2.
        uint32_t v = entry & 0xffffu, t = entry >> 16;
        if (data != nullptr)
        {
            if (data->Positions != nullptr && v < static_cast<uint32_t>(data->Position_Count))
                vertex.Position = data->Positions[v];
            if (data->Colors != nullptr && v < static_cast<uint32_t>(data->Color_Count))
                vertex.Color = data->Colors[v].Color;
            if (data->Uv[0].Items != nullptr && t < static_cast<uint32_t>(data->Uv[0].Count))
            {
                vertex.U = data->Uv[0].Items[t].u;
                vertex.V = data->Uv[0].Items[t].v;
            }
        }
        m_Vertices.push_back(vertex);
    };
    if (call->Indices == nullptr)
    {
        // Puts the same number in both halves: vertex 3 becomes entry 0x00030003, so its
        // coordinates are item 3 too.
        for (int32_t i = 0; i < call->Vertex_Count; ++i)
            add(static_cast<uint32_t>(i) | static_cast<uint32_t>(i) << 16);
    }
    else if (call->Primitive_Type == ZPX_PRIM_STRIPS)
    {
        // Strips are stored as a length followed by that many entries: {3, a, b, c, 2, d, e}
        // records five vertices. The second test in the inner loop stops a length that claims more
        // entries than remain.
        for (int32_t w = 0; w < call->Index_Words;)
        {
            uint32_t length = call->Indices[w++];
            for (uint32_t k = 0; k < length && w < call->Index_Words; ++k)
                add(call->Indices[w++]);
        }
    }
    else
    {
        for (int32_t w = 0; w < call->Index_Words; ++w)
            add(call->Indices[w]);
    }
    event.Recorded_Vertex_Count = static_cast<int32_t>(m_Vertices.size()) - event.First_Vertex;
}

// The log borrows the arrays' storage, so its pointers hold only until the next recorded call or
// Begin_Frame. Fetch it again after further calls, as its counts are refreshed only here.
const ZPX_FRAME_LOG* Device::Get_Frame_Log() const
{
    m_Log.Frame = m_Frame;
    m_Log.Count = static_cast<int>(m_Events.size());
    m_Log.Events = m_Events.data();
    m_Log.Vertex_Count = static_cast<int>(m_Vertices.size());
    m_Log.Vertices = m_Vertices.data();
    return &m_Log;
}
} // namespace zpx_dx8

// The device's side of the shadows (zpx/shadow.h, zpx/gfx.h): each pass and draw recorded in the frame log, and
// drawn through OpenGL when the device draws (GlShadow). A caster's draws give the silhouette; a receiver's
// triangles wholly outside the light's frustum, or wholly nearer the light than the caster, are left out before
// drawing, and draws that blend with what is behind them receive nothing (they left no depth to test).
#include "Dx8Device.h"
#include "GlShadow.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdio>

namespace zpx_dx8
{
namespace
{
// Which sides of the light's frustum a point in the light's clip space lies outside of: bits for x < -w, x > w,
// y < -w, y > w and w at or below the near distance.
unsigned Shadow_Outside(const GlVertex& v, const ZPX_MATRIX& light, float near_distance)
{
    const float x = v.x * light.m[0] + v.y * light.m[4] + v.z * light.m[8] + light.m[12];
    const float y = v.x * light.m[1] + v.y * light.m[5] + v.z * light.m[9] + light.m[13];
    const float w = v.x * light.m[3] + v.y * light.m[7] + v.z * light.m[11] + light.m[15];
    return (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) | (y > w ? 8u : 0u) |
           (w <= near_distance ? 16u : 0u);
}
} // namespace

int Device::Begin_Shadow(const ZPX_SHADOW_PASS* pass)
{
    if (pass == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_FRAME_EVENT& event = Record(ZPX_EVENT_SHADOW_BEGIN, static_cast<uint32_t>(pass->Texture_Width));
    event.Node = pass->Shadow;
    std::snprintf(event.Node_Name, sizeof event.Node_Name, "%s",
                  pass->Shadow != nullptr && pass->Shadow->Get_Name() != nullptr ? pass->Shadow->Get_Name() : "");
    event.World = pass->Light_View_Projection;
    m_Shadow = *pass;
    m_In_Shadow = true;
    m_Shadow_Receiving = false;
    m_Shadow_Drawn = false;
    if (Drawing())
        if (GlShadow* shadow = m_Gl->Shadow())
        {
            m_Shadow_Drawn = shadow->Begin(pass->Texture_Width);
            if (!m_Shadow_Drawn)
                m_Gl->Restore_Target();
        }
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

int Device::Draw_Shadow(const ZPX_DRAW_CALL* call, int role)
{
    if (call == nullptr || !m_In_Shadow || (role != ZPX_SHADOW_CASTER && role != ZPX_SHADOW_RECEIVER))
        return ZPX_ERROR_FAILED;
    Record_Shadow_Draw(call, role);
    if (m_Shadow_Drawn && m_Gl != nullptr && !m_Lost)
        Gl_Draw_Shadow(call, role);
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

int Device::End_Shadow()
{
    Record(ZPX_EVENT_SHADOW_END);
    if (m_Shadow_Drawn && m_Gl != nullptr && !m_Lost)
        m_Gl->Restore_Target(); // the frame's target and shaders back for the draws that follow
    m_In_Shadow = m_Shadow_Drawn = m_Shadow_Receiving = false;
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

void Device::Record_Shadow_Draw(const ZPX_DRAW_CALL* call, int role)
{
    ZPX_FRAME_EVENT& event = Record_Call(ZPX_EVENT_SHADOW_DRAW, call, static_cast<uint32_t>(role));
    event.First_Vertex = static_cast<int32_t>(m_Vertices.size());
    event.Recorded_Vertex_Count = 0;
}

void Device::Gl_Draw_Shadow(const ZPX_DRAW_CALL* call, int role)
{
    const ZPX_VERTEX_DATA* data = call->Vertices;
    if (data == nullptr || data->Positions == nullptr || data->Position_Count <= 0)
        return;
    GlShadow* shadow = m_Gl->Shadow();
    if (shadow == nullptr)
        return;
    const ZPX_MATRIX world = call->World != nullptr ? *call->World : ZPX_MATRIX();
    if (role == ZPX_SHADOW_RECEIVER)
    {
        if (!Draws_Opaque(call, call->Material))
            return;
        if (!m_Shadow_Receiving)
        {
            m_Gl->Restore_Target();
            m_Shadow_Receiving = true;
        }
    }
    else if (m_Shadow_Receiving)
        return; // a caster after the receivers began: its silhouette is already in use
    const uint32_t vertex_count = static_cast<uint32_t>(data->Position_Count);
    m_Triangles.clear();
    Expand_Entries(call,
                   [&](uint32_t entry)
                   {
                       GlVertex out{};
                       const uint32_t v = entry & 0xffffu;
                       if (v < vertex_count)
                       {
                           out.x = data->Positions[v].x;
                           out.y = data->Positions[v].y;
                           out.z = data->Positions[v].z;
                       }
                       m_Triangles.push_back(out);
                   });
    const ZPX_MATRIX light = Full_Product(world, m_Shadow.Light_View_Projection);
    if (role == ZPX_SHADOW_CASTER)
    {
        shadow->Draw_Caster(m_Triangles.data(), m_Triangles.size(), light.m);
        return;
    }
    // Only the triangles the light's frustum may reach beyond the caster's near side.
    size_t kept = 0;
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const unsigned outside = Shadow_Outside(m_Triangles[t], light, m_Shadow.Near) &
                                 Shadow_Outside(m_Triangles[t + 1], light, m_Shadow.Near) &
                                 Shadow_Outside(m_Triangles[t + 2], light, m_Shadow.Near);
        if (outside != 0)
            continue;
        for (size_t k = 0; k < 3; ++k)
            m_Triangles[kept + k] = m_Triangles[t + k];
        kept += 3;
    }
    if (kept == 0)
        return;
    GlShadowReceiver receiver{};
    const ZPX_MATRIX mvp = Full_Product(world, m_View_Projection);
    std::copy(std::begin(mvp.m), std::end(mvp.m), receiver.Mvp);
    std::copy(std::begin(world.m), std::end(world.m), receiver.World);
    std::copy(std::begin(light.m), std::end(light.m), receiver.Light);
    receiver.Light_Position[0] = m_Shadow.Light.x;
    receiver.Light_Position[1] = m_Shadow.Light.y;
    receiver.Light_Position[2] = m_Shadow.Light.z;
    if (call->Camera != nullptr)
    {
        const ZPX_VECTOR eye = call->Camera->Get_World_Matrix()->Get_Translation();
        receiver.Eye[0] = eye.x;
        receiver.Eye[1] = eye.y;
        receiver.Eye[2] = eye.z;
    }
    receiver.Near = m_Shadow.Near;
    std::copy(std::begin(m_Shadow.Tint), std::end(m_Shadow.Tint), receiver.Tint);
    receiver.Cull_Back = Culls_Back(call, call->Material);
    shadow->Draw_Receiver(m_Triangles.data(), kept, receiver);
}
} // namespace zpx_dx8

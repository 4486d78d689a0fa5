// Drawing a call through OpenGL: the camera's projection, the vertices lit as a fixed-function device of
// the period lit them, the index entries expanded into a triangle list, the blend and depth state.
//
// Colour of a vertex. The base colour is the vertex's own colour when the geometry has colours, else the
// material's diffuse colour (white without a material). A material with the lit flag and a non-empty light
// set is lit: material ambient x (the scene's ambient colour + the ambient lights), plus base x the sum of
// the other lights, each light's colour x multiplier x max(0, N.L) (1 without normals) x its fading;
// otherwise the base colour is drawn as it is, which is how overlays, fades and particles (lit materials
// with empty light sets) take their colour from the material alone. Alpha is the base alpha x the material's opacity.
// The vertex colours of a static geometry are the light the level build baked into the decor (ambient and
// static lights, first colour plus its overbright second colour): they are the base, and the lights of the
// light set (the dynamic lights the game adds: torches, lamps) add material diffuse x their light on top, so
// decor without dynamic lights is drawn with its baked colours as they are, never lit again.
// The stage-0 texture modulates the result.
//
// Only the vertices a draw uses are lit: the draws of a static geometry each use a run of a vertex buffer
// shared by the whole tree.
//
// Omni lights fade linearly from full strength at their fade start to nothing at their fade end; spot
// lights also give nothing outside their cone around the node's -Z axis; directional lights shine along the
// node's -Z axis.
#include "Dx8Device.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

namespace zpx_dx8
{
ZPX_MATRIX Full_Product(const ZPX_MATRIX& a, const ZPX_MATRIX& b)
{
    ZPX_MATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = sum;
        }
    return r;
}

namespace
{
// View (the inverse of the camera's world matrix) x projection. The field of view is horizontal: the view
// spans x = ±tan(fov / 2) and y = ±tan(fov / 2) / aspect at distance 1, as the engine places its overlays.
ZPX_MATRIX View_Projection(ZPX_NODE* camera_node, float viewport_aspect)
{
    float fov = 1.0471976f, aspect = viewport_aspect, near_clip = 1.0f, far_clip = 10000.0f;
    if (camera_node->Is_Kind_Of(zpx_id::CAME))
    {
        auto* camera = static_cast<ZPX_CAMERA*>(camera_node);
        fov = camera->Get_Fov();
        if (camera->Get_Aspect() > 0.0f)
            aspect = camera->Get_Aspect();
        near_clip = camera->Get_Near();
        far_clip = camera->Get_Far();
    }
    if (!(fov > 0.0f && fov < 3.14f))
        fov = 1.0471976f;
    if (!(near_clip > 0.0f))
        near_clip = 0.01f;
    if (!(far_clip > near_clip))
        far_clip = near_clip * 10000.0f;
    float t = std::tan(fov * 0.5f);
    ZPX_MATRIX projection;
    std::fill(std::begin(projection.m), std::end(projection.m), 0.0f);
    projection.m[0] = 1.0f / t;
    projection.m[5] = aspect / t;
    projection.m[10] = (far_clip + near_clip) / (near_clip - far_clip);
    projection.m[11] = -1.0f;
    projection.m[14] = 2.0f * far_clip * near_clip / (near_clip - far_clip);
    return Full_Product(camera_node->Get_World_Matrix()->Get_Inverse(), projection);
}

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint8_t To_Byte(float v)
{
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// A light as the vertex loop needs it, in world space.
struct Light_Term
{
    int Kind; // 0 ambient, 1 omni, 2 spot, 3 directional
    Rgb Color;
    ZPX_VECTOR Position;
    ZPX_VECTOR Axis; // the node's -Z axis, normalised
    float Fade_Start;
    float Fade_End;
    float Cos_Cone;
};

bool Gather_Light(ZPX_NODE* node, Light_Term& term)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::LIGH))
        return false;
    auto* light = static_cast<ZPX_LIGHT*>(node);
    const ZPX_COLOR& color = light->Get_Color();
    float k = light->Get_Multiplier();
    term.Color = {color.r * k, color.g * k, color.b * k};
    const ZPX_MATRIX& world = *node->Get_World_Matrix();
    term.Position = ZPX_VECTOR(world.m[12], world.m[13], world.m[14], 1.0f);
    term.Axis = ZPX_VECTOR(-world.m[8], -world.m[9], -world.m[10], 0.0f);
    term.Axis.Normalize();
    term.Fade_Start = light->Get_Fade_Start();
    term.Fade_End = light->Get_Range();
    term.Cos_Cone = std::cos(light->Get_Cone());
    if (node->Is_Kind_Of(zpx_id::LAMB))
        term.Kind = 0;
    else if (node->Is_Kind_Of(zpx_id::LSPO))
        term.Kind = 2;
    else if (node->Is_Kind_Of(zpx_id::LOMN))
        term.Kind = 1;
    else if (node->Is_Kind_Of(zpx_id::LDIR))
        term.Kind = 3;
    else
        return false; // a light of no known kind lights nothing
    return true;
}

float Fading(const Light_Term& term, float distance)
{
    if (distance <= term.Fade_Start)
        return 1.0f;
    if (distance >= term.Fade_End)
        return 0.0f;
    return (term.Fade_End - distance) / (term.Fade_End - term.Fade_Start);
}

uint32_t Pack(float r, float g, float b, float a)
{
    return uint32_t(To_Byte(r)) | uint32_t(To_Byte(g)) << 8 | uint32_t(To_Byte(b)) << 16 | uint32_t(To_Byte(a)) << 24;
}

// The blend pair a draw is made with: its own pair, or alpha blending for a transparent material that names
// none. (2, 1), one and zero, is opaque.
void Blend_Of(const ZPX_DRAW_CALL* call, ZPX_MATERIAL* material, uint32_t* source, uint32_t* dest)
{
    *source = call->Blend_A;
    *dest = call->Blend_B;
    if (*source == 0 && *dest == 0 && material != nullptr &&
        ((material->Get_Flags() & ZPX_MATERIAL_ALPHA) != 0 || material->Get_Parameters()->Opacity < 1.0f))
    {
        *source = 5;
        *dest = 6;
    }
    if (*source == 2 && *dest == 1)
        *source = *dest = 0;
}
} // namespace

void Expand_Entries(const ZPX_DRAW_CALL* call, const std::function<void(uint32_t)>& emit)
{
    // Entries of a run: given ones, or the vertices in order (their coordinates by the same number).
    auto entry_at = [&](const uint32_t* entries, uint32_t i)
    { return entries != nullptr ? entries[i] : (i | i << 16); };
    auto emit_list = [&](const uint32_t* entries, uint32_t count, int32_t type)
    {
        if (type == ZPX_PRIM_QUADS)
        {
            // Corners in the order top-left, bottom-left, top-right, bottom-right: two triangles a quad.
            for (uint32_t q = 0; q + 3 < count; q += 4)
                for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u})
                    emit(entry_at(entries, q + k));
        }
        else if (type == ZPX_PRIM_STRIPS)
        {
            // Every other triangle of a strip runs the other way round: its first two corners are swapped so
            // that all of them turn the same way as the first.
            for (uint32_t i = 0; i + 2 < count; ++i)
            {
                const bool odd = (i & 1u) != 0;
                emit(entry_at(entries, odd ? i + 1 : i));
                emit(entry_at(entries, odd ? i : i + 1));
                emit(entry_at(entries, i + 2));
            }
        }
        else
            for (uint32_t i = 0; i + 2 < count; i += 3)
                for (uint32_t k = 0; k < 3; ++k)
                    emit(entry_at(entries, i + k));
    };
    if (call->Indices == nullptr)
        emit_list(nullptr, static_cast<uint32_t>(std::max(call->Vertex_Count, 0)), call->Primitive_Type);
    else if (call->Primitive_Type == ZPX_PRIM_STRIPS)
    {
        // Each strip: a length word, then its entries.
        for (int32_t w = 0; w < call->Index_Words;)
        {
            uint32_t length = call->Indices[w++];
            uint32_t available = static_cast<uint32_t>(call->Index_Words - w);
            uint32_t n = length < available ? length : available;
            emit_list(call->Indices + w, n, ZPX_PRIM_STRIPS);
            w += static_cast<int32_t>(n);
        }
    }
    else
        emit_list(call->Indices, static_cast<uint32_t>(call->Index_Words), call->Primitive_Type);
}

bool Draws_Opaque(const ZPX_DRAW_CALL* call, ZPX_MATERIAL* material)
{
    uint32_t source = 0, dest = 0;
    Blend_Of(call, material, &source, &dest);
    return source == 0 && dest == 0;
}

bool Culls_Back(const ZPX_DRAW_CALL* call, ZPX_MATERIAL* material)
{
    // The level's static decor is one-sided (the level build doubled its two-sided faces): the backs of its
    // faces are not drawn, so the walls of two rooms that stand back to back in one plane do not show through
    // each other, unless its material is two-sided. Other geometry is drawn from both sides.
    return call->Static_Colors != 0 && (material == nullptr || (material->Get_Flags() & ZPX_MATERIAL_TWO_SIDED) == 0);
}

void Device::Light_Vertices(const ZPX_VERTEX_DATA* data, ZPX_MATERIAL* material, ZPX_LIGHT_SET* lights,
                            const ZPX_MATRIX& world, const ZPX_COLOR& scene_ambient, bool static_colors, int first,
                            int end)
{
    int n = data->Position_Count;
    m_Colors.resize(static_cast<size_t>(n));
    first = std::max(first, 0);
    end = std::min(end, n);
    ZPX_COLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.0f, 0.0f, 0.0f, 1.0f);
    float opacity = 1.0f;
    bool lit = false;
    if (material != nullptr)
    {
        const ZPX_MATERIAL_PARAMETERS* p = material->Get_Parameters();
        diffuse = p->Diffuse;
        ambient = p->Ambient;
        opacity = p->Opacity;
        lit = (p->Flags & ZPX_MATERIAL_LIT) != 0 && lights != nullptr && lights->Light_Count() > 0;
    }
    std::vector<Light_Term> terms;
    Rgb ambient_sum{scene_ambient.r, scene_ambient.g, scene_ambient.b};
    if (lit)
        for (int i = 0; i < lights->Light_Count(); ++i)
        {
            Light_Term term{};
            if (!Gather_Light(lights->Get_Light(i), term))
                continue;
            if (term.Kind == 0)
            {
                if (static_colors)
                    continue; // the baked colours hold the ambient light
                ambient_sum.r += term.Color.r;
                ambient_sum.g += term.Color.g;
                ambient_sum.b += term.Color.b;
            }
            else
                terms.push_back(term);
        }
    bool colors = data->Colors != nullptr;
    bool normals = data->Normals != nullptr;
    bool baked = static_colors && colors;
    if (baked && terms.empty())
        lit = false; // nothing to add to the baked light
    for (int v = first; v < end; ++v)
    {
        float r = diffuse.r, g = diffuse.g, b = diffuse.b, a = diffuse.a;
        if (colors && v < data->Color_Count)
        {
            uint32_t c = data->Colors[v].Color;
            a = float(c >> 24) / 255.0f;
            r = float((c >> 16) & 255) / 255.0f;
            g = float((c >> 8) & 255) / 255.0f;
            b = float(c & 255) / 255.0f;
            if (static_colors)
            {
                // Light of a static geometry: the second colour holds what lies above 255.
                uint32_t s = data->Colors[v].Second;
                r += float((s >> 16) & 255) / 255.0f;
                g += float((s >> 8) & 255) / 255.0f;
                b += float(s & 255) / 255.0f;
            }
        }
        if (lit)
        {
            ZPX_VECTOR p = data->Positions[v] * world;
            ZPX_VECTOR normal;
            bool has_normal = normals && v < data->Normal_Count;
            if (has_normal)
            {
                const ZPX_VECTOR& o = data->Normals[v];
                normal = ZPX_VECTOR(o.x * world.m[0] + o.y * world.m[4] + o.z * world.m[8],
                                    o.x * world.m[1] + o.y * world.m[5] + o.z * world.m[9],
                                    o.x * world.m[2] + o.y * world.m[6] + o.z * world.m[10], 0.0f);
                normal.Normalize();
            }
            Rgb sum;
            for (const Light_Term& term : terms)
            {
                float strength = 1.0f;
                ZPX_VECTOR to_light;
                if (term.Kind == 3)
                    to_light = ZPX_VECTOR(-term.Axis.x, -term.Axis.y, -term.Axis.z, 0.0f);
                else
                {
                    to_light = ZPX_VECTOR(term.Position.x - p.x, term.Position.y - p.y, term.Position.z - p.z, 0.0f);
                    float distance = to_light.Norm();
                    strength = Fading(term, distance);
                    if (distance > 0.0f)
                        to_light =
                            ZPX_VECTOR(to_light.x / distance, to_light.y / distance, to_light.z / distance, 0.0f);
                    if (term.Kind == 2 && -(to_light.x * term.Axis.x + to_light.y * term.Axis.y +
                                            to_light.z * term.Axis.z) < term.Cos_Cone)
                        strength = 0.0f;
                }
                if (has_normal)
                    strength *= std::max(0.0f, normal.x * to_light.x + normal.y * to_light.y + normal.z * to_light.z);
                sum.r += term.Color.r * strength;
                sum.g += term.Color.g * strength;
                sum.b += term.Color.b * strength;
            }
            if (baked)
            {
                r += diffuse.r * sum.r;
                g += diffuse.g * sum.g;
                b += diffuse.b * sum.b;
            }
            else
            {
                r = ambient.r * ambient_sum.r + r * sum.r;
                g = ambient.g * ambient_sum.g + g * sum.g;
                b = ambient.b * ambient_sum.b + b * sum.b;
            }
        }
        m_Colors[static_cast<size_t>(v)] = Pack(r, g, b, a * opacity);
    }
}

int Device::Set_Camera(ZPX_NODE* camera)
{
    if (m_Gl != nullptr && camera != nullptr)
    {
        int width = 1, height = 1;
        m_Gl->Get_Size(&width, &height);
        m_View_Projection = View_Projection(camera, float(width) / float(height > 0 ? height : 1));
    }
    return m_Lost ? ZPX_ERROR_NO_DEVICE : ZPX_OK;
}

void Device::Gl_Draw(const ZPX_DRAW_CALL* call)
{
    const ZPX_VERTEX_DATA* data = call->Vertices;
    if (data == nullptr || data->Positions == nullptr || data->Position_Count <= 0)
        return;
    // Draws that come from no scene walk (primitive buffers) take the state set on the device.
    bool from_scene = call->Node != nullptr;
    ZPX_MATERIAL* material = call->Material != nullptr ? call->Material : (from_scene ? nullptr : m_Material);
    ZPX_TEXTURE_UNIT* texture = call->Texture != nullptr ? call->Texture : (from_scene ? nullptr : m_Texture);
    ZPX_MATRIX world = call->World != nullptr ? *call->World : (from_scene ? ZPX_MATRIX() : m_Transform);
    int width = 1, height = 1;
    m_Gl->Get_Size(&width, &height);
    if (call->Camera != nullptr)
        m_View_Projection = View_Projection(call->Camera, float(width) / float(height > 0 ? height : 1));
    ZPX_LIGHT_SET* lights = nullptr;
    if (call->Light_Set != nullptr)
        lights = call->Light_Set;
    else if (call->Node != nullptr && call->Node->Is_Kind_Of(zpx_id::MESH))
        lights = static_cast<ZPX_MESH*>(call->Node)->Get_Light_Set();
    // The scene's own ambient colour lights every lit vertex besides its ambient lights.
    ZPX_COLOR scene_ambient(0.0f, 0.0f, 0.0f, 1.0f);
    if (call->Scene != nullptr && call->Scene->Is_Kind_Of(zpx_id::SCEN))
        if (const auto* value = static_cast<const float*>(
                static_cast<ZPX_SCENE*>(call->Scene)->Get_Field_Value(zpx_field::Scene_Ambient)))
            scene_ambient = ZPX_COLOR(value[0], value[1], value[2], value[3]);
    // The run of vertices the entries name: only those are lit.
    const uint32_t vertex_count = static_cast<uint32_t>(data->Position_Count);
    uint32_t lowest = vertex_count, highest = 0;
    auto take = [&](uint32_t entry)
    {
        uint32_t v = entry & 0xffffu;
        if (v < vertex_count)
        {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    };
    if (call->Indices == nullptr)
    {
        uint32_t count = std::min(static_cast<uint32_t>(std::max(call->Vertex_Count, 0)), vertex_count);
        lowest = 0;
        highest = count > 0 ? count - 1 : 0;
        if (count == 0)
            lowest = vertex_count;
    }
    else if (call->Primitive_Type == ZPX_PRIM_STRIPS)
    {
        for (int32_t w = 0; w < call->Index_Words;)
        {
            uint32_t length = call->Indices[w++];
            for (uint32_t k = 0; k < length && w < call->Index_Words; ++k)
                take(call->Indices[w++]);
        }
    }
    else
        for (int32_t w = 0; w < call->Index_Words; ++w)
            take(call->Indices[w]);
    if (lowest > highest)
        return; // no vertex to draw
    Light_Vertices(data, material, lights, world, scene_ambient, call->Static_Colors != 0, static_cast<int>(lowest),
                   static_cast<int>(highest) + 1);

    // One vertex per index entry, in triangle-list order.
    m_Triangles.clear();
    const ZPX_UV_CHANNEL& uv = data->Uv[0];
    Expand_Entries(call,
                   [&](uint32_t entry)
                   {
                       uint32_t v = entry & 0xffffu, t = entry >> 16;
                       GlVertex out{};
                       if (v < vertex_count)
                       {
                           const ZPX_VECTOR& p = data->Positions[v];
                           out.x = p.x;
                           out.y = p.y;
                           out.z = p.z;
                           uint32_t c = m_Colors[v];
                           out.r = uint8_t(c);
                           out.g = uint8_t(c >> 8);
                           out.b = uint8_t(c >> 16);
                           out.a = uint8_t(c >> 24);
                       }
                       if (uv.Items != nullptr && t < static_cast<uint32_t>(uv.Count))
                       {
                           out.u = uv.Items[t].u;
                           out.v = uv.Items[t].v;
                       }
                       m_Triangles.push_back(out);
                   });

    GlDrawState state{};
    ZPX_MATRIX mvp = Full_Product(world, m_View_Projection);
    std::copy(std::begin(mvp.m), std::end(mvp.m), state.Mvp);
    state.Texture = texture;
    Blend_Of(call, material, &state.Blend_Source, &state.Blend_Dest);
    state.Depth_Test = true;
    // Blended draws are seen through: they test depth but leave it for what lies behind them.
    state.Depth_Write = state.Blend_Source == 0 && state.Blend_Dest == 0;
    state.Cull_Back = Culls_Back(call, material);
    state.Filtering = m_Filtering;
    m_Gl->Draw(m_Triangles.data(), m_Triangles.size(), state);
}
} // namespace zpx_dx8

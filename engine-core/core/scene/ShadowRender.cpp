// The shadow pass of a scene's render. For each shadow the walk met: the caster's visible meshes bound a sphere;
// the light (the shadow's world translation) looks at that sphere through a square frustum that just holds it;
// the device draws the caster's meshes into a silhouette of the shadow's texture width, then the receiving
// meshes whose bounds meet the frustum beyond the caster's near side, darkened by the tint where the
// silhouette falls on them (zpx/shadow.h gives the rules, zpx/gfx.h the device's side).
#include "scene/ShadowRender.h"

#include "geometry/SkinPose.h"
#include "kernel/CoreLog.h"
#include "scene/NodeWalk.h"
#include "zpx/geometry.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

namespace zpx_core
{
namespace
{
// The widest half-angle the light's frustum takes: a light inside or just beside its caster's bounds sees the
// caster through at most this cone (the silhouette is then cut at its rim).
constexpr float kShadow_Max_Sin = 0.985f; // about 80 degrees
// The frustum's margin around the caster's bounds, so the silhouette never touches the texture's border.
constexpr float kShadow_Margin = 1.05f;
// A caster mesh with more vertices than this is bounded by its geometry's sphere rather than by its vertices.
constexpr int kShadow_Max_Bound_Vertices = 20000;
// The smallest share of a pixel that darkens its 8 bits.
constexpr float kShadow_Least_Tint = 1.0f / 512.0f;

// The greatest length of the matrix's first three rows: how much it scales a radius.
float Shadow_Scale_Of(const ZPX_MATRIX& m)
{
    float best = 0.0f;
    for (int r = 0; r < 3; ++r)
        best = std::max(best, std::sqrt(m.m[r * 4] * m.m[r * 4] + m.m[r * 4 + 1] * m.m[r * 4 + 1] +
                                        m.m[r * 4 + 2] * m.m[r * 4 + 2]));
    return best;
}

// The geometry's sphere in world space; radius 0 when the geometry has none.
ZPX_SPHERE Shadow_World_Sphere(ZPX_GEOMETRY* geometry, const ZPX_MATRIX& world)
{
    ZPX_SPHERE sphere;
    if (geometry == nullptr)
        return sphere;
    const ZPX_SPHERE* own = geometry->Get_Bounding_Sphere();
    if (own == nullptr || !(own->radius > 0.0f))
        return sphere;
    sphere.centre = own->centre * world;
    sphere.radius = own->radius * Shadow_Scale_Of(world);
    return sphere;
}

// Whether the mesh draws anything the walk would draw.
bool Shadow_Mesh_Draws(ZPX_NODE* node)
{
    return static_cast<ZPX_MESH*>(node)->Get_Geometry() != nullptr;
}

// Adds the geometry's points in world space (its parts' for a multiple geometry), or its sphere's extremes when
// it has too many points or none.
void Shadow_Gather_Points(ZPX_GEOMETRY* geometry, const ZPX_MATRIX& world, std::vector<ZPX_VECTOR>& points, int depth)
{
    if (geometry == nullptr || depth > 16)
        return;
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Shadow_Gather_Points(multi->Get_Part(i), world, points, depth + 1);
        return;
    }
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    if (data != nullptr && data->Positions != nullptr && data->Position_Count > 0 &&
        data->Position_Count <= kShadow_Max_Bound_Vertices)
    {
        for (int i = 0; i < data->Position_Count; ++i)
            points.push_back(data->Positions[i] * world);
        return;
    }
    const ZPX_SPHERE sphere = Shadow_World_Sphere(geometry, world);
    if (sphere.radius > 0.0f)
        for (const ZPX_VECTOR& axis : {ZPX_VECTOR_X, ZPX_VECTOR_Y, ZPX_VECTOR_Z})
        {
            points.push_back(sphere.centre + axis * sphere.radius);
            points.push_back(sphere.centre - axis * sphere.radius);
        }
}

// The mesh's points in world space: a skin's as its bones pose it (as it is drawn), else its geometry's placed by
// the mesh's object matrix.
void Shadow_Mesh_Points(ZPX_NODE* mesh, std::vector<ZPX_VECTOR>& points)
{
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(mesh)->Get_Geometry();
    if (Poses_Skin(mesh, geometry))
    {
        Skin_Pose pose;
        if (Pose_Skin(mesh, geometry, pose) == ZPX_OK)
            points.insert(points.end(), pose.Positions.begin(), pose.Positions.end());
        return;
    }
    Shadow_Gather_Points(geometry, *mesh->Get_Object_Matrix(), points, 0);
}

// The mesh's sphere in world space; for a skin, one around its posed points.
ZPX_SPHERE Shadow_Mesh_Sphere(ZPX_NODE* mesh)
{
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(mesh)->Get_Geometry();
    if (!Poses_Skin(mesh, geometry))
        return Shadow_World_Sphere(geometry, *mesh->Get_Object_Matrix());
    std::vector<ZPX_VECTOR> points;
    Shadow_Mesh_Points(mesh, points);
    ZPX_SPHERE sphere;
    if (points.empty())
        return sphere;
    ZPX_VECTOR lo = points[0], hi = points[0];
    for (const ZPX_VECTOR& p : points)
    {
        lo = ZPX_VECTOR(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 1.0f);
        hi = ZPX_VECTOR(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 1.0f);
    }
    sphere.centre = (lo + hi) * 0.5f;
    float radius2 = 0.0f;
    for (const ZPX_VECTOR& p : points)
        radius2 = std::max(radius2, (p - sphere.centre).Norm2());
    sphere.radius = std::sqrt(radius2);
    return sphere;
}

// Whether the node and every node above it are shown.
bool Shadow_Shown(ZPX_NODE* node)
{
    for (int depth = 0; node != nullptr && depth < 4096; node = node->Get_Parent(), ++depth)
        if (!node->Is_Visible())
            return false;
    return true;
}

// Whether node is below (or is) top.
bool Shadow_Below(ZPX_NODE* node, ZPX_NODE* top)
{
    for (int depth = 0; node != nullptr && depth < 4096; node = node->Get_Parent(), ++depth)
        if (node == top)
            return true;
    return false;
}

// The light's view (looking from light at target along -z, x to the right, y up) then a square perspective of
// half-angle tan t, depth from near_clip to far_clip: the device's projection conventions.
ZPX_MATRIX Shadow_View_Projection(const ZPX_VECTOR& light, const ZPX_VECTOR& target, float t, float near_clip,
                                  float far_clip)
{
    ZPX_VECTOR f = target - light;
    f.Normalize();
    const ZPX_VECTOR up = std::fabs(f.z) < 0.99f ? ZPX_VECTOR_Z : ZPX_VECTOR_Y;
    ZPX_VECTOR right = Zpx_Cross(f, up);
    right.Normalize();
    const ZPX_VECTOR top = Zpx_Cross(right, f);
    ZPX_MATRIX view;
    const float axes[3][3] = {{right.x, right.y, right.z}, {top.x, top.y, top.z}, {-f.x, -f.y, -f.z}};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            view.m[r * 4 + c] = axes[c][r];
        view.m[r * 4 + 3] = 0.0f;
    }
    view.m[12] = -Zpx_Dot(light, right);
    view.m[13] = -Zpx_Dot(light, top);
    view.m[14] = Zpx_Dot(light, f);
    view.m[15] = 1.0f;
    ZPX_MATRIX projection;
    std::fill(std::begin(projection.m), std::end(projection.m), 0.0f);
    projection.m[0] = 1.0f / t;
    projection.m[5] = 1.0f / t;
    projection.m[10] = (far_clip + near_clip) / (near_clip - far_clip);
    projection.m[11] = -1.0f;
    projection.m[14] = 2.0f * far_clip * near_clip / (near_clip - far_clip);
    ZPX_MATRIX product;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += view.m[i * 4 + k] * projection.m[k * 4 + j];
            product.m[i * 4 + j] = sum;
        }
    return product;
}

// Whether a sphere meets the cone from apex along axis (unit) of half-angle (sine s, cosine c), beyond near.
bool Shadow_Sphere_In_Cone(const ZPX_SPHERE& sphere, const ZPX_VECTOR& apex, const ZPX_VECTOR& axis, float s, float c,
                           float near_distance)
{
    if (!(sphere.radius > 0.0f))
        return true; // no bounds: the device's own test decides
    const ZPX_VECTOR v = sphere.centre - apex;
    const float along = Zpx_Dot(v, axis);
    if (along + sphere.radius < near_distance)
        return false;
    const float across = std::sqrt(std::max(0.0f, v.Norm2() - along * along));
    return across * c - along * s <= sphere.radius;
}

// One shadow: its pass made, its caster and receivers drawn. ZPX_NOT_HANDLED when the device draws no shadows.
int Shadow_Draw_One(ZPX_SCENE* scene, ZPX_CAMERA* camera, ZPX_GFX* device, ZPX_SHADOW* shadow,
                    const std::vector<ZPX_NODE*>& receivers)
{
    ZPX_NODE* caster = shadow->Get_Caster();
    if (caster == nullptr || !Shadow_Shown(caster))
        return ZPX_OK;
    const ZPX_COLOR& color = shadow->Get_Color();
    if (std::isnan(color.r + color.g + color.b + color.a))
        return ZPX_OK;
    const float tint[4] = {std::clamp(color.r, 0.0f, 1.0f), std::clamp(color.g, 0.0f, 1.0f),
                           std::clamp(color.b, 0.0f, 1.0f), std::clamp(color.a, 0.0f, 1.0f)};
    // The share a covered pixel loses at most: nothing to draw below a step of its 8 bits.
    if (tint[3] * (1.0f - std::min({tint[0], tint[1], tint[2]})) < kShadow_Least_Tint)
        return ZPX_OK;

    // The caster's visible meshes, and the bounds of their points as posed now.
    std::vector<ZPX_NODE*> meshes;
    std::vector<ZPX_VECTOR> points;
    Walk_Nodes(caster,
               [&](ZPX_NODE* node)
               {
                   if (!node->Is_Visible())
                       return Walk_Step::Skip_Below;
                   if (node->Is_Kind_Of(zpx_id::MESH) && Shadow_Mesh_Draws(node))
                   {
                       meshes.push_back(node);
                       Shadow_Mesh_Points(node, points);
                   }
                   return Walk_Step::Go_On;
               });
    if (meshes.empty() || points.empty())
        return ZPX_OK;
    ZPX_VECTOR lo = points[0], hi = points[0];
    for (const ZPX_VECTOR& p : points)
    {
        lo = ZPX_VECTOR(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 1.0f);
        hi = ZPX_VECTOR(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 1.0f);
    }
    const ZPX_VECTOR centre = (lo + hi) * 0.5f;
    float radius2 = 0.0f;
    for (const ZPX_VECTOR& p : points)
        radius2 = std::max(radius2, (p - centre).Norm2());
    const float radius = std::sqrt(radius2) * kShadow_Margin;

    const ZPX_VECTOR light = shadow->Get_World_Matrix()->Get_Translation();
    ZPX_VECTOR axis = centre - light;
    const float distance = axis.Norm();
    if (!(radius > 0.0f) || !(distance > radius * 1.0e-3f) || !std::isfinite(distance))
        return ZPX_OK; // a point caster, or a light at its centre: no direction to cast along
    axis.Normalize();
    const float s = std::min(radius / distance, kShadow_Max_Sin);
    const float c = std::sqrt(1.0f - s * s);

    ZPX_SHADOW_PASS pass = {};
    pass.Shadow = shadow;
    pass.Caster = caster;
    pass.Light = light;
    pass.Light_View_Projection = Shadow_View_Projection(
        light, centre, s / c, std::max(distance - radius, distance * 1.0e-3f), distance + radius);
    pass.Near = std::max(distance - radius, 0.0f);
    pass.Texture_Width = std::clamp(shadow->Get_Texture_Width(), ZPX_SHADOW_MIN_WIDTH, ZPX_SHADOW_MAX_WIDTH);
    std::copy(std::begin(tint), std::end(tint), pass.Tint);
    int result = device->Begin_Shadow(&pass);
    if (result != ZPX_OK)
        return result;
    for (ZPX_NODE* mesh : meshes)
        if (result == ZPX_OK)
            result = Draw_Shadow_Mesh(scene, camera, mesh, device, ZPX_SHADOW_CASTER);
    for (ZPX_NODE* mesh : receivers)
    {
        if (result != ZPX_OK)
            break;
        if (Shadow_Below(mesh, caster) || !Shadow_Mesh_Draws(mesh))
            continue;
        const ZPX_SPHERE bounds = Shadow_Mesh_Sphere(mesh);
        if (Shadow_Sphere_In_Cone(bounds, light, axis, s, c, pass.Near))
            result = Draw_Shadow_Mesh(scene, camera, mesh, device, ZPX_SHADOW_RECEIVER);
    }
    const int ended = device->End_Shadow();
    return result != ZPX_OK ? result : ended;
}
} // namespace

bool Receives_Shadows(ZPX_NODE* mesh)
{
    if ((mesh->Get_Flags() & ZPX_NODE_RECEIVES_SHADOW) != 0)
        return true;
    // The level build makes the decor's static geometry on new meshes, whose flag word is 0 in this core, and
    // scene files hold that word as it was saved. The game was written for meshes that receive shadows until it
    // clears the flag (it clears it on its characters, on objects that ask for none and on its overlays, and
    // never sets it): left to the flag, the decor would receive no shadow at all.
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(mesh)->Get_Geometry();
    return geometry != nullptr && geometry->Is_Kind_Of(zpx_id::STGM);
}

void SHADOW_WORK::Add_Shadow(ZPX_SHADOW* shadow)
{
    shadow->Add_Ref();
    m_Shadows.push_back(shadow);
}

void SHADOW_WORK::Add_Receiver(ZPX_NODE* mesh)
{
    mesh->Add_Ref();
    m_Receivers.push_back(mesh);
}

void SHADOW_WORK::Clear()
{
    for (ZPX_SHADOW* shadow : m_Shadows)
        shadow->Release();
    for (ZPX_NODE* mesh : m_Receivers)
        mesh->Release();
    m_Shadows.clear();
    m_Receivers.clear();
}

int Render_Shadows(ZPX_SCENE* scene, ZPX_CAMERA* camera, ZPX_GFX* device, const SHADOW_WORK& work)
{
    for (ZPX_SHADOW* shadow : work.Shadows())
    {
        const int result = Shadow_Draw_One(scene, camera, device, shadow, work.Receivers());
        if (result == ZPX_NOT_HANDLED)
            return ZPX_OK; // a device that draws no shadows
        if (result != ZPX_OK)
        {
            Core_Log("ZPX_SCENE::Render: the shadow '%s' could not be drawn (%d)",
                     shadow->Get_Name() != nullptr ? shadow->Get_Name() : "", result);
            return result;
        }
    }
    return ZPX_OK;
}
} // namespace zpx_core

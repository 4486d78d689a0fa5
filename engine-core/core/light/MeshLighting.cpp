// A mesh's vertex lighting (ZPX_MESH::Compute_Lighting): the light model of engine-core/docs/lighting.md.
//
// Every vertex of the mesh's geometry, taken to world space through the mesh's object matrix, sums the light
// of each light of the mesh's light set; the sum (1.0 = full colour) is stored as the engine's colour pair,
// whose two bytes per channel add up to 0..510.
#include "light/ShadowSnapshot.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace
{
// How far a shadow ray starts off the lit surface, and stops short of the light, in world units.
constexpr float kShadow_Offset = 0.01f;

struct LIGHT_TERM
{
    enum Kind
    {
        Ambient,
        Omni,
        Spot,
        Directional
    } Type;
    float r, g, b;           // colour × multiplier
    ZPX_VECTOR Position;     // omni and spot: world position
    ZPX_VECTOR Axis;         // spot: where the cone points; directional: towards the light (unit)
    float Fade_Start, Range; // omni and spot
    float Cos_Cone;          // spot
    bool Shadows;
};

ZPX_VECTOR Row_Direction(const ZPX_MATRIX& m, int row)
{
    ZPX_VECTOR v{m.m[row * 4 + 0], m.m[row * 4 + 1], m.m[row * 4 + 2], 1.0f};
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
    {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return v;
}

bool Make_Term(ZPX_NODE* node, LIGHT_TERM& term)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::LIGH))
        return false;
    auto* light = static_cast<ZPX_LIGHT*>(node);
    const ZPX_COLOR& color = light->Get_Color();
    float multiplier = light->Get_Multiplier();
    term.r = color.r * multiplier;
    term.g = color.g * multiplier;
    term.b = color.b * multiplier;
    term.Fade_Start = light->Get_Fade_Start();
    term.Range = light->Get_Range();
    term.Cos_Cone = std::cos(light->Get_Cone());
    term.Shadows = (node->Get_Flags() & ZPX_LIGHT_FLAG_SHADOWS) != 0;
    const ZPX_MATRIX& world = *node->Get_World_Matrix();
    term.Position = {world.m[12], world.m[13], world.m[14], 1.0f};
    ZPX_VECTOR z = Row_Direction(world, 2);
    if (node->Is_Kind_Of(zpx_id::LAMB))
        term.Type = LIGHT_TERM::Ambient;
    else if (node->Is_Kind_Of(zpx_id::LSPO))
    {
        term.Type = LIGHT_TERM::Spot;
        term.Axis = {-z.x, -z.y, -z.z, 1.0f}; // the cone opens along the node's -Z axis
    }
    else if (node->Is_Kind_Of(zpx_id::LOMN))
        term.Type = LIGHT_TERM::Omni;
    else if (node->Is_Kind_Of(zpx_id::LDIR))
    {
        term.Type = LIGHT_TERM::Directional;
        term.Axis = z; // rays travel along -Z, so the light lies towards +Z
    }
    else
        return false;
    return true;
}

// The store of a channel value (0 = dark, 255 = full colour, up to 510 over-bright) into its two bytes.
void Store(float value, uint32_t& first, uint32_t& second, int shift)
{
    uint32_t low = 0, high = 0;
    if (value > 255.0f)
    {
        low = 255;
        high = value - 255.0f >= 255.0f ? 255u : static_cast<uint32_t>(value - 255.0f);
    }
    else if (value >= 0.0f)
        low = static_cast<uint32_t>(value);
    first = (first & ~(0xffu << shift)) | (low << shift);
    second = (second & ~(0xffu << shift)) | (high << shift);
}
} // namespace

struct ZPX_MESH_LIGHTING::STATE
{
    std::vector<LIGHT_TERM> Terms;
    ZPX_MATRIX Object;
    ZPX_NODE* Root = nullptr; // for the collision walk when there is no snapshot
    std::shared_ptr<const zpx_core::SHADOW_SNAPSHOT> Snapshot;
};

ZPX_MESH_LIGHTING::ZPX_MESH_LIGHTING(ZPX_MESH* mesh) : m_State(std::make_unique<STATE>())
{
    STATE& state = *m_State;
    if (ZPX_LIGHT_SET* set = mesh->Get_Light_Set())
        for (int i = 0; i < set->Light_Count(); ++i)
        {
            LIGHT_TERM term{};
            if (Make_Term(set->Get_Light(i), term))
                state.Terms.push_back(term);
        }
    ZPX_NODE* root = mesh;
    while (root->Get_Parent() != nullptr)
        root = root->Get_Parent();
    state.Root = root;
    state.Object = *mesh->Get_Object_Matrix();
    // The tree's shadow snapshot when its owner took one, else each segment walks the tree's collision.
    state.Snapshot = zpx_core::Find_Shadow_Snapshot(root);
}

ZPX_MESH_LIGHTING::~ZPX_MESH_LIGHTING() = default;

bool ZPX_MESH_LIGHTING::Has_Snapshot() const
{
    return m_State->Snapshot != nullptr;
}

void ZPX_MESH_LIGHTING::Light(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals, int count,
                              ZPX_VERTEX_COLOR* colors) const
{
    const STATE& state = *m_State;
    const ZPX_MATRIX& object = state.Object;
    const zpx_core::SHADOW_SNAPSHOT* snapshot = state.Snapshot.get();
    ZPX_NODE* root = state.Root;
    auto blocked = [&](const ZPX_VECTOR& a, const ZPX_VECTOR& b)
    { return snapshot != nullptr ? zpx_core::Snapshot_Blocked(*snapshot, a, b) : Zpx_Shadow_Blocked(root, a, b); };
    const bool has_normals = normals != nullptr;

    for (int v = 0; v < count; ++v)
    {
        ZPX_VECTOR q;
        q.Set_Transform(positions[v], object);
        ZPX_VECTOR n{0.0f, 0.0f, 0.0f, 1.0f};
        if (has_normals)
        {
            const ZPX_VECTOR& local = normals[v];
            n.x = local.x * object.m[0] + local.y * object.m[4] + local.z * object.m[8];
            n.y = local.x * object.m[1] + local.y * object.m[5] + local.z * object.m[9];
            n.z = local.x * object.m[2] + local.y * object.m[6] + local.z * object.m[10];
            float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (length > 0.0f)
            {
                n.x /= length;
                n.y /= length;
                n.z /= length;
            }
        }
        float r = 0.0f, g = 0.0f, b = 0.0f;
        for (const LIGHT_TERM& term : state.Terms)
        {
            float factor = 1.0f;
            if (term.Type == LIGHT_TERM::Directional)
            {
                if (has_normals)
                    factor = std::max(0.0f, n.x * term.Axis.x + n.y * term.Axis.y + n.z * term.Axis.z);
            }
            else if (term.Type != LIGHT_TERM::Ambient)
            {
                float dx = term.Position.x - q.x, dy = term.Position.y - q.y, dz = term.Position.z - q.z;
                float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (term.Range > 0.0f && d >= term.Range)
                    continue;
                if (term.Range > 0.0f && d > term.Fade_Start)
                    factor = term.Range > term.Fade_Start ? (term.Range - d) / (term.Range - term.Fade_Start) : 0.0f;
                if (d > 0.0f)
                {
                    dx /= d;
                    dy /= d;
                    dz /= d;
                    if (has_normals)
                        factor *= std::max(0.0f, n.x * dx + n.y * dy + n.z * dz);
                    // Spot: only points inside the cone (the direction from the light within the half angle).
                    if (term.Type == LIGHT_TERM::Spot &&
                        -(dx * term.Axis.x + dy * term.Axis.y + dz * term.Axis.z) < term.Cos_Cone)
                        continue;
                }
                if (factor <= 0.0f)
                    continue;
                if (term.Shadows && d > 2.0f * kShadow_Offset)
                {
                    ZPX_VECTOR start{q.x + (n.x + dx) * kShadow_Offset, q.y + (n.y + dy) * kShadow_Offset,
                                     q.z + (n.z + dz) * kShadow_Offset, 1.0f};
                    ZPX_VECTOR end{term.Position.x - dx * kShadow_Offset, term.Position.y - dy * kShadow_Offset,
                                   term.Position.z - dz * kShadow_Offset, 1.0f};
                    if (blocked(start, end))
                        continue;
                }
            }
            r += term.r * factor;
            g += term.g * factor;
            b += term.b * factor;
        }
        uint32_t first = 0xff000000u, second = 0xff000000u;
        Store(r * 255.0f, first, second, 16);
        Store(g * 255.0f, first, second, 8);
        Store(b * 255.0f, first, second, 0);
        colors[v].Color = first;
        colors[v].Second = second;
    }
}

int ZPX_MESH::Compute_Lighting()
{
    if (m_Geometry == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_VERTEX_DATA* data = m_Geometry->Get_Vertex_Data();
    const int count = data->Position_Count;
    if (data->Color_Count != count || data->Colors == nullptr)
    {
        int result = m_Geometry->Set_Vertex_Components(ZPX_VERTEX_COLORS, count);
        if (result != ZPX_OK)
            return result;
        data = m_Geometry->Get_Vertex_Data();
    }
    try
    {
        const ZPX_MESH_LIGHTING lighting(this);
        const bool has_normals = data->Normals != nullptr && data->Normal_Count >= count;
        lighting.Light(data->Positions, has_normals ? data->Normals : nullptr, count, data->Colors);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

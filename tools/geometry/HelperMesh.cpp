/*
 * Builds small display shapes in code and hangs them into a scene: rings around bounding spheres,
 * an axis cross, a textured quad and an axis model. Add_Sphere_Helpers walks a subtree, makes the
 * shared rings geometry on first need and lets Attach_Rings scale one ring mesh to each sphere;
 * the pointer m_Rings is also how existing ring meshes are recognised. The other shapes are built
 * anew on each call, and Create_Axis_Node moves the mesh out of a temporary scene from
 * Make_Axis_Scene. New objects arrive unheld, so the code takes a reference while it works on one
 * and drops it once another object has taken it over.
 */
#include "geometry/HelperMesh.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr ZPX_ID kSphere_Field = ZPX_MAKE_ID(0x05, 's', 'p', 'h');
constexpr ZPX_ID kUnits_Per_Metre = ZPX_MAKE_ID('A', 'u', 'p', 'm');
constexpr uint32_t kHelper_Flag = 2;

// Asks the kernel for a class by its id and checks the kind before the cast, so T must be the
// class that id stands for. Null when nothing was made or the object is of another kind. The
// kernel must exist before the call.
template <class T> T* Make(ZPX_ID id)
{
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(id);
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

// The material is returned unheld; a caller that keeps using it takes its own reference first.
ZPX_MATERIAL* Make_Material(uint32_t flags, const ZPX_COLOR& colour)
{
    ZPX_MATERIAL* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
    if (material == nullptr)
        return nullptr;
    ZPX_MATERIAL_PARAMETERS* parameters = material->Get_Parameters();
    parameters->Flags = flags;
    parameters->Diffuse = colour;
    parameters->Intensity = 1.0f;
    parameters->Opacity = 1.0f;
    return material;
}

// Takes one material reference per face. The face is zeroed first without releasing anything, so
// it must be a fresh one that holds no material yet. Corners are stored in 16 bits, which limits
// vertex numbers to 65535.
void Set_Face(ZPX_FACE& face, ZPX_MATERIAL* material, int a, int b, int c)
{
    std::memset(&face, 0, sizeof face);
    face.Material = material;
    if (material != nullptr)
        material->Add_Ref();
    face.Corners[0] = uint16_t(a);
    face.Corners[1] = uint16_t(b);
    face.Corners[2] = uint16_t(c);
}

// One arrow of the axis model: 14 vertices (a shaft of two crossed quads, a four-sided head with the centre
// of its base) from the origin along axis a, the other two axes b and c across it.
void Arrow_Vertices(ZPX_VECTOR* out, int a, int b, int c)
{
    constexpr float kLength = 92.6f, kHead = 70.3f, kHalf_Head = 3.7f, kHalf_Shaft = 0.9f;
    // Places a point by axis number, so one table of offsets serves all three arrows: with a = 1,
    // b = 2, c = 0, point(70.3, 0.9, 0) gives (0, 70.3, 0.9).
    auto point = [&](float along, float across_b, float across_c)
    {
        float v[3] = {};
        v[a] = along;
        v[b] = across_b;
        v[c] = across_c;
        return ZPX_VECTOR(v[0], v[1], v[2], 1.0f);
    };
    // The triangle table relies on this order: 0 to 3 are the shaft quad in the a-b plane, 4 to 7
    // the one in the a-c plane, 8 to 11 the corners of the head's base in turn, 12 the tip and 13
    // the centre of the base.
    out[0] = point(0, -kHalf_Shaft, 0);
    out[1] = point(0, kHalf_Shaft, 0);
    out[2] = point(kHead, kHalf_Shaft, 0);
    out[3] = point(kHead, -kHalf_Shaft, 0);
    out[4] = point(0, 0, -kHalf_Shaft);
    out[5] = point(0, 0, kHalf_Shaft);
    out[6] = point(kHead, 0, kHalf_Shaft);
    out[7] = point(kHead, 0, -kHalf_Shaft);
    out[8] = point(kHead, -kHalf_Head, -kHalf_Head);
    out[9] = point(kHead, kHalf_Head, -kHalf_Head);
    out[10] = point(kHead, kHalf_Head, kHalf_Head);
    out[11] = point(kHead, -kHalf_Head, kHalf_Head);
    out[12] = point(kLength, 0, 0);
    out[13] = point(kHead, 0, 0);
}

// The triangles of one arrow (vertex numbers relative to its first vertex).
constexpr int kArrow_Triangles[][3] = {
    {0, 1, 2},  {0, 2, 3},   {4, 5, 6},    {4, 6, 7},   // shaft
    {8, 9, 12}, {9, 10, 12}, {10, 11, 12}, {11, 8, 12}, // head sides
    {8, 13, 9}, {9, 13, 10}, {10, 13, 11}, {11, 13, 8}, // head base
};
} // namespace

ZPX_LABEL_CLASS(HELPER_MESH, zpx_tools_id::HLPM, zpx_id::SELF, ZPX_NO_FIELDS, "Helper Mesh");

HELPER_MESH::~HELPER_MESH()
{
    if (m_Rings != nullptr)
        m_Rings->Release();
}

// Each ring is a closed ribbon of 20 segments with two edges of 20 vertices, which gives 3 * 40 =
// 120 vertices, and 3 * 20 * 4 = 240 faces. If the geometry cannot be made, m_Rings stays null and
// Attach_Rings does nothing.
void HELPER_MESH::Make_Rings(ZPX_NODE* node)
{
    const ZPX_COLOR colours[3] = {ZPX_COLOR(1, 0, 0, 1), ZPX_COLOR(0, 1, 0, 1), ZPX_COLOR(0, 0, 1, 1)};
    ZPX_MATERIAL* materials[3] = {};
    for (int r = 0; r < 3; ++r)
    {
        // The reference taken here keeps the material alive until the end of the function, whether
        // or not a scene or a face takes it. A material that could not be made leaves its ring's
        // faces with a null one.
        materials[r] = Make_Material(0, colours[r]);
        if (materials[r] != nullptr)
            materials[r]->Add_Ref();
    }
    ZPX_SCENE* scene = node != nullptr ? node->Get_Scene() : nullptr;
    if (scene != nullptr && scene->Is_Kind_Of(zpx_id::ANIM))
        for (ZPX_MATERIAL* material : materials)
            if (material != nullptr)
                (void)scene->Add_Material(material);
    m_Rings = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    if (m_Rings != nullptr)
    {
        m_Rings->Add_Ref();
        (void)m_Rings->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 120);
        ZPX_VERTEX_DATA* data = m_Rings->Get_Vertex_Data();
        // The count is tested so that nothing is written when the 120 positions were not set up.
        for (int i = 0; i < 20 && data->Position_Count == 120; ++i)
        {
            // The factors come to pi / 10, or 18 degrees a step, so 20 steps close the circle. At
            // i = 5 the angle is 90 degrees and vertex 5 lies at about (0, 1, 0.05), vertex 45 at
            // (0.05, 0, 1).
            const float theta = float(i) * 3.1415927f * 4.0f * 0.025f;
            const float c = std::cos(theta), s = std::sin(theta);
            data->Positions[i] = ZPX_VECTOR(c, s, 0.05f, 1.0f);
            data->Positions[20 + i] = ZPX_VECTOR(c, s, -0.05f, 1.0f);
            data->Positions[40 + i] = ZPX_VECTOR(0.05f, c, s, 1.0f);
            data->Positions[60 + i] = ZPX_VECTOR(-0.05f, c, s, 1.0f);
            data->Positions[80 + i] = ZPX_VECTOR(s, 0.05f, c, 1.0f);
            data->Positions[100 + i] = ZPX_VECTOR(s, -0.05f, c, 1.0f);
        }
        (void)m_Rings->Add_Faces(240);
        ZPX_FACE* faces = m_Rings->Get_Faces();
        for (int r = 0; faces != nullptr && r < 3 && m_Rings->Face_Count() == 240; ++r)
            for (int i = 0; i < 20; ++i)
            {
                // b is the ring's first vertex and j the next step, wrapping from 19 to 0 to close
                // the ribbon. For r = 1, i = 19: b = 40, j = 0, the faces are 156 to 159 and the
                // first has corners 59, 40, 79.
                const int b = 40 * r, j = (i + 1) % 20;
                ZPX_FACE* f = faces + (r * 20 + i) * 4;
                // Faces 0 and 1 are the same triangle with opposite winding, and so are 2 and 3;
                // this is what makes the ribbon visible from both sides.
                Set_Face(f[0], materials[r], b + i, b + j, b + 20 + i);
                Set_Face(f[1], materials[r], b + i, b + 20 + i, b + j);
                Set_Face(f[2], materials[r], b + j, b + 20 + j, b + 20 + i);
                Set_Face(f[3], materials[r], b + j, b + 20 + i, b + 20 + j);
            }
        (void)m_Rings->Refresh();
    }
    for (ZPX_MATERIAL* material : materials)
        if (material != nullptr)
            material->Release();
}

// Looks at direct children only and compares geometry pointers, so rings made by another
// HELPER_MESH object do not count.
bool HELPER_MESH::Has_Rings(ZPX_NODE* node) const
{
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        ZPX_NODE* child = node->Get_Child(i);
        if (child != nullptr && child->Is_Class(zpx_id::MESH) && m_Rings != nullptr &&
            static_cast<ZPX_MESH*>(child)->Get_Geometry() == m_Rings)
            return true;
    }
    return false;
}

// Does not test for existing rings itself. A multi-geometry puts several ring meshes under one
// node, and a test in here would stop after the first part; the caller has to ask Has_Rings before
// the call.
void HELPER_MESH::Attach_Rings(ZPX_NODE* node, ZPX_GEOMETRY* geometry)
{
    if (m_Rings == nullptr)
        return;
    if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Attach_Rings(node, multi->Get_Part(i));
    }
    // With a geometry its own sphere is used, without one the node's sphere field. No sphere means
    // no rings.
    const ZPX_SPHERE* sphere = nullptr;
    if (geometry != nullptr)
        sphere = geometry->Get_Bounding_Sphere();
    else
        sphere = static_cast<const ZPX_SPHERE*>(node->Get_Field_Value(kSphere_Field));
    if (sphere == nullptr)
        return;
    ZPX_MESH* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    if (mesh == nullptr)
        return;
    mesh->Add_Ref();
    (void)mesh->Set_Geometry(m_Rings);
    ZPX_MATRIX offset = ZPX_MATRIX_IDENTITY;
    if (const ZPX_MATRIX* own = node->Get_Offset_Matrix())
        offset = *own;
    // The rings have radius 1, so scaling the first three rows by the sphere's radius and adding
    // its centre to the translation fits them to the sphere. With an identity offset, radius 2 and
    // centre (1, 0, 0), the ring point (1, 0, 0.05) lands at (3, 0, 0.1).
    for (int i = 0; i < 12; ++i)
        offset.m[i] *= sphere->radius;
    offset.m[12] += sphere->centre.x;
    offset.m[13] += sphere->centre.y;
    offset.m[14] += sphere->centre.z;
    (void)mesh->Set_Offset_Matrix(&offset);
    (void)mesh->Set_Parent(node);
    (void)mesh->Set_Flags(kHelper_Flag);
    mesh->Release();
}

void HELPER_MESH::Add_Sphere_Helpers(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    // Must come before the Has_Rings tests below, which compare against m_Rings.
    if (m_Rings == nullptr)
        Make_Rings(node);
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && !Has_Rings(node))
            Attach_Rings(node, geometry);
    }
    // A node other than a mesh is also asked for its rings first: a second call would otherwise hang a second
    // ring mesh over the first on every camera, light or helper node, drawn twice in the viewer.
    else if (node->Get_Field_Value(kSphere_Field) != nullptr && !Has_Rings(node))
        Attach_Rings(node, nullptr);
    // The child count is read anew on each pass, so ring meshes just attached can turn up in this
    // loop. They are skipped: a ring mesh has a geometry too and would be given rings of its own,
    // and those again, without end.
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        ZPX_NODE* child = node->Get_Child(i);
        if (child == nullptr || (child->Is_Class(zpx_id::MESH) &&
                                 static_cast<ZPX_MESH*>(child)->Get_Geometry() == m_Rings && m_Rings != nullptr))
            continue;
        Add_Sphere_Helpers(child);
    }
    // Sector members are visited besides the children. A node reached both ways still gets its
    // rings once, because Has_Rings finds them on the second visit.
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Add_Sphere_Helpers(sector->Get_Member(i));
    }
}

ZPX_COMPLEX_GEOM* HELPER_MESH::Create_Axis_Geometry(ZPX_COLOR colour)
{
    ZPX_COMPLEX_GEOM* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    if (geometry == nullptr)
        return nullptr;
    static const ZPX_VECTOR kVertices[12] = {
        {-0.5f, 0.05f, 0, 1}, {-0.5f, -0.05f, 0, 1}, {0.5f, 0.05f, 0, 1}, {0.5f, -0.05f, 0, 1},
        {0, -0.5f, 0.05f, 1}, {0, -0.5f, -0.05f, 1}, {0, 0.5f, 0.05f, 1}, {0, 0.5f, -0.05f, 1},
        {0.05f, 0, -0.5f, 1}, {-0.05f, 0, -0.5f, 1}, {0.05f, 0, 0.5f, 1}, {-0.05f, 0, 0.5f, 1},
    };
    (void)geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 12);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int i = 0; i < 12 && i < data->Position_Count; ++i)
        data->Positions[i] = kVertices[i];
    // The material is plain white; the caller's colour goes only into the wire colour of the
    // faces.
    ZPX_MATERIAL* material = Make_Material(2, ZPX_COLOR(1, 1, 1, 1));
    if (material != nullptr)
        material->Add_Ref();
    (void)geometry->Add_Faces(12);
    ZPX_FACE* faces = geometry->Get_Faces();
    for (int r = 0; faces != nullptr && r < 3 && geometry->Face_Count() == 12; ++r)
    {
        // Each ribbon has four vertices, b and b + 1 at one end, b + 2 and b + 3 at the other. The
        // first two faces cover it and the last two repeat them with reversed winding. For r = 2
        // both the vertices and the faces are numbers 8 to 11.
        const int b = 4 * r;
        ZPX_FACE* f = faces + 4 * r;
        Set_Face(f[0], material, b, b + 1, b + 3);
        Set_Face(f[1], material, b, b + 3, b + 2);
        Set_Face(f[2], material, b, b + 3, b + 1);
        Set_Face(f[3], material, b, b + 2, b + 3);
        for (int k = 0; k < 4; ++k)
        {
            f[k].Wire_Color[0] = colour.r;
            f[k].Wire_Color[1] = colour.g;
            f[k].Wire_Color[2] = colour.b;
            f[k].Wire_Color[3] = colour.a;
        }
    }
    if (material != nullptr)
        material->Release();
    (void)geometry->Refresh();
    return geometry;
}

ZPX_MESH* HELPER_MESH::Create_Texture_Quad(ZPX_TEXTURE_UNIT* texture, ZPX_NODE* parent)
{
    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    ZPX_MESH* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    ZPX_MATERIAL* material = Make_Material(0x100, ZPX_COLOR(1, 1, 1, 1));
    // All three objects are made before any is used, so a failure only has to let go of those that
    // exist.
    if (primitive == nullptr || mesh == nullptr || material == nullptr)
    {
        for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(primitive), static_cast<ZPX_REFERENCE*>(mesh),
                                      static_cast<ZPX_REFERENCE*>(material)})
            if (object != nullptr)
                object->Release();
        return nullptr;
    }
    primitive->Add_Ref();
    material->Add_Ref();
    // These are half extents, since the corners run from -w to w and from -h to h: an image 256
    // wide gives w = 128 and a quad 256 units across. Without an image the quad is 256 by 256.
    float w = 128.0f, h = 128.0f;
    if (texture != nullptr)
        if (ZPX_IMAGE* image = texture->Get_Image())
        {
            w = float(image->Get_Header()->Width) * 0.5f;
            h = float(image->Get_Header()->Height) * 0.5f;
        }
    (void)primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 4);
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    const ZPX_VECTOR corners[4] = {{-w, 0, h, 1}, {w, 0, h, 1}, {w, 0, -h, 1}, {-w, 0, -h, 1}};
    for (int i = 0; i < 4 && i < data->Position_Count; ++i)
        data->Positions[i] = corners[i];
    (void)primitive->Refresh();
    (void)primitive->Set_Vertex_Components(0x100, 4);
    data = primitive->Get_Vertex_Data();
    const ZPX_UV uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4 && i < data->Uv[0].Count; ++i)
        data->Uv[0].Items[i] = uvs[i];
    (void)material->Set_Name("helper");
    (void)primitive->Set_Material(material);
    (void)primitive->Set_Texture(texture, 0);
    (void)primitive->Set_Blend(5, 6, 0);
    (void)primitive->Set_Type(ZPX_PRIM_QUADS);
    if (uint32_t* entries = primitive->Alloc_Indices(4))
    {
        // Each entry packs two 16-bit numbers, the first of the pair in the low half: {3, 3}
        // becomes 0x00030003. The order takes the two corners at -w first, then the two at w.
        const uint32_t pairs[4][2] = {{0, 0}, {3, 3}, {1, 1}, {2, 2}};
        for (int i = 0; i < 4; ++i)
            entries[i] = pairs[i][0] | (pairs[i][1] << 16);
    }
    (void)mesh->Set_Geometry(primitive);
    if (parent != nullptr)
    {
        ZPX_SCENE* scene = parent->Get_Scene();
        if (scene != nullptr && scene->Is_Kind_Of(zpx_id::SCEN))
        {
            (void)scene->Add_Material(material);
            if (texture != nullptr)
                if (ZPX_GFX* gfx = scene->Get_Gfx())
                    (void)gfx->Add_Texture(texture);
        }
        (void)mesh->Set_Parent(parent);
    }
    // Only the references taken above are dropped. The mesh was not held here, so without a parent
    // the caller has to take it over.
    material->Release();
    primitive->Release();
    return mesh;
}

ZPX_SCENE* HELPER_MESH::Make_Axis_Scene()
{
    ZPX_SCENE* scene = Make<ZPX_SCENE>(zpx_id::SCEN);
    if (scene == nullptr)
        return nullptr;
    (void)scene->Set_Name("axis.max");
    const ZPX_COLOR background(0, 0, 0, 1);
    (void)scene->Set_Field_Value(zpx_field::Scene_Background, &background);
    struct AXIS
    {
        const char* Name;
        ZPX_COLOR Colour;
        int Along;
    };
    constexpr float k = 64.0f / 255.0f;
    // The order of this table sets the order of the scene's materials and of the vertices: 0 to 13
    // belong to Y, 14 to 27 to X and 28 to 41 to Z.
    const AXIS axes[3] = {{"Material Y (green)", ZPX_COLOR(k, 1, k, 0), 1},
                          {"Material X (red)", ZPX_COLOR(1, k, k, 0), 0},
                          {"Material Z (blue)", ZPX_COLOR(k, k, 1, 0), 2}};
    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    ZPX_MESH* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    if (primitive == nullptr || mesh == nullptr)
    {
        if (primitive != nullptr)
            primitive->Release();
        if (mesh != nullptr)
            mesh->Release();
        scene->Release();
        return nullptr;
    }
    primitive->Add_Ref();
    (void)primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 42);
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    for (int x = 0; x < 3 && data->Position_Count == 42; ++x)
    {
        const AXIS& axis = axes[x];
        ZPX_MATERIAL* material = Make_Material(0, axis.Colour);
        // An arrow whose material cannot be made is left out; the others keep their places, as
        // first depends on x alone.
        if (material == nullptr)
            continue;
        material->Add_Ref();
        (void)material->Set_Name(axis.Name);
        material->Get_Parameters()->Ambient = axis.Colour;
        (void)scene->Add_Material(material);
        const int first = 14 * x;
        // The cross axes follow the main one cyclically, for Y that is Z then X. This keeps the
        // handedness, so the one triangle table winds the same way on all three arrows.
        Arrow_Vertices(data->Positions + first, axis.Along, (axis.Along + 1) % 3, (axis.Along + 2) % 3);
        (void)primitive->Set_Material(material);
        // Each arrow gets a command of its own after its material is set, with 12 triangles and so
        // 36 indices, shifted by first to the arrow's own vertices.
        if (primitive->Begin_Command(ZPX_PRIM_TRIANGLES) == ZPX_OK)
            if (uint32_t* entries = primitive->Add_Indices(int(std::size(kArrow_Triangles)) * 3))
                for (size_t t = 0; t < std::size(kArrow_Triangles); ++t)
                    for (int c = 0; c < 3; ++c)
                        entries[t * 3 + size_t(c)] = uint32_t(first + kArrow_Triangles[t][c]);
        material->Release();
    }
    (void)primitive->Finish();
    (void)mesh->Set_Name("axis");
    (void)mesh->Set_Geometry(primitive);
    primitive->Release();
    (void)mesh->Set_Parent(scene);
    return scene; // unheld, as the kernel hands out new objects
}

ZPX_NODE* HELPER_MESH::Create_Axis_Node(ZPX_NODE* parent, float size)
{
    if (parent == nullptr)
        return nullptr;
    ZPX_SCENE* scene = parent->Get_Scene();
    ZPX_SCENE* axis_scene = Make_Axis_Scene();
    if (axis_scene == nullptr)
        return nullptr;
    axis_scene->Add_Ref();
    // The axis model's materials join the parent's scene, after its own.
    if (scene != nullptr)
        for (int i = 0; i < axis_scene->Material_Count(); ++i)
            (void)scene->Add_Material(axis_scene->Get_Material(i));
    ZPX_NODE* axis = axis_scene->Get_Child(0);
    if (axis == nullptr)
    {
        axis_scene->Release();
        return nullptr;
    }
    // With units per metre of 2, size 50 gives 50 * 2 * 0.01 = 1.0, while size -50 gives 0.5
    // whatever the field holds. A missing or zero field leaves size * 0.01.
    float scale = size * 0.01f;
    if (size < 0.0f)
        scale = -size * 0.01f;
    else if (scene != nullptr)
        if (const auto* units = static_cast<const float*>(scene->Get_Field_Value(kUnits_Per_Metre));
            units != nullptr && *units != 0.0f)
            scale = size * *units * 0.01f;
    ZPX_MATRIX offset = ZPX_MATRIX_IDENTITY;
    // Elements 0, 5 and 10 are the diagonal, so the scale is the same along all axes.
    for (int i = 0; i < 3; ++i)
        offset.m[i * 5] = scale;
    (void)axis->Set_Offset_Matrix(&offset);
    (void)axis->Set_Parent(parent);
    // The axis has to be under its new parent before this release, which gives up the temporary
    // scene it came from.
    axis_scene->Release();
    return axis;
}

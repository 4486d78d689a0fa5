/*
 * Refreshes the bounding spheres of meshes and prune nodes, encloses the meshes of a subtree in
 * one sphere, and hangs display helpers for spheres and portals under a scene.
 * BOUNDING_SPHERE_BUILDER refreshes one node per Process_Node call, while Get_Bounding_Sphere
 * makes its own recursive walk through Collect_Spheres, takes the spheres as the geometries report
 * them and calls no Refresh. SCENE_HELPER works on the whole scene in Process, where two integer
 * flags, reachable through the field table and the dialog page, choose the helpers. Portals are
 * found by going from sector to link to outline, and each usable outline becomes a new mesh.
 */
#include "geometry/BoundingSphereBuilder.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/HelperMesh.h"
#include "platform/crtrand.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// The field table stores the address of this default, so it must be an object that lives as long
// as the table; both flags share it.
constexpr int32_t kFlag_Default = 0;

// Every mesh sphere of the subtree, in world space: children first to last, then sector members.
void Collect_Spheres(ZPX_NODE* node, std::vector<ZPX_SPHERE>& spheres)
{
    // A null child or member ends its branch here, which is why the loops below pass on what
    // Get_Child and Get_Member return without a test.
    if (node == nullptr)
        return;
    // A mesh without a geometry, or a geometry without a sphere, adds nothing itself, but the walk
    // still goes on to its children.
    if (node->Is_Kind_Of(zpx_id::MESH))
        if (ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry())
            if (const ZPX_SPHERE* sphere = geometry->Get_Bounding_Sphere())
            {
                // The centre goes into world space; the radius is the geometry's own (a scale in the matrix
                // does not enlarge it).
                spheres.push_back({sphere->centre * *node->Get_World_Matrix(), sphere->radius});
            }
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect_Spheres(node->Get_Child(i), spheres);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Collect_Spheres(sector->Get_Member(i), spheres);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// BOUNDING_SPHERE_BUILDER

ZPX_LABEL_CLASS(BOUNDING_SPHERE_BUILDER, zpx_tools_id::BSPB, zpx_tools_id::SCEP, ZPX_NO_FIELDS,
                "Bounding Sphere Builder");

BOUNDING_SPHERE_BUILDER::BOUNDING_SPHERE_BUILDER()
{
    Reset_Fields();
}

int BOUNDING_SPHERE_BUILDER::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    if (node->Is_Kind_Of(zpx_id::MESH))
        (void)static_cast<ZPX_MESH*>(node)->Refresh(); // a mesh that cannot refresh keeps its sphere
    if (node->Is_Kind_Of(zpx_id::PRUN))
        (void)static_cast<ZPX_PRUNE*>(node)->Refresh();
    return 0;
}

float* BOUNDING_SPHERE_BUILDER::Get_Bounding_Sphere(float* out, ZPX_NODE* node)
{
    // The caller provides room for five floats. A sphere with centre (1, 2, 3) and radius 2 is
    // written as 1, 2, 3, 1, 2.
    if (out == nullptr)
        return out;
    std::vector<ZPX_SPHERE> spheres;
    try
    {
        Collect_Spheres(node, spheres);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory drops the partial list as well, so out receives the origin and
        // radius 0. The caller cannot tell this from a subtree without meshes.
        spheres.clear();
    }
    ZPX_SPHERE sphere; // the origin, radius 0, when no mesh was found
    if (!spheres.empty())
        sphere.Set_Bounding_Spheres(spheres.data(), int(spheres.size()));
    out[0] = sphere.centre.x;
    out[1] = sphere.centre.y;
    out[2] = sphere.centre.z;
    out[3] = 1.0f;
    out[4] = sphere.radius;
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// SCENE_HELPER

ZPX_FIELD_INFO SCENE_HELPER::Fields[2] = {
    {ZPX_FIELD_OFFSET(SCENE_HELPER, m_Bounding_Sphere_Flag), zpx_tools_field::Bounding_Sphere_Flag,
     "bounding_sphere_flag", &kFlag_Default},
    {ZPX_FIELD_OFFSET(SCENE_HELPER, m_Show_Portals), zpx_tools_field::Show_Portals, "show portals", &kFlag_Default},
};

ZPX_LABEL_CLASS(SCENE_HELPER, zpx_tools_id::SHLP, zpx_tools_id::SCEP, Fields, "Helper");

SCENE_HELPER::SCENE_HELPER()
{
    Reset_Fields();
}

const FIELD_PAGE::LAYOUT& SCENE_HELPER::Page_Layout()
{
    // Both objects are static because the layout keeps the address of the template and the
    // function returns a reference to the layout.
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        60,
        "MS Sans Serif",
        8,
        {
            {-1, platform::ControlKind::GroupBox, "Show"},
            {1035, platform::ControlKind::CheckBox, "Bounding Sphere"},
            {1038, platform::ControlKind::CheckBox, "Portals"},
        },
    };
    // The control numbers tie the two tables together: 1035 and 1038 must stay the same here and
    // in the template, or a check box loses its field.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1035, zpx_tools_field::Bounding_Sphere_Flag, FIELD_PAGE::VALUE::Check},
            {1038, zpx_tools_field::Show_Portals, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int SCENE_HELPER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "SCENE_HELPER::Create_Dialog");
}

int SCENE_HELPER::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

ZPX_SCENE* SCENE_HELPER::Process(ZPX_SCENE* scene)
{
    // Cleared before the null test, so a call without a scene also leaves no stop code of an
    // earlier run behind.
    m_Stop_Code = 0;
    if (scene == nullptr)
        return nullptr;
    if (m_Bounding_Sphere_Flag != 0)
    {
        ZPX_REFERENCE* made = zpx_tools::Get_Kernel()->Create_Object(zpx_tools_id::HLPM);
        if (made != nullptr)
        {
            // The reference is held across the call and given back afterwards, which also disposes
            // of an object that turns out to be of another kind.
            made->Add_Ref();
            if (made->Is_Kind_Of(zpx_tools_id::HLPM))
                static_cast<HELPER_MESH*>(made)->Add_Sphere_Helpers(scene);
            made->Release();
        }
    }
    // The scene goes in twice: as the parent of the new meshes and as the first sector of the
    // walk. The sphere helpers come first, so the portal meshes made here are not yet in the scene
    // when the spheres are ringed.
    if (m_Show_Portals != 0)
        Add_Portal_Helpers(scene, scene);
    return scene;
}

void SCENE_HELPER::Add_Portal_Helpers(ZPX_SCENE* scene, ZPX_NODE* node)
{
    // Anything but a sector ends the recursion, so a scene that is not of the sector kind gets no
    // portal helpers at all.
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::SECT))
        return;
    Add_Link_Helpers(scene, node);
    auto* sector = static_cast<ZPX_SECTOR*>(node);
    // The count is read once and runs down: with three sectors i takes the values 2, 1, 0.
    for (int i = sector->Sector_Count(); i-- > 0;)
        Add_Portal_Helpers(scene, sector->Get_Sector(i));
}

void SCENE_HELPER::Add_Link_Helpers(ZPX_SCENE* scene, ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::SECT))
        return;
    auto* sector = static_cast<ZPX_SECTOR*>(node);
    for (int i = sector->Link_Count(); i-- > 0;)
    {
        ZPX_REFERENCE* object = sector->Get_Link(i);
        // A link slot is only known to hold a reference, so its kind is tested before the cast;
        // empty slots and other kinds are passed over.
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCLK))
            continue;
        auto* link = static_cast<ZPX_SECTOR_LINK*>(object);
        for (int p = link->Portal_Count(); p-- > 0;)
            Make_Portal_Helper(scene, link->Get_Portal(p));
        for (int p = link->Antiportal_Count(); p-- > 0;)
            Make_Portal_Helper(scene, link->Get_Antiportal(p));
    }
}

void SCENE_HELPER::Make_Portal_Helper(ZPX_SCENE* scene, ZPX_PORTAL* portal)
{
    if (scene == nullptr || portal == nullptr)
        return;
    // Starts at 0, so an outline whose count is not filled in is turned away by the test below.
    int n = 0;
    const ZPX_VECTOR* points = portal->Get_Polygon(&n);
    if (points == nullptr || n < 3)
        // An outline of fewer than three points makes no face: its n - 2 faces would be none (an empty helper mesh
        // hung under the scene) or a negative count asked of the geometry.
        return;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* mesh_object = kernel->Create_Object(zpx_id::MESH);
    ZPX_REFERENCE* geometry_object = kernel->Create_Object(zpx_id::CXGM);
    ZPX_REFERENCE* material_object = kernel->Create_Object(zpx_id::MATL);
    if (mesh_object == nullptr || geometry_object == nullptr || material_object == nullptr)
    {
        for (ZPX_REFERENCE* object : {mesh_object, geometry_object, material_object})
            if (object != nullptr)
                object->Release();
        return;
    }
    auto* mesh = static_cast<ZPX_MESH*>(mesh_object);
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(geometry_object);
    auto* material = static_cast<ZPX_MATERIAL*>(material_object);
    // The three objects are held while they are wired together, so a call below that takes and
    // drops a reference of its own cannot delete one that is still in use.
    mesh->Add_Ref();
    geometry->Add_Ref();
    material->Add_Ref();

    (void)geometry->Add_Faces(n - 2);
    ZPX_MATERIAL_PARAMETERS* parameters = material->Get_Parameters();
    parameters->Flags = 0x10;
    parameters->Intensity = 1.0f;
    parameters->Opacity = 0.5f;
    // Brings a draw from 0..32767 into the colour range 0..1: 0 stays 0 and 32767 becomes 1.
    constexpr float kRand_Scale = 1.0f / 32767.0f;
    parameters->Diffuse.r = float(platform::CrtRand()) * kRand_Scale;
    parameters->Diffuse.g = float(platform::CrtRand()) * kRand_Scale;
    parameters->Diffuse.b = float(platform::CrtRand()) * kRand_Scale;
    parameters->Diffuse.a = 1.0f;
    (void)scene->Add_Material(material);

    ZPX_FACE* faces = geometry->Get_Faces();
    // Builds a fan around point 0, which covers a convex outline. Five points give three faces:
    // (0, 1, 2), (0, 2, 3) and (0, 3, 4). The result of Add_Faces is not looked at, so the loop is
    // also bounded by the faces that really exist.
    for (int k = 0; faces != nullptr && k < geometry->Face_Count() && k < n - 2; ++k)
    {
        ZPX_FACE& face = faces[k];
        // Must come before the assignments below, as it wipes the whole record; what they do not
        // set stays zero.
        std::memset(&face, 0, sizeof face);
        face.Material = material;
        // The face stores the bare pointer, so each face needs a reference of its own: three faces
        // take three.
        material->Add_Ref();
        face.Blend_A[0] = 5;
        face.Blend_B[0] = 6;
        face.Corners[0] = 0;
        face.Corners[1] = uint16_t(k + 1);
        face.Corners[2] = uint16_t(k + 2);
    }
    (void)geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, n);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    // Point i of the outline becomes vertex i, which is the numbering the face corners rely on.
    // The second bound guards against a vertex block smaller than asked for.
    for (int i = 0; i < n && i < data->Position_Count; ++i)
        data->Positions[i] = points[i];
    (void)geometry->Refresh();
    (void)mesh->Set_Geometry(geometry);
    (void)mesh->Set_Parent(scene);
    // Gives back only the three references taken above. The faces keep theirs on the material, and
    // an object that nobody else holds goes away here.
    material->Release();
    geometry->Release();
    mesh->Release();
}

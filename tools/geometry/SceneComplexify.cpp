/*
 * Converts the geometry of a scene's meshes into complex geometry, a vertex copy with an explicit
 * list of faces that each carry their material, texture and blend. The work has two phases: during
 * the base walk Process_Node only files mesh nodes into one list per geometry class, and Process
 * converts the lists afterwards, so the tree is not changed while it is walked. Primitive,
 * progressive and static sources are each reduced to a face list that Make_Complex checks and
 * builds from; static and multi-geometries become a multi-geometry of such parts. The converters
 * leave the reason for a failure in m_Last_Result, which Process logs before the next conversion
 * overwrites it.
 */
#include "geometry/SceneComplexify.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace
{
// The field table stores the addresses of these two constants, so they need static storage.
constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;

// Asks the kernel for an object by class id and checks its kind before the cast. Returns null
// without a kernel, when creation fails or when the kind is wrong. Nobody holds the object
// returned: the caller must hand it to an owner, take a reference, or Drop it.
template <class T> T* Create(ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        // A fresh object has no reference to give up, so one is taken first and its release then
        // frees the object.
        object->Add_Ref();
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

// Releases an object that nobody holds yet.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

// Turns a missing name into an empty string, since appending a null pointer to a std::string is
// undefined.
const char* Name_Of(ZPX_NODE* node)
{
    const char* name = node->Get_Name();
    return name != nullptr ? name : "";
}
} // namespace

// All five conversions are paired with kTrue and the wireframe switch with kFalse. The settings
// page refers to these rows by field id, so the order of rows does not matter to it.
ZPX_FIELD_INFO SCENE_COMPLEXIFY::Fields[6] = {
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Static), zpx_tools_field::Complexify_Static, "complexify_static", &kTrue},
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Primitive), zpx_tools_field::Complexify_Primitive, "complexify_primitive",
     &kTrue},
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Primitive_Skin), zpx_tools_field::Complexify_Primitive_Skin,
     "complexify_primitive_skin", &kTrue},
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Progressive), zpx_tools_field::Complexify_Progressive,
     "complexify_progressive", &kTrue},
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Progressive_Skin), zpx_tools_field::Complexify_Progressive_Skin,
     "complexify_progressive_skin", &kTrue},
    {ZPX_FIELD_OFFSET(SCENE_COMPLEXIFY, m_Wireframe), zpx_tools_field::Show_Wireframe, "show_wireframe", &kFalse},
};

ZPX_LABEL_CLASS(SCENE_COMPLEXIFY, zpx_tools_id::SCCY, zpx_tools_id::SCEP, Fields, "Scene complexify");

SCENE_COMPLEXIFY::SCENE_COMPLEXIFY()
{
    Reset_Fields();
}

// Writes one line to the log, if there is one. The prefix test runs even without a log, so the
// text decides whether the job counts as failed: a message must begin with exactly "Error" to be
// noted, while lines starting with "Warning" or "Complexify" are only written.
void SCENE_COMPLEXIFY::Log_Line(const char* text)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << text << "\r\n" << std::flush;
    // Its error lines are failures of its own work: the job is told (it once ended as done).
    if (std::strncmp(text, "Error", 5) == 0)
        Note_Logged_Failure(ZPX_ERROR_FAILED);
}

// Files a mesh under the list for its geometry and changes nothing else. A class that is switched
// off or not named here, such as geometry that is complex already, goes into no list and stays as
// it is.
int SCENE_COMPLEXIFY::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr)
        return 0;
    // The exact class id is compared, not the kind: a progressive skin is also of kind 'PRGM', and
    // a kind test would file it with the plain progressive meshes. Multi-geometries are filed
    // whatever the switches say, because Convert_Multi applies the switches to each part.
    ZPX_ID id = geometry->Get_Class_Info()->Id;
    ZPX_ARRAY<ZPX_NODE*>* list = nullptr;
    if (id == zpx_id::PRIM && m_Primitive)
        list = &m_Primitive_Meshes;
    else if (id == zpx_id::SKIM && m_Primitive_Skin)
        list = &m_Primitive_Skin_Meshes;
    else if (id == zpx_id::PRGM && m_Progressive)
        list = &m_Progressive_Meshes;
    else if (id == zpx_id::PSKM && m_Progressive_Skin)
        list = &m_Progressive_Skin_Meshes;
    else if (id == zpx_id::MTGM)
        list = &m_Multi_Meshes;
    else if (id == zpx_id::STGM && m_Static)
        list = &m_Static_Meshes;
    if (list != nullptr)
        (void)list->Push(node); // a node that cannot be filed is simply not converted
    return 0;
}

// The common last step of the converters. Returns a new geometry that nobody holds yet, or null
// with the reason in m_Last_Result; the source is only read.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Make_Complex(const ZPX_VERTEX_DATA& source, bool sphere_words,
                                                 const std::vector<zpx_geometry::NEW_FACE>& faces)
{
    // The faces are checked against the source's vertex data before an object is created, so bad
    // indices cost nothing to undo.
    m_Last_Result = zpx_geometry::Check_New_Faces(faces, source);
    if (m_Last_Result != zpx_geometry::GEOMETRY_OK)
        return nullptr;
    auto* complex = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    if (complex == nullptr)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_NO_MEMORY;
        return nullptr;
    }
    m_Last_Result = zpx_geometry::Copy_Vertex_Data(source, *complex->Get_Vertex_Data(), sphere_words);
    if (m_Last_Result == zpx_geometry::GEOMETRY_OK)
        m_Last_Result = zpx_geometry::Append_New_Faces(complex, faces, m_Wireframe != 0);
    if (m_Last_Result != zpx_geometry::GEOMETRY_OK)
    {
        // A geometry that is only partly filled must not reach the caller, and no one else holds
        // it.
        Drop(complex);
        return nullptr;
    }
    return complex;
}

// Turns the primitive's draw commands into faces and builds the complex geometry from them. The
// primitive itself stays unchanged, so on failure the mesh can go on using it.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Convert_Primitive(ZPX_PRIMITIVE* primitive)
{
    std::vector<zpx_geometry::NEW_FACE> faces;
    std::vector<zpx_geometry::ADDRESS_CHANGE> addresses;
    try
    {
        // Each index entry counts as two stream values, so 30 entries give 60. A negative count is
        // taken as 0 before the cast, which would otherwise make it huge.
        size_t stream_values = size_t(primitive->Index_Count() > 0 ? primitive->Index_Count() : 0) * 2;
        m_Last_Result =
            zpx_geometry::Collect_Primitive_Faces(primitive->Get_Commands(), primitive->Command_Count(),
                                                  primitive->Get_Index_Stream(), stream_values, faces, addresses);
        if (m_Last_Result != zpx_geometry::GEOMETRY_OK)
            return nullptr;
        ZPX_COMPLEX_GEOM* complex = Make_Complex(*primitive->Get_Vertex_Data(), true, faces);
        if (complex == nullptr)
            return nullptr;
        // Address modes found in the commands are set on the texture objects only once the
        // geometry exists, so a failed conversion leaves the textures alone. They are applied in
        // the order collected: the last mode for a texture's axis wins.
        for (const zpx_geometry::ADDRESS_CHANGE& change : addresses)
            if (change.Texture != nullptr)
            {
                if (change.Op == ZPX_PRIM_ADDRESS_U)
                    change.Texture->Set_Address_U(change.Mode);
                else
                    change.Texture->Set_Address_V(change.Mode);
            }
        return complex;
    }
    catch (const std::bad_alloc&)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_NO_MEMORY;
        return nullptr;
    }
}

// Builds plain geometry from a skinned primitive and freezes it in the pose the bones have now.
// Only the copied vertices are moved, so the skin keeps its own. With no segments and no bones the
// node is not needed and the vertices stay where they are.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Convert_Primitive_Skin(ZPX_SKINNED_PRIMITIVE* skin, ZPX_NODE* node)
{
    if (skin == nullptr)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_EMPTY;
        return nullptr;
    }
    // Every range and bone node is checked before anything is made.
    const bool segments = skin->Segment_Count() > 0;
    // Segments take precedence over bones as the source of vertex ranges. Either way range s
    // belongs to bone node s of the skin mesh.
    const int ranges = segments ? skin->Segment_Count() : skin->Bone_Count();
    auto* skin_node = node != nullptr && node->Is_Kind_Of(zpx_id::MESK) ? static_cast<ZPX_SKIN_MESH*>(node) : nullptr;
    if (skin->Check_Ranges() != 0)
    {
        Log_Line("Error : a skinned primitive names vertices outside its vertex data");
        m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
        return nullptr;
    }
    // After this loop skin_node is known to be set whenever there is at least one range, and the
    // code below relies on that without testing again.
    for (int s = 0; s < ranges; ++s)
        if (skin_node == nullptr || skin_node->Get_Bone(s) == nullptr)
        {
            std::string line = "Error : the skin of \"";
            line += node != nullptr ? Name_Of(node) : "";
            line += "\" has no bone node " + std::to_string(s);
            Log_Line(line.c_str());
            m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
            return nullptr;
        }
    ZPX_COMPLEX_GEOM* complex = Convert_Primitive(skin);
    if (complex == nullptr)
        return nullptr;
    ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
    // Taken once, since the mesh's world matrix is the same for every bone.
    const ZPX_MATRIX inverse = ranges > 0 ? skin_node->Get_World_Matrix()->Get_Inverse() : ZPX_MATRIX{};
    for (int s = 0; s < ranges; ++s)
    {
        int32_t first = 0, count = 0;
        if (segments)
        {
            first = skin->Get_Segment(s)->First_Vertex;
            count = skin->Get_Segment(s)->Vertex_Count;
        }
        else
        {
            first = skin->Get_Bone(s)->First;
            count = skin->Get_Bone(s)->Count;
        }
        ZPX_MATRIX pose;
        // Bone world times inverse mesh world takes a vertex through the bone into the world and
        // back into the mesh's space, so the mesh's own matrix still applies when it is drawn.
        // With only translations, a bone at x = 5 and a mesh at x = 2, a vertex at x = 1 moves to
        // 4 and is drawn at 6.
        pose.Set_Mult(*skin_node->Get_Bone(s)->Get_World_Matrix(), inverse);
        for (int32_t v = first; v < first + count && v < data->Position_Count; ++v)
            data->Positions[v] = data->Positions[v] * pose;
    }
    (void)complex->Refresh();
    return complex;
}

// Serves both progressive converters. It raises the geometry's own level state to full detail and
// then reads the faces from it, so that state stays changed after the call.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Progressive_Faces(ZPX_PROGRESSIVE_GEOM* progressive, bool refresh)
{
    if (progressive == nullptr)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_EMPTY;
        return nullptr;
    }
    try
    {
        // Full detail: an error below every split's (the last split's error minus 1; 0 applies them all).
        ZPX_PROGRESSIVE_LEVEL_STATE* level = progressive->Get_Level();
        const int splits = progressive->Level_Count();
        float error = 0.0f;
        // A last error of 0.25 gives -0.75, and one of 3 gives 0, since the value is capped at 0.
        // Without any split the error stays 0.
        if (splits > 0 && progressive->Get_Levels()[splits - 1] != nullptr)
            error = std::min(0.0f, progressive->Get_Levels()[splits - 1]->Error - 1.0f);
        // This has to come before the face count and the face array are read, because both are
        // taken from the level state it sets.
        if (progressive->Set_Error_Level(level, error) != 0)
        {
            Log_Line("Error : a progressive geometry cannot be brought to full detail");
            m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
            return nullptr;
        }
        zpx_geometry::FACE_STATE state;
        state.Material = progressive->Get_Material();
        state.Texture = progressive->Get_Texture();
        // The two blend words share one value: 5 for A and 6 for B give 0x00060005.
        state.Blend = (progressive->Get_Blend_A() & 0xffffu) | (progressive->Get_Blend_B() << 16);
        // A negative face count is raised to 0, since the cast to size_t would turn it into an
        // enormous size.
        std::vector<zpx_geometry::NEW_FACE> faces(size_t(std::max(level->Face_Count, 0)));
        const bool uvs = progressive->Get_Vertex_Data()->Uv[0].Items != nullptr;
        for (size_t f = 0; f < faces.size(); ++f)
        {
            faces[f].State = state;
            for (int c = 0; c < 3; ++c)
            {
                // Each face takes six values, a vertex and a coordinate index for each corner in
                // turn. Corner 1 of face 2 is read from positions 14 and 15.
                faces[f].Vertices[c] = level->Faces[f * 6 + size_t(c) * 2];
                // Without a first coordinate set the stored indices have nothing to point at, so 0
                // is used.
                faces[f].Uvs[c] = uvs ? level->Faces[f * 6 + size_t(c) * 2 + 1] : 0;
            }
        }
        ZPX_COMPLEX_GEOM* complex = Make_Complex(*progressive->Get_Vertex_Data(), true, faces);
        if (complex != nullptr && refresh)
            (void)complex->Refresh();
        return complex;
    }
    catch (const std::bad_alloc&)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_NO_MEMORY;
        return nullptr;
    }
}

// A single state covers all faces here, because the material, texture and blend belong to the
// geometry as a whole.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Convert_Progressive(ZPX_PROGRESSIVE_GEOM* progressive)
{
    return Progressive_Faces(progressive, false);
}

// Takes the same path as a plain progressive geometry, with a Refresh of the result added.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Convert_Progressive_Skin(ZPX_PROGRESSIVE_SKIN_GEOM* skin, ZPX_NODE*)
{
    return Progressive_Faces(skin, true);
}

// Puts a new plain mesh beside the node, moves the children and settings over and detaches the
// node. Takes charge of the geometry, which nobody holds yet: it goes to the new mesh or is
// dropped. The node must not be null, and callers must not use it afterwards.
void SCENE_COMPLEXIFY::Replace_With_Mesh(ZPX_NODE* node, ZPX_GEOMETRY* geometry)
{
    ZPX_NODE* parent = node->Get_Parent();
    auto* mesh = parent != nullptr ? Create<ZPX_MESH>(zpx_id::MESH) : nullptr;
    if (mesh == nullptr)
    {
        // A node at the top of the tree has no parent to hang the new mesh under: the new mesh would stay out
        // of every tree and take the node's children with it, lost. The node keeps its geometry instead.
        std::string line = "Error : the mesh \"";
        line += Name_Of(node);
        line += "\" has no parent to take a plain mesh; it keeps its geometry";
        Log_Line(line.c_str());
        Drop(geometry);
        return;
    }
    // This reference keeps the mesh alive until the parent holds it. On the way out it is given
    // up, either leaving the mesh to the parent or freeing it after a failure.
    mesh->Add_Ref();
    if (node->Is_Visible())
        mesh->Show();
    else
        mesh->Hide();
    (void)mesh->Set_Geometry(geometry);
    // Hanging the mesh comes before any child is moved, so a refusal leaves the node complete with
    // its children and geometry.
    if (mesh->Set_Parent(parent) != ZPX_OK) // hung as the last of the parent's children
    {
        std::string line = "Error : the mesh \"";
        line += Name_Of(node);
        line += "\" cannot take a plain mesh beside it; it keeps its geometry";
        Log_Line(line.c_str());
        // Frees the mesh, which lets go of the geometry it was given; a separate Drop here would
        // release that geometry twice.
        mesh->Release();
        return;
    }
    // The children are listed first, because removing one while counting through them would shift
    // the rest and skip some.
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < node->Child_Count(); ++i)
        children.push_back(node->Get_Child(i));
    for (ZPX_NODE* child : children)
    {
        // Between leaving the old node and joining the new mesh a child may have no other holder,
        // so a reference bridges the gap.
        child->Add_Ref();
        (void)node->Remove_Child(child);
        (void)mesh->Add_Child(child);
        child->Release();
    }
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        // The old mesh's light set and material are carried over. Its geometry is not, since that
        // is what is being replaced.
        auto* old = static_cast<ZPX_MESH*>(node);
        (void)mesh->Set_Light_Set(old->Get_Light_Set());
        (void)mesh->Set_Material(old->Get_Material());
    }
    (void)mesh->Set_Name(node->Get_Name());
    (void)mesh->Set_Local_Matrix(node->Get_Local_Matrix());
    if (node->Has_Offset_Matrix())
        (void)mesh->Set_Offset_Matrix(node->Get_Offset_Matrix());
    // The new mesh has no extra matrix until one is created, so its values are copied into that
    // one and the mesh is told of the change.
    if (const ZPX_MATRIX* extra = node->Get_Extra_Matrix())
        if (ZPX_MATRIX* target = mesh->Create_Extra_Matrix())
        {
            *target = *extra;
            (void)mesh->Extra_Matrix_Changed();
        }
    (void)node->Detach();
    // By now everything needed from the node has been read. That order matters, because detaching
    // it may have given up its last reference.
    mesh->Release();
}

// Converts one drawn item of a static geometry under the material, texture and blend in force at
// its record. The lights its block refers to are added to light_set, which may be null.
ZPX_COMPLEX_GEOM* SCENE_COMPLEXIFY::Convert_Static_Item(ZPX_STATIC_GEOM* statics, ZPX_LIGHT_SET* light_set,
                                                        const ZPX_STATIC_ITEM* item, ZPX_MATERIAL* material,
                                                        ZPX_TEXTURE_UNIT* texture, uint32_t blend_a, uint32_t blend_b)
{
    if (item == nullptr || item->Geometry == nullptr)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
        return nullptr;
    }
    try
    {
        zpx_geometry::FACE_STATE state;
        state.Material = material;
        state.Texture = texture;
        // Joins the halves that Convert_Static split: A in the low 16 bits, B in the high 16.
        state.Blend = (blend_a & 0xffffu) | (blend_b << 16);
        std::vector<zpx_geometry::NEW_FACE> faces;
        std::vector<uint32_t> lit;
        m_Last_Result = zpx_geometry::Collect_Block_Faces(item->Block, item->Block_Size, state, faces, lit);
        // Light set indices are checked before the geometry is made, so the loop that gathers the
        // lights can use them directly.
        if (m_Last_Result == zpx_geometry::GEOMETRY_OK)
            for (uint32_t index : lit)
                if (int(index) >= statics->Light_Set_Count())
                    m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
        if (m_Last_Result != zpx_geometry::GEOMETRY_OK)
            return nullptr;
        // The stage-0 index of each corner is its vertex number: only vertex counts are checked.
        ZPX_VERTEX_DATA source = *item->Geometry->Get_Vertex_Data();
        for (const zpx_geometry::NEW_FACE& face : faces)
            for (uint16_t v : face.Vertices)
                if (int32_t(v) >= source.Position_Count)
                {
                    m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
                    return nullptr;
                }
        ZPX_COMPLEX_GEOM* complex = Make_Complex(*item->Geometry->Get_Vertex_Data(), false, faces);
        if (complex == nullptr)
            return nullptr;
        // Lights are added only when the part exists, so an item that fails adds none to the
        // shared set.
        for (uint32_t index : lit)
            if (ZPX_LIGHT_SET* from = statics->Get_Light_Set(int(index)))
                for (int i = 0; i < from->Light_Count() && light_set != nullptr; ++i)
                    light_set->Add_Light(from->Get_Light(i));
        complex->Refresh();
        return complex;
    }
    catch (const std::bad_alloc&)
    {
        m_Last_Result = zpx_geometry::GEOMETRY_NO_MEMORY;
        return nullptr;
    }
}

// Replays the draw records of a static geometry as a small state machine and makes one complex
// part per item. The returned multi-geometry is not held by anyone, while a light set passed back
// through light_set carries a reference the caller must release. On failure the result is null and
// *light_set, if given, is null too.
ZPX_MULTI_GEOM* SCENE_COMPLEXIFY::Convert_Static(ZPX_STATIC_GEOM* statics, ZPX_LIGHT_SET** light_set)
{
    if (light_set != nullptr)
        *light_set = nullptr;
    const ZPX_STATIC_TABLES* tables = statics->Get_Tables();
    // Every index of the draw records is checked before anything is made.
    for (int32_t r = 1; r < tables->Draw_Records.Count; ++r)
    {
        const ZPX_STATIC_DRAW_RECORD& record = tables->Draw_Records.Items[r];
        int32_t limit = 0;
        switch (record.Op())
        {
        case ZPX_STATIC_OP_MATERIAL:
            limit = tables->Materials.Count;
            break;
        case ZPX_STATIC_OP_TEXTURE:
            limit = tables->Textures.Count;
            break;
        case ZPX_STATIC_OP_BLEND:
            limit = tables->Blends.Count;
            break;
        // Any op other than the three state changes draws an item, the same reading as in the
        // second loop.
        default:
            limit = tables->Items.Count;
            break;
        }
        // Compared as 64-bit values, so a large unsigned index cannot turn negative and pass. An
        // empty table has limit 0 and refuses every index.
        if (int64_t(record.Index()) >= limit)
        {
            m_Last_Result = zpx_geometry::GEOMETRY_BAD_INDEX;
            return nullptr;
        }
    }
    auto* lights = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    // Either object may have been made without the other; Drop accepts null, so both can be passed
    // to it.
    if (lights == nullptr || multi == nullptr)
    {
        Drop(lights);
        Drop(multi);
        m_Last_Result = zpx_geometry::GEOMETRY_NO_MEMORY;
        return nullptr;
    }
    lights->Add_Ref();
    // State lasts until a later record changes it. For the records material 2, item 0, item 1,
    // texture 3, item 2, the first two items use material 2 without a texture, and the third uses
    // both.
    ZPX_MATERIAL* material = nullptr;
    ZPX_TEXTURE_UNIT* texture = nullptr;
    uint32_t blend = 0;
    for (int32_t r = 1; r < tables->Draw_Records.Count; ++r)
    {
        const ZPX_STATIC_DRAW_RECORD& record = tables->Draw_Records.Items[r];
        uint32_t index = record.Index();
        switch (record.Op())
        {
        case ZPX_STATIC_OP_MATERIAL:
            material = tables->Materials.Items[index];
            break;
        case ZPX_STATIC_OP_TEXTURE:
            texture = tables->Textures.Items[index];
            break;
        case ZPX_STATIC_OP_BLEND:
            blend = tables->Blends.Items[index];
            break;
        default:
        {
            ZPX_COMPLEX_GEOM* part = Convert_Static_Item(statics, lights, tables->Items.Items[index], material, texture,
                                                         blend & 0xffffu, blend >> 16);
            if (part == nullptr)
            {
                // One failed item gives up the whole geometry, since a mesh with some items left
                // out would lose faces. The set holds a reference and is released; the
                // multi-geometry has none yet and is dropped.
                lights->Release();
                Drop(multi);
                return nullptr;
            }
            multi->Add_Part(part);
            break;
        }
        }
    }
    multi->Refresh();
    // An empty light set is not handed over, so a null *light_set means that no item brought
    // lights.
    if (lights->Light_Count() == 0 || light_set == nullptr)
        lights->Release();
    else
        *light_set = lights; // handed over with the reference taken above: the caller releases it
    m_Last_Result = zpx_geometry::GEOMETRY_OK;
    return multi;
}

// Builds a new multi-geometry from the source's parts, calling itself for nested ones. The source
// is not edited, and a part taken over unconverted is then shared by both. Null means nothing
// could be built, and the caller keeps the old geometry.
ZPX_MULTI_GEOM* SCENE_COMPLEXIFY::Convert_Multi(ZPX_MULTI_GEOM* source)
{
    auto* result = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    if (result == nullptr)
        return nullptr;
    // Kind tests in this order, the first match wins. A part whose conversion is switched off goes into the
    // new multi-geometry as it is: left out, its faces would vanish from the mesh, geometry lost by a switch
    // that only asks not to convert it (a primitive mesh whose conversion is off keeps its primitive too).
    // A progressive skin is of kind 'PRGM' in the core's class tree, so the progressive test takes it.
    for (int i = source->Part_Count() - 1; i >= 0; --i)
    {
        ZPX_GEOMETRY* part = source->Get_Part(i);
        if (part == nullptr)
            continue;
        // Stays null only for a class that none of the tests below recognise; such a part is
        // reported and not added.
        ZPX_GEOMETRY* added = nullptr;
        if (part->Is_Kind_Of(zpx_id::CXGM))
            added = part;
        else if (part->Is_Kind_Of(zpx_id::SKIM))
        {
            if (m_Primitive_Skin)
                Log_Line("Complexify for ZPX_PRIMITIVE_SKIN_GEOM is not supported yet");
            added = part;
        }
        else if (part->Is_Kind_Of(zpx_id::PRIM))
        {
            // A conversion that is switched off and one that fails end alike: the original part is
            // used, so its faces stay in the mesh.
            added = m_Primitive ? Convert_Primitive(static_cast<ZPX_PRIMITIVE*>(part)) : nullptr;
            if (added == nullptr)
                added = part;
        }
        else if (part->Is_Kind_Of(zpx_id::PRGM))
        {
            added = m_Progressive ? Convert_Progressive(static_cast<ZPX_PROGRESSIVE_GEOM*>(part)) : nullptr;
            if (added == nullptr)
                added = part;
        }
        else if (part->Is_Kind_Of(zpx_id::PSKM))
        {
            if (m_Progressive_Skin)
                Log_Line("Complexify for ZPX_PROGRESSIVE_SKIN_GEOM is not supported yet");
            added = part;
        }
        else if (part->Is_Kind_Of(zpx_id::MTGM))
        {
            added = Convert_Multi(static_cast<ZPX_MULTI_GEOM*>(part));
            if (added == nullptr)
                added = part;
        }
        else if (part->Is_Kind_Of(zpx_id::STGM))
        {
            // The set comes back with a reference, so it is released here; only the converted
            // geometry goes into the result.
            ZPX_LIGHT_SET* lights = nullptr;
            added = m_Static ? Convert_Static(static_cast<ZPX_STATIC_GEOM*>(part), &lights) : nullptr;
            if (lights != nullptr)
                lights->Release();
            if (added == nullptr)
                added = part;
        }
        else
        {
            std::string line = "Warning : a part of class ";
            line += part->Get_Class_Info()->Name != nullptr ? part->Get_Class_Info()->Name : "?";
            line += " cannot be complexified; it is left out of the rebuilt geometry";
            Log_Line(line.c_str());
        }
        if (added != nullptr)
            result->Add_Part(added);
    }
    // An empty result would wipe out the mesh's shape, so it is dropped and null is returned
    // instead.
    if (result->Part_Count() == 0)
    {
        Drop(result);
        return nullptr;
    }
    result->Refresh();
    return result;
}

// Lets the base walk fill the lists, then converts them one class after another. Primitive, static
// and multi meshes keep their node and only change geometry; progressive and skinned ones have the
// node itself replaced.
ZPX_SCENE* SCENE_COMPLEXIFY::Process(ZPX_SCENE* scene)
{
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
    {
        log->Set_Status(nullptr);
        log->Printf("complexify mesh");
    }
    ZPX_SCENE* result = SCENE_PROCESSOR::Process(scene);
    int32_t total = m_Primitive_Meshes.Count + m_Static_Meshes.Count + m_Progressive_Meshes.Count +
                    m_Multi_Meshes.Count + m_Primitive_Skin_Meshes.Count + m_Progressive_Skin_Meshes.Count;
    int32_t done = 0;
    // Reports the share finished before the current mesh: with four meshes the values are 0, 0.25,
    // 0.5 and 0.75. The test on total guards the division.
    auto step = [&]()
    {
        ++done;
        if (log != nullptr && total > 0)
            (void)log->Set_Progress(float(done - 1) / float(total));
    };
    // Puts the text for m_Last_Result in the log, so it must be called right after the conversion
    // that failed.
    auto refused = [&](ZPX_NODE* node)
    {
        std::string line = "Error : the mesh \"";
        line += Name_Of(node);
        line += "\" keeps its geometry: ";
        line += zpx_geometry::Geometry_Result_Text(m_Last_Result);
        Log_Line(line.c_str());
    };
    if (log != nullptr)
        log->Set_Progress(0.0f);

    if (log != nullptr)
        log->Printf("complexify primitive mesh");
    for (int32_t i = 0; i < m_Primitive_Meshes.Count; ++i)
    {
        auto* mesh = static_cast<ZPX_MESH*>(m_Primitive_Meshes[i]);
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh->Get_Geometry());
        ZPX_COMPLEX_GEOM* complex = primitive != nullptr ? Convert_Primitive(primitive) : nullptr;
        // The mesh becomes the owner of the new geometry. On failure nothing was changed and the
        // primitive stays in place.
        if (complex != nullptr)
            mesh->Set_Geometry(complex);
        else if (primitive != nullptr)
            refused(mesh);
        step();
    }

    if (log != nullptr)
        log->Printf("complexify static mesh");
    for (int32_t i = 0; i < m_Static_Meshes.Count; ++i)
    {
        auto* mesh = static_cast<ZPX_MESH*>(m_Static_Meshes[i]);
        auto* statics = static_cast<ZPX_STATIC_GEOM*>(mesh->Get_Geometry());
        ZPX_LIGHT_SET* lights = nullptr;
        ZPX_MULTI_GEOM* multi = statics != nullptr ? Convert_Static(statics, &lights) : nullptr;
        if (multi == nullptr)
        {
            if (statics != nullptr)
                refused(mesh);
            step();
            continue;
        }
        // With no lights from the items a fresh set is made, so the static geometry's own sets
        // still have somewhere to go. Either way this function now holds one reference to it.
        if (lights == nullptr)
        {
            lights = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
            if (lights != nullptr)
                lights->Add_Ref();
        }
        if (statics->Light_Set_Count() > 0)
        {
            for (int s = 0; s < statics->Light_Set_Count(); ++s)
            {
                ZPX_LIGHT_SET* from = statics->Get_Light_Set(s);
                // Always takes light 0, since removing it moves the next one up. It is added to
                // the new set before it leaves the old one, so it is not left without a holder.
                while (from != nullptr && from->Light_Count() > 0)
                {
                    if (lights != nullptr)
                        lights->Add_Light(from->Get_Light(0));
                    from->Remove_Light(0);
                }
            }
            // Must follow the light loop: changing the geometry may free statics, whose light sets
            // are read there.
            mesh->Set_Geometry(multi);
            // A set that stayed empty is not assigned, so the mesh keeps whatever light set it
            // had.
            if (lights != nullptr && lights->Light_Count() > 0)
                mesh->Set_Light_Set(lights);
        }
        else
            mesh->Set_Geometry(multi);
        if (lights != nullptr)
            lights->Release();
        step();
    }

    if (log != nullptr)
        log->Printf("complexify progressive mesh");
    for (int32_t i = 0; i < m_Progressive_Meshes.Count; ++i)
    {
        ZPX_NODE* node = m_Progressive_Meshes[i];
        auto* progressive = static_cast<ZPX_PROGRESSIVE_GEOM*>(static_cast<ZPX_MESH*>(node)->Get_Geometry());
        // After the replacement the node may be gone, so nothing below touches it on that path.
        if (ZPX_COMPLEX_GEOM* complex = Convert_Progressive(progressive))
            Replace_With_Mesh(node, complex);
        else
            refused(node);
        step();
    }

    if (log != nullptr)
        log->Printf("complexify multi geom");
    for (int32_t i = 0; i < m_Multi_Meshes.Count; ++i)
    {
        auto* mesh = static_cast<ZPX_MESH*>(m_Multi_Meshes[i]);
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(mesh->Get_Geometry());
        // A null result leaves the mesh with the multi-geometry it had.
        ZPX_MULTI_GEOM* rebuilt = multi != nullptr ? Convert_Multi(multi) : nullptr;
        if (rebuilt != nullptr)
            mesh->Set_Geometry(rebuilt);
        step();
    }

    if (log != nullptr)
        log->Printf("complexify primitive skin geom");
    for (int32_t i = 0; i < m_Primitive_Skin_Meshes.Count; ++i)
    {
        ZPX_NODE* node = m_Primitive_Skin_Meshes[i];
        auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(static_cast<ZPX_MESH*>(node)->Get_Geometry());
        // The pose is computed while the node is still in the tree, because its world matrix and
        // bones are needed; only then is the node replaced.
        if (ZPX_COMPLEX_GEOM* complex = Convert_Primitive_Skin(skin, node))
            Replace_With_Mesh(node, complex);
        else
            refused(node);
        step();
    }

    if (log != nullptr)
        log->Printf("complexify progressive skin mesh");
    for (int32_t i = 0; i < m_Progressive_Skin_Meshes.Count; ++i)
    {
        ZPX_NODE* node = m_Progressive_Skin_Meshes[i];
        auto* skin = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(static_cast<ZPX_MESH*>(node)->Get_Geometry());
        if (ZPX_COMPLEX_GEOM* complex = Convert_Progressive_Skin(skin, node))
            Replace_With_Mesh(node, complex);
        else
            refused(node);
        step();
    }
    return result;
}

// Settings page, dialog 2022: one check box per field.
const FIELD_PAGE::LAYOUT& SCENE_COMPLEXIFY::Page_Layout()
{
    // Both objects are static because the layout keeps the address of the template, and callers
    // get a reference that must outlive this call.
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {1126, platform::ControlKind::CheckBox, "Show Wireframe"},
            {1127, platform::ControlKind::CheckBox, "Process static"},
            {1128, platform::ControlKind::CheckBox, "Process primitive"},
            {1129, platform::ControlKind::CheckBox, "Process primitive skin"},
            {1130, platform::ControlKind::CheckBox, "Process progressive"},
            {1131, platform::ControlKind::CheckBox, "Process progressive skin"},
        },
    };
    // The control numbers tie these rows to the check boxes above, so a number changed in one
    // table must be changed in the other: 1127, for instance, is both "Process static" and the
    // Complexify_Static field.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1126, zpx_tools_field::Show_Wireframe, FIELD_PAGE::VALUE::Check},
            {1127, zpx_tools_field::Complexify_Static, FIELD_PAGE::VALUE::Check},
            {1128, zpx_tools_field::Complexify_Primitive, FIELD_PAGE::VALUE::Check},
            {1129, zpx_tools_field::Complexify_Primitive_Skin, FIELD_PAGE::VALUE::Check},
            {1130, zpx_tools_field::Complexify_Progressive, FIELD_PAGE::VALUE::Check},
            {1131, zpx_tools_field::Complexify_Progressive_Skin, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int SCENE_COMPLEXIFY::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "SCENE_COMPLEXIFY::Create_Dialog");
}

int SCENE_COMPLEXIFY::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

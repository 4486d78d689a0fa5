/*
 * Cuts the meshes of a scene into pieces whose faces are reached by the same lights. Process loads
 * a second scene from m_Path, Preprocess collects its lights in m_Lights, and Step walks the
 * target tree. For a mesh, Group_Faces tests face corners against the light ranges; a single light
 * set goes to the mesh itself, while several go to Build_Replacement, whose node takes the mesh's
 * place. The lights join the target scene only after the walk. References are mostly counted by
 * hand, so an Add_Ref needs its Release on every path.
 */
#include "lighting/StaticBuilderLightPreprocessing.h"

#include "frame/ProgressLog.h"
#include "frame/RefPtr.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "lighting/LightingTree.h"
#include "platform/crtrand.h"
#include "scene/IncludeScene.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/storage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

namespace
{
const int32_t kFalse = 0;

// The path and debug field ids here are the same two that Fields registers below; keep the pairs
// equal.
const PATH_SETTINGS_PAGE::LAYOUT kPage_Layout = {
    STATIC_BUILDER_LIGHT_PREPROCESSING::kTemplate_Id,
    "External Scene Path",
    STATIC_BUILDER_LIGHT_PREPROCESSING::kPath_Edit,
    STATIC_BUILDER_LIGHT_PREPROCESSING::kBrowse,
    PATH_SETTINGS_PAGE::BROWSE::Path,
    zpx_tools_field::Frame_File_Path,
    STATIC_BUILDER_LIGHT_PREPROCESSING::kDebug_Mode,
    "Debug mode",
    ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'd', 'b', 'g'),
};

// Gives back an object on which the caller has yet to take a reference, or null when there is no
// kernel, the creation fails or the object is of another class.
template <class T> T* Create(ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        // Nobody holds the object yet, so taking and dropping one reference is what disposes of
        // it.
        object->Add_Ref();
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

// The library-wide table of group colours: one colour per distinct light set, each set held. Its sets are
// released with the library (its static objects go when the library is unloaded, or when the process
// exits).
struct GROUP_COLORS
{
    struct ENTRY
    {
        ZPX_LIGHT_SET* Set;
        ZPX_COLOR Color;
    };
    GROUP_COLORS()
    {
        // Releasing a light set goes through the core's queue of objects to destroy, itself a static object:
        // one release made now makes sure that queue exists before this table, so it outlives the table when
        // static objects are destroyed in the reverse order.
        if (ZPX_LIGHT_SET* probe = Create<ZPX_LIGHT_SET>(zpx_id::LSET))
        {
            probe->Add_Ref();
            probe->Release();
        }
    }
    ~GROUP_COLORS() { Release(); }
    void Release()
    {
        std::lock_guard<std::mutex> hold(Lock);
        for (ENTRY& entry : Entries)
            entry.Set->Release();
        // Emptying the list keeps the destructor from releasing the same sets again after an
        // explicit Release_Group_Colors.
        Entries.clear();
    }
    std::mutex Lock;
    std::vector<ENTRY> Entries;
};

GROUP_COLORS& Group_Colors()
{
    static GROUP_COLORS table; // made on first use, after the core
    return table;
}

// Meshes made by splitting are numbered on across runs while the library stays loaded.
std::atomic<int32_t> g_Split_Counter{0};
} // namespace

namespace zpx_lighting
{
// Compares by content, whatever the order: {A, B} equals {B, A}. Equal counts plus one-way
// containment are enough as long as no set lists a light twice. A null set equals only another
// null.
bool Same_Lights(ZPX_LIGHT_SET* a, ZPX_LIGHT_SET* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->Light_Count() != b->Light_Count())
        return false;
    for (int i = 0; i < a->Light_Count(); ++i)
        if (!b->Contains(a->Get_Light(i)))
            return false;
    return true;
}

// Looks the set up by its lights, not its address, so a new set object with the same lights gets
// the colour given earlier, even in a later run. A null set is never stored and draws a fresh
// colour each time.
ZPX_COLOR Group_Color(ZPX_LIGHT_SET* set)
{
    // One lock covers both the search and the insertion, so two threads cannot each add the same
    // light set.
    std::lock_guard<std::mutex> hold(Group_Colors().Lock);
    for (const GROUP_COLORS::ENTRY& entry : Group_Colors().Entries)
        if (Same_Lights(entry.Set, set))
            return entry.Color;
    ZPX_COLOR color;
    // The process's one rand() sequence (never seeded here), the same on every platform: the C library's own
    // gave each light set another colour on each system.
    color.r = float(platform::CrtRand() & 255) / 255.0f;
    // The three draws are separate statements so that red, green and blue take them in a fixed
    // order. The low 8 bits are scaled to 0 .. 1: 51 becomes 0.2.
    color.g = float(platform::CrtRand() & 255) / 255.0f;
    color.b = float(platform::CrtRand() & 255) / 255.0f;
    color.a = 1.0f;
    if (set != nullptr)
    {
        // The table needs its own reference because Group_Faces releases the set as soon as the
        // mesh is done.
        set->Add_Ref();
        Group_Colors().Entries.push_back({set, color});
    }
    return color;
}

// Light sets met after this call draw new colours, as the table starts empty again.
void Release_Group_Colors()
{
    Group_Colors().Release();
}

int Group_Color_Count()
{
    std::lock_guard<std::mutex> hold(Group_Colors().Lock);
    return int(Group_Colors().Entries.size());
}
} // namespace zpx_lighting

ZPX_FIELD_INFO STATIC_BUILDER_LIGHT_PREPROCESSING::Fields[2] = {
    {ZPX_FIELD_OFFSET(STATIC_BUILDER_LIGHT_PREPROCESSING, m_Path), zpx_tools_field::Frame_File_Path, "path", nullptr},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER_LIGHT_PREPROCESSING, m_Debug_Mode), ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'd', 'b', 'g'),
     "debug_mode", &kFalse},
};

ZPX_LABEL_CLASS(STATIC_BUILDER_LIGHT_PREPROCESSING, zpx_tools_id::SBLP, zpx_tools_id::SCEP, Fields,
                "Static Builder Light Preprocessing");

STATIC_BUILDER_LIGHT_PREPROCESSING::STATIC_BUILDER_LIGHT_PREPROCESSING()
{
    Reset_Fields();
}

STATIC_BUILDER_LIGHT_PREPROCESSING::~STATIC_BUILDER_LIGHT_PREPROCESSING()
{
    delete m_Page;
    // Each listed light carries one reference taken in Preprocess.
    for (ZPX_NODE* light : m_Lights)
        light->Release();
}

int STATIC_BUILDER_LIGHT_PREPROCESSING::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "STATIC_BUILDER_LIGHT_PREPROCESSING::Create_Dialog", this,
                                         kPage_Layout);
}

int STATIC_BUILDER_LIGHT_PREPROCESSING::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

// Without a scene or a path there is nothing to do and the argument comes back untouched. A
// failure to load the lights returns null with the reason in m_Stop_Code, before any mesh is
// changed.
ZPX_SCENE* STATIC_BUILDER_LIGHT_PREPROCESSING::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr || m_Path == nullptr || m_Path[0] == 0)
        return scene;
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        log->Printf("%s", m_Path);
    auto report = [&](const char* what, int code)
    {
        m_Stop_Code = code;
        zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: %s%s (code %d)", what, m_Path, code);
        if (log != nullptr)
            log->Get_Stream() << what << m_Path << "\r\n" << std::flush;
    };
    // The smart pointer drops the light scene on every way out. Lights moved into the target scene
    // by Preprocess live on there.
    ZPX_REF_PTR<ZPX_SCENE> lights(Create<ZPX_SCENE>(zpx_id::SCEN));
    if (!lights)
    {
        report("Error opening ", ZPX_ERROR_NO_MEMORY);
        return nullptr;
    }
    (void)lights->Set_Gfx(scene->Get_Gfx()); // a scene without a device still holds lights
    ZPX_REF_PTR<ZPX_STORAGE> storage(Create<ZPX_STORAGE>(zpx_id::STOR));
    // A storage object that could not be created is reported as not found, through the same path
    // as a file that does not open.
    int result = storage ? storage->Open_File(m_Path) : int(ZPX_ERROR_NOT_FOUND);
    if (result != ZPX_OK)
    {
        report("Error opening ", result);
        return nullptr;
    }
    storage->Set_Callback(Zpx_Merge_Progress, this);
    result = lights->Merge(storage.Get());
    if (result != ZPX_OK)
    {
        report("Error merging ", result);
        return nullptr;
    }
    // The grouping reads world matrices of meshes from one scene and of lights from the other, so
    // both are brought up to date before it starts.
    scene->Update();
    lights->Update();
    Preprocess(scene, lights.Get());
    return scene;
}

// The order matters: collect the lights, count the nodes for the progress bar, split the meshes,
// then move the lights. Moving them last keeps them out of the count and the walk over the scene.
void STATIC_BUILDER_LIGHT_PREPROCESSING::Preprocess(ZPX_SCENE* scene, ZPX_SCENE* lights_scene)
{
    if (scene == nullptr)
        return;
    // References left from an earlier call are dropped before the list is rebuilt.
    for (ZPX_NODE* light : m_Lights)
        light->Release();
    m_Lights.clear();
    // A light met twice in the tree is listed once. This keeps its references balanced and saves
    // testing it twice against every face.
    zpx_lighting::Visit_Tree(lights_scene,
                             [this](ZPX_NODE* node)
                             {
                                 if (node->Is_Kind_Of(zpx_id::LOMN) &&
                                     std::find(m_Lights.begin(), m_Lights.end(), node) == m_Lights.end())
                                 {
                                     node->Add_Ref();
                                     m_Lights.push_back(node);
                                 }
                                 return 0;
                             });
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        (void)log->Set_Status(Class_Info.Label); // the status line only shows text
    Count_Nodes(scene);
    m_Nodes_Done = 0;
    Step(scene);
    for (ZPX_NODE* light : m_Lights)
    {
        // The list's reference keeps the light alive while it changes parents. It is released
        // whether or not the move worked.
        if (light->Set_Parent(scene) != ZPX_OK)
            zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: a light could not move into the scene");
        light->Release();
    }
    m_Lights.clear();
}

// Works from the leaves up: children, and the members of a sector, are handled before the node
// itself. When a mesh is replaced, the children that move to the replacement have therefore
// already been split.
void STATIC_BUILDER_LIGHT_PREPROCESSING::Step(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    if (PROGRESS_LOG* log = Get_Log())
    {
        log->Printf("%s", node->Get_Name() != nullptr ? node->Get_Name() : "");
        (void)log->Set_Progress(m_Node_Total > 0 ? float(m_Nodes_Done) / float(m_Node_Total) : 1.0f); // no cancel
    }
    ++m_Nodes_Done;
    // Counts down because the call may take child i out of this node and attach a replacement.
    // Removing it leaves the lower numbers, those still to be visited, unchanged.
    for (int i = node->Child_Count(); i-- > 0;)
        Step(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
            Step(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    // Null means that the mesh stays in the tree, either with its one light set, because its
    // geometry is of another kind, or because the split failed.
    ZPX_NODE* replacement = Group_Faces(mesh);
    if (replacement == nullptr)
        return;
    ZPX_NODE* parent = mesh->Get_Parent();
    mesh->Add_Ref(); // held until its children moved
    int result = replacement->Set_Parent(parent);
    // Each move takes child 0 away from the mesh, so the next child becomes number 0 and the loop
    // ends when none is left. A failed move stops it, which prevents an endless retry.
    while (result == ZPX_OK && mesh->Child_Count() > 0)
        result = mesh->Get_Child(0)->Set_Parent(replacement);
    // The mesh leaves the tree only after all its children have moved; otherwise they would leave
    // with it.
    if (result == ZPX_OK)
        result = mesh->Detach();
    if (result != ZPX_OK)
        zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: the split of a mesh could not take its place");
    mesh->Release();
    // Drops the reference handed over by Build_Replacement. If attaching it failed, nothing else
    // holds the node here.
    replacement->Release();
}

// Builds a light set for each face and gathers faces with equal sets. Returns a replacement node
// with one reference for the caller, or null when the mesh is to stay.
ZPX_NODE* STATIC_BUILDER_LIGHT_PREPROCESSING::Group_Faces(ZPX_MESH* mesh)
{
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
        return nullptr;
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    const ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
    const ZPX_MATRIX world = *mesh->Get_World_Matrix();
    // Corners are moved to world space once, because the light positions are in world space and
    // faces share corners. A negative count is raised to 0, as the cast to size_t would make it
    // enormous.
    std::vector<ZPX_VECTOR> positions(size_t(std::max(data->Position_Count, 0)));
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i].Set_Transform(data->Positions[i], world);

    std::vector<GROUP> groups;
    const ZPX_FACE* faces = complex->Get_Faces();
    bool made_all = true;
    // Faces are taken from last to first, so each group lists its face numbers in descending order
    // and the pieces are built in that order.
    for (int f = complex->Face_Count(); f-- > 0;)
    {
        ZPX_LIGHT_SET* set = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
        if (set == nullptr)
        {
            // An incomplete grouping would lose faces, so the flag keeps both the light set and
            // the replacement from being applied.
            made_all = false;
            break;
        }
        set->Add_Ref();
        for (ZPX_NODE* light : m_Lights)
        {
            const ZPX_MATRIX& at = *light->Get_World_Matrix();
            const float range = static_cast<ZPX_LIGHT*>(light)->Get_Range();
            // One corner in range is enough to add the light, and the break then avoids adding it
            // again for the other corners.
            for (int k = 0; k < 3; ++k)
            {
                const uint16_t corner = faces[f].Corners[k];
                if (corner >= positions.size())
                    continue; // a corner outside the vertex array reaches no light (reading it would read past
                              // the positions)
                const ZPX_VECTOR& q = positions[corner];
                float dx = q.x - at.m[12], dy = q.y - at.m[13], dz = q.z - at.m[14];
                // Comparing squares avoids a root, and the border counts as reached: offsets 3, 4,
                // 0 with range 5 give 25 <= 25.
                if (dx * dx + dy * dy + dz * dz <= range * range)
                {
                    (void)set->Add_Light(light); // a new set refuses nothing but null
                    break;
                }
            }
        }
        // A linear search by content. On a match the new set is redundant and is released;
        // otherwise the new group takes over its reference.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [set](const GROUP& g) { return zpx_lighting::Same_Lights(g.Lights, set); });
        if (group != groups.end())
        {
            group->Faces.push_back(f);
            set->Release();
        }
        else
            groups.push_back({set, {f}});
    }
    ZPX_NODE* replacement = nullptr;
    if (!made_all)
        zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: out of memory while grouping faces");
    else if (m_Debug_Mode == 0 && groups.size() == 1)
    {
        // All faces see the same lights, so the geometry can stay whole. Debug mode skips this
        // shortcut, because the group colour is only written to rebuilt faces.
        if (mesh->Set_Light_Set(groups[0].Lights) != ZPX_OK)
            zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: a mesh did not take its light set");
    }
    else
        replacement = Build_Replacement(mesh, groups);
    // Ends the grouping's own references on every path, including a failed or incomplete grouping.
    for (GROUP& group : groups)
        group.Lights->Release();
    return replacement;
}

// Makes a node with one or more meshes per group. Each face gets three vertices of its own, so
// nothing is shared between faces. The source mesh is only read, which lets it stay in use if any
// step fails.
ZPX_NODE* STATIC_BUILDER_LIGHT_PREPROCESSING::Build_Replacement(ZPX_MESH* mesh, const std::vector<GROUP>& groups)
{
    ZPX_NODE* node = Create<ZPX_NODE>(zpx_id::NODE);
    if (node == nullptr)
        return nullptr;
    node->Add_Ref();
    // From here ok carries the first failure: later steps and pieces are skipped, and the end of
    // the function discards the node.
    bool ok = node->Set_Collision(mesh->Get_Collision()) == ZPX_OK;
    // The cast relies on the class check made in Group_Faces.
    auto* source = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
    const ZPX_VERTEX_DATA* from = source->Get_Vertex_Data();
    const bool has_uv =
        ((from->Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT) > 0 && from->Uv[0].Items != nullptr;
    for (const GROUP& group : groups)
    {
        // Chosen per group, outside the piece loop, so that all pieces of a large group show the
        // same colour.
        const ZPX_COLOR color = zpx_lighting::Group_Color(group.Lights);
        // A group of more faces than 16-bit vertex numbers address is split over several meshes: in one mesh the
        // corner numbers of its faces past vertex 65535 would wrap to the first vertices, and those faces would be
        // drawn and lit with the wrong corners (a corrupted mesh).
        for (size_t first = 0; ok && first < group.Faces.size(); first += zpx_lighting::kMax_Split_Faces)
        {
            // The last piece takes what remains. With three vertices per face, 16-bit numbers can
            // serve at most 21845 faces, since 21845 * 3 = 65535.
            const int n = int(std::min<size_t>(zpx_lighting::kMax_Split_Faces, group.Faces.size() - first));
            ZPX_COMPLEX_GEOM* geometry = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
            ZPX_MESH* piece = Create<ZPX_MESH>(zpx_id::MESH);
            // Both references are taken before anything is tested, so the releases after the block
            // are right even if only one object could be made.
            if (geometry != nullptr)
                geometry->Add_Ref();
            if (piece != nullptr)
                piece->Add_Ref();
            ok = geometry != nullptr && piece != nullptr &&
                 geometry->Set_Vertex_Components(from->Components, 3 * n) == ZPX_OK && geometry->Add_Faces(n) == ZPX_OK;
            if (ok)
            {
                ZPX_VERTEX_DATA* to = geometry->Get_Vertex_Data();
                to->Update_Flags = from->Update_Flags;
                to->Core_Word = from->Core_Word;
                to->Last_Word = from->Last_Word;
                const ZPX_FACE* faces = source->Get_Faces();
                ZPX_FACE* made = geometry->Get_Faces();
                for (int j = 0; j < n; ++j)
                {
                    const ZPX_FACE& face = faces[group.Faces[first + size_t(j)]];
                    for (int k = 0; k < 3; ++k)
                    {
                        // Vertex numbers follow from the place in the piece: face 2, corner 1
                        // becomes vertex 7. The source number s is checked against each array
                        // separately, since their counts can differ.
                        const int v = 3 * j + k, s = face.Corners[k];
                        if (to->Positions != nullptr && s < from->Position_Count)
                            to->Positions[v] = from->Positions[s];
                        if (to->Normals != nullptr && from->Normals != nullptr && s < from->Normal_Count)
                            to->Normals[v] = from->Normals[s];
                        if (to->Colors != nullptr && from->Colors != nullptr && s < from->Color_Count)
                            to->Colors[v] = from->Colors[s];
                        // Texture coordinates have their own numbering in the source face, apart
                        // from its corners.
                        if (has_uv && to->Uv[0].Items != nullptr && face.Uv[0][k] < from->Uv[0].Count &&
                            v < to->Uv[0].Count)
                            to->Uv[0].Items[v] = from->Uv[0].Items[face.Uv[0][k]];
                        made[j].Corners[k] = uint16_t(v);
                        // The piece lays its coordinates out in vertex order, so the corner number
                        // also serves as the coordinate number.
                        made[j].Uv[0][k] = uint16_t(v);
                    }
                    // In debug mode the faces get neither material nor texture from the source.
                    // Otherwise the raw pointers are copied, and each non-null one needs a further
                    // reference for its new holder.
                    if (m_Debug_Mode == 0)
                    {
                        made[j].Material = face.Material;
                        if (face.Material != nullptr)
                            face.Material->Add_Ref();
                        made[j].Textures[0] = face.Textures[0];
                        if (face.Textures[0] != nullptr)
                            face.Textures[0]->Add_Ref();
                    }
                    made[j].Group = face.Group;
                    std::copy(std::begin(face.Blend_A), std::end(face.Blend_A), made[j].Blend_A);
                    std::copy(std::begin(face.Blend_B), std::end(face.Blend_B), made[j].Blend_B);
                    std::copy(std::begin(face.Edges), std::end(face.Edges), made[j].Edges);
                    made[j].Wire_Flag = face.Wire_Flag;
                    // The group's colour replaces the wire colour of the source face.
                    made[j].Wire_Color[0] = color.r;
                    made[j].Wire_Color[1] = color.g;
                    made[j].Wire_Color[2] = color.b;
                    made[j].Wire_Color[3] = color.a;
                }
                // Each setter runs only if the ones before it succeeded.
                ok = piece->Set_Geometry(geometry) == ZPX_OK && piece->Set_Light_Set(group.Lights) == ZPX_OK &&
                     piece->Set_Material(mesh->Get_Material()) == ZPX_OK &&
                     piece->Set_Local_Matrix(mesh->Get_Local_Matrix()) == ZPX_OK;
                if (ok && mesh->Has_Offset_Matrix())
                    ok = piece->Set_Offset_Matrix(mesh->Get_Offset_Matrix()) == ZPX_OK;
                if (ok && mesh->Get_Extra_Matrix() != nullptr)
                {
                    // The extra matrix exists only on request, so it is created, filled and then
                    // announced as changed. Being unable to create it fails the whole split, as
                    // the piece would differ from its source.
                    if (ZPX_MATRIX* extra = piece->Create_Extra_Matrix())
                    {
                        *extra = *mesh->Get_Extra_Matrix();
                        ok = piece->Extra_Matrix_Changed() == ZPX_OK;
                    }
                    else
                        ok = false;
                }
                if (ok && !mesh->Is_Visible())
                    piece->Hide();
                // Attaching to the node comes after the other properties are set, and it keeps the
                // piece in the tree once the local reference is released below.
                ok = ok && piece->Set_Flag_Word(mesh->Get_Flags()) == ZPX_OK && piece->Refresh() == ZPX_OK &&
                     piece->Set_Parent(node) == ZPX_OK;
                if (ok)
                {
                    // The atomic counter gives each piece a different number, starting at "mesh
                    // 0", across meshes and runs.
                    const std::string name = "mesh " + std::to_string(g_Split_Counter.fetch_add(1));
                    ok = piece->Set_Name(name.c_str()) == ZPX_OK;
                }
                // This last pass over the piece is optional: if the processor cannot be created,
                // the piece stays as built and the split still succeeds.
                if (ok)
                    if (ZPX_REFERENCE* weld = Create<ZPX_REFERENCE>(zpx_tools_id::OBWL))
                    {
                        weld->Add_Ref();
                        // The class is checked before the cast, since Create was asked only for a
                        // plain reference.
                        if (weld->Is_Kind_Of(zpx_tools_id::SCEP))
                            (void)static_cast<SCENE_PROCESSOR*>(weld)->Process_Node(piece); // reports on its own
                        weld->Release();
                    }
            }
            // These local references end on success and failure alike.
            if (geometry != nullptr)
                geometry->Release();
            if (piece != nullptr)
                piece->Release();
        }
    }
    // Releasing the node discards the pieces built so far, and null tells Step to leave the
    // original mesh in place.
    if (!ok)
    {
        zpx_tools::Tool_Log("STATIC_BUILDER_LIGHT_PREPROCESSING: the mesh \"%s\" could not be split; it stays",
                            mesh->Get_Name() != nullptr ? mesh->Get_Name() : "");
        node->Release();
        return nullptr;
    }
    return node; // held: the caller releases it once it took its place
}

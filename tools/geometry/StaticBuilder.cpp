#include "geometry/StaticBuilder.h"

#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StaticCollisionBuild.h"
#include "geometry/StaticTree.h"
#include "geometry/StripBuilder.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr ZPX_ID kClws = ZPX_ID_OF("CLWS"); // a collision mesh kept in world space

const int32_t kZero = 0;
const int32_t kCollision_Size = 500;
const float kWeld_Threshold = 0.01f;
const char* const kNodes_Name = "static";

// Deletes an unheld object.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

template <class T> T* Make(ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        Drop(object);
        return nullptr;
    }
    return static_cast<T*>(object);
}

bool Derives_From(ZPX_ID id, ZPX_ID ancestor)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    return kernel != nullptr && Zpx_Class_Derives(kernel->Find_Class_Info(id), ancestor);
}

uint8_t Clamp_Byte(float value)
{
    // NaN and values below 0 give 0, values above 255 give 255. Kept as the low 8 bits of the truncated product,
    // an over-bright colour (red 1.2: 306) would wrap round to a dark one (50), and a negative or NaN product
    // has no defined conversion to a byte at all.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : uint8_t(value);
}

void Set_Byte(uint32_t& word, int byte, uint8_t value)
{
    word = (word & ~(0xffu << (8 * byte))) | uint32_t(value) << (8 * byte);
}

// Gives every vertex a colour pair (0, 0, 0, 255 and 0) unless it has one already.
void Ensure_Vertex_Colours(ZPX_COMPLEX_GEOM* geometry)
{
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    if (data->Color_Count >= data->Position_Count)
        return;
    if (geometry->Set_Vertex_Components(ZPX_VERTEX_COLORS, data->Position_Count) != ZPX_OK)
        return;
    data = geometry->Get_Vertex_Data();
    for (int i = 0; i < data->Color_Count; ++i)
        data->Colors[i] = ZPX_VERTEX_COLOR{0xff000000u, 0u};
}

void Transform_Geometry(ZPX_VERTEX_DATA* data, const ZPX_MATRIX& m)
{
    if ((data->Components & ZPX_VERTEX_POSITIONS) != 0 && data->Positions != nullptr)
        for (int i = 0; i < data->Position_Count; ++i)
        {
            float w = data->Positions[i].w;
            data->Positions[i] = data->Positions[i] * m;
            data->Positions[i].w = w;
        }
    if ((data->Components & ZPX_VERTEX_NORMALS) != 0 && data->Normals != nullptr)
        for (int i = 0; i < data->Normal_Count; ++i)
        {
            const ZPX_VECTOR o = data->Normals[i];
            data->Normals[i] =
                ZPX_VECTOR(o.x * m.m[0] + o.y * m.m[4] + o.z * m.m[8], o.x * m.m[1] + o.y * m.m[5] + o.z * m.m[9],
                           o.x * m.m[2] + o.y * m.m[6] + o.z * m.m[10], o.w);
        }
}

void Bake_Material_Colours(ZPX_COMPLEX_GEOM* geometry)
{
    for (int f = 0; f < geometry->Face_Count(); ++f)
    {
        const ZPX_FACE* face = geometry->Get_Face(f);
        if (face == nullptr || face->Material == nullptr)
            continue;
        const ZPX_MATERIAL_PARAMETERS p = *face->Material->Get_Parameters();
        uint16_t corners[3] = {face->Corners[0], face->Corners[1], face->Corners[2]};
        bool inside = true;
        for (uint16_t v : corners)
            inside = inside && int32_t(v) < geometry->Get_Vertex_Data()->Position_Count;
        if (!inside)
            continue; // a face naming a missing vertex bakes nothing
        auto each = [&](auto&& set)
        {
            ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
            for (uint16_t v : corners)
                if (int32_t(v) < data->Color_Count)
                    set(data->Colors[v].Color);
        };
        if (p.Opacity != 1.0f)
        {
            Ensure_Vertex_Colours(geometry);
            each([&](uint32_t& c) { Set_Byte(c, 3, Clamp_Byte(p.Opacity * 255.0f)); });
        }
        if ((p.Flags & ZPX_MATERIAL_LIT) == 0)
        {
            Ensure_Vertex_Colours(geometry);
            bool textured = (p.Flags & ZPX_MATERIAL_LAYER_MASK) != 0;
            each(
                [&](uint32_t& c)
                {
                    Set_Byte(c, 0, textured ? 255 : Clamp_Byte(p.Diffuse.b * 255.0f));
                    Set_Byte(c, 1, textured ? 255 : Clamp_Byte(p.Diffuse.g * 255.0f));
                    Set_Byte(c, 2, textured ? 255 : Clamp_Byte(p.Diffuse.r * 255.0f));
                });
        }
        if ((p.Flags & ZPX_MATERIAL_ALPHA) != 0)
        {
            Ensure_Vertex_Colours(geometry);
            each([&](uint32_t& c) { Set_Byte(c, 3, 255); });
        }
    }
}

// Adds the editable geometries a mesh's stripping reads at most (its geometry, or each part of a multi
// geometry) to sources, and their faces to faces.
void Static_Strip_Sources(ZPX_GEOMETRY* geometry, int& sources, uint64_t& faces)
{
    if (geometry == nullptr)
        return;
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Static_Strip_Sources(multi->Get_Part(i), sources, faces);
        return;
    }
    if (!geometry->Is_Kind_Of(zpx_id::CXGM))
        return;
    ++sources;
    faces += uint64_t(std::max(static_cast<ZPX_COMPLEX_GEOM*>(geometry)->Face_Count(), 0));
}
} // namespace

ZPX_FIELD_INFO STATIC_BUILDER::Fields[8] = {
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Collision_Only), zpx_tools_field::Static_Collision_Only, "CollisionOnly",
     &kZero},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_No_Alpha_Sort), zpx_tools_field::Static_No_Alpha_Sort, "NoAlphaSort", &kZero},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Dont_Convert_Dynamic), zpx_tools_field::Static_Dont_Convert_Dynamic,
     "DontConvertDynamic", &kZero},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Use_Memory_Limit), zpx_tools_field::Static_Use_Memory_Limit, "UseMemoryLimit",
     &kZero},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Collision_Size), zpx_tools_field::Static_Collision_Size, "CollisionSize",
     &kCollision_Size},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Force_Memory_Limit), zpx_tools_field::Static_Force_Memory_Limit,
     "ForceMemoryLimit", &kZero},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Nodes_Name), zpx_tools_field::Static_Nodes_Name, "NodesName", &kNodes_Name},
    {ZPX_FIELD_OFFSET(STATIC_BUILDER, m_Weld_Threshold), zpx_tools_field::Static_Weld_Threshold,
     "collision weld threshold", &kWeld_Threshold},
};

ZPX_LABEL_CLASS(STATIC_BUILDER, zpx_tools_id::STBD, zpx_tools_id::SCEP, Fields, "Static Builder");

STATIC_BUILDER::STATIC_BUILDER()
{
    Reset_Fields();
    if ((m_Default_Light_Set = Make<ZPX_LIGHT_SET>(zpx_id::LSET)) != nullptr)
        m_Default_Light_Set->Add_Ref();
    if ((m_Strip_Builder = Make<STRIP_BUILDER>(zpx_tools_id::STPB)) != nullptr)
        m_Strip_Builder->Add_Ref();
}

STATIC_BUILDER::~STATIC_BUILDER()
{
    delete m_Page;
    if (m_Default_Light_Set != nullptr)
        m_Default_Light_Set->Release();
    if (m_Strip_Builder != nullptr)
        m_Strip_Builder->Release();
    Release_Lists();
    for (CANDIDATE& candidate : m_Candidates)
        if (candidate.Node != nullptr)
            candidate.Node->Release();
    Release_Collision_Carriers();
}

void STATIC_BUILDER::Release_Lists()
{
    for (size_t i = m_Converted_Meshes.size(); i-- > 0;)
        m_Converted_Meshes[i]->Release();
    m_Converted_Meshes.clear();
    m_Items.clear();
    for (auto& [mesh, geometry] : m_Original_Geometries)
    {
        mesh->Release();
        if (geometry != nullptr)
            geometry->Release();
    }
    m_Original_Geometries.clear();
}

void STATIC_BUILDER::Log_Line(const std::string& text)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << text << "\r\n" << std::flush;
    // Its error lines are failures of its own work: the job is told (it once ended as done).
    if (text.rfind("Error", 0) == 0)
        Note_Logged_Failure(m_Failure_Code != 0 ? m_Failure_Code : ZPX_ERROR_FAILED);
}

int STATIC_BUILDER::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = SCENE_PROCESSOR::Save_Chunks(builder);
    if (result != ZPX_OK || m_Strip_Builder == nullptr)
        return result;
    return builder->Store_Object(m_Strip_Builder);
}

int STATIC_BUILDER::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    // A chunk whose identifier names the strip builder's class (or a class derived from it) is the stored strip
    // builder: an object list, or a reference chunk when the file stored it once already.
    if (storage != nullptr && Derives_From(id, zpx_tools_id::STPB))
    {
        ZPX_REFERENCE* loaded = nullptr;
        int result = storage->Load_Object(&loaded);
        // A read that fails keeps the strip builder held so far, so that a failed load loses nothing (cleared
        // first, the builder would be left without one); its code is returned unchanged.
        if (result != ZPX_OK)
            return result;
        // A reference chunk of a damaged file may name an object of another class: taken as a strip builder it
        // would be called through the wrong class (a crash). It is refused as bad data.
        if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_tools_id::STPB))
        {
            if (loaded != nullptr)
                loaded->Release();
            return ZPX_ERROR_BAD_DATA;
        }
        if (m_Strip_Builder != nullptr)
            m_Strip_Builder->Release();
        m_Strip_Builder = static_cast<STRIP_BUILDER*>(loaded);
        return ZPX_OK;
    }
    return SCENE_PROCESSOR::Load_Chunk(id, storage);
}

int STATIC_BUILDER::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = SCENE_PROCESSOR::Copy(source, clonage);
    if (source == nullptr || source == this || !source->Is_Kind_Of(zpx_tools_id::STBD))
        return result;
    // The clone takes the clone of the source's strip builder, or none when that cannot be made (the source
    // has none, or memory ran out): a builder without strip builder strips nothing and logs each mesh it
    // leaves as it was (Strip_Node, Finish_Static_Object). The base copy's code is returned.
    STRIP_BUILDER* from = static_cast<STATIC_BUILDER*>(source)->m_Strip_Builder;
    ZPX_REFERENCE* copy = nullptr;
    if (from != nullptr)
    {
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        copy = clonage != nullptr ? clonage->Get_Clone(from) : kernel != nullptr ? kernel->Clone(from) : nullptr;
        if (copy != nullptr && !copy->Is_Kind_Of(zpx_tools_id::STPB))
        {
            // Not a strip builder: calling it as one would crash; the clone is left without one.
            Drop(copy);
            copy = nullptr;
        }
        if (copy != nullptr)
            copy->Add_Ref();
        else
            zpx_tools::Tool_Log("STATIC_BUILDER::Copy: the strip builder could not be cloned; the copy has none");
    }
    if (m_Strip_Builder != nullptr)
        m_Strip_Builder->Release();
    m_Strip_Builder = static_cast<STRIP_BUILDER*>(copy);
    return result;
}

int STATIC_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "STATIC_BUILDER::Create_Dialog", this);
}

int STATIC_BUILDER::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

void STATIC_BUILDER::Set_Callback(FACE_CALLBACK callback, void* context)
{
    m_Callback = callback;
    m_Callback_Context = callback != nullptr ? context : nullptr;
}

std::string STATIC_BUILDER::Static_Name(const char* name) const
{
    // The pattern is a format with one %s for the node's name. It is expanded here as text rather than handed to
    // a formatting function: a pattern from a settings field with a second %s or a %n would read or write
    // through arguments that were never passed. "%%" gives "%" as a format would; any other conversion stays
    // as written.
    const std::string pattern = m_Nodes_Name != nullptr ? m_Nodes_Name : "";
    std::string out;
    bool named = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] == '%' && i + 1 < pattern.size())
        {
            if (pattern[i + 1] == '%')
            {
                out += '%';
                ++i;
                continue;
            }
            if (pattern[i + 1] == 's' && !named)
            {
                out += name != nullptr ? name : "";
                named = true;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// --- The walk ------------------------------------------------------------------------------------------------

ZPX_SCENE* STATIC_BUILDER::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr)
        return nullptr;
    if (ZPX_REFERENCE* made = Make<ZPX_REFERENCE>(zpx_tools_id::MTLM))
    {
        auto* merger = static_cast<SCENE_PROCESSOR*>(made);
        merger->Add_Ref();
        merger->Set_Parent(this);
        (void)merger->Process(scene); // its result is not looked at: the merge works in place
        merger->Release();
    }
    else
        zpx_tools::Tool_Log("STATIC_BUILDER::Process: no material merger ('MTLM'); equal materials stay apart");
    scene->Update();
    Count_Nodes(scene);
    if (PROGRESS_LOG* log = Get_Log())
        (void)log->Set_Status(""); // the status only clears the line
    if (m_Strip_Builder != nullptr)
        m_Strip_Builder->Set_Parent(this);
    m_Failed_Meshes = 0;
    m_Failure_Code = 0;
    Build_Node_Tree(scene);
    if (m_Failed_Meshes > 0)
        Log_Line("Error : " + std::to_string(m_Failed_Meshes) +
                 " mesh(es) could not be converted to static geometry and stay as they were");
    // The scene is whole (a mesh that failed is there as it was, with its collision): the job goes on.
    return scene;
}

bool STATIC_BUILDER::Is_Driven(ZPX_NODE* node) const
{
    if (m_Dont_Convert_Dynamic == 0)
        return false;
    ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Transform);
    return plug != nullptr && plug->Object != nullptr;
}

void STATIC_BUILDER::Clear_Collisions(ZPX_NODE* node)
{
    // A driven subtree kept its collision objects out of the static collision ("DontConvertDynamic"): clearing
    // them as well would leave a moving door or platform with no collision at all in the level.
    if (Is_Driven(node))
        return;
    for (int i = node->Child_Count(); i-- > 0;)
        if (ZPX_NODE* child = node->Get_Child(i))
            Clear_Collisions(child);
    (void)node->Set_Collision(nullptr); // a node always takes a null collision
}

void STATIC_BUILDER::Build_Node_Tree(ZPX_NODE* node)
{
    ZPX_REFERENCE* built = Build(node, node);
    if (built != nullptr)
    {
        built->Add_Ref();
        if (built->Is_Kind_Of(zpx_id::CSTC))
        {
            Clear_Collisions(node);
            if (node->Set_Collision(built) != ZPX_OK)
                Log_Line("Error : the static collision could not be set on its node");
        }
        else
        {
            Remove_Converted_Meshes();
            if (static_cast<ZPX_NODE*>(built)->Set_Parent(node) != ZPX_OK)
                Log_Line("Error : the static mesh could not be hung under its node");
        }
        built->Release();
    }
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Sector_Count(); i-- > 0;)
            if (ZPX_NODE* member = sector->Get_Sector(i))
                Build_Node_Tree(member);
    }
}

ZPX_REFERENCE* STATIC_BUILDER::Build(ZPX_NODE* a, ZPX_NODE* b)
{
    m_Kept_Meshes.clear();
    Release_Collision_Carriers();
    ZPX_REFERENCE* collision = Build_Collision(a, b);
    if (m_Collision_Only != 0)
    {
        m_Removed_Collisions.clear_and_release();
        Release_Collision_Carriers();
        return collision;
    }
    ZPX_MESH* mesh = Build_Static(a, b);
    Release_Collision_Carriers();
    if (mesh == nullptr)
    {
        // Nothing to carry the new collision: the collision objects it was made from go back to their nodes.
        // Left off them, the unheld static collision would be dropped here and the node's subtree would lose
        // every collision it had.
        if (collision != nullptr && collision != a->Get_Collision())
            Drop(collision);
        m_Removed_Collisions.restore();
        m_Kept_Meshes.clear();
        return nullptr;
    }
    const bool kept_collision_taken =
        std::any_of(m_Removed_Collisions.Items.begin(), m_Removed_Collisions.Items.end(),
                    [this](const auto& item) {
                        return std::find(m_Kept_Meshes.begin(), m_Kept_Meshes.end(), item.first) != m_Kept_Meshes.end();
                    });
    if (kept_collision_taken)
    {
        // A mesh whose conversion failed stays with its own collision: every collision goes back, and the static
        // collision is made again without that mesh's.
        if (collision != nullptr && collision != a->Get_Collision())
            Drop(collision);
        m_Removed_Collisions.restore();
        collision = Build_Collision(a, b);
    }
    m_Kept_Meshes.clear();
    m_Removed_Collisions.clear_and_release();
    if (collision != nullptr && mesh->Set_Collision(collision) != ZPX_OK)
        Log_Line("Error : the static collision could not be set on the static mesh");
    return mesh;
}

void STATIC_BUILDER::Remove_Converted_Meshes()
{
    // The list may not change while meshes leave the scene: walk a copy (the list holds the nodes).
    std::vector<CANDIDATE> candidates = m_Candidates;
    for (const CANDIDATE& candidate : candidates)
    {
        ZPX_NODE* node = candidate.Node;
        if (node == nullptr)
            continue;
        for (int i = node->Child_Count(); i-- > 0;)
            if (ZPX_NODE* child = node->Get_Child(i))
                Replace_Converted_Mesh(child);
        Replace_Converted_Mesh(node);
    }
}

void STATIC_BUILDER::Replace_Converted_Mesh(ZPX_NODE* node)
{
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return;
    const CANDIDATE* found = nullptr;
    for (size_t i = m_Candidates.size(); i-- > 0;)
        if (m_Candidates[i].Node == node)
        {
            found = &m_Candidates[i];
            break;
        }
    if (found == nullptr || found->Excluded)
        return;
    if (node->Child_Count() == 0)
    {
        if (node->Get_Parent() != nullptr)
            (void)node->Detach(); // held by the candidate list until the next build
        return;
    }
    ZPX_NODE* plain = Make<ZPX_NODE>(zpx_id::NODE);
    if (plain == nullptr)
    {
        Log_Line("Error : no plain node for the children of a converted mesh: it stays");
        return;
    }
    plain->Add_Ref(); // the plain node takes no name: the mesh it stands in for has gone into the static geometry
    bool moved = plain->Set_Local_Matrix(node->Get_Local_Matrix()) == ZPX_OK &&
                 (node->Get_Parent() == nullptr || plain->Set_Parent(node->Get_Parent()) == ZPX_OK);
    for (int i = node->Child_Count(); moved && i-- > 0;)
        if (ZPX_NODE* child = node->Get_Child(i))
            moved = child->Set_Parent(plain) == ZPX_OK;
    if (moved && node->Get_Parent() != nullptr)
        (void)node->Detach();
    if (!moved)
        Log_Line("Error : the children of a converted mesh could not all be moved");
    plain->Release();
}

// --- Collection and conversion -----------------------------------------------------------------------------

void STATIC_BUILDER::Collect_Static_Objects(ZPX_NODE* node)
{
    for (CANDIDATE& candidate : m_Candidates)
        if (candidate.Node != nullptr)
            candidate.Node->Release();
    m_Candidates.clear();
    Build_Static_Object(node, false);
}

void STATIC_BUILDER::Build_Static_Object(ZPX_NODE* node, bool parent_excluded)
{
    ++m_Nodes_Done;
    if (PROGRESS_LOG* log = Get_Log())
    {
        log->Printf("Building static object with %s", node->Get_Name() != nullptr ? node->Get_Name() : "");
        if (m_Node_Total > 0)
            (void)log->Set_Progress(float(m_Nodes_Done) / float(m_Node_Total)); // no cancel point here
    }
    bool excluded = Is_Excluded(node, parent_excluded);
    // A node whose collision could not go into the static collision keeps it: it is not converted (what
    // hangs below it is judged on its own, as below a mesh whose stripping failed).
    const bool carrier =
        std::find(m_Collision_Carriers.begin(), m_Collision_Carriers.end(), node) != m_Collision_Carriers.end();
    node->Add_Ref();
    m_Candidates.push_back({node, excluded || carrier});
    for (int i = node->Child_Count(); i-- > 0;)
        if (ZPX_NODE* child = node->Get_Child(i))
            Build_Static_Object(child, excluded);
}

bool STATIC_BUILDER::Is_Excluded(ZPX_NODE* node, bool parent_excluded)
{
    if (node->Is_Kind_Of(zpx_id::SECT))
        return false;
    if (parent_excluded)
        return true;
    if (m_Dont_Convert_Dynamic == 0)
        return false;
    if (node->Is_Kind_Of(zpx_id::PRUN) || node->Plug_Count() != 0)
        return true;
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return false;
    if (!node->Is_Visible())
        return true;
    if (const auto* transform = static_cast<const ZPX_TRANSFORM*>(node->Get_Field_Value(zpx_field::Transform)))
        if ((transform->flags & 0xfc00u) != 0)
            return true;
    ZPX_MATERIAL* material = static_cast<ZPX_MESH*>(node)->Get_Material();
    if (material == nullptr)
        return false;
    // A material list is dynamic when one of its sub-materials is (a missing one counts as dynamic).
    if (material->Is_Kind_Of(zpx_id::MSTL))
    {
        auto* list = static_cast<ZPX_MATERIAL_LIST*>(material);
        for (int i = list->Sub_Count(); i-- > 0;)
            if (ZPX_MATERIAL* sub = list->Get_Sub(i); sub == nullptr || !sub->Is_Kind_Of(zpx_id::ATMO))
                return true;
        return false;
    }
    return !material->Is_Kind_Of(zpx_id::ATMO);
}

void STATIC_BUILDER::Convert_Candidates()
{
    // On several threads the walk makes each mesh ready (cloned into world space, colours baked) a window
    // ahead of where it stands, the threads strip the meshes made ready, and the walk takes them in the
    // candidates' order as on one thread: a preparation reads and writes only its own mesh and clone, and
    // stripping only reads the geometry it strips, so the order of the two steps between candidates changes
    // nothing. Highlighting recolours the sources as it goes: one mesh at a time then.
    const bool ahead = m_Strip_Builder != nullptr && m_Strip_Builder->m_Highlight == 0 && Get_Thread_Count() > 1;
    if (!ahead)
    {
        for (CANDIDATE& candidate : m_Candidates)
        {
            if (candidate.Node == nullptr || !candidate.Node->Is_Kind_Of(zpx_id::MESH))
                continue;
            auto* mesh = static_cast<ZPX_MESH*>(candidate.Node);
            if (candidate.Excluded || !Prepare_Static_Object(mesh))
            {
                (void)Strip_Node(candidate.Node);
                candidate.Excluded = true;
            }
            else if (!Finish_Static_Object(mesh))
                candidate.Excluded = true; // as it was: its stripping failed
        }
        return;
    }
    // The meshes in the candidates' order, with the geometries their stripping will read at most: a mesh's
    // world-space copy has as many editable parts as its geometry.
    std::vector<size_t> steps;
    int sources = 0;
    uint64_t faces = 0;
    for (size_t i = 0; i < m_Candidates.size(); ++i)
    {
        const CANDIDATE& candidate = m_Candidates[i];
        if (candidate.Node == nullptr || !candidate.Node->Is_Kind_Of(zpx_id::MESH))
            continue;
        steps.push_back(i);
        Static_Strip_Sources(static_cast<ZPX_MESH*>(candidate.Node)->Get_Geometry(), sources, faces);
    }
    // Each mesh is made ready only a window ahead of the walk (its copy then exists until its strips replace
    // it), not all before the first is taken: one thread holds one copy at a time, the threads a window's worth.
    m_Strip_Builder->Begin_Precompute_Meshes(sources, faces);
    std::vector<char> ready(steps.size(), 0);
    std::vector<int> first_source(steps.size(), 0);
    size_t supplied = 0;
    auto supply_next = [&]()
    {
        CANDIDATE& candidate = m_Candidates[steps[supplied]];
        first_source[supplied] = m_Strip_Builder->Precompute_Supplied();
        ready[supplied] = !candidate.Excluded && Prepare_Static_Object(static_cast<ZPX_MESH*>(candidate.Node));
        if (!ready[supplied])
            candidate.Excluded = true; // stripped in place
        m_Strip_Builder->Add_Precompute_Mesh(candidate.Node);
        ++supplied;
    };
    const int window = m_Strip_Builder->Precompute_Window();
    for (size_t k = 0; k < steps.size(); ++k)
    {
        if (supplied <= k)
            supply_next();
        while (supplied < steps.size() && m_Strip_Builder->Precompute_Supplied() <= first_source[k] + window)
            supply_next();
        CANDIDATE& candidate = m_Candidates[steps[k]];
        if (!ready[k])
            (void)Strip_Node(candidate.Node);
        else if (!Finish_Static_Object(static_cast<ZPX_MESH*>(candidate.Node)))
            candidate.Excluded = true; // as it was: its stripping failed
    }
    m_Strip_Builder->Drop_Precomputed();
}

bool STATIC_BUILDER::Strip_Node(ZPX_NODE* node)
{
    if (m_Strip_Builder == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return false;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr)
        return false;
    // A mesh already stripped, static or progressive is neither converted nor stripped: it stays as it is, and
    // the log says so once (it once passed in silence, as if it had become part of the static geometry).
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = multi->Part_Count(); i-- > 0;)
            if (multi->Get_Part(i) == nullptr || !multi->Get_Part(i)->Is_Kind_Of(zpx_id::CXGM))
            {
                Log_Not_Editable("STATIC_BUILDER", node);
                return false;
            }
    }
    else if (!geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        Log_Not_Editable("STATIC_BUILDER", node);
        return false;
    }
    (void)m_Strip_Builder->Process_Node(node); // failures are in the strip builder's log
    return true;
}

void STATIC_BUILDER::Flatten_Geometry(ZPX_GEOMETRY* geometry, const ZPX_MATRIX* matrix)
{
    if (geometry == nullptr)
        return;
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        // A multi geometry may list one part more than once, and its clone then lists the one cloned part as
        // often: each distinct part is moved into world space once. Flattened at every entry, the part was
        // moved by the mesh's matrix twice and its faces landed far from the mesh (a mesh at x 300 drew
        // them at x 600).
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        std::vector<ZPX_GEOMETRY*> flattened;
        for (int i = multi->Part_Count(); i-- > 0;)
        {
            ZPX_GEOMETRY* part = multi->Get_Part(i);
            if (std::find(flattened.begin(), flattened.end(), part) != flattened.end())
                continue;
            flattened.push_back(part);
            Flatten_Geometry(part, matrix);
        }
        return;
    }
    if (!geometry->Is_Kind_Of(zpx_id::CXGM))
        return;
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    if (matrix != nullptr)
        Transform_Geometry(complex->Get_Vertex_Data(), *matrix);
    Bake_Material_Colours(complex);
}

// A mesh without lights takes the default light set, and a mesh whose lights an earlier mesh already has
// shares that mesh's set. A mesh whose lights no earlier mesh has keeps its own set rather than the empty
// default one: the default would draw its part of the static geometry without the lights that lit the mesh
// (every first mesh of a light set would lose its lights, and so would each mesh equal to it after it).
ZPX_LIGHT_SET* STATIC_BUILDER::Find_Light_Set(ZPX_LIGHT_SET* light_set)
{
    if (light_set == nullptr || light_set->Light_Count() == 0)
        return m_Default_Light_Set;
    for (const STATIC_ITEM& item : m_Items)
    {
        ZPX_LIGHT_SET* other = item.Light_Set;
        if (other == light_set)
            return light_set;
        if (other == nullptr || other->Light_Count() != light_set->Light_Count())
            continue;
        bool all = true;
        for (int j = other->Light_Count(); all && j-- > 0;)
            all = light_set->Has_Light(other->Get_Light(j));
        if (all)
            return other;
    }
    return light_set;
}

bool STATIC_BUILDER::Convert_Static_Object(ZPX_MESH* mesh)
{
    return Prepare_Static_Object(mesh) && Finish_Static_Object(mesh);
}

bool STATIC_BUILDER::Prepare_Static_Object(ZPX_MESH* mesh)
{
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    if (geometry == nullptr || kernel == nullptr)
        return false;
    ZPX_GEOMETRY* copy = nullptr;
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = multi->Part_Count(); i-- > 0;)
            if (multi->Get_Part(i) == nullptr || !multi->Get_Part(i)->Is_Kind_Of(zpx_id::CXGM))
                return false;
        auto* clonage = Make<ZPX_CLONAGE>(zpx_id::CLON);
        if (clonage == nullptr)
            return false;
        clonage->Add_Ref();
        for (int i = multi->Part_Count(); i-- > 0;)
            (void)clonage->Clone(multi->Get_Part(i));
        ZPX_REFERENCE* cloned = clonage->Clone(geometry);
        if (cloned != nullptr && cloned->Is_Kind_Of(zpx_id::GEOM))
        {
            copy = static_cast<ZPX_GEOMETRY*>(cloned);
            copy->Add_Ref();
        }
        clonage->Release();
    }
    else if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        ZPX_REFERENCE* cloned = kernel->Clone(geometry);
        if (cloned != nullptr && cloned->Is_Kind_Of(zpx_id::GEOM))
        {
            copy = static_cast<ZPX_GEOMETRY*>(cloned);
            copy->Add_Ref();
        }
    }
    else
        return false;
    if (copy == nullptr)
        return false;
    // The source geometry is kept until the build succeeded, so that a build that fails leaves the mesh as it
    // was.
    geometry->Add_Ref();
    mesh->Add_Ref();
    m_Original_Geometries.emplace_back(mesh, geometry);
    int set = mesh->Set_Geometry(copy);
    copy->Release();
    if (set != ZPX_OK)
        return false;
    Flatten_Geometry(copy, mesh->Get_World_Matrix());
    mesh->Add_Ref();
    m_Converted_Meshes.push_back(mesh);
    return true;
}

bool STATIC_BUILDER::Finish_Static_Object(ZPX_MESH* mesh)
{
    ZPX_LIGHT_SET* light_set = Find_Light_Set(mesh->Get_Light_Set());
    int code = ZPX_ERROR_NOT_FOUND; // no strip builder
    if (m_Strip_Builder != nullptr)
    {
        m_Strip_Builder->Clear_Mappings();
        code = m_Strip_Builder->Process_Node(mesh); // what failed is in the strip builder's diagnostics
        if (code == ZPX_OK)
            code = m_Strip_Builder->Get_Node_Code();
        // Its pairs name the private copy, which is gone once the mesh holds its result (or its own geometry
        // again): no later stripping may take them for another geometry made at the same address.
        m_Strip_Builder->Clear_Mappings();
    }
    if (code != ZPX_OK)
    {
        // Converting it would drop the geometry that was not stripped: the mesh stays a mesh of its own, with
        // its own geometry (and, through Build, its own collision).
        for (size_t i = m_Original_Geometries.size(); i-- > 0;)
            if (m_Original_Geometries[i].first == mesh)
            {
                if (mesh->Set_Geometry(m_Original_Geometries[i].second) != ZPX_OK)
                    Log_Line("Error : the geometry of a mesh that stays could not be put back");
                break;
            }
        if (auto at = std::find(m_Converted_Meshes.rbegin(), m_Converted_Meshes.rend(), mesh);
            at != m_Converted_Meshes.rend())
        {
            m_Converted_Meshes.erase(std::next(at).base());
            mesh->Release();
        }
        m_Kept_Meshes.push_back(mesh);
        if (m_Failed_Meshes++ == 0)
            m_Failure_Code = code;
        Log_Line("Error : " + std::string(mesh->Get_Name() != nullptr ? mesh->Get_Name() : "(unnamed mesh)") +
                 " could not be stripped (code " + std::to_string(code) +
                 "): it stays in the scene as it was, not in the static geometry");
        return false;
    }
    ZPX_GEOMETRY* result = mesh->Get_Geometry();
    if (result != nullptr && result->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(result);
        for (int i = multi->Part_Count(); i-- > 0;)
            if (ZPX_GEOMETRY* part = multi->Get_Part(i); part != nullptr && part->Is_Kind_Of(zpx_id::PRIM))
                m_Items.push_back({static_cast<ZPX_PRIMITIVE*>(part), light_set});
    }
    else if (result != nullptr && result->Is_Kind_Of(zpx_id::PRIM))
        m_Items.push_back({static_cast<ZPX_PRIMITIVE*>(result), light_set});
    return true;
}

// --- The static geometry -----------------------------------------------------------------------------------

ZPX_MESH* STATIC_BUILDER::Build_Static(ZPX_NODE* a, ZPX_NODE* b)
{
    Release_Lists();
    Collect_Static_Objects(b);
    Convert_Candidates();
    auto fail = [this]()
    {
        // The converted meshes get their own geometry back and stay in the scene.
        for (auto& [mesh, geometry] : m_Original_Geometries)
            (void)mesh->Set_Geometry(geometry);
        for (CANDIDATE& candidate : m_Candidates)
            candidate.Excluded = true;
        Release_Lists();
        return nullptr;
    };
    if (m_Items.empty())
        return fail();

    PROGRESS_LOG* log = Get_Log();
    zpx_static::CONTEXT context;
    if (log != nullptr)
    {
        context.Status = [log](const char* text) { log->Printf("%s", text); }; // no cancel point: see Process
    }
    context.Log = [this](const std::string& line) { Log_Line(line); };

    std::unique_ptr<zpx_static::GROUP> root;
    zpx_static::STATIC_RECORDS records;
    try
    {
        root = std::make_unique<zpx_static::GROUP>();
        for (const STATIC_ITEM& item : m_Items)
            (void)zpx_static::Add_Primitive(root.get(), item.Primitive, item.Light_Set, context); // logged
        zpx_static::Build_Group_Spheres(root.get(), context, Get_Thread_Count()); // trees on the job's threads
        if (!zpx_static::Write_Static_Records(root.get(), records, context))
        {
            Log_Line(std::string("Error : the static geometry of ") + (a->Get_Name() ? a->Get_Name() : "") +
                     " does not fit its records: the meshes stay");
            return fail();
        }
    }
    catch (const std::bad_alloc&)
    {
        // Memory that runs out while the groups are built would end the program on an uncaught exception,
        // losing the job's scene: the build stops here, logged, and the meshes stay as they were.
        Log_Line("Error : out of memory while building static geometry");
        return fail();
    }

    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    auto* statics = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    if (mesh == nullptr || statics == nullptr || lights == nullptr)
    {
        Drop(mesh);
        Drop(statics);
        Drop(lights);
        return fail();
    }
    (void)mesh->Set_Name(Static_Name(a->Get_Name()).c_str());
    int result = zpx_static::Fill_Static_Geometry(statics, records, m_No_Alpha_Sort != 0);
    if (result == ZPX_OK)
        result = mesh->Set_Geometry(statics);
    else
        Drop(statics);
    if (result == ZPX_OK)
        result = mesh->Set_Light_Set(lights);
    else
        Drop(lights);
    if (result != ZPX_OK)
    {
        Drop(mesh);
        Log_Line("Error : the static geometry could not be filled");
        return fail();
    }
    Release_Lists();
    return mesh;
}

// --- The static collision -----------------------------------------------------------------------------------

void STATIC_BUILDER::REMOVED_COLLISIONS::clear_and_release()
{
    for (auto& [node, collision] : Items)
    {
        node->Release();
        collision->Release();
    }
    Items.clear();
}

void STATIC_BUILDER::REMOVED_COLLISIONS::restore()
{
    for (auto& [node, collision] : Items)
        if (node->Get_Collision() == nullptr)
            (void)node->Set_Collision(collision);
    clear_and_release();
}

void STATIC_BUILDER::Collect_Collision(ZPX_NODE* node, std::vector<zpx_static::COLLECTED_FACE>& faces,
                                       std::vector<ZPX_REFERENCE*>& elements, std::vector<uint32_t>& face_elements)
{
    if (Is_Driven(node))
        return;
    ZPX_REFERENCE* collision = node->Get_Collision();
    const bool kept = std::find(m_Kept_Meshes.begin(), m_Kept_Meshes.end(), node) != m_Kept_Meshes.end();
    // Sources are the collision objects of the 'CLMH' kind; a static collision ('CSTC') is of another kind, so
    // it stays on its node and comes back as the result when nothing else is found.
    if (collision != nullptr && collision->Is_Kind_Of(zpx_id::CLMH) && !kept)
    {
        auto* mesh = static_cast<ZPX_COLLISION_MESH*>(collision);
        ZPX_REFERENCE* fallback = node->Get_Custom();
        ZPX_MATRIX matrix;
        if (!collision->Is_Kind_Of(kClws))
            matrix = *node->Get_World_Matrix();
        if (PROGRESS_LOG* log = Get_Log())
            log->Printf("Building static collision with %s", node->Get_Name() != nullptr ? node->Get_Name() : "");
        for (int i = 0; i < mesh->Face_Count(); ++i)
        {
            ZPX_REFERENCE* element = m_Callback != nullptr ? m_Callback(node, i, m_Callback_Context) : fallback;
            ZPX_VECTOR corners[3];
            if (mesh->Get_Triangle(i, corners) != ZPX_OK)
                continue;
            for (ZPX_VECTOR& corner : corners)
            {
                corner.w = 1.0f;
                corner = corner * matrix;
                corner.w = 1.0f;
            }
            faces.push_back(zpx_static::Make_Face(corners[0], corners[1], corners[2]));
            uint32_t index = 0;
            if (element != nullptr)
            {
                auto at = std::find(elements.rbegin(), elements.rend(), element);
                if (at == elements.rend())
                {
                    element->Add_Ref();
                    elements.push_back(element);
                    index = uint32_t(elements.size());
                }
                else
                    index = uint32_t(elements.rend() - at);
            }
            face_elements.push_back(index);
        }
        // The source leaves its node; it is kept until the build is settled.
        collision->Add_Ref();
        node->Add_Ref();
        m_Removed_Collisions.Items.emplace_back(node, collision);
        (void)node->Set_Collision(nullptr);
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* child = node->Get_Child(i))
            Collect_Collision(child, faces, elements, face_elements);
}

ZPX_REFERENCE* STATIC_BUILDER::Build_Collision(ZPX_NODE* a, ZPX_NODE* /*b*/)
{
    m_Removed_Collisions.clear_and_release();
    std::vector<zpx_static::COLLECTED_FACE> faces;
    std::vector<ZPX_REFERENCE*> elements;
    std::vector<uint32_t> face_elements;
    auto release_elements = [&elements]()
    {
        for (ZPX_REFERENCE* element : elements)
            element->Release();
    };
    try
    {
        Collect_Collision(a, faces, elements, face_elements);
        if (faces.empty())
        {
            release_elements();
            ZPX_REFERENCE* own = a->Get_Collision();
            return own != nullptr && own->Is_Kind_Of(zpx_id::CSTC) ? own : nullptr;
        }
        zpx_static::COLLISION_SETTINGS settings;
        settings.Weld_Threshold = m_Weld_Threshold;
        settings.Use_Memory_Limit = m_Use_Memory_Limit != 0;
        settings.Force_Memory_Limit = m_Force_Memory_Limit != 0;
        settings.Collision_Size = m_Collision_Size;
        zpx_static::CONTEXT context;
        if (PROGRESS_LOG* log = Get_Log())
            context.Status = [log](const char* text) { log->Printf("%s", text); };
        zpx_static::COLLISION_TABLES tables;
        zpx_static::Build_Collision_Tables(faces, settings, tables, context);
        if (settings.Use_Memory_Limit)
            m_Collision_Size = settings.Collision_Size;
        auto* result = Make<ZPX_STATIC_COLLISION>(zpx_id::CSTC);
        if (result == nullptr)
        {
            release_elements();
            m_Removed_Collisions.restore();
            return nullptr;
        }
        ZPX_STATIC_COLLISION_DATA data;
        data.Vertices = tables.Vertices.data();
        data.Vertex_Count = int32_t(tables.Vertices.size());
        data.Planes = tables.Planes.data();
        data.Plane_Count = int32_t(tables.Planes.size());
        data.Faces = tables.Faces.data();
        data.Face_Elements = face_elements.data();
        data.Face_Count = int32_t(tables.Faces.size());
        data.Elements = elements.data();
        data.Element_Count = int32_t(elements.size());
        data.Nodes = tables.Nodes.data();
        data.Node_Count = int32_t(tables.Nodes.size());
        data.Node_Faces = tables.Node_Faces.data();
        data.Node_Face_Count = int32_t(tables.Node_Faces.size());
        data.Box[0] = tables.Box[0];
        data.Box[1] = tables.Box[1];
        int set = result->Set_Static(&data);
        release_elements();
        if (set != ZPX_OK)
        {
            Log_Line("Error : the static collision of " + std::string(a->Get_Name() ? a->Get_Name() : "") +
                     " could not be filled (code " + std::to_string(set) +
                     "): the nodes that carry collision meshes keep them and stay as they were");
            Drop(result);
            Keep_Collision_Carriers();
            return nullptr;
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // Memory that runs out here would end the program on an uncaught exception, losing the job's scene:
        // the collision build stops, logged, and the carriers keep their collision meshes.
        release_elements();
        Log_Line("Error : out of memory while building the static collision of " +
                 std::string(a->Get_Name() ? a->Get_Name() : "") +
                 ": the nodes that carry collision meshes keep them and stay as they were");
        Keep_Collision_Carriers();
        return nullptr;
    }
}

void STATIC_BUILDER::Keep_Collision_Carriers()
{
    // A static collision that could not be made must not cost the level its collision: every source goes back
    // to its node, and those nodes are not converted by this build (Build_Static_Object marks them), so the
    // meshes keep carrying what they carried.
    for (auto& [node, collision] : m_Removed_Collisions.Items)
        if (std::find(m_Collision_Carriers.begin(), m_Collision_Carriers.end(), node) == m_Collision_Carriers.end())
        {
            node->Add_Ref();
            m_Collision_Carriers.push_back(node);
        }
    m_Removed_Collisions.restore();
    if (m_Failed_Meshes++ == 0)
        m_Failure_Code = ZPX_ERROR_FAILED;
}

void STATIC_BUILDER::Release_Collision_Carriers()
{
    for (ZPX_NODE* node : m_Collision_Carriers)
        node->Release();
    m_Collision_Carriers.clear();
}

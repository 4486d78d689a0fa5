// PROGRESSIVE_BUILDER: the scene walk, the node swap and the export as a fixed mesh.
#include "geometry/ProgressiveBuilder.h"

#include "frame/ParallelWork.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/UserText.h"
#include "geometry/CollisionBuilder.h"
#include "geometry/ProgressiveBuilderPage.h"
#include "geometry/SceneComplexify.h"
#include "geometry/StripBuilder.h"
#include "zpx/kernel.h"
#include "zpx/keys.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
const float kColor_Influence = 1.0f;
const float kUv_Threshold = 0.005f;
const float kVisual_Error = 1.0f;
const int32_t kZero = 0;
const int32_t kFace_Count = 100;

// A new held object of a class, or null.
template <class T> T* Make(ZPX_ID id, ZPX_ID kind)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (made == nullptr)
        return nullptr;
    made->Add_Ref();
    if (!made->Is_Kind_Of(kind))
    {
        made->Release();
        return nullptr;
    }
    return static_cast<T*>(made);
}

// Deletes an unheld object.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

// Looks for keyword in the node's user text, plugs and lines from the last to the first, in an upper-case
// copy of each line. With remove, each line holding it is emptied, and a text plug left with no line is
// removed; lines and plugs of other tags or other text stay for their own readers. Removing every text plug
// from the one that held the tag on lost the node's other keys with it: a mesh tagged
// PROGRESSIVE_MESH_EXCLUDE beside "Type = OBJ_S" reached the level build without its type and was thrown
// out of the level as an untyped node, and a COLLISION_MORPH beside it never reached the collision builder.
bool Find_Tag(ZPX_NODE* node, const char* keyword, bool remove)
{
    return zpx_tools::Find_User_Text_Tag(node, keyword,
                                         remove ? zpx_tools::USER_TAG::Take_Line_Drop_Text : zpx_tools::USER_TAG::Find);
}
} // namespace

ZPX_FIELD_INFO PROGRESSIVE_BUILDER::Fields[6] = {
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Color_Influence), zpx_tools_field::Color_Influence, "color_influence",
     &kColor_Influence},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Uv_Threshold), zpx_tools_field::Uv_Threshold, "uv_threshold",
     &kUv_Threshold},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Visual_Error), zpx_tools_field::Visual_Error, "visual_error",
     &kVisual_Error},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Selective), zpx_tools_field::Selective_Process, "selective process",
     &kZero},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Export_As_Mesh), zpx_tools_field::Export_As_Mesh, "export as mesh",
     &kZero},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Export_Face_Count), zpx_tools_field::Export_Face_Count,
     "export mesh face count", &kFace_Count},
};

ZPX_LABEL_CLASS(PROGRESSIVE_BUILDER, zpx_tools_id::PROB, zpx_tools_id::SCEP, Fields, "Progressive Mesh");

PROGRESSIVE_BUILDER::PROGRESSIVE_BUILDER()
{
    Reset_Fields();
}

PROGRESSIVE_BUILDER::~PROGRESSIVE_BUILDER()
{
    Drop_Precomputed();
    delete m_Page;
}

int PROGRESSIVE_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "PROGRESSIVE_BUILDER::Create_Dialog", this);
}

int PROGRESSIVE_BUILDER::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

ZPX_SCENE* PROGRESSIVE_BUILDER::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    m_Failed = false;
    if (scene == nullptr)
        return nullptr;
    if (auto* merger = Make<SCENE_PROCESSOR>(zpx_tools_id::MTLM, zpx_tools_id::SCEP))
    {
        merger->Set_Parent(this);
        (void)merger->Process(scene); // equal materials merged; its result is not needed
        merger->Release();
    }
    scene->Update();
    Drop_Precomputed();
    if (Get_Thread_Count() > 1)
        Precompute(scene);
    (void)Process_Object(scene);
    Drop_Precomputed();
    // A mesh that could not be made progressive keeps its geometry and the scene goes on; the job once ended as
    // done with the error in its log.
    if (m_Failed)
        m_Stop_Code = ZPX_ERROR_FAILED;
    return scene;
}

void PROGRESSIVE_BUILDER::Drop_Precomputed()
{
    // The threads first: a simplification in flight reads its source and writes its item.
    m_Ahead.reset();
    m_Ahead_Order.clear();
    for (auto& [source, work] : m_Precomputed)
        source->Release();
    m_Precomputed.clear();
}

void PROGRESSIVE_BUILDER::Gather(ZPX_NODE* node, std::vector<ZPX_GEOMETRY*>& order)
{
    if (node == nullptr)
        return;
    // The conditions under which Convert_Node builds from the geometry as it stands. The tags are only read
    // here: the walk reads them again and takes them, as on one thread.
    bool takes_volumes = false; // the walk takes this mesh's freezing volumes out before it reaches them
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        const int tag = Read_Process_Tag(node, false);
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        takes_volumes = !(m_Selective == 0 ? tag == 1 : tag != 0) && geometry != nullptr &&
                        (geometry->Is_Kind_Of(zpx_id::SKIM)
                             ? node->Is_Kind_Of(zpx_id::MESK)
                             : geometry->Is_Kind_Of(zpx_id::CXGM) || geometry->Is_Kind_Of(zpx_id::PRIM));
        bool plain = !(m_Selective == 0 ? tag == 1 : tag != 0) && geometry != nullptr &&
                     geometry->Is_Kind_Of(zpx_id::CXGM) && !geometry->Is_Kind_Of(zpx_id::SKIM) &&
                     m_Precomputed.count(geometry) == 0;
        for (int i = 0; plain && i < node->Child_Count(); ++i)
            if (Find_Tag(node->Get_Child(i), "PROGRESSIVE_MESH_FREEZING_VOLUME", false))
                plain = false;
        if (plain)
        {
            auto work = std::make_unique<PRECOMPUTED>();
            work->Node_Name = node->Get_Name() != nullptr ? node->Get_Name() : "";
            geometry->Add_Ref(); // its address names the work until the walk takes it
            m_Precomputed.emplace(geometry, std::move(work));
            order.push_back(geometry);
        }
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        if (!takes_volumes || !Find_Tag(node->Get_Child(i), "PROGRESSIVE_MESH_FREEZING_VOLUME", false))
            Gather(node->Get_Child(i), order);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Gather(sector->Get_Member(i), order);
    }
}

void PROGRESSIVE_BUILDER::Precompute(ZPX_NODE* root)
{
    std::vector<ZPX_GEOMETRY*> order;
    Gather(root, order);
    uint64_t faces = 0;
    m_Ahead_Order.clear();
    for (ZPX_GEOMETRY* geometry : order)
    {
        PRECOMPUTED& item = *m_Precomputed[geometry];
        PROGRESSIVE_MODEL& model = item.Model;
        item.Source = geometry;
        item.Index = int(m_Ahead_Order.size());
        faces += uint64_t(std::max(static_cast<ZPX_COMPLEX_GEOM*>(geometry)->Face_Count(), 0));
        model.Color_Influence = m_Color_Influence;
        model.Uv_Threshold = m_Uv_Threshold;
        model.Node_Name = item.Node_Name.c_str();
        model.Deferred_Diagnostics = &item.Diagnostics;
        model.Report = [&item](const char* line) { item.Lines.emplace_back(line); };
        model.Internal_Error = [&item](const char* text) { item.Internal_Errors.emplace_back(text); };
        // Off the walk the window is not touched: the walk moves the bar through these values in its turn.
        model.Progress = [&item](float fraction)
        {
            std::lock_guard<std::mutex> lock(item.Fractions_Lock);
            item.Fractions.push_back(fraction);
        };
        m_Ahead_Order.push_back(&item);
    }
    // A thread pays for itself from a few hundred faces on.
    const int threads = std::min(zpx_tools::Threads_For_Work(Get_Thread_Count(), faces, 512), int(order.size()));
    if (threads <= 1)
    {
        Drop_Precomputed(); // the walk simplifies each mesh itself, as on one thread
        return;
    }
    try
    {
        // One mesh ahead per thread: each simplified model is held only until the walk writes it, so memory
        // grows with the threads, not with the scene.
        m_Ahead = std::make_unique<zpx_tools::ORDERED_WORK>(
            int(m_Ahead_Order.size()), threads,
            [this](int index, int /*worker*/)
            {
                // The walk changes nothing an item reads before it takes it: the intake only reads the
                // geometry, its faces and their materials, which earlier nodes' conversions leave alone.
                PRECOMPUTED& item = *m_Ahead_Order[size_t(index)];
                if (item.Model.Read_Geometry(item.Source) != 0)
                {
                    item.Read_Failed = true; // the walk reads it again and reports it
                    item.Model.Release_Simplify_Memory();
                    item.Stage.store(2);
                    return;
                }
                item.Stage.store(1);
                item.Code = item.Model.Simplify();
                // Kept until the walk writes it: only what the writing reads.
                item.Model.Release_Simplify_Memory();
            },
            threads);
    }
    catch (const std::exception& error)
    {
        // Out of memory: the walk simplifies every mesh itself.
        zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: the meshes are simplified one at a time (%s)", error.what());
        Drop_Precomputed();
    }
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_BUILDER::Take_Precomputed(std::unique_ptr<PRECOMPUTED> item, bool& taken)
{
    PROGRESS_LOG* log = Get_Log();
    // What one thread shows: the node named once its geometry is read, then the bar through every value of the
    // simplification, in order, whether the walk waits for the mesh or finds it done (its Cancel answer is not
    // read, as on one thread). How far the bar moves does not depend on how fast the threads ran.
    bool named = false;
    size_t shown = 0;
    std::vector<float> fresh;
    auto show = [&]()
    {
        const int stage = item->Stage.load();
        if (stage == 1 && !named && log != nullptr)
        {
            (void)log->Set_Status(nullptr);
            log->Printf("Processing : %s", m_Node_Name != nullptr ? m_Node_Name : "");
        }
        named = named || stage == 1;
        if (!named)
            return false;
        fresh.clear();
        {
            std::lock_guard<std::mutex> lock(item->Fractions_Lock);
            fresh.assign(item->Fractions.begin() + std::ptrdiff_t(shown), item->Fractions.end());
        }
        shown += fresh.size();
        if (log != nullptr)
            for (float fraction : fresh)
                (void)log->Set_Progress(fraction);
        return false;
    };
    const zpx_tools::ORDERED_WORK::TAKEN result = m_Ahead->Take(item->Index, show);
    if (result == zpx_tools::ORDERED_WORK::TAKEN::Failed)
        zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: %s is simplified on the walk's thread (%s)",
                            m_Node_Name != nullptr ? m_Node_Name : "", m_Ahead->Failure(item->Index).c_str());
    taken = result == zpx_tools::ORDERED_WORK::TAKEN::Done && !item->Read_Failed;
    if (!taken)
        return nullptr; // read again by the walk, where its faults are reported in their place
    // Read and simplified on a thread: what it logged comes now, in its place.
    for (const std::string& line : item->Diagnostics)
        zpx_tools::Tool_Log("%s", line.c_str());
    (void)show(); // the node named and the bar through the values not shown yet
    if (log != nullptr)
        for (const std::string& line : item->Lines)
            log->Get_Stream() << line << "\r\n" << std::flush;
    for (const std::string& text : item->Internal_Errors)
        (void)Report_Internal_Error(false, text.c_str());
    PROGRESSIVE_MODEL& model = item->Model;
    model.Deferred_Diagnostics = nullptr;
    model.Internal_Error = [this](const char* text) { (void)Report_Internal_Error(false, text); };
    model.Report = [log](const char* line)
    {
        if (log != nullptr)
            log->Get_Stream() << line << "\r\n" << std::flush;
    };
    m_Last_Code = item->Code;
    if (m_Last_Code != 0)
        return nullptr;
    // The model goes with item on return: its memory is back before the next mesh.
    return model.Write_Progressive(zpx_tools::Get_Kernel(), &m_Last_Code);
}

int PROGRESSIVE_BUILDER::Process_Object(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    (void)Set_Name(node->Get_Name());
    ZPX_NODE* r = Convert_Node(node);
    m_Bone_Nodes.clear(); // named only while their node is converted
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < r->Child_Count(); ++i)
        children.push_back(r->Get_Child(i));
    for (ZPX_NODE* child : children)
        (void)Process_Object(child);
    if (r->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(r);
        for (int i = 0; i < sector->Member_Count(); ++i)
            (void)Process_Object(sector->Get_Member(i));
    }
    return 0;
}

namespace
{
// Position of the last '@txt' plug whose text holds keyword, -1 when none does.
int Progressive_Last_Tag_Plug(ZPX_NODE* node, const char* keyword)
{
    for (int p = node != nullptr ? node->Plug_Count() : 0; p-- > 0;)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        if (plug == nullptr || plug->Id != zpx_plug::UserText || plug->Object == nullptr)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        for (int l = text != nullptr ? text->Line_Count() : 0; l-- > 0;)
        {
            const ZPX_TEXT_KEY* line = text->Get_Line(l);
            if (line != nullptr && zpx_tools::Upper_Line_Contains(line->Line, keyword))
                return p;
        }
    }
    return -1;
}
} // namespace

int PROGRESSIVE_BUILDER::Read_Process_Tag(ZPX_NODE* node, bool remove)
{
    // EXCLUDE is looked for first and takes the text that holds it, with every text plug before it: an
    // INCLUDE counts only from a text plug after the last one holding EXCLUDE. Both in one text: excluded.
    const int excluded = Progressive_Last_Tag_Plug(node, "PROGRESSIVE_MESH_EXCLUDE");
    const int included = Progressive_Last_Tag_Plug(node, "PROGRESSIVE_MESH_INCLUDE");
    int result = -1;
    if (excluded >= 0)
        result = 1;
    if (included > excluded)
        result = 0;
    if (remove)
    {
        (void)Find_Tag(node, "PROGRESSIVE_MESH_EXCLUDE", true);
        (void)Find_Tag(node, "PROGRESSIVE_MESH_INCLUDE", true);
    }
    return result;
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_BUILDER::Build_Progressive(ZPX_GEOMETRY* geometry)
{
    return Build_Progressive(geometry, nullptr, 0);
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_BUILDER::Build_Progressive(ZPX_GEOMETRY* geometry, ZPX_NODE* const* volumes,
                                                             int count)
{
    if (auto found = m_Precomputed.find(geometry); found != m_Precomputed.end() && count == 0 && m_Ahead != nullptr)
    {
        std::unique_ptr<PRECOMPUTED> item = std::move(found->second);
        m_Precomputed.erase(found);
        geometry->Release(); // still held by the node being converted
        bool taken = false;
        ZPX_PROGRESSIVE_GEOM* made = Take_Precomputed(std::move(item), taken);
        if (taken)
            return made;
    }
    PROGRESSIVE_MODEL model;
    model.Color_Influence = m_Color_Influence;
    model.Uv_Threshold = m_Uv_Threshold;
    model.Node_Name = m_Node_Name;
    if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::SKIM))
        for (ZPX_NODE* bone : m_Bone_Nodes)
            model.Bone_Matrices.push_back(*bone->Get_World_Matrix());
    PROGRESS_LOG* log = Get_Log();
    model.Report = [log](const char* line)
    {
        if (log != nullptr)
            log->Get_Stream() << line << "\r\n" << std::flush;
    };
    // The cancel flag that Set_Progress returns is not read: the simplification runs to its end.
    model.Progress = [log](float fraction)
    {
        if (log != nullptr)
            (void)log->Set_Progress(fraction);
    };
    model.Internal_Error = [this](const char* text) { (void)Report_Internal_Error(false, text); };
    m_Last_Code = model.Read_Geometry(geometry);
    if (m_Last_Code != 0)
        return nullptr;
    if (count > 0 && volumes != nullptr)
        model.Freeze(
            [&](const ZPX_VECTOR& position)
            {
                ZPX_VECTOR world = position * m_Object_Matrix;
                for (int i = 0; i < count; ++i)
                    if (volumes[i] != nullptr && volumes[i]->Is_Point_Inside(&world) != 0)
                        return true;
                return false;
            });
    if (log != nullptr)
    {
        (void)log->Set_Status(nullptr);
        log->Printf("Processing : %s", m_Node_Name != nullptr ? m_Node_Name : "");
    }
    m_Last_Code = model.Simplify();
    if (m_Last_Code != 0)
        return nullptr;
    return model.Write_Progressive(zpx_tools::Get_Kernel(), &m_Last_Code);
}

ZPX_COMPLEX_GEOM* PROGRESSIVE_BUILDER::To_Complex_Geometry(ZPX_PROGRESSIVE_GEOM* g)
{
    auto* e = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, zpx_id::CXGM);
    if (e == nullptr || g == nullptr)
    {
        if (e != nullptr)
            e->Release();
        return nullptr;
    }
    ZPX_TEXTURE_UNIT* texture = g->Get_Texture();
    ZPX_MATERIAL* material = g->Get_Material();
    const uint32_t blend_a = g->Get_Source_Blend(), blend_b = g->Get_Destination_Blend();
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    int result = g->Set_Error_Level(level, 0.0f);
    // Splits are in refinement order: each step takes back the finest split still applied.
    for (int n = level->Applied_Splits; result == 0 && level->Face_Count > m_Export_Face_Count && n > 0;)
    {
        --n;
        result = g->Set_Error_Level(level, g->Get_Splits()[n]->Error);
    }
    const ZPX_VERTEX_DATA* from = g->Get_Vertex_Data();
    // Each array with its own count, as the progressive geometry holds it.
    if (result == 0 && from->Position_Count > 0)
        result = e->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, from->Position_Count);
    if (result == 0 && from->Normals != nullptr && from->Normal_Count > 0)
        result = e->Set_Vertex_Components(ZPX_VERTEX_NORMALS, from->Normal_Count);
    if (result == 0 && from->Colors != nullptr && from->Color_Count > 0)
    {
        const uint32_t colours = from->Components & ZPX_VERTEX_COLORS;
        result = e->Set_Vertex_Components(colours != 0 ? colours : 0x40u, from->Color_Count);
    }
    if (result == 0 && from->Uv[0].Items != nullptr && from->Uv[0].Count > 0)
        result = e->Set_Vertex_Components(1u << ZPX_VERTEX_UV_SHIFT, from->Uv[0].Count);
    if (result == 0)
        result = e->Set_Face_Count(level->Face_Count);
    if (result != 0)
    {
        zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: the level of %d faces cannot be copied (%d)", level->Face_Count,
                            result);
        e->Release();
        return nullptr;
    }
    ZPX_VERTEX_DATA* to = e->Get_Vertex_Data();
    // The component flags as the progressive geometry has them, but for the texture channels: only channel 0
    // is copied, and a count of channels without their arrays would have them read.
    to->Components = (from->Components & ~uint32_t(ZPX_VERTEX_UV_MASK)) | (to->Components & ZPX_VERTEX_UV_MASK);
    to->Update_Flags = from->Update_Flags;
    to->Core_Word = from->Core_Word;
    to->Sphere = from->Sphere;
    const int vertices = from->Position_Count;
    std::memcpy(to->Positions, from->Positions, sizeof(ZPX_VECTOR) * size_t(vertices));
    if (to->Normals != nullptr)
        std::memcpy(to->Normals, from->Normals, sizeof(ZPX_VECTOR) * size_t(to->Normal_Count));
    if (to->Colors != nullptr)
        std::memcpy(to->Colors, from->Colors, sizeof(ZPX_VERTEX_COLOR) * size_t(to->Color_Count));
    if (to->Uv[0].Items != nullptr)
        std::memcpy(to->Uv[0].Items, from->Uv[0].Items, sizeof(ZPX_UV) * size_t(from->Uv[0].Count));
    for (int i = 0; i < level->Face_Count; ++i)
    {
        ZPX_FACE* face = e->Get_Face(i);
        face->Material = material;
        if (material != nullptr)
            material->Add_Ref();
        face->Textures[0] = texture;
        if (texture != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
        face->Blend_A[0] = blend_a;
        face->Blend_B[0] = blend_b;
        for (int c = 0; c < 3; ++c)
        {
            face->Corners[c] = level->Faces[i * 6 + c * 2];
            face->Uv[0][c] = level->Faces[i * 6 + c * 2 + 1];
        }
    }
    return e;
}

ZPX_GEOMETRY* PROGRESSIVE_BUILDER::Export_Mesh(ZPX_PROGRESSIVE_GEOM* g)
{
    ZPX_COMPLEX_GEOM* e = To_Complex_Geometry(g);
    if (e == nullptr)
        return nullptr;
    ZPX_GEOMETRY* r = nullptr;
    if (auto* strips = Make<STRIP_BUILDER>(zpx_tools_id::STPB, zpx_tools_id::STPB))
    {
        // Under this processor the strip builder writes to the job's log. Left alone, its first line would make
        // it a log of its own, with a progress window opened for every exported mesh, and the line would be
        // missing from the job's log.
        strips->Set_Parent(this);
        r = strips->Build_Strips(e);
        strips->Release();
    }
    e->Release();
    return r;
}

namespace
{
// Keeps 'PRIM' made as 'SKIM' while it lives and puts back the substitute it found, on every path.
class SKIN_REDIRECT
{
public:
    SKIN_REDIRECT()
    {
        m_Kernel = zpx_tools::Get_Kernel();
        if (m_Kernel == nullptr)
            return;
        if (ZPX_CLASS_INFO* info = m_Kernel->Find_Class_Info(zpx_id::PRIM))
            m_Previous = info->Substitute != nullptr ? info->Substitute->Id : 0;
        m_Active = m_Kernel->Redirect_Class(zpx_id::PRIM, zpx_id::SKIM) == 0;
    }
    ~SKIN_REDIRECT()
    {
        if (m_Active && m_Kernel->Redirect_Class(zpx_id::PRIM, m_Previous) != 0)
            zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: 'PRIM' could not be redirected back");
    }
    SKIN_REDIRECT(const SKIN_REDIRECT&) = delete;
    SKIN_REDIRECT& operator=(const SKIN_REDIRECT&) = delete;
    bool Active() const { return m_Active; }

private:
    ZPX_KERNEL* m_Kernel = nullptr;
    ZPX_ID m_Previous = 0;
    bool m_Active = false;
};
} // namespace

ZPX_GEOMETRY* PROGRESSIVE_BUILDER::Export_Skin(ZPX_PROGRESSIVE_SKIN_GEOM* g, ZPX_NODE* skin_node)
{
    m_Last_Code = 0;
    ZPX_COMPLEX_GEOM* e = To_Complex_Geometry(g);
    if (e == nullptr)
        return nullptr;
    auto refuse = [&](const char* why)
    {
        Report_Error(why);
        m_Last_Code = 5;
        e->Release();
        return nullptr;
    };
    // Vertices into weight-list order: vertex k of the copy is the vertex that weight k names.
    const ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* w = g->Get_Weights();
    ZPX_VERTEX_DATA* data = e->Get_Vertex_Data();
    const int vertices = data->Positions != nullptr ? data->Position_Count : 0;
    if (w->Count != vertices)
        return refuse("the weight list does not name every vertex once");
    std::vector<int32_t> slot(size_t(vertices), -1);
    for (int k = 0; k < vertices; ++k)
    {
        const uint32_t v = w->Items[k].Vertex;
        if (v >= uint32_t(vertices) || slot[v] >= 0)
            return refuse("the weight list names a vertex twice or outside the vertices");
        slot[v] = k;
    }
    auto reorder = [&](auto* items)
    {
        if (items == nullptr)
            return;
        std::vector<std::remove_pointer_t<decltype(items)>> copy(items, items + vertices);
        for (int k = 0; k < vertices; ++k)
            items[k] = copy[w->Items[k].Vertex];
    };
    reorder(data->Positions);
    // Normals or colours fewer than the vertices are left in place: reordered by vertex they would be read
    // and written past the end of their array.
    if ((data->Components & ZPX_VERTEX_NORMALS) != 0 && data->Normal_Count >= vertices)
        reorder(data->Normals);
    if ((data->Components & ZPX_VERTEX_COLORS) != 0 && data->Color_Count >= vertices)
        reorder(data->Colors);
    for (int f = 0; f < e->Face_Count(); ++f)
    {
        ZPX_FACE* face = e->Get_Face(f);
        for (uint16_t& corner : face->Corners)
            corner = uint16_t(slot[corner]);
    }

    auto* strips = Make<STRIP_BUILDER>(zpx_tools_id::STPB, zpx_tools_id::STPB);
    if (strips == nullptr)
    {
        e->Release();
        m_Last_Code = 4;
        return nullptr;
    }
    strips->Set_Log(Get_Log());
    const int32_t on = 1;
    (void)strips->Set_Field_Value(zpx_tools_field::Strip_No_Edge_Flip, &on);
    ZPX_GEOMETRY* r = nullptr;
    {
        SKIN_REDIRECT redirect;
        if (redirect.Active())
            r = strips->Build_Strips(e);
        else
            Report_Error("skinned primitives cannot be made");
    }
    strips->Release();
    if (r != nullptr && Bind_Exported_Skin(r, g, e, skin_node) != 0)
    {
        Drop(r);
        r = nullptr;
    }
    if (r == nullptr && m_Last_Code == 0)
        m_Last_Code = 5;
    e->Release();
    return r;
}

int PROGRESSIVE_BUILDER::Bind_Exported_Skin(ZPX_GEOMETRY* r, ZPX_PROGRESSIVE_SKIN_GEOM* g, ZPX_COMPLEX_GEOM* e,
                                            ZPX_NODE* skin_node)
{
    auto refuse = [&](const char* why)
    {
        Report_Error(why);
        m_Last_Code = 5;
        return 5;
    };
    if (r == nullptr || !r->Is_Kind_Of(zpx_id::SKIM))
        return refuse("the stripped skin is not a skinned primitive");
    if (g->Bone_Count() == 0)
        return refuse("the progressive skin has no bone record");
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(r);
    auto* bones =
        skin_node != nullptr && skin_node->Is_Kind_Of(zpx_id::MESK) ? static_cast<ZPX_SKIN_MESH*>(skin_node) : nullptr;
    ZPX_VERTEX_DATA* out = skin->Get_Vertex_Data();
    const ZPX_VERTEX_DATA* in = e->Get_Vertex_Data();
    const int count = out->Positions != nullptr ? out->Position_Count : 0;
    const int source = in->Positions != nullptr ? in->Position_Count : 0;
    std::vector<ZPX_BONE_RECORD> records;
    int b = 0, first = 0, j = 0;
    auto bone_end = [&](int bone)
    {
        const ZPX_BONE_RECORD* record = g->Get_Bone(bone);
        return int64_t(record->First) + int64_t(record->Count);
    };
    for (int i = 0; i < count; ++i)
    {
        // The stripped vertices keep the copy's order: the match is found going forward, never past its end.
        const ZPX_VECTOR p = out->Positions[i];
        while (j < source && !(in->Positions[j].x == p.x && in->Positions[j].y == p.y && in->Positions[j].z == p.z))
            ++j;
        if (j >= source)
            return refuse("a stripped skin vertex has no equal in the copied level");
        while (j >= bone_end(b))
        {
            ZPX_BONE_RECORD record = *g->Get_Bone(b);
            record.First = first;
            record.Count = i - first;
            records.push_back(record);
            first = i;
            if (++b >= g->Bone_Count())
                return refuse("a skin vertex lies beyond the last bone's range");
        }
        ZPX_NODE* bone = bones != nullptr ? bones->Get_Bone(b) : nullptr;
        if (bone == nullptr)
            return refuse("the skin node lacks a bone node");
        out->Positions[i] = in->Positions[j] * bone->Get_Object_Matrix()->Get_Inverse();
    }
    ZPX_BONE_RECORD last = *g->Get_Bone(b);
    last.First = first;
    last.Count = count - first;
    records.push_back(last);
    int result = skin->Add_Bones(records.data(), int(records.size()));
    if (result == 0)
        result = skin->Refresh();
    return result != 0 ? refuse("the bone records cannot be stored") : 0;
}

void PROGRESSIVE_BUILDER::Report_Error(const char* why)
{
    char line[512];
    std::snprintf(line, sizeof line, "Progressive_mesh error (%s) : %s", m_Node_Name != nullptr ? m_Node_Name : "",
                  why);
    zpx_tools::Tool_Log("%s", line);
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
    m_Failed = true;
}

ZPX_NODE* PROGRESSIVE_BUILDER::Convert_Node(ZPX_NODE* node)
{
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return node;
    const int tag = Read_Process_Tag(node);
    if (m_Selective == 0 ? tag == 1 : tag != 0)
        return node;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry == nullptr)
        return node;
    const bool skin = geometry->Is_Kind_Of(zpx_id::SKIM);
    m_Bone_Nodes.clear();
    if (skin)
    {
        if (!node->Is_Kind_Of(zpx_id::MESK))
        {
            m_Node_Name = node->Get_Name();
            Report_Error("a skinned primitive on a node without bones; the node stays");
            return node;
        }
        auto* skin_node = static_cast<ZPX_SKIN_MESH*>(node);
        for (int i = 0; i < skin_node->Bone_Count(); ++i)
            m_Bone_Nodes.push_back(skin_node->Get_Bone(i));
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRIM))
        if (auto* complexify = Make<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY, zpx_tools_id::SCCY))
        {
            ZPX_COMPLEX_GEOM* x = complexify->Convert_Primitive(static_cast<ZPX_PRIMITIVE*>(geometry));
            complexify->Release();
            if (x != nullptr && mesh->Set_Geometry(x) == 0)
                geometry = x;
            else
                Drop(x);
        }
    if (!skin && !geometry->Is_Kind_Of(zpx_id::CXGM))
        return node;
    m_Node_Name = node->Get_Name();
    m_Object_Matrix = skin ? ZPX_MATRIX{} : *node->Get_Object_Matrix();

    // Freezing volumes: children tagged PROGRESSIVE_MESH_FREEZING_VOLUME.
    std::vector<ZPX_NODE*> volumes;
    for (int i = 0; i < node->Child_Count(); ++i)
        if (Find_Tag(node->Get_Child(i), "PROGRESSIVE_MESH_FREEZING_VOLUME", true))
            volumes.push_back(node->Get_Child(i));
    // A volume is tested through its collision object: those without one get it from a collision builder.
    if (!volumes.empty())
        if (auto* collisions = Make<COLLISION_BUILDER>(zpx_tools_id::COLB, zpx_tools_id::COLB))
        {
            collisions->Set_Parent(this);
            for (ZPX_NODE* volume : volumes)
                if (volume->Get_Collision() == nullptr)
                    collisions->Process_Tree(volume);
            collisions->Release();
        }
    ZPX_GEOMETRY* result = nullptr;
    bool built = false;
    if (ZPX_REFERENCE* found = Find_Mapping(geometry))
        result = static_cast<ZPX_GEOMETRY*>(found);
    else
    {
        result = Build_Progressive(geometry, volumes.data(), int(volumes.size()));
        built = result != nullptr;
        if (built && m_Export_As_Mesh == 0)
            Add_Mapping(geometry, result);
    }
    for (ZPX_NODE* volume : volumes)
        (void)node->Remove_Child(volume);
    if (result == nullptr)
        return node;
    if (m_Export_As_Mesh != 0 && result->Is_Kind_Of(zpx_id::PRGM))
    {
        // The progressive result is not kept: the mapping then names the exported mesh, so a second node with
        // the same geometry shares the export and never a released object.
        ZPX_GEOMETRY* exported = result->Is_Kind_Of(zpx_id::PSKM)
                                     ? Export_Skin(static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(result), node)
                                     : Export_Mesh(static_cast<ZPX_PROGRESSIVE_GEOM*>(result));
        if (built)
            Drop(result);
        result = exported;
        if (result == nullptr)
            return node;
        Add_Mapping(geometry, result);
    }
    const bool progressive = result->Is_Kind_Of(zpx_id::PRGM);
    const ZPX_ID made =
        skin ? (progressive ? zpx_id::PMSK : zpx_id::MESK) : (progressive ? zpx_id::MESP : zpx_id::MESH);
    auto* fresh = Make<ZPX_MESH>(made, skin ? zpx_id::MESK : zpx_id::MESH);
    if (fresh == nullptr)
        return node; // the result stays named by the mapping list
    (void)fresh->Set_Geometry(result);
    if (progressive)
    {
        const float threshold = m_Visual_Error * 0.002f;
        (void)fresh->Set_Field_Value(zpx_field::Visual_Error_Square, &threshold);
    }
    *result->Get_Bounding_Sphere() = *geometry->Get_Bounding_Sphere();
    if (node->Has_Extra())
        (void)fresh->Set_Extra(node->Get_Extra());
    (void)fresh->Set_Local_Matrix(node->Get_Local_Matrix());
    if (const ZPX_MATRIX* pivot = node->Get_Pivot())
    {
        ZPX_MATRIX* target = fresh->Create_Pivot();
        if (target != nullptr)
        {
            *target = *pivot;
            (void)fresh->Pivot_Changed();
        }
    }
    (void)Set_Name(node->Get_Name());
    (void)fresh->Set_Name(node->Get_Name());
    if (node->Is_Visible())
        fresh->Show();
    else
        fresh->Hide();
    (void)fresh->Set_Mode(node->Get_Mode());
    (void)fresh->Set_Mesh_Option(mesh->Get_Mesh_Option());
    (void)fresh->Set_Light_Set(mesh->Get_Light_Set());
    if (ZPX_REFERENCE* collision = node->Get_Collision())
        if (!collision->Is_Kind_Of(ZPX_ID_OF("CLMO")) && !collision->Is_Kind_Of(ZPX_ID_OF("CLMS")))
            (void)fresh->Set_Collision(collision);
    ZPX_NODE* parent = node->Get_Parent();
    if (parent == nullptr)
    {
        // A mesh with no parent (handed in alone through the library) has no place for the new node: it stays
        // as it is, with its children. Looking for it among a missing parent's children would crash, and moving
        // the children first would lose them with the new node that no one keeps.
        fresh->Release();
        return node;
    }
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        children.push_back(node->Get_Child(i));
        children.back()->Add_Ref();
    }
    for (ZPX_NODE* child : children)
    {
        (void)node->Remove_Child(child);
        (void)fresh->Add_Child(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->Release();
    int index = -1;
    for (int i = 0; i < parent->Child_Count(); ++i)
        if (parent->Get_Child(i) == node)
            index = i;
    Report_Internal_Error(index >= 0, "parent node not found");
    node->Add_Ref(); // kept alive until the walk has left it
    (void)parent->Insert_Child(index < 0 ? parent->Child_Count() : index, fresh);
    // The new node takes the old one's bones, one per call; the old node as its own bone becomes the new one.
    for (ZPX_NODE* bone : m_Bone_Nodes)
    {
        ZPX_NODE* given = bone == node ? fresh : bone;
        if (static_cast<ZPX_SKIN_MESH*>(fresh)->Add_Bones(&given, 1) != 0)
            Report_Error("a bone could not be given to the new node");
    }
    m_Bone_Nodes.clear();
    (void)parent->Remove_Child(node);
    node->Release();
    fresh->Release();
    return fresh;
}

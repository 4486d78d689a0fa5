#include "lighting/LightStatic.h"

#include "frame/ParallelWork.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "lighting/LightStaticPage.h"
#include "lighting/LightingTree.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>

namespace
{
using zpx_lighting::Visit_Tree;

const int32_t kFalse = 0;
const int32_t kTrue = 1;
const int32_t kZero = 0;
const float kAngle = 30.0f;
constexpr int kCells = 4096;
constexpr float kCell_Size = 0.01f;
constexpr float kMatch_Distance2 = 0.0001f;
constexpr ZPX_ID kTransform_Plug = ZPX_MAKE_ID(0x11, 'x', 'f', 'r');
constexpr ZPX_ID kMultiMaterial = ZPX_ID_OF("MSTL");
constexpr ZPX_ID kLook = ZPX_ID_OF("LOOK");
// A thread pays for itself from a few thousand samples on.
constexpr size_t kLight_Samples_Per_Thread = 4096;
// The most samples waiting to be lit at once (the memory of their clouds).
constexpr size_t kLight_Round_Samples = size_t(1) << 21;

ZPX_KERNEL* Kernel()
{
    return zpx_tools::Get_Kernel();
}

bool Derives_From(ZPX_ID id, ZPX_ID ancestor)
{
    ZPX_KERNEL* kernel = Kernel();
    return kernel != nullptr && Zpx_Class_Derives(kernel->Find_Class_Info(id), ancestor);
}

// Low four bits of trunc(value), the cell coordinate of a grid that wraps every 16 cells.
int Cell_Coordinate(float value)
{
    if (!(std::fabs(value) < 1.0e15f))
        return 0;
    return static_cast<int>(static_cast<int64_t>(value) & 15);
}

int Cell_Of(const ZPX_VECTOR& p)
{
    int cx = Cell_Coordinate(p.x / kCell_Size), cy = Cell_Coordinate(p.y / kCell_Size),
        cz = Cell_Coordinate(p.z / kCell_Size);
    return (cx * 16 + cy) * 16 + cz;
}

ZPX_VECTOR Direction_Through(const ZPX_VECTOR& v, const ZPX_MATRIX& m)
{
    return {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
            v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10], 1.0f};
}

int Channel(const ZPX_VERTEX_COLOR& c, int shift)
{
    return int((c.Color >> shift) & 0xff) + int((c.Second >> shift) & 0xff);
}

bool Plug_Holds(ZPX_REFERENCE* object)
{
    auto* dynamic = static_cast<ZPXC_DYNAMIC*>(object);
    return dynamic->Plug_Count() > 0;
}

// A light that can change at run time: an ambient light with plugs; any other light with a plug that is not
// a look-at, or a look-at that has plugs or whose target has.
bool Is_Animated(ZPX_NODE* light)
{
    if (light->Is_Kind_Of(zpx_id::LAMB))
        return light->Plug_Count() > 0;
    for (int i = 0; i < light->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = light->Get_Plug(i);
        if (plug == nullptr || plug->Object == nullptr)
            continue;
        if (!plug->Object->Is_Kind_Of(kLook))
            return true;
        auto* look = static_cast<ZPX_LOOK_CONTROL*>(plug->Object);
        if (Plug_Holds(look) || (look->Get_Target() != nullptr && look->Get_Target()->Plug_Count() > 0))
            return true;
    }
    return false;
}

ZPX_COMPLEX_GEOM* Complex_Of(ZPX_MESH* mesh)
{
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    return geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM) ? static_cast<ZPX_COMPLEX_GEOM*>(geometry)
                                                                     : nullptr;
}
} // namespace

namespace zpx_lighting
{
int Sample_Level(int face_count, int level)
{
    // Beyond level 8 even one face has 4^9 > 65536 samples, so the level is first brought down to 8. Without
    // this bound the shift below overflowed for a large "sample" (from level 32, earlier for many faces), the
    // level was never lowered and the run tried to make 4^level samples a face, never ending. For a geometry
    // with faces the result is the one the lowering gives; one without faces has no samples at any level.
    level = std::min(level, kMax_Level);
    while (level > 0 && int64_t(face_count) << (2 * level) > zpx_lighting::kMax_Samples)
        --level;
    return std::max(level, 0);
}

float Reciprocal_Sqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5F3504F3u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y; // the estimate as it is: no refinement step (the baked colours are made with it)
}

void Store_Channel(float value, uint32_t& first, uint32_t& second, int shift)
{
    uint32_t low = 0, high = 0;
    if (value > 255.0f)
    {
        low = 255;
        high = value - 255.0f >= 255.0f ? 255u : uint32_t(value - 255.0f);
    }
    else if (value >= 0.0f)
        low = uint32_t(value);
    first = (first & ~(0xffu << shift)) | (low << shift);
    second = (second & ~(0xffu << shift)) | (high << shift);
}
} // namespace zpx_lighting

ZPX_FIELD_INFO LIGHT_STATIC::Fields[7] = {
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Release_Unused_Light), zpx_tools_field::Release_Unused_Light,
     "release unused light", &kFalse},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Release_Unused_Normal), zpx_tools_field::Release_Unused_Normal,
     "release unused normal", &kFalse},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Automatic_Mode), zpx_tools_field::Automatic_Mode, "automatic mode", &kFalse},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Sample), zpx_tools_field::Light_Sample, "sample", &kZero},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Smooth_Shadow), zpx_tools_field::Smooth_Shadow, "smooth shadow", &kZero},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Auto_Smooth), zpx_tools_field::Auto_Smooth, "auto smooth", &kTrue},
    {ZPX_FIELD_OFFSET(LIGHT_STATIC, m_Auto_Smooth_Value), zpx_tools_field::Auto_Smooth_Value, "auto smooth value",
     &kAngle},
};

ZPX_LABEL_CLASS(LIGHT_STATIC, zpx_tools_id::LTSC, zpx_tools_id::SCEP, Fields, "Light Static");

LIGHT_STATIC::LIGHT_STATIC()
{
    Reset_Fields();
    if (ZPX_KERNEL* kernel = Kernel())
    {
        ZPX_REFERENCE* weld = kernel->Create_Object(zpx_tools_id::OBWL);
        if (weld != nullptr && weld->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            m_Weld = static_cast<SCENE_PROCESSOR*>(weld);
            m_Weld->Add_Ref();
        }
        else if (weld != nullptr)
        {
            weld->Add_Ref();
            weld->Release();
        }
    }
}

LIGHT_STATIC::~LIGHT_STATIC()
{
    delete m_Page;
    Release_Pairs();
    Release_Distinct();
    if (m_Weld != nullptr)
        m_Weld->Release();
}

int LIGHT_STATIC::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "LIGHT_STATIC::Create_Dialog", this);
}

int LIGHT_STATIC::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

int LIGHT_STATIC::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = SCENE_PROCESSOR::Save_Chunks(builder);
    if (result != ZPX_OK || m_Weld == nullptr)
        return result;
    return builder->Store_Object(m_Weld);
}

int LIGHT_STATIC::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage != nullptr && storage->List_Id() != 0 && Derives_From(id, zpx_tools_id::OBWL))
    {
        // The stored weld replaces the current one only once it was read. Released first, a damaged weld
        // object would leave the processor without one: a manual run would then weld no mesh, and the
        // settings page's "Object Weld Configuration" would have nothing to open.
        ZPX_REFERENCE* loaded = nullptr;
        int result = storage->Load_Object(&loaded);
        if (result != ZPX_OK)
            return result;
        if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_tools_id::OBWL))
        {
            if (loaded != nullptr)
                loaded->Release();
            return ZPX_ERROR_BAD_DATA;
        }
        if (m_Weld != nullptr)
            m_Weld->Release();
        m_Weld = static_cast<SCENE_PROCESSOR*>(loaded);
        return ZPX_OK;
    }
    return SCENE_PROCESSOR::Load_Chunk(id, storage);
}

int LIGHT_STATIC::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = SCENE_PROCESSOR::Copy(source, clonage);
    if (source == nullptr || source == this || !source->Is_Kind_Of(zpx_tools_id::LTSC))
        return result;
    SCENE_PROCESSOR* from = static_cast<LIGHT_STATIC*>(source)->m_Weld;
    ZPX_REFERENCE* copy = nullptr;
    if (from != nullptr)
    {
        ZPX_KERNEL* kernel = Kernel();
        copy = clonage != nullptr ? clonage->Get_Clone(from) : kernel != nullptr ? kernel->Clone(from) : nullptr;
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_tools_id::OBWL))
            return result != ZPX_OK ? result : ZPX_ERROR_FAILED;
        copy->Add_Ref();
    }
    if (m_Weld != nullptr)
        m_Weld->Release();
    m_Weld = static_cast<SCENE_PROCESSOR*>(copy);
    return result;
}

void LIGHT_STATIC::Release_Pairs()
{
    for (auto& [mesh, set] : m_Pairs)
    {
        mesh->Release();
        if (set != nullptr)
            set->Release();
    }
    m_Pairs.clear();
}

void LIGHT_STATIC::Release_Distinct()
{
    for (ZPX_LIGHT_SET* set : m_Distinct)
        set->Release();
    m_Distinct.clear();
}

ZPX_SCENE* LIGHT_STATIC::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr || !scene->Is_Kind_Of(zpx_id::SCEN))
        return scene;
    scene->Update();
    m_Cos_Limit = std::cos(m_Auto_Smooth_Value * 3.1415927f * 0.0055555557f);

    Unshare_Geometries(scene);
    m_Lit.clear();
    Release_Distinct();
    // The pairs (mesh, final light set) are emptied too, not kept for the processor's life: kept, a second run
    // would give the meshes of the first run's scene their old light sets again, and since the pairs are
    // applied from the last recorded to the first, a mesh lit by both runs would end with the first run's
    // light set instead of the one just made for it.
    Release_Pairs();
    m_Used_Lights.clear();
    m_Objects.clear();
    m_Pending.clear();
    m_Pending_Samples = 0;
    m_Progress_Shown = m_Nodes_Done;

    m_Entries.clear();
    m_Cells.assign(kCells, {});
    Count_Nodes(scene);

    Mark_Omni_Lights(scene, true);
    // The collision stays as it is during the walk: its triangles are taken once for every shadow segment.
    const bool snapshot = Zpx_Begin_Shadow_Snapshot(scene) == ZPX_OK;
    int cancelled = 0;
    if (m_Automatic_Mode == 0)
    {
        cancelled = Finish_Walk(Visit_Tree(scene, [this](ZPX_NODE* node) { return Manual_Step(node); }));
        if (snapshot)
            Zpx_End_Shadow_Snapshot(scene);
        Mark_Omni_Lights(scene, false);
        if (cancelled == 0)
        {
            Visit_Tree(scene,
                       [](ZPX_NODE* node)
                       {
                           if (node->Is_Kind_Of(zpx_id::MESH) && Complex_Of(static_cast<ZPX_MESH*>(node)) != nullptr)
                               (void)static_cast<ZPX_MESH*>(node)->Set_Light_Set(nullptr); // cannot fail for null
                           return 0;
                       });
            if (m_Release_Unused_Light != 0)
                Take_Lights_Out(scene);
        }
    }
    else
    {
        cancelled = Finish_Walk(Automatic_Walk(scene, false));
        if (snapshot)
            Zpx_End_Shadow_Snapshot(scene);
        Mark_Omni_Lights(scene, false);
        if (cancelled == 0)
        {
            for (size_t i = m_Pairs.size(); i-- > 0;)
                if (m_Pairs[i].first->Set_Light_Set(m_Pairs[i].second) != ZPX_OK)
                    zpx_tools::Tool_Log("LIGHT_STATIC: a mesh did not take its light set");
            if (m_Release_Unused_Light != 0)
            {
                m_Used_Lights.clear();
                Remove_Unused_Lights(scene);
            }
        }
    }
    if (cancelled != 0)
    {
        m_Entries.clear();
        m_Cells.clear();
        m_Stop_Code = ZPX_ERROR_CANCELLED;
        return nullptr;
    }

    Merge_And_Write();
    for (int pass = 1; pass <= m_Smooth_Shadow; ++pass)
    {
        // A pass takes as long as the merge: a cancel between two stops the run, as during the walk. Unread, it
        // let the scene go on to the save, which the cancel flag then stopped, reported as a failed save.
        if (Cancel_Asked() != 0)
        {
            m_Entries.clear();
            m_Cells.clear();
            m_Stop_Code = ZPX_ERROR_CANCELLED;
            return nullptr;
        }
        if (PROGRESS_LOG* log = Get_Log())
            log->Printf("Smoothing pass %d/4", pass);
        Smoothing_Pass();
    }
    m_Entries.clear();
    m_Cells.clear();
    return scene;
}

void LIGHT_STATIC::Unshare_Geometries(ZPX_NODE* root)
{
    std::vector<ZPX_GEOMETRY*> met;
    Visit_Tree(root,
               [&](ZPX_NODE* node)
               {
                   if (!node->Is_Kind_Of(zpx_id::MESH))
                       return 0;
                   auto* mesh = static_cast<ZPX_MESH*>(node);
                   ZPX_COMPLEX_GEOM* geometry = Complex_Of(mesh);
                   if (geometry == nullptr)
                       return 0;
                   if (std::find(met.begin(), met.end(), geometry) == met.end())
                   {
                       met.push_back(geometry);
                       return 0;
                   }
                   ZPX_LIGHT_SET* set = mesh->Get_Light_Set();
                   bool lit = false;
                   for (int i = 0; set != nullptr && i < set->Light_Count(); ++i)
                       if (ZPX_NODE* light = set->Get_Light(i); light != nullptr && !light->Is_Kind_Of(zpx_id::LAMB))
                           lit = true;
                   if (!lit)
                       return 0;
                   ZPX_REFERENCE* copy = Kernel() != nullptr ? Kernel()->Clone(geometry) : nullptr;
                   if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::CXGM) ||
                       mesh->Set_Geometry(static_cast<ZPX_GEOMETRY*>(copy)) != ZPX_OK)
                       zpx_tools::Tool_Log("LIGHT_STATIC: a shared geometry could not be copied");
                   if (copy != nullptr)
                   {
                       copy->Add_Ref(); // a copy arrives unheld: the mesh holds it now, or it goes here
                       copy->Release();
                   }
                   return 0;
               });
}

void LIGHT_STATIC::Mark_Omni_Lights(ZPX_NODE* root, bool on)
{
    Visit_Tree(root,
               [on](ZPX_NODE* node)
               {
                   if (node->Is_Kind_Of(zpx_id::LOMN))
                   {
                       int result =
                           on ? node->Set_Flags(ZPX_LIGHT_FLAG_SHADOWS) : node->Clear_Flags(ZPX_LIGHT_FLAG_SHADOWS);
                       (void)result; // setting flag bits cannot fail
                   }
                   return 0;
               });
}

int LIGHT_STATIC::Progress(ZPX_NODE* node)
{
    ++m_Nodes_Done;
    PROGRESS_LOG* log = Get_Log();
    if (log == nullptr)
        return 0;
    log->Printf("Lighting object %s", node->Get_Name() != nullptr ? node->Get_Name() : "");
    // The bar shows the work done, not the walk: while clouds of earlier nodes wait for their round, it stays at
    // the oldest of them, the value one thread shows while it lights that node.
    const int32_t shown = m_Pending.empty() ? m_Nodes_Done : m_Pending.front().Node;
    m_Progress_Shown = shown;
    return log->Set_Progress(m_Node_Total > 0 ? float(shown) / float(m_Node_Total) : 1.0f);
}

int LIGHT_STATIC::Finish_Walk(int cancelled)
{
    Flush_Pending(); // what was lit before a cancel is written back, as in its turn
    PROGRESS_LOG* log = Get_Log();
    if (log == nullptr)
        return cancelled;
    // The last round lit: the bar reaches the walk's end (one thread showed it there already).
    if (cancelled == 0 && m_Progress_Shown != m_Nodes_Done && m_Node_Total > 0)
        cancelled = log->Set_Progress(float(m_Nodes_Done) / float(m_Node_Total));
    // A cancel that came after the last node was reported is a cancel too: the stage stops here instead of
    // handing on a scene whose save the cancel would then stop, which reported the cancel as a failed save.
    return cancelled != 0 ? cancelled : log->Get_Broken();
}

int LIGHT_STATIC::Cancel_Asked()
{
    PROGRESS_LOG* log = Get_Log();
    return log != nullptr ? log->Get_Broken() : 0;
}

bool LIGHT_STATIC::Already_Lit(ZPX_GEOMETRY* geometry)
{
    if (std::find(m_Lit.begin(), m_Lit.end(), geometry) != m_Lit.end())
        return true;
    m_Lit.push_back(geometry);
    return false;
}

int LIGHT_STATIC::Manual_Step(ZPX_NODE* node)
{
    if (int cancel = Progress(node); cancel != 0)
        return cancel;
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    if (m_Weld != nullptr)
    {
        Flush_If_Waiting(mesh);           // the weld changes the geometry in place
        (void)m_Weld->Process_Node(node); // the weld reports its own failures on its log
    }
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry != nullptr && !Already_Lit(geometry) && geometry->Is_Kind_Of(zpx_id::CXGM))
        Light_Object(mesh);
    // A stripped, static or progressive mesh is not lit: the log says so once per mesh (it once passed in
    // silence, its colours left as they were as if they had been baked).
    if (geometry != nullptr && !geometry->Is_Kind_Of(zpx_id::CXGM))
        Log_Not_Editable("LIGHT_STATIC", node);
    Normal_Rule_In_Turn(mesh);
    return 0;
}

int LIGHT_STATIC::Automatic_Walk(ZPX_NODE* node, bool animated)
{
    if (node == nullptr)
        return 0;
    if (int cancel = Progress(node); cancel != 0)
        return cancel;
    if (ZPX_PLUG* plug = node->Find_Plug(kTransform_Plug); plug != nullptr && plug->Object != nullptr)
        animated = true;
    if (node->Is_Kind_Of(zpx_id::MESH) && Complex_Of(static_cast<ZPX_MESH*>(node)) == nullptr &&
        static_cast<ZPX_MESH*>(node)->Get_Geometry() != nullptr)
        Log_Not_Editable("LIGHT_STATIC", node); // not lit, as in the manual walk
    if (node->Is_Kind_Of(zpx_id::MESH) && Complex_Of(static_cast<ZPX_MESH*>(node)) != nullptr)
    {
        auto* mesh = static_cast<ZPX_MESH*>(node);
        ZPX_LIGHT_SET* before = mesh->Get_Light_Set();
        ZPX_LIGHT_SET* kept = nullptr; // held while the step runs
        ZPX_LIGHT_SET* baked = nullptr;
        if (before != nullptr)
        {
            kept = before;
            kept->Add_Ref();
            ZPX_REFERENCE* made = Kernel() != nullptr ? Kernel()->Create_Object(zpx_id::LSET) : nullptr;
            if (made != nullptr && made->Is_Kind_Of(zpx_id::LSET))
            {
                baked = static_cast<ZPX_LIGHT_SET*>(made);
                baked->Add_Ref();
                if (!animated)
                    for (int i = kept->Light_Count(); i-- > 0;)
                        if (ZPX_NODE* light = kept->Get_Light(i); light != nullptr && !Is_Animated(light))
                            (void)baked->Add_Light(light); // only a duplicate is refused
            }
            if (mesh->Set_Light_Set(baked) != ZPX_OK)
                zpx_tools::Tool_Log("LIGHT_STATIC: a mesh did not take its baking light set");
        }
        if (!Already_Lit(mesh->Get_Geometry()))
            Light_Object(mesh);
        if (kept != nullptr)
        {
            ZPX_REFERENCE* clone = Kernel() != nullptr ? Kernel()->Clone(kept) : nullptr;
            ZPX_LIGHT_SET* rest =
                clone != nullptr && clone->Is_Kind_Of(zpx_id::LSET) ? static_cast<ZPX_LIGHT_SET*>(clone) : nullptr;
            if (rest != nullptr)
                rest->Add_Ref();
            for (int i = 0; rest != nullptr && baked != nullptr && i < baked->Light_Count(); ++i)
                (void)rest->Remove_Light_Object(baked->Get_Light(i)); // a light not in the rest is fine
            ZPX_LIGHT_SET* final_set = nullptr;
            if (rest == nullptr || rest->Light_Count() == 0)
                Normal_Rule_In_Turn(mesh);
            else
            {
                for (size_t i = m_Distinct.size(); i-- > 0 && final_set == nullptr;)
                {
                    ZPX_LIGHT_SET* candidate = m_Distinct[i];
                    if (candidate->Light_Count() != rest->Light_Count())
                        continue;
                    bool all = true;
                    for (int k = 0; k < rest->Light_Count() && all; ++k)
                        all = candidate->Contains(rest->Get_Light(k));
                    if (all)
                        final_set = candidate;
                }
                if (final_set == nullptr)
                {
                    final_set = rest;
                    rest->Add_Ref();
                    m_Distinct.push_back(rest);
                }
            }
            mesh->Add_Ref();
            if (final_set != nullptr)
                final_set->Add_Ref();
            m_Pairs.emplace_back(mesh, final_set);
            if (rest != nullptr)
                rest->Release();
            kept->Release();
        }
        if (baked != nullptr)
            baked->Release();
    }
    for (int i = node->Child_Count(); i-- > 0;)
        if (int cancel = Automatic_Walk(node->Get_Child(i), animated); cancel != 0)
            return cancel;
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count(); i-- > 0;)
            if (int cancel = Automatic_Walk(sector->Get_Member(i), false); cancel != 0)
                return cancel;
    }
    return 0;
}

void LIGHT_STATIC::Light_Object(ZPX_MESH* mesh)
{
    ZPX_COMPLEX_GEOM* geometry = Complex_Of(mesh);
    if (geometry == nullptr)
        return;
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    const int vertex_count = data->Position_Count;
    const int face_count = geometry->Face_Count();
    // Vertex sharing reads and writes every vertex's normal: a geometry without them is not lit.
    if (data->Normals == nullptr || data->Normal_Count < vertex_count || data->Positions == nullptr)
    {
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Error : the mesh \"" << (mesh->Get_Name() != nullptr ? mesh->Get_Name() : "")
                              << "\" has no normals or no positions: it is not lit\r\n"
                              << std::flush;
        return;
    }
    const ZPX_FACE* faces = geometry->Get_Faces();
    for (int f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k)
            if (faces[f].Corners[k] >= vertex_count)
            {
                if (PROGRESS_LOG* log = Get_Log())
                    log->Get_Stream() << "Error : the mesh \"" << (mesh->Get_Name() != nullptr ? mesh->Get_Name() : "")
                                      << "\" has faces naming missing vertices: it is not lit\r\n"
                                      << std::flush;
                return;
            }

    m_Objects.push_back({mesh, {}, {}});
    PENDING_LIGHT item;
    item.Record = int(m_Objects.size()) - 1;
    item.Mesh = mesh;
    item.Geometry = geometry;
    try
    {
        item.Positions.assign(data->Positions, data->Positions + vertex_count);
        item.Normals.assign(data->Normals, data->Normals + vertex_count);
        if (data->Colors != nullptr && data->Color_Count == vertex_count)
            item.Colors.assign(data->Colors, data->Colors + vertex_count);
        item.Corners.resize(size_t(face_count) * 3);
        for (int f = 0; f < face_count; ++f)
            for (int k = 0; k < 3; ++k)
                item.Corners[size_t(f) * 3 + size_t(k)] = faces[f].Corners[k];

        item.Level = zpx_lighting::Sample_Level(face_count, m_Sample);
        item.Samples = size_t(face_count) << (2 * item.Level);
        // The lights, the matrix and the shadow snapshot as they stand now, in the walk's turn.
        item.Lighting = std::make_unique<ZPX_MESH_LIGHTING>(mesh);
    }
    catch (const std::bad_alloc&)
    {
        item.Failed = true;
    }
    item.Node = m_Nodes_Done;
    const bool alone = Get_Thread_Count() <= 1 || (!item.Failed && !item.Lighting->Has_Snapshot());
    m_Pending_Samples += item.Samples;
    m_Pending.push_back(std::move(item));
    // One thread (or a scene whose collision walk cannot be shared) lights each mesh in its turn. Several take
    // the clouds in rounds of one cloud a thread, as soon as the round is worth its threads: the walk (and its
    // status line and bar) runs ahead of the lighting by one round at most, about the time one mesh takes, and
    // a cancel waits for no more than that round. Batches of two million samples left the bar at 100 % and
    // "~0s left" for half of the run, and a cancel lit the whole batch first.
    const size_t threads = size_t(std::max(1, Get_Thread_Count()));
    if (alone || (m_Pending.size() >= threads && m_Pending_Samples >= threads * kLight_Samples_Per_Thread) ||
        m_Pending_Samples >= kLight_Round_Samples)
        Flush_Pending();
}

void LIGHT_STATIC::Light_Samples(PENDING_LIGHT& item) const
{
    const int face_count = int(item.Corners.size() / 3);
    const int level = item.Level;
    const int per_face = 1 << (2 * level);
    item.Face_Light.assign(size_t(face_count), {0.0f, 0.0f, 0.0f});
    // Whole faces at a time, at most kMax_Samples samples (but at least one face).
    const int faces_per_part = std::max(1, zpx_lighting::kMax_Samples / per_face);
    std::vector<ZPX_VECTOR> points, normals;
    std::vector<ZPX_VERTEX_COLOR> colors;
    struct TRI
    {
        ZPX_VECTOR a, b, c;
    };
    std::vector<TRI> current, next;
    for (int first = 0; first < face_count; first += faces_per_part)
    {
        const int last = std::min(face_count, first + faces_per_part);
        points.clear();
        normals.clear();
        // Sample points of every face: the centroids of its level-fold midpoint subdivision.
        for (int f = first; f < last; ++f)
        {
            const ZPX_VECTOR& p0 = item.Positions[item.Corners[size_t(f) * 3]];
            const ZPX_VECTOR& p1 = item.Positions[item.Corners[size_t(f) * 3 + 1]];
            const ZPX_VECTOR& p2 = item.Positions[item.Corners[size_t(f) * 3 + 2]];
            current.assign(1, {p0, p1, p2});
            for (int l = 0; l < level; ++l)
            {
                next.clear();
                for (const TRI& t : current)
                {
                    auto mid = [](const ZPX_VECTOR& u, const ZPX_VECTOR& v) {
                        return ZPX_VECTOR{(u.x + v.x) * 0.5f, (u.y + v.y) * 0.5f, (u.z + v.z) * 0.5f, 1.0f};
                    };
                    ZPX_VECTOR ab = mid(t.a, t.b), bc = mid(t.b, t.c), ca = mid(t.c, t.a);
                    next.push_back({t.a, ab, ca});
                    next.push_back({ab, t.b, bc});
                    next.push_back({ca, bc, t.c});
                    next.push_back({ab, bc, ca});
                }
                current.swap(next);
            }
            ZPX_VECTOR n = Zpx_Cross(p1 - p0, p2 - p0);
            float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
            float scale = length2 > 0.0f ? zpx_lighting::Reciprocal_Sqrt(length2) : 0.0f;
            n = {n.x * scale, n.y * scale, n.z * scale, 1.0f};
            for (const TRI& t : current)
            {
                points.push_back({(t.a.x + t.b.x + t.c.x) * 0.33333334f, (t.a.y + t.b.y + t.c.y) * 0.33333334f,
                                  (t.a.z + t.b.z + t.c.z) * 0.33333334f, 1.0f});
                normals.push_back(n);
            }
        }
        colors.resize(points.size());
        item.Lighting->Light(points.data(), normals.data(), int(points.size()), colors.data());
        // Each face's light: the mean of its samples.
        for (int f = first; f < last; ++f)
        {
            std::array<float, 3>& color = item.Face_Light[size_t(f)];
            for (int s = 0; s < per_face; ++s)
            {
                const ZPX_VERTEX_COLOR& sample = colors[size_t(f - first) * size_t(per_face) + size_t(s)];
                color[0] += float(Channel(sample, 16));
                color[1] += float(Channel(sample, 8));
                color[2] += float(Channel(sample, 0));
            }
            for (int c = 0; c < 3; ++c)
                color[size_t(c)] /= float(per_face);
        }
    }
}

void LIGHT_STATIC::Flush_Pending()
{
    if (m_Pending.empty())
        return;
    // The collision walk of a scene without a snapshot is not shared between threads.
    bool shared = true;
    for (const PENDING_LIGHT& item : m_Pending)
        if (!item.Failed && !item.Lighting->Has_Snapshot())
            shared = false;
    // A thread pays for itself from a few thousand samples on.
    const int threads =
        shared ? std::min(zpx_tools::Threads_For_Work(Get_Thread_Count(), m_Pending_Samples, kLight_Samples_Per_Thread),
                          int(m_Pending.size()))
               : 1;
    // The biggest clouds first, so that no thread is left with a big one at the end.
    std::vector<PENDING_LIGHT*> order;
    order.reserve(m_Pending.size());
    for (PENDING_LIGHT& item : m_Pending)
        if (!item.Failed)
            order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const PENDING_LIGHT* a, const PENDING_LIGHT* b) { return a->Samples > b->Samples; });
    zpx_tools::Run_Parallel(int(order.size()), threads,
                            [&](int index, int /*worker*/)
                            {
                                PENDING_LIGHT& item = *order[size_t(index)];
                                try
                                {
                                    Light_Samples(item);
                                }
                                catch (const std::exception&)
                                {
                                    item.Failed = true; // reported in its turn, as on one thread
                                    item.Face_Light.clear();
                                }
                            });
    for (PENDING_LIGHT& item : m_Pending)
    {
        Finish_Light(item);
        if (item.Normal_Rule)
            Apply_Normal_Rule(item.Mesh);
    }
    m_Pending.clear();
    m_Pending_Samples = 0;
}

void LIGHT_STATIC::Finish_Light(PENDING_LIGHT& item)
{
    ZPX_COMPLEX_GEOM* geometry = item.Geometry;
    const int vertex_count = int(item.Positions.size());
    // Restore the geometry: its colours (or dark ones), positions and normals.
    int restored = geometry->Set_Vertex_Components(ZPX_VERTEX_COLORS, vertex_count);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    if (restored == ZPX_OK)
        for (int i = 0; i < vertex_count; ++i)
            data->Colors[i] = item.Colors.empty() ? ZPX_VERTEX_COLOR{0xff000000u, 0xff000000u} : item.Colors[size_t(i)];
    if (restored == ZPX_OK)
        restored = geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertex_count);
    if (restored == ZPX_OK)
        restored = geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, vertex_count);
    OBJECT_RECORD& object = m_Objects[size_t(item.Record)];
    if (restored != ZPX_OK)
    {
        zpx_tools::Tool_Log("LIGHT_STATIC: a geometry could not be restored after lighting");
        object.Mesh = nullptr;
        return;
    }
    data = geometry->Get_Vertex_Data();
    std::copy(item.Positions.begin(), item.Positions.end(), data->Positions);
    std::copy(item.Normals.begin(), item.Normals.end(), data->Normals);
    if (item.Failed)
    {
        zpx_tools::Tool_Log("LIGHT_STATIC: a geometry could not be lit (out of memory)");
        object.Mesh = nullptr;
        return;
    }

    const int face_count = int(item.Corners.size() / 3);
    object.Sums.assign(size_t(vertex_count), {0.0f, 0.0f, 0.0f, 0.0f});
    object.Counts.assign(size_t(vertex_count), 0);
    for (int f = 0; f < face_count; ++f)
    {
        const std::array<float, 4> color{item.Face_Light[size_t(f)][0], item.Face_Light[size_t(f)][1],
                                         item.Face_Light[size_t(f)][2], 0.0f};
        for (int k = 0; k < 3; ++k)
        {
            const uint16_t corner = item.Corners[size_t(f) * 3 + size_t(k)];
            auto& sum = object.Sums[corner];
            for (int c = 0; c < 4; ++c)
                sum[size_t(c)] += color[size_t(c)];
            ++object.Counts[corner];
        }
    }
    Register_Vertices(item.Record);
}

void LIGHT_STATIC::Flush_If_Waiting(ZPX_NODE* node)
{
    if (m_Pending.empty() || node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr)
        return;
    auto waits = [this](ZPX_GEOMETRY* g)
    {
        for (const PENDING_LIGHT& item : m_Pending)
            if (item.Geometry == g)
                return true;
        return false;
    };
    bool touched = waits(geometry);
    if (!touched && geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count() && !touched; ++i)
            touched = waits(multi->Get_Part(i));
    }
    if (touched)
        Flush_Pending();
}

void LIGHT_STATIC::Normal_Rule_In_Turn(ZPX_MESH* mesh)
{
    if (!m_Pending.empty() && m_Pending.back().Mesh == mesh)
    {
        m_Pending.back().Normal_Rule = true;
        return;
    }
    Flush_If_Waiting(mesh);
    Apply_Normal_Rule(mesh);
}

int LIGHT_STATIC::Find_Entry(const ZPX_VECTOR& p, const ZPX_VECTOR& normal, ZPX_MESH* mesh)
{
    int gx = Cell_Coordinate(p.x / kCell_Size - 0.5f), gy = Cell_Coordinate(p.y / kCell_Size - 0.5f),
        gz = Cell_Coordinate(p.z / kCell_Size - 0.5f);
    int xs[2] = {gx, (gx + 1) & 15}, ys[2] = {gy, (gy + 1) & 15}, zs[2] = {gz, (gz + 1) & 15};
    std::vector<int32_t>& candidates = m_Candidates; // kept between calls: one allocation for the run
    candidates.clear();
    for (int x : xs)
        for (int y : ys)
            for (int z : zs)
            {
                const std::vector<int32_t>& cell = m_Cells[size_t((x * 16 + y) * 16 + z)];
                for (size_t i = cell.size(); i-- > 0;)
                {
                    const HASH_ENTRY& entry = m_Entries[size_t(cell[i])];
                    float dx = entry.Position.x - p.x, dy = entry.Position.y - p.y, dz = entry.Position.z - p.z;
                    if (dx * dx + dy * dy + dz * dz < kMatch_Distance2)
                        candidates.push_back(cell[i]);
                }
            }
    for (size_t i = candidates.size(); i-- > 0;)
    {
        const HASH_ENTRY& entry = m_Entries[size_t(candidates[i])];
        const float dot = Zpx_Dot(entry.Normal, normal);
        if (m_Auto_Smooth == 0)
        {
            if (dot >= 0.99f)
                return candidates[i];
            continue;
        }
        bool same_mesh = false;
        for (const auto& [object, vertex] : entry.References)
            if (m_Objects[size_t(object)].Mesh == mesh)
                same_mesh = true;
        if (!same_mesh && dot >= m_Cos_Limit)
            return candidates[i];
    }
    return -1;
}

void LIGHT_STATIC::Register_Vertices(int record)
{
    ZPX_MESH* mesh = m_Objects[size_t(record)].Mesh;
    ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    const ZPX_MATRIX world = *mesh->Get_Object_Matrix();
    const ZPX_MATRIX inverse = world.Get_Inverse();
    for (int i = 0; i < data->Position_Count; ++i)
    {
        ZPX_VECTOR position;
        position.Set_Transform(data->Positions[i], world);
        position.w = 1.0f;
        ZPX_VECTOR normal = Direction_Through(data->Normals[i], world);
        int found = Find_Entry(position, normal, mesh);
        if (found >= 0)
        {
            HASH_ENTRY& entry = m_Entries[size_t(found)];
            data->Normals[i] = Direction_Through(entry.Normal, inverse);
            entry.References.emplace_back(record, i);
            continue;
        }
        m_Entries.push_back({position, normal, {{record, i}}});
        m_Cells[size_t(Cell_Of(position))].push_back(int32_t(m_Entries.size() - 1));
    }
}

void LIGHT_STATIC::Merge_And_Write()
{
    for (size_t e = m_Entries.size(); e-- > 0;)
    {
        HASH_ENTRY& entry = m_Entries[e];
        std::array<float, 4> sum{0.0f, 0.0f, 0.0f, 0.0f};
        int32_t count = 0;
        for (const auto& [object, vertex] : entry.References)
        {
            for (size_t c = 0; c < 4; ++c)
                sum[c] += m_Objects[size_t(object)].Sums[size_t(vertex)][c];
            count += m_Objects[size_t(object)].Counts[size_t(vertex)];
        }
        for (const auto& [object, vertex] : entry.References)
        {
            m_Objects[size_t(object)].Sums[size_t(vertex)] = sum;
            m_Objects[size_t(object)].Counts[size_t(vertex)] = count;
        }
    }
    for (size_t r = m_Objects.size(); r-- > 0;)
    {
        OBJECT_RECORD& object = m_Objects[r];
        if (object.Mesh == nullptr)
            continue; // not lit
        ZPX_VERTEX_DATA* data = object.Mesh->Get_Geometry()->Get_Vertex_Data();
        const int n = std::min<int>(data->Color_Count, int(object.Counts.size()));
        for (int i = 0; i < n; ++i)
        {
            ZPX_VERTEX_COLOR& color = data->Colors[i];
            const int32_t count = object.Counts[size_t(i)];
            const int shifts[3] = {16, 8, 0};
            for (int c = 0; c < 3; ++c)
            {
                float value = count > 0
                                  ? object.Sums[size_t(i)][size_t(c)] / float(count) + float(Channel(color, shifts[c]))
                                  : 0.0f;
                zpx_lighting::Store_Channel(value, color.Color, color.Second, shifts[c]);
            }
        }
    }
}

void LIGHT_STATIC::Smoothing_Pass()
{
    for (OBJECT_RECORD& object : m_Objects)
    {
        if (object.Mesh == nullptr)
            continue; // not lit
        auto* geometry = Complex_Of(object.Mesh);
        if (geometry == nullptr)
            continue;
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        const ZPX_FACE* faces = geometry->Get_Faces();
        const int face_count = geometry->Face_Count();
        std::vector<std::array<float, 4>> face_colors(size_t(face_count), {0.0f, 0.0f, 0.0f, 0.0f});
        for (int f = 0; f < face_count; ++f)
        {
            const int shifts[3] = {16, 8, 0};
            for (int c = 0; c < 3; ++c)
            {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k)
                    if (faces[f].Corners[k] < data->Color_Count)
                        sum += float(Channel(data->Colors[faces[f].Corners[k]], shifts[c]));
                face_colors[size_t(f)][size_t(c)] = sum * 0.33333334f;
            }
        }
        for (int i = 0; i < data->Color_Count; ++i)
        {
            data->Colors[i].Color &= 0xff000000u;
            data->Colors[i].Second = 0;
        }
        std::fill(object.Sums.begin(), object.Sums.end(), std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
        std::fill(object.Counts.begin(), object.Counts.end(), 0);
        for (int f = 0; f < face_count; ++f)
            for (int k = 0; k < 3; ++k)
            {
                const size_t corner = faces[f].Corners[k];
                if (corner >= object.Sums.size())
                    continue;
                for (size_t c = 0; c < 4; ++c)
                    object.Sums[corner][c] += face_colors[size_t(f)][c];
                ++object.Counts[corner];
            }
    }
    Merge_And_Write();
}

void LIGHT_STATIC::Apply_Normal_Rule(ZPX_MESH* mesh)
{
    if (m_Release_Unused_Normal == 0)
        return;
    // Normals stay for a material of any kind but a multi-material, and for a multi-material with a 'REFM'
    // sub-material; they go without a material, and for a multi-material without one.
    ZPX_MATERIAL* material = mesh->Get_Material();
    if (material != nullptr && !material->Is_Kind_Of(kMultiMaterial))
        return;
    if (material != nullptr)
    {
        auto* list = static_cast<ZPX_MATERIAL_LIST*>(material);
        for (int i = 0; i < list->Sub_Count(); ++i)
            if (ZPX_MATERIAL* sub = list->Get_Sub(i); sub != nullptr && sub->Is_Kind_Of(zpx_id::REFM))
                return;
    }
    if (ZPX_GEOMETRY* geometry = mesh->Get_Geometry())
        if (geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, 0) != ZPX_OK)
            zpx_tools::Tool_Log("LIGHT_STATIC: normals could not be dropped");
}

void LIGHT_STATIC::Take_Lights_Out(ZPX_NODE* root)
{
    std::vector<ZPX_NODE*> lights;
    std::function<void(ZPX_NODE*)> walk; // lights found are not walked into
    walk = [&](ZPX_NODE* node)
    {
        if (node == nullptr)
            return;
        if (node->Is_Kind_Of(zpx_id::LIGH) && node != root)
        {
            lights.push_back(node);
            return;
        }
        for (int i = node->Child_Count(); i-- > 0;)
            walk(node->Get_Child(i));
        if (node->Is_Kind_Of(zpx_id::SECT))
            for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
                walk(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
    };
    walk(root);
    for (ZPX_NODE* light : lights)
        if (light->Detach() != ZPX_OK)
            zpx_tools::Tool_Log("LIGHT_STATIC: a light could not be taken out");
}

void LIGHT_STATIC::Remove_Unused_Lights(ZPX_NODE* root)
{
    Visit_Tree(root,
               [this](ZPX_NODE* node)
               {
                   if (!node->Is_Kind_Of(zpx_id::MESH))
                       return 0;
                   ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(node)->Get_Light_Set();
                   for (int i = 0; set != nullptr && i < set->Light_Count(); ++i)
                       if (ZPX_NODE* light = set->Get_Light(i);
                           light != nullptr &&
                           std::find(m_Used_Lights.begin(), m_Used_Lights.end(), light) == m_Used_Lights.end())
                           m_Used_Lights.push_back(light);
                   return 0;
               });
    // Children first, so that a light whose child lights went is taken out once it has no children left.
    zpx_lighting::Visit_Tree_Last(root,
                                  [&](ZPX_NODE* node)
                                  {
                                      if (node != root && node->Is_Kind_Of(zpx_id::LIGH) && node->Child_Count() == 0 &&
                                          std::find(m_Used_Lights.begin(), m_Used_Lights.end(), node) ==
                                              m_Used_Lights.end() &&
                                          node->Detach() != ZPX_OK)
                                          zpx_tools::Tool_Log("LIGHT_STATIC: a light could not be taken out");
                                  });
}

// STRIP_BUILDER: the processor's record, its walk over mesh nodes and the reading of editable geometry.
#include "geometry/StripBuilder.h"

#include "frame/ParallelWork.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StripBuilderPage.h"
#include "platform/crtrand.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <new>
#include <vector>

namespace
{
constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;
constexpr int32_t kStrip_Zero = 0;
constexpr int32_t kDefault_Entries = 56;
constexpr float kDefault_Uv = 2048.0f;
constexpr float kDefault_Threshold = 0.01f;

// Destroys an object nobody holds.
void Strip_Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}
} // namespace

// The inputs of one geometry's stripping, copied out of it (positions and coordinates are read in place),
// and the stripping once computed.
struct STRIP_BUILDER_JOB
{
    std::vector<uint32_t> Indices;
    std::vector<std::vector<uint32_t>> Uv_Indices;
    std::vector<zpx_geometry::STRIP_UV_CHANNEL> Uv;
    std::vector<uint32_t> Classes;
    std::vector<uint8_t> Flags;
    zpx_geometry::STRIP_SOURCE Source;
    zpx_geometry::STRIP_OUTPUT Output;
    int Code = zpx_geometry::STRIP_OK;
    int Index = -1;                       // in the order the walk takes them
    ZPX_COMPLEX_GEOM* Geometry = nullptr; // the source (held through m_Precomputed)
    bool Left = false;                    // a fault found while preparing: the walk reports it in its place
};

ZPX_FIELD_INFO STRIP_BUILDER::Fields[9] = {
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Highlight), zpx_tools_field::Strip_Highlight, "highlight", &kStrip_Zero},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Fast), zpx_tools_field::Strip_Fast, "fast flag", &kTrue},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_No_Edge_Flip), zpx_tools_field::Strip_No_Edge_Flip, "no edge-flip flag",
     &kFalse},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Ps2), zpx_tools_field::Strip_Ps2, "PS2 compatible flag", &kTrue},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Max_Ps2_Entries), zpx_tools_field::Strip_Max_Ps2_Entries, "max PS2 vertex-count",
     &kDefault_Entries},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Max_Ps2_Uv), zpx_tools_field::Strip_Max_Ps2_Uv, "max PS2 UV", &kDefault_Uv},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Force_Triangles), zpx_tools_field::Strip_Force_Triangles, "force triangles",
     &kFalse},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Force_Alpha_Triangles), zpx_tools_field::Strip_Force_Alpha_Triangles,
     "force alpha triangles", &kFalse},
    {ZPX_FIELD_OFFSET(STRIP_BUILDER, m_Threshold), zpx_tools_field::Strip_Threshold, "error threshold",
     &kDefault_Threshold},
};

ZPX_LABEL_CLASS(STRIP_BUILDER, zpx_tools_id::STPB, zpx_tools_id::SCEP, Fields, "Stripify");

STRIP_BUILDER::STRIP_BUILDER()
{
    Reset_Fields();
}

STRIP_BUILDER::~STRIP_BUILDER()
{
    Drop_Precomputed();
    delete m_Page;
    if (m_Highlight_Material != nullptr)
        m_Highlight_Material->Release();
}

int STRIP_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "STRIP_BUILDER::Create_Dialog", this);
}

int STRIP_BUILDER::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

void STRIP_BUILDER::Log_Line(const std::string& text)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << text << "\r\n" << std::flush;
}

int STRIP_BUILDER::Fail(int code, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zpx_tools::Tool_Log("STRIP_BUILDER: %s: %s", m_Geometry_Name.c_str(), text);
    // The job's log too: the debug channel alone shows nothing unless the user knows to ask for it, and the mesh
    // stays as it was with the job reported as done.
    Log_Line("STRIP_BUILDER Error : " + m_Geometry_Name + " : " + text);
    m_Build_Code = code;
    return code;
}

ZPX_SCENE* STRIP_BUILDER::Process(ZPX_SCENE* scene)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::MTLM) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::SCEP))
    {
        Strip_Drop(made);
        zpx_tools::Tool_Log("STRIP_BUILDER::Process: no material merger ('MTLM'); equal materials stay apart");
    }
    else
    {
        auto* merger = static_cast<SCENE_PROCESSOR*>(made);
        merger->Add_Ref();
        merger->Set_Parent(this);
        scene = merger->Process(scene);
        if (scene == nullptr)
            m_Stop_Code = merger->Get_Stop_Code();
        merger->Release();
        if (scene == nullptr)
            return nullptr;
    }
    Drop_Precomputed();
    if (m_Highlight == 0 && Get_Thread_Count() > 1)
        Precompute(scene);
    m_Walk_Code = 0;
    ZPX_SCENE* result = SCENE_PROCESSOR::Process(scene);
    Drop_Precomputed();
    // A mesh left unstripped was logged as an error and the walk went on; the job once ended as done with it.
    if (result != nullptr && m_Walk_Code != 0)
        m_Stop_Code = m_Walk_Code;
    return result;
}

void STRIP_BUILDER::Drop_Precomputed()
{
    // The threads first: a stripping in flight reads its source.
    m_Ahead.reset();
    m_Ahead_Order.clear();
    m_Ahead_Supplied = 0;
    m_Ahead_Workspaces.clear();
    for (auto& [source, job] : m_Precomputed)
        source->Release();
    m_Precomputed.clear();
}

void STRIP_BUILDER::Take_For_Precompute(ZPX_NODE* node, std::vector<ZPX_COMPLEX_GEOM*>& sources)
{
    auto take = [&](ZPX_GEOMETRY* geometry)
    {
        if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM) || m_Precomputed.count(geometry) != 0)
            return;
        auto* source = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        if (source->Face_Count() <= 0 || source->Get_Faces() == nullptr)
            return;
        auto job = std::make_unique<STRIP_BUILDER_JOB>();
        job->Geometry = source; // prepared on a thread: gathering costs the walk nothing per mesh
        source->Add_Ref();      // its address names the job until the walk takes it
        m_Precomputed.emplace(source, std::move(job));
        sources.push_back(source);
    };
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return;
    if (ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry())
    {
        if (geometry->Is_Kind_Of(zpx_id::MTGM))
        {
            auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
            for (int i = 0; i < multi->Part_Count(); ++i)
                take(multi->Get_Part(i));
        }
        else
            take(geometry);
    }
}

void STRIP_BUILDER::Precompute(ZPX_SCENE* scene)
{
    // The editable geometries in the order the walk meets them: a node, its children, a sector's members.
    std::vector<ZPX_COMPLEX_GEOM*> sources;
    std::vector<ZPX_NODE*> stack{scene};
    while (!stack.empty())
    {
        ZPX_NODE* node = stack.back();
        stack.pop_back();
        if (node == nullptr)
            continue;
        Take_For_Precompute(node, sources);
        // Pushed in reverse so that they come off in walk order: children first, then members.
        if (node->Is_Kind_Of(zpx_id::SECT))
        {
            auto* sector = static_cast<ZPX_SECTOR*>(node);
            for (int i = sector->Member_Count() - 1; i >= 0; --i)
                stack.push_back(sector->Get_Member(i));
        }
        for (int i = node->Child_Count() - 1; i >= 0; --i)
            stack.push_back(node->Get_Child(i));
    }
    Precompute_Sources(sources, true);
}

void STRIP_BUILDER::Precompute_Sources(const std::vector<ZPX_COMPLEX_GEOM*>& sources, bool cancellable)
{
    if (sources.empty())
        return;
    uint64_t faces = 0;
    for (ZPX_COMPLEX_GEOM* source : sources)
        faces += uint64_t(source->Face_Count());
    // In the walk's order: each stripping is taken as the walk reaches its mesh, and the threads run only a
    // few meshes ahead of it, so that the bar follows the work and the strippings held stay few.
    m_Ahead_Order.clear();
    for (ZPX_COMPLEX_GEOM* source : sources)
    {
        STRIP_BUILDER_JOB* job = m_Precomputed[source].get();
        job->Index = int(m_Ahead_Order.size());
        m_Ahead_Order.push_back(job);
    }
    Start_Ahead(int(sources.size()), faces, cancellable, false);
}

void STRIP_BUILDER::Begin_Precompute_Meshes(int sources, uint64_t faces)
{
    Drop_Precomputed();
    if (m_Highlight != 0 || Get_Thread_Count() <= 1 || sources <= 0)
        return;
    m_Ahead_Order.assign(size_t(sources), nullptr);
    Start_Ahead(sources, faces, false, true);
}

void STRIP_BUILDER::Add_Precompute_Mesh(ZPX_NODE* node)
{
    if (m_Ahead == nullptr)
        return;
    std::vector<ZPX_COMPLEX_GEOM*> sources;
    Take_For_Precompute(node, sources);
    for (ZPX_COMPLEX_GEOM* source : sources)
    {
        auto found = m_Precomputed.find(source);
        if (m_Ahead_Supplied >= int(m_Ahead_Order.size()))
        {
            // More than the walk announced: this one is stripped by the walk itself.
            source->Release();
            m_Precomputed.erase(found);
            continue;
        }
        found->second->Index = m_Ahead_Supplied;
        m_Ahead_Order[size_t(m_Ahead_Supplied++)] = found->second.get();
    }
    m_Ahead->Supply(m_Ahead_Supplied);
}

int STRIP_BUILDER::Precompute_Window() const
{
    return m_Ahead != nullptr ? m_Ahead->Window() : 0;
}

void STRIP_BUILDER::Start_Ahead(int count, uint64_t faces, bool cancellable, bool supplied)
{
    m_Ahead.reset();
    m_Ahead_Settings = zpx_geometry::STRIP_SETTINGS{};
    m_Ahead_Settings.Threshold = m_Threshold;
    m_Ahead_Settings.Fast = m_Fast != 0;
    m_Ahead_Settings.No_Edge_Flip = m_No_Edge_Flip != 0;
    m_Ahead_Settings.Force_Triangles = m_Force_Triangles != 0;
    m_Ahead_Cancellable = cancellable;
    m_Ahead_Stopped = false;
    m_Ahead_Supplied = supplied ? 0 : count;
    // A thread pays for itself from about a thousand faces on.
    const int threads = std::min(zpx_tools::Threads_For_Work(Get_Thread_Count(), faces, 1024), count);
    m_Ahead_Workspaces.clear();
    m_Ahead_Workspaces.resize(size_t(std::max(threads, 1)));
    try
    {
        m_Ahead = std::make_unique<zpx_tools::ORDERED_WORK>(
            count, threads,
            [this](int index, int worker)
            {
                // Each thread has its own workspace; a stripping only reads its source.
                auto& workspace = m_Ahead_Workspaces[size_t(worker)];
                if (workspace == nullptr)
                    workspace = std::make_unique<zpx_geometry::STRIP_WORKSPACE>();
                STRIP_BUILDER_JOB& job = *m_Ahead_Order[size_t(index)];
                if (Prepare_Job(job.Geometry, job) >= 0)
                {
                    job.Left = true; // the walk meets the fault itself and reports it in its place
                    return;
                }
                job.Code = zpx_geometry::Stripify(job.Source, m_Ahead_Settings, *workspace, job.Output);
            },
            zpx_tools::ORDERED_WORK::LIMITS{0, {}, 0, supplied});
    }
    catch (const std::exception& error)
    {
        // Out of memory: the walk strips every geometry itself.
        zpx_tools::Tool_Log("STRIP_BUILDER: the strips are made one mesh at a time (%s)", error.what());
        Drop_Precomputed();
    }
}

bool STRIP_BUILDER::Take_Precomputed(ZPX_COMPLEX_GEOM* source, int& code)
{
    auto found = m_Precomputed.find(source);
    if (found == m_Precomputed.end() || m_Ahead == nullptr)
        return false;
    std::unique_ptr<STRIP_BUILDER_JOB> job = std::move(found->second);
    m_Precomputed.erase(found);
    PROGRESS_LOG* log = m_Ahead_Cancellable ? Get_Log() : nullptr;
    // While the walk waits, Cancel is read as the walk reads it between nodes: a stop leaves this node as it
    // is and the walk stops.
    const zpx_tools::ORDERED_WORK::TAKEN taken =
        m_Ahead->Take(job->Index, [log]() { return log != nullptr && log->Get_Broken() != 0; });
    source->Release(); // still held by the node being walked
    if (taken == zpx_tools::ORDERED_WORK::TAKEN::Stopped)
    {
        m_Ahead_Stopped = true;
        return false;
    }
    if (taken == zpx_tools::ORDERED_WORK::TAKEN::Done && job->Left)
        return false;
    if (taken == zpx_tools::ORDERED_WORK::TAKEN::Failed)
    {
        zpx_tools::Tool_Log("STRIP_BUILDER: %s is stripped on the walk's thread (%s)", m_Geometry_Name.c_str(),
                            m_Ahead->Failure(job->Index).c_str());
        return false;
    }
    std::swap(m_Output, job->Output);
    code = job->Code;
    return true;
}

ZPX_GEOMETRY* STRIP_BUILDER::Cached_Result(ZPX_GEOMETRY* source)
{
    // Only pairs made from this source count (the base's lookup also answers the other way round), and a null
    // answer reads as no entry.
    for (int32_t i = 0; i < m_Mappings.Count; ++i)
        if (m_Mappings[i].Source == source && m_Mappings[i].Result != nullptr)
            return static_cast<ZPX_GEOMETRY*>(m_Mappings[i].Result);
    return nullptr;
}

int STRIP_BUILDER::Process_Node(ZPX_NODE* node)
{
    const int code = Strip_Node(node);
    if (m_Walk_Code == 0)
        m_Walk_Code = m_Node_Code;
    return code;
}

int STRIP_BUILDER::Strip_Node(ZPX_NODE* node)
{
    m_Node_Code = 0;
    m_Object_Name = node != nullptr && node->Get_Name() != nullptr ? node->Get_Name() : "";
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry == nullptr)
        return 0;
    // With highlight set the results are released at once: they are never cached, so no later node can be given
    // a released result.
    const bool keep = m_Highlight == 0;
    // Geometry that is no longer editable (stripped, static, progressive) has nothing to strip: the node keeps it
    // and the walk goes on. One warning says so; it is no failure of the stripping.
    bool editable = geometry->Is_Kind_Of(zpx_id::CXGM);
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* parts = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < parts->Part_Count() && !editable; ++i)
            editable = parts->Get_Part(i) != nullptr && parts->Get_Part(i)->Is_Kind_Of(zpx_id::CXGM);
    }
    if (!editable)
    {
        Log_Line("STRIP_BUILDER Warning : " + m_Object_Name + " : not an editable geometry; it is left as it is");
        return 0;
    }
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* source = static_cast<ZPX_MULTI_GEOM*>(geometry);
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MTGM) : nullptr;
        if (made == nullptr || !made->Is_Kind_Of(zpx_id::MTGM))
        {
            Strip_Drop(made);
            zpx_tools::Tool_Log("STRIP_BUILDER: no multi geometry can be made for %s", m_Object_Name.c_str());
            m_Node_Code = ZPX_ERROR_NO_MEMORY;
            return 0;
        }
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(made);
        multi->Add_Ref();
        for (int i = 0; i < source->Part_Count(); ++i)
        {
            ZPX_GEOMETRY* part = source->Get_Part(i);
            if (part == nullptr)
                continue;
            // A part already drawn as it is stays in the result: it was once left out, and its faces lost.
            if (!part->Is_Kind_Of(zpx_id::CXGM))
            {
                if (keep)
                    multi->Add_Part(part);
                continue;
            }
            ZPX_GEOMETRY* result = keep ? Cached_Result(part) : nullptr;
            if (result == nullptr)
            {
                result = Build_Strips(part);
                if (m_Ahead_Stopped)
                {
                    multi->Release(); // the node keeps its geometry
                    return 9;
                }
                if (keep)
                    Add_Mapping(part, result);
                if (result == nullptr && m_Node_Code == 0)
                    m_Node_Code = m_Build_Code;
            }
            // A part whose stripping failed (a face without material, an index out of range) stays in the result
            // as it is: left out, its faces were lost from the mesh with only an error line to tell. A part
            // that has no face left to draw (all degenerate) is left out.
            if (result == nullptr && keep && m_Build_Code != 0)
                multi->Add_Part(part);
            if (result == nullptr)
                continue;
            if (!keep)
                Strip_Drop(result);
            else
                multi->Add_Part(result);
        }
        if (multi->Part_Count() > 0)
        {
            multi->Finish();
            mesh->Set_Geometry(multi);
        }
        multi->Release();
        return 0;
    }
    ZPX_GEOMETRY* result = keep ? Cached_Result(geometry) : nullptr;
    if (result == nullptr)
    {
        result = Build_Strips(geometry);
        if (m_Ahead_Stopped)
            return 9; // Cancel, read while the stripping was awaited: the walk stops as at its next node
        if (keep)
            Add_Mapping(geometry, result);
        if (result == nullptr)
            m_Node_Code = m_Build_Code;
    }
    if (result == nullptr)
        return 0;
    if (!keep)
    {
        Strip_Drop(result);
        return 0;
    }
    // Held across the hand-over, so that a result shared with other nodes survives whatever happens here.
    result->Add_Ref();
    ZPX_PLUG* morph = mesh->Find_Plug(zpx_plug::Morph);
    if (morph != nullptr && morph->Object != nullptr)
    {
        if (result->Is_Kind_Of(zpx_id::MTGM))
        {
            Log_Line("Error: Morph is not supported on multi geom.");
            Log_Line("Materials on " + m_Object_Name + " could'nt be merged.");
            // The result goes; its cache entry must not outlive it.
            Forget_Result(result);
            result->Release();
            return 8;
        }
        ZPX_REFERENCE* controller = morph->Object;
        // Morph targets name the mesh's vertices by number: a result that dropped unused vertices moves them.
        if (result->Get_Vertex_Data()->Position_Count != geometry->Get_Vertex_Data()->Position_Count)
            Log_Line("STRIP_BUILDER Warning : " + m_Object_Name +
                     " lost unused vertices; its morph targets may no longer match the vertex numbers");
        controller->Add_Ref();
        mesh->Set_Geometry(result);
        mesh->Set_Control(zpx_plug::Morph, controller);
        controller->Release();
    }
    else
        mesh->Set_Geometry(result);
    // A morph collision object follows the geometry it collides with: it is given the stripped result. Only
    // those two exact classes are; any other collision object keeps what it copied.
    if (ZPX_REFERENCE* collision = mesh->Get_Collision())
    {
        const ZPX_ID id = collision->Get_Class_Info()->Id;
        if ((id == zpx_id::CLMO || id == zpx_id::CLMS) &&
            static_cast<ZPX_MORPH_COLLISION*>(collision)->Set_Geometry(result) != ZPX_OK)
            Log_Line("STRIP_BUILDER Warning : the morph collision of " + m_Object_Name +
                     " keeps its geometry: the stripped one has another vertex count");
    }
    result->Release();
    return 0;
}

int STRIP_BUILDER::Prepare_Job(ZPX_COMPLEX_GEOM* source, STRIP_BUILDER_JOB& job) const
{
    using namespace zpx_geometry;
    const ZPX_VERTEX_DATA* data = source->Get_Vertex_Data();
    const int face_count = source->Face_Count();
    ZPX_FACE* faces = source->Get_Faces();
    int channels = int((data->Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT);
    if (channels > ZPX_VERTEX_MAX_UV_CHANNELS)
        channels = ZPX_VERTEX_MAX_UV_CHANNELS;
    const size_t vertices = data->Positions != nullptr && data->Position_Count > 0 ? size_t(data->Position_Count) : 0;

    job.Indices.assign(size_t(face_count) * 3, 0);
    job.Uv_Indices.assign(static_cast<size_t>(channels), {});
    job.Uv.assign(static_cast<size_t>(channels), {});
    job.Classes.assign(static_cast<size_t>(face_count), 0);
    job.Flags.assign(static_cast<size_t>(face_count), 0);
    // Faces link only within one render state: material, texture layers and, with per-face blending, the
    // blend values. Classes are numbered in order of first appearance.
    std::map<std::array<uintptr_t, 25>, uint32_t> class_of;
    for (int f = 0; f < face_count; ++f)
    {
        const ZPX_FACE& face = faces[f];
        // A face without a material has no render state: its strips would be drawn, sorted and split into
        // primitives by reading a material that is not there (the output reads its flags and stage count).
        // The geometry is refused whole, with the face named, and the node keeps its editable faces.
        if (face.Material == nullptr)
            return f;
        for (int k = 0; k < 3; ++k)
            job.Indices[size_t(f) * 3 + size_t(k)] = face.Corners[k];
        std::array<uintptr_t, 25> key{};
        key[0] = reinterpret_cast<uintptr_t>(face.Material);
        uint8_t face_flags = 0;
        for (int k = 0; k < 8; ++k)
        {
            key[1 + size_t(k)] = reinterpret_cast<uintptr_t>(face.Textures[k]);
            if (face.Textures[k] != nullptr)
            {
                face_flags |= face.Textures[k]->Get_Address_U() == 3 ? STRIP_FACE_CLAMP_U : 0;
                face_flags |= face.Textures[k]->Get_Address_V() == 3 ? STRIP_FACE_CLAMP_V : 0;
            }
        }
        const uint32_t material_flags = face.Material->Get_Flags();
        if (material_flags & ZPX_MATERIAL_FACE_BLEND)
        {
            for (int k = 0; k < 8; ++k)
            {
                key[9 + size_t(k)] = face.Blend_A[k];
                key[17 + size_t(k)] = face.Blend_B[k];
            }
            if (m_Force_Alpha_Triangles != 0)
                face_flags |= STRIP_FACE_FORCE_TRIANGLES;
        }
        job.Flags[size_t(f)] = face_flags;
        job.Classes[size_t(f)] = class_of.emplace(key, uint32_t(class_of.size())).first->second;
    }
    for (int c = 0; c < channels; ++c)
    {
        std::vector<uint32_t>& corner_uv = job.Uv_Indices[size_t(c)];
        corner_uv.resize(size_t(face_count) * 3);
        for (int f = 0; f < face_count; ++f)
            for (int k = 0; k < 3; ++k)
                corner_uv[size_t(f) * 3 + size_t(k)] = faces[f].Uv[c][k];
        const ZPX_UV_CHANNEL& channel = data->Uv[c];
        job.Uv[size_t(c)].Uv = channel.Items != nullptr ? &channel.Items[0].u : nullptr;
        job.Uv[size_t(c)].Count = channel.Items != nullptr && channel.Count > 0 ? size_t(channel.Count) : 0;
        job.Uv[size_t(c)].Corner_Index = corner_uv.data();
    }

    STRIP_SOURCE& strip_source = job.Source;
    strip_source = STRIP_SOURCE{};
    strip_source.Positions = vertices > 0 ? &data->Positions[0].x : nullptr;
    strip_source.Position_Stride = sizeof(ZPX_VECTOR) / sizeof(float);
    strip_source.Vertex_Count = vertices;
    strip_source.Indices = job.Indices.data();
    strip_source.Face_Count = size_t(face_count);
    strip_source.Face_Class = job.Classes.data();
    strip_source.Face_Flags = job.Flags.data();
    strip_source.Channels = job.Uv.data();
    strip_source.Channel_Count = channels;
    return -1;
}

ZPX_GEOMETRY* STRIP_BUILDER::Build_Strips(ZPX_GEOMETRY* geometry)
{
    using namespace zpx_geometry;
    m_Build_Code = 0;
    const char* name = geometry != nullptr ? geometry->Get_Name() : nullptr;
    m_Geometry_Name = name != nullptr ? name : (m_Object_Name.empty() ? "(unnamed geometry)" : m_Object_Name);
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        Fail(ZPX_ERROR_BAD_FIELD, "not an editable geometry");
        return nullptr;
    }
    auto* source = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    const ZPX_VERTEX_DATA* data = source->Get_Vertex_Data();
    const int face_count = source->Face_Count();
    ZPX_FACE* faces = source->Get_Faces();
    if (face_count <= 0 || faces == nullptr)
        return nullptr;
    const size_t vertices = data->Positions != nullptr && data->Position_Count > 0 ? size_t(data->Position_Count) : 0;

    // Computed on the threads ahead of the walk (Precompute), or now.
    int code = STRIP_OK;
    const bool ahead = Take_Precomputed(source, code);
    if (!ahead && m_Ahead_Stopped)
        return nullptr; // cancelled while waiting: nothing is written, the walk stops
    if (!ahead)
    {
        STRIP_BUILDER_JOB job;
        if (int face = Prepare_Job(source, job); face >= 0)
        {
            Fail(ZPX_ERROR_BAD_DATA, "face %d has no material", face);
            return nullptr;
        }
        STRIP_SETTINGS settings;
        settings.Threshold = m_Threshold;
        settings.Fast = m_Fast != 0;
        settings.No_Edge_Flip = m_No_Edge_Flip != 0;
        settings.Force_Triangles = m_Force_Triangles != 0;
        code = Stripify(job.Source, settings, m_Workspace, m_Output);
    }
    if (code == STRIP_BAD_INDEX)
    {
        Fail(ZPX_ERROR_BAD_DATA, "face %zu has a vertex or texture-coordinate index out of range (%zu vertices)",
             m_Output.Error_Face, vertices);
        return nullptr;
    }
    if (code != STRIP_OK)
    {
        Fail(code == STRIP_NO_MEMORY ? ZPX_ERROR_NO_MEMORY : ZPX_ERROR_FAILED, "stripping failed with %d", code);
        return nullptr;
    }
    if (m_Output.Groups.empty())
        return nullptr;

    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MATL) : nullptr;
    if (made != nullptr && made->Is_Kind_Of(zpx_id::MATL))
    {
        m_Highlight_Material = static_cast<ZPX_MATERIAL*>(made);
        m_Highlight_Material->Add_Ref();
        m_Highlight_Material->Set_Flags(2);
    }
    else
        Strip_Drop(made);
    if ((m_Highlight & 3) != 0) // per strip (1) or per group (2); other bits leave the faces as they are
        Highlight(source);
    ZPX_GEOMETRY* result = Write_Primitives(source);
    if (m_Highlight_Material != nullptr)
    {
        m_Highlight_Material->Release();
        m_Highlight_Material = nullptr;
    }
    if (result != nullptr && m_Ps2 != 0)
        result = Apply_Ps2(result);
    return result;
}

void STRIP_BUILDER::Highlight(ZPX_COMPLEX_GEOM* source)
{
    ZPX_FACE* faces = source->Get_Faces();
    const int face_count = source->Face_Count();
    auto colour = [](float rgba[4])
    {
        for (int k = 0; k < 3; ++k)
            rgba[k] = float(platform::CrtRand() % 256) / 255.0f;
        rgba[3] = 1.0f;
    };
    auto paint = [&](uint32_t face_index, const float rgba[4])
    {
        if (face_index >= uint32_t(face_count))
            return;
        ZPX_FACE& face = faces[face_index];
        for (int k = 0; k < 4; ++k)
            face.Wire_Color[k] = rgba[k];
        if (face.Textures[0] != nullptr)
        {
            ZPX_TEXTURE_UNIT* unit = face.Textures[0];
            face.Textures[0] = nullptr;
            unit->Release();
        }
        if (m_Highlight_Material != nullptr && face.Material != m_Highlight_Material)
        {
            m_Highlight_Material->Add_Ref();
            ZPX_MATERIAL* old = face.Material;
            face.Material = m_Highlight_Material;
            if (old != nullptr)
                old->Release();
        }
    };
    for (const zpx_geometry::STRIP_GROUP_RANGE& group : m_Output.Groups)
    {
        float rgba[4];
        if (m_Highlight & 2)
            colour(rgba);
        for (uint32_t s = 0; s < group.Strip_Count; ++s)
        {
            const zpx_geometry::STRIP_RANGE& strip = m_Output.Strips[group.First_Strip + s];
            if (!(m_Highlight & 2))
                colour(rgba); // per strip, unless the whole group takes one colour
            for (uint32_t t = 0; t + 2 < strip.Entry_Count; ++t)
                paint(m_Output.Faces[strip.First_Face + t], rgba);
        }
    }
}

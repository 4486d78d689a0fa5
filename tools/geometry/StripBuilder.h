// STRIP_BUILDER ('STPB', "Stripify"): the scene processor that turns editable mesh geometry into primitives made
// of triangle strips.
//
// For every mesh node it takes the node's editable geometry ('CXGM', or each such part of a 'MTGM'), strips its
// faces (geometry/Stripify.h), writes one 'PRIM' per run of groups whose materials agree on the flag bits 0x0F11
// (material, texture and blend changes recorded inside it), cuts the primitives' commands to PlayStation 2
// batches when "PS2 compatible flag" is set (geometry/Ps2Batches.h), and puts the result on the node in place of
// the editable geometry. Process runs the material merger ('MTLM') first so that equal materials are one object.
//
// Fields, in table order: "highlight" (int, 0; bit 0 colours the source faces per strip, bit 1 per group, and the
// stripped result is thrown away), "fast flag" (bool, 1), "no edge-flip flag" (bool, 0), "PS2 compatible flag"
// (bool, 1), "max PS2 vertex-count" (int, 56, at least 4), "max PS2 UV" (float, 2048, above 0), "force triangles"
// (bool, 0), "force alpha triangles" (bool, 0), "error threshold" (float, 0.01).
//
// Codes of the last Build_Strips (Get_Build_Code): 0; 8 not an editable geometry; 5 a face with an index out of
// range or without material, or normals or colours shorter than the positions they go with; 6 a primitive that
// would need more than 65536 vertices or texture coordinates (16-bit entries); 10 out of memory. Each failure
// writes one line to the library's diagnostics naming the geometry and what was found.
#pragma once

#include "frame/SceneProcessor.h"
#include "geometry/Ps2Batches.h"
#include "geometry/Stripify.h"
#include "zpx/classdecl.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ZPX_GEOMETRY;
class ZPX_COMPLEX_GEOM;
class ZPX_PRIMITIVE;
class ZPX_MATERIAL;
class STRIP_BUILDER_PAGE;
struct STRIP_BUILDER_JOB;
namespace zpx_tools
{
class ORDERED_WORK;
}

namespace zpx_tools_field
{
constexpr ZPX_ID Strip_Highlight = ZPX_MAKE_ID(ZPX_FIELD_INT, 's', 'b', '1');
constexpr ZPX_ID Strip_Fast = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '2');
constexpr ZPX_ID Strip_No_Edge_Flip = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '3');
constexpr ZPX_ID Strip_Ps2 = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '4');
constexpr ZPX_ID Strip_Max_Ps2_Entries = ZPX_MAKE_ID(ZPX_FIELD_INT, 's', 'b', '5');
constexpr ZPX_ID Strip_Max_Ps2_Uv = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 's', 'b', '8');
constexpr ZPX_ID Strip_Force_Triangles = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '6');
constexpr ZPX_ID Strip_Force_Alpha_Triangles = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '7');
constexpr ZPX_ID Strip_Threshold = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 's', 'b', '0');
} // namespace zpx_tools_field

class STRIP_BUILDER : public SCENE_PROCESSOR
{
public:
    STRIP_BUILDER();
    ~STRIP_BUILDER() override;

    /// Creates the modeless page (dialog 101) inside parent; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, destroys the page; 1 when the exchange failed, else 0.
    int Close_Dialog(int save) override;
    /// Runs 'MTLM' on the scene (held for the call), then the walk on the scene it returned; null when the merger
    /// stopped or the walk was stopped. A walk that went through but left a geometry unstripped keeps the first
    /// node's failure code as its stop code beside the scene, so that a job reports it.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// Strips the node's geometry (see the file comment); 0 to go on, 8 for a morph on a mesh whose result has
    /// several primitives, 9 when Cancel was read while the walk waited for a stripping made on the threads
    /// (the node keeps its geometry, as the walk's own Cancel leaves the nodes it has not reached).
    int Process_Node(ZPX_NODE* node) override;
    /// The whole stripping of one editable geometry: a new unheld 'PRIM' when all faces went into one primitive,
    /// else a new unheld 'MTGM' of the primitives in output order; null when the geometry is not editable, has no
    /// face left to draw or fails (Get_Build_Code). With "highlight" set the source faces are recoloured.
    virtual ZPX_GEOMETRY* Build_Strips(ZPX_GEOMETRY* geometry);

    /// The code of the last Build_Strips.
    int Get_Build_Code() const { return m_Build_Code; }
    /// The code of the first stripping of the last Process_Node that failed (a geometry, or a part of a multi
    /// geometry, left unstripped or out of the result); 0 when every one was stripped or had nothing to draw.
    int Get_Node_Code() const { return m_Node_Code; }
    /// With more than one thread (and "highlight" off): strips the editable geometries of meshes (a multi
    /// geometry's parts) on the threads, a few ahead of the Process_Node calls that follow and take them in the
    /// same order, which write, log and fail as without it. The geometries must not change until they are
    /// taken or Drop_Precomputed lets them go. Cancel is not read on this path: the caller (the static builder)
    /// has its own rule. The walk makes the meshes' geometries as it goes (the static builder's world-space
    /// copies), so that only a window of them exists ahead of it: Begin_Precompute_Meshes starts the threads
    /// for at most sources geometries of faces faces in all, which wait for Add_Precompute_Mesh to give them
    /// each mesh in the order of the Process_Node calls; the walk gives a mesh before it calls Process_Node
    /// for it.
    void Begin_Precompute_Meshes(int sources, uint64_t faces);
    void Add_Precompute_Mesh(ZPX_NODE* node);
    /// The geometries given so far, and how many the threads may strip past the one the walk takes (0 when
    /// nothing is stripped ahead).
    int Precompute_Supplied() const { return m_Ahead_Supplied; }
    int Precompute_Window() const;
    /// Stops the threads (the strippings in flight end first), then lets go of those the walk did not take.
    void Drop_Precomputed();
    STRIP_BUILDER_PAGE* Get_Page() const { return m_Page; }
    /// The name of the node being processed (empty before the first node).
    const std::string& Object_Name() const { return m_Object_Name; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[9];

    int32_t m_Highlight = 0;
    int32_t m_Fast = 1;
    int32_t m_No_Edge_Flip = 0;
    int32_t m_Ps2 = 1;
    int32_t m_Max_Ps2_Entries = 56;
    float m_Max_Ps2_Uv = 2048.0f;
    int32_t m_Force_Triangles = 0;
    int32_t m_Force_Alpha_Triangles = 0;
    float m_Threshold = 0.01f;

protected:
    /// Writes the groups of m_Output as primitives (StripBuilder_Output.cpp); null with m_Build_Code set on
    /// failure.
    ZPX_GEOMETRY* Write_Primitives(ZPX_COMPLEX_GEOM* source);
    /// The PlayStation 2 copy of a primitive (StripBuilder_Ps2.cpp): a new unheld 'PRIM', or null when the
    /// conversion gave up (the reason is in the log).
    ZPX_PRIMITIVE* Convert_Ps2(ZPX_PRIMITIVE* primitive);
    /// Applies the PlayStation 2 pass to a result; returns the result to hand out.
    ZPX_GEOMETRY* Apply_Ps2(ZPX_GEOMETRY* result);
    /// Colours the faces of the source per strip or per group.
    void Highlight(ZPX_COMPLEX_GEOM* source);
    /// The cached result made from source (not held), null when none.
    ZPX_GEOMETRY* Cached_Result(ZPX_GEOMETRY* source);
    /// The work of Process_Node, which notes the first failure of the walk besides.
    int Strip_Node(ZPX_NODE* node);
    /// A line to the processor's log: the text, "\r\n", a flush.
    void Log_Line(const std::string& text);
    int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    /// Copies the stripping inputs of source into job; -1, or the first face without a material.
    int Prepare_Job(ZPX_COMPLEX_GEOM* source, STRIP_BUILDER_JOB& job) const;
    /// With more than one thread: strips the editable geometries on the threads in the order the walk meets
    /// them, a few ahead of the walk (which takes each in its turn, then writes, logs and fails as on one
    /// thread; the bar, the node's name and Cancel are the walk's). Not with "highlight", which recolours the
    /// sources as it goes.
    void Precompute(ZPX_SCENE* scene);
    /// Registers the stripping of node's editable geometries not taken yet (prepared on the threads), adding
    /// them to sources.
    void Take_For_Precompute(ZPX_NODE* node, std::vector<ZPX_COMPLEX_GEOM*>& sources);
    /// Starts stripping the prepared sources, in their order, on the threads; cancellable: whether a Cancel
    /// read while the walk waits for a stripping stops the walk.
    void Precompute_Sources(const std::vector<ZPX_COMPLEX_GEOM*>& sources, bool cancellable);
    /// Starts the threads for count strippings (m_Ahead_Order, in order); supplied: the walk gives them as it
    /// goes (Add_Precompute_Mesh), else every one is in m_Ahead_Order already.
    void Start_Ahead(int count, uint64_t faces, bool cancellable, bool supplied);
    /// The stripping of source computed on the threads, waited for: true with m_Output and the code filled;
    /// false when the walk is to strip it itself (none started, or it failed) or when it was stopped by
    /// Cancel (m_Ahead_Stopped set).
    bool Take_Precomputed(ZPX_COMPLEX_GEOM* source, int& code);

    zpx_geometry::STRIP_WORKSPACE m_Workspace;
    zpx_geometry::STRIP_OUTPUT m_Output;
    zpx_geometry::PS2_OUTPUT m_Ps2_Output;
    ZPX_MATERIAL* m_Highlight_Material = nullptr; // held during one Build_Strips
    std::string m_Object_Name;
    std::string m_Geometry_Name; // for diagnostics
    int m_Build_Code = 0;
    int m_Node_Code = 0;
    int m_Walk_Code = 0; // the first non-zero m_Node_Code of the walk of Process
    STRIP_BUILDER_PAGE* m_Page = nullptr;
    // Strippings computed on the threads, by source geometry (held until taken), with their order and the
    // threads that compute them ahead of the walk.
    std::map<ZPX_GEOMETRY*, std::unique_ptr<STRIP_BUILDER_JOB>> m_Precomputed;
    std::vector<STRIP_BUILDER_JOB*> m_Ahead_Order;
    std::vector<std::unique_ptr<zpx_geometry::STRIP_WORKSPACE>> m_Ahead_Workspaces;
    zpx_geometry::STRIP_SETTINGS m_Ahead_Settings;
    std::unique_ptr<zpx_tools::ORDERED_WORK> m_Ahead;
    int m_Ahead_Supplied = 0; // strippings of m_Ahead_Order whose source is ready
    bool m_Ahead_Cancellable = false;
    bool m_Ahead_Stopped = false; // a Cancel read while the walk waited: the walk stops
};

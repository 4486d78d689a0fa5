// LIGHT_STATIC ('LTSC', "Light Static"): bakes static lighting into the vertex colours of every mesh.
//
// Each editable mesh geometry becomes for a moment a cloud of sample points (1, 4 or 16 per face, one face
// normal each) that the core lights with the mesh's light set (ZPX_MESH::Compute_Lighting); the lit samples
// are averaged onto the faces, then onto the vertices; vertices that coincide in world space across meshes
// (normals within the limit) share one colour; smoothing passes then blur the result. The baked light adds to
// the colours the geometry already holds (a radiosity pass). Manual mode welds every mesh first with the
// embedded OBJECT_WELD and bakes every light; automatic mode bakes only the lights that cannot change at run
// time and leaves each mesh a light set of the rest, shared between meshes that need the same lights.
// Omni lights carry ZPX_LIGHT_FLAG_SHADOWS during the lighting walk, so the core shadow-tests them against
// the scene's collision.
//
// On the job's threads: the walk takes each mesh's sample cloud with its lights as they stand then
// (ZPX_MESH_LIGHTING), the clouds are lit on the threads in rounds of about one cloud a thread, and each mesh's
// colours, normals and vertex sharing are written back in the walk's order, so the result and the log do not
// depend on the thread count. The walk writes back what is waiting before it touches a geometry that waits (a
// weld, the normal rule), and lights on one thread when the scene has no shadow snapshot (the collision walk is
// not shared between threads).
//
// Progress and Cancel on several threads: the status line names the node the walk takes (its cloud is in the
// round being lit); the bar shows the oldest node whose cloud is not lit yet, so it follows the work and reaches
// the end only once the last round is lit; the walk reads Cancel at every node as on one thread, and a cancel
// waits for the round under way only (what was lit before it is written back, as on one thread). A cancel after
// the walk (before the merge, between smoothing passes) stops the run as well.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/geometry.h"
#include "zpx/math.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ZPX_GEOMETRY;
class ZPX_LIGHT_SET;
class ZPX_MESH;
class LIGHT_STATIC_PAGE;

namespace zpx_tools_field
{
constexpr ZPX_ID Release_Unused_Light = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'l', 's', 'l');  // LIGHT_STATIC
constexpr ZPX_ID Release_Unused_Normal = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'l', 's', 'n'); // LIGHT_STATIC
constexpr ZPX_ID Automatic_Mode = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'l', 's', '2');        // LIGHT_STATIC
constexpr ZPX_ID Light_Sample = ZPX_MAKE_ID(ZPX_FIELD_INT, 'l', 's', '3');           // LIGHT_STATIC
constexpr ZPX_ID Smooth_Shadow = ZPX_MAKE_ID(ZPX_FIELD_INT, 'l', 's', '4');          // LIGHT_STATIC
constexpr ZPX_ID Auto_Smooth = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'l', 's', '5');           // LIGHT_STATIC
constexpr ZPX_ID Auto_Smooth_Value = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'l', 's', '6');    // LIGHT_STATIC
} // namespace zpx_tools_field

namespace zpx_lighting
{
/// The most sample points lit in one geometry (the core's vertex numbers are 16-bit).
constexpr int kMax_Samples = 65536;
/// The highest level that can fit at all: 4^8 = 65536 samples for a single face.
constexpr int kMax_Level = 8;
/// The subdivision level used for face_count faces asked at level: lowered until faces × 4^level fits.
int Sample_Level(int face_count, int level);
/// 1 / sqrt(x) from the bit-pattern estimate alone (0x5F3504F3 - (bits >> 1)), with no refinement step: within
/// about 4.5% of the true value, so the face normals are not quite unit length (the baked colours are made so).
float Reciprocal_Sqrt(float x);
/// Stores a channel value (0..510) into its two bytes of a colour pair (shift 0 blue, 8 green, 16 red).
void Store_Channel(float value, uint32_t& first, uint32_t& second, int shift);
} // namespace zpx_lighting

class LIGHT_STATIC : public SCENE_PROCESSOR
{
public:
    LIGHT_STATIC();
    ~LIGHT_STATIC() override;
    /// The fields, then the weld object.
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// A stored weld object replaces the held one; other chunks are fields.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The fields, and the cloning's copy of the source's weld object.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Opens the settings page (dialog 111); 0, or 1 when it cannot be made.
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    [[nodiscard]] int Close_Dialog(int save) override;
    /// The open settings page (null while closed).
    LIGHT_STATIC_PAGE* Get_Page() const { return m_Page; }

    /// The run: the scene, or null when the user cancelled.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The embedded weld object (an OBJECT_WELD).
    virtual SCENE_PROCESSOR* Get_Object_Weld() const { return m_Weld; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[7];

protected:
    struct OBJECT_RECORD
    {
        ZPX_MESH* Mesh; // not held: the mesh lives in the scene during the run
        std::vector<std::array<float, 4>> Sums;
        std::vector<int32_t> Counts;
    };
    /// One mesh's lighting between the walk that takes it and the write-back in the walk's order.
    struct PENDING_LIGHT
    {
        int Record = -1; // in m_Objects
        ZPX_MESH* Mesh = nullptr;
        ZPX_COMPLEX_GEOM* Geometry = nullptr;
        std::vector<ZPX_VECTOR> Positions; // the geometry's own arrays, to restore
        std::vector<ZPX_VECTOR> Normals;
        std::vector<ZPX_VERTEX_COLOR> Colors;
        std::vector<uint16_t> Corners; // three per face
        int Level = 0;                 // the sampling level: 4^Level samples per face
        size_t Samples = 0;            // faces x 4^Level
        std::unique_ptr<ZPX_MESH_LIGHTING> Lighting;
        std::vector<std::array<float, 3>> Face_Light; // each face's mean sample light, filled by Light_Samples
        bool Failed = false;                          // out of memory while lighting
        bool Normal_Rule = false;                     // the normal rule follows the write-back
        int32_t Node = 0;                             // the walk's done count when the mesh was taken
    };
    struct HASH_ENTRY
    {
        ZPX_VECTOR Position;
        ZPX_VECTOR Normal;
        std::vector<std::pair<int32_t, int32_t>> References; // (record, vertex)
    };

    void Unshare_Geometries(ZPX_NODE* root);
    void Mark_Omni_Lights(ZPX_NODE* root, bool on);
    int Manual_Step(ZPX_NODE* node);
    int Automatic_Walk(ZPX_NODE* node, bool animated);
    int Progress(ZPX_NODE* node);
    /// After the walk (its result given): lights and writes back what waits, brings the bar to the walk's end
    /// and returns the walk's cancel, or the log's cancel flag when the user cancelled after the last report.
    int Finish_Walk(int cancelled);
    /// The log's cancel flag (0 without log).
    int Cancel_Asked();
    bool Already_Lit(ZPX_GEOMETRY* geometry);
    void Light_Object(ZPX_MESH* mesh);
    /// Makes and lights item's sample cloud, face by face, into its Face_Light (on any thread: it reads only the
    /// item). Throws std::bad_alloc when memory runs out.
    virtual void Light_Samples(PENDING_LIGHT& item) const;
    /// Lights the waiting clouds (on the job's threads when it may) and writes them back in the walk's order.
    void Flush_Pending();
    /// Writes one lit cloud back: the geometry restored, the faces' light on the vertices, vertex sharing.
    void Finish_Light(PENDING_LIGHT& item);
    /// Writes back what waits when node's geometry (or a part of it) is waiting, before the walk touches it.
    void Flush_If_Waiting(ZPX_NODE* node);
    /// The normal rule on mesh in its turn: after the write-back of its own cloud.
    void Normal_Rule_In_Turn(ZPX_MESH* mesh);
    void Register_Vertices(int record);
    int Find_Entry(const ZPX_VECTOR& position, const ZPX_VECTOR& normal, ZPX_MESH* mesh);
    void Merge_And_Write();
    void Smoothing_Pass();
    void Apply_Normal_Rule(ZPX_MESH* mesh);
    void Take_Lights_Out(ZPX_NODE* root);
    void Remove_Unused_Lights(ZPX_NODE* root);
    void Release_Pairs();
    void Release_Distinct();

    int32_t m_Release_Unused_Light = 0;
    int32_t m_Release_Unused_Normal = 0;
    int32_t m_Automatic_Mode = 0;
    int32_t m_Sample = 0;
    int32_t m_Smooth_Shadow = 0;
    int32_t m_Auto_Smooth = 1;
    float m_Auto_Smooth_Value = 30.0f;

    SCENE_PROCESSOR* m_Weld = nullptr;   // held
    LIGHT_STATIC_PAGE* m_Page = nullptr; // the open settings page
    float m_Cos_Limit = 0.0f;
    std::vector<ZPX_GEOMETRY*> m_Lit;                          // not held
    std::vector<ZPX_LIGHT_SET*> m_Distinct;                    // held
    std::vector<std::pair<ZPX_MESH*, ZPX_LIGHT_SET*>> m_Pairs; // both held
    std::vector<ZPX_NODE*> m_Used_Lights;                      // not held
    std::vector<OBJECT_RECORD> m_Objects;                      // a record whose mesh could not be lit keeps a null mesh
    std::vector<PENDING_LIGHT> m_Pending;
    size_t m_Pending_Samples = 0;
    int32_t m_Progress_Shown = 0; // the done count the bar shows
    std::vector<HASH_ENTRY> m_Entries;
    std::vector<std::vector<int32_t>> m_Cells; // 4096 cells while a run lasts
    std::vector<int32_t> m_Candidates;         // Find_Entry's scratch
};

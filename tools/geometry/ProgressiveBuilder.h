// PROGRESSIVE_BUILDER ('PROB', "Progressive Mesh"): replaces mesh nodes by progressive mesh nodes.
//
// For every selected mesh node of the scene whose geometry is editable (or a primitive, made editable
// first), a progressive geometry is built (PROGRESSIVE_MODEL) and a new node takes the old one's place: a
// progressive mesh node ('MESP') carrying the geometry and its visual-error threshold ('Avsq' = 0.002 x
// "visual_error"), or with "export as mesh" an ordinary mesh ('MESH') carrying a stripped editable copy of
// the level with at most "export mesh face count" faces. The old node's state, children and place move over.
// Meshes sharing one geometry share one result (the mapping list).
//
// Tags are read from the node's user text ('@txt' plugs), matched in an upper-case copy of each line; a
// line holding the tag is emptied and a text plug left without any line is removed, other text stays.
// Children tagged PROGRESSIVE_MESH_FREEZING_VOLUME are freezing volumes: vertices inside them are kept
// through the simplification; a volume without a collision object gets one from a collision builder, and
// the volumes leave the scene once the mesh is built. When INCLUDE and EXCLUDE are both found, INCLUDE wins.
//
// Skins: a skinned mesh node ('MESK') showing a skinned primitive ('SKIM') becomes a progressive skin mesh
// node ('PMSK') carrying a progressive skin ('PSKM'), or with "export as mesh" a skinned mesh node carrying a
// stripped skinned primitive whose bone ranges cover its vertices in bone order and whose positions are back
// in the space of their bones. The new node takes the old one's bones (itself where the old node was one).
//
// Fields, in table order: "color_influence" (float 'Acli', 1), "uv_threshold" (float 'Athr', 0.005),
// "visual_error" (float 'Aver', 1), "selective process" (int '!slc', 0: every mesh except those tagged
// PROGRESSIVE_MESH_EXCLUDE; otherwise only those tagged PROGRESSIVE_MESH_INCLUDE), "export as mesh" (bool
// 0x01 'pam', 0), "export mesh face count" (int '!pfc', 100).
//
// Cancel in the progress log does not stop the walk: every simplification runs to its end and the scene is
// returned whole. Faces with more than one material stop the node with an error line (code 5) and the job
// goes on with the next node.
#pragma once

#include "frame/SceneProcessor.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/classdecl.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZPX_PROGRESSIVE_GEOM;
class ZPX_PROGRESSIVE_SKIN_GEOM;
class PROGRESSIVE_BUILDER_PAGE;
namespace zpx_tools
{
class ORDERED_WORK;
}

namespace zpx_tools_field
{
constexpr ZPX_ID Color_Influence = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'c', 'l', 'i');
constexpr ZPX_ID Uv_Threshold = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 't', 'h', 'r');
constexpr ZPX_ID Visual_Error = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'v', 'e', 'r');
constexpr ZPX_ID Selective_Process = ZPX_MAKE_ID(ZPX_FIELD_INT, 's', 'l', 'c');
constexpr ZPX_ID Export_As_Mesh = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'a', 'm');
constexpr ZPX_ID Export_Face_Count = ZPX_MAKE_ID(ZPX_FIELD_INT, 'p', 'f', 'c');
} // namespace zpx_tools_field

class PROGRESSIVE_BUILDER : public SCENE_PROCESSOR
{
public:
    PROGRESSIVE_BUILDER();
    ~PROGRESSIVE_BUILDER() override;

    /// The settings page (dialog 2009). 0 done, 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it. 1 when the values did not validate.
    int Close_Dialog(int save) override;
    PROGRESSIVE_BUILDER_PAGE* Get_Page() const { return m_Page; }

    /// Runs the material merger, updates the scene, then converts the node tree. The scene (null for none).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// A new progressive geometry of an editable geometry (unheld), with the vertices inside the volumes
    /// (in the node's object space) kept in place; null when the geometry cannot be used, the faces use
    /// several materials (Last_Code tells).
    virtual ZPX_PROGRESSIVE_GEOM* Build_Progressive(ZPX_GEOMETRY* geometry, ZPX_NODE* const* volumes, int count);
    virtual ZPX_PROGRESSIVE_GEOM* Build_Progressive(ZPX_GEOMETRY* geometry);
    /// Converts the node, then its children and a sector's members. 0.
    virtual int Process_Object(ZPX_NODE* node);
    /// The node now in the node's place (the new node, or the node itself when nothing was done).
    ZPX_NODE* Convert_Node(ZPX_NODE* node);
    /// 1 excluded, 0 included, -1 untagged. The lines of the tags read are emptied unless remove is false (the
    /// look-ahead of the threads reads the tags the walk then takes).
    int Read_Process_Tag(ZPX_NODE* node, bool remove = true);

    /// The progressive geometry at the level with at most "export mesh face count" faces, as a new editable
    /// geometry held once for the caller; null when the level cannot be copied.
    ZPX_COMPLEX_GEOM* To_Complex_Geometry(ZPX_PROGRESSIVE_GEOM* g);
    /// That level stripped by a fresh strip builder (unheld), or null.
    ZPX_GEOMETRY* Export_Mesh(ZPX_PROGRESSIVE_GEOM* g);
    /// That level of a progressive skin, its vertices put into weight-list (bone) order, stripped into a
    /// skinned primitive (unheld) that receives bone records and bone-space positions (Bind_Exported_Skin).
    /// Null (Last_Code 5, logged) when the weights do not name each vertex once, or the binding fails.
    ZPX_GEOMETRY* Export_Skin(ZPX_PROGRESSIVE_SKIN_GEOM* g, ZPX_NODE* skin_node);
    /// Gives the stripped skin r one bone record per bone of g up to the last that has vertices in r, and
    /// moves r's positions into the space of their bones. 0, or 5 (logged) when r is not a skinned
    /// primitive, a vertex of r has no equal in e, a vertex lies beyond the last bone range or a bone node is
    /// missing.
    int Bind_Exported_Skin(ZPX_GEOMETRY* r, ZPX_PROGRESSIVE_SKIN_GEOM* g, ZPX_COMPLEX_GEOM* e, ZPX_NODE* skin_node);

    /// The code of the last build that returned null.
    int Last_Code() const { return m_Last_Code; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[6];

protected:
    friend class PROGRESSIVE_BUILDER_PAGE;
    float m_Color_Influence = 1.0f;
    float m_Uv_Threshold = 0.005f;
    float m_Visual_Error = 1.0f;
    int32_t m_Selective = 0;
    int32_t m_Export_As_Mesh = 0;
    int32_t m_Export_Face_Count = 100;

    /// One mesh's simplification computed on a thread ahead of the walk: the model, what it logged meanwhile,
    /// its code, and every progress value it reported (the walk moves the bar through them in its turn, as one
    /// thread moves it, while it waits for the mesh or once it takes it).
    struct PRECOMPUTED
    {
        PROGRESSIVE_MODEL Model;
        ZPX_GEOMETRY* Source = nullptr; // held through m_Precomputed
        int Index = -1;                 // in the walk's order
        bool Read_Failed = false;
        std::atomic<int> Stage{0}; // 0 reading, 1 read and simplifying, 2 the read failed
        std::mutex Fractions_Lock;
        std::vector<float> Fractions; // the simplification's progress values so far, in order
        std::string Node_Name;
        std::vector<std::string> Lines;           // for the progress log, in order
        std::vector<std::string> Diagnostics;     // for the library's diagnostics, in order
        std::vector<std::string> Internal_Errors; // for Report_Internal_Error, in order
        int Code = 0;
    };
    /// With more than one thread: starts reading and simplifying, on the threads and a few meshes ahead of
    /// the walk, every plain editable geometry the walk will convert (no skin, no primitive to make editable
    /// first, no freezing volume), in the walk's order. The walk takes each in its turn: it names the node,
    /// moves the bar with the simplification's progress while it waits, then writes and logs the mesh in its
    /// place and lets the model go.
    void Precompute(ZPX_NODE* root);
    void Gather(ZPX_NODE* node, std::vector<ZPX_GEOMETRY*>& order);
    /// The walk's turn of a mesh simplified on the threads: the new progressive geometry, or null with
    /// m_Last_Code set; taken false when the walk is to build it itself (the read failed, to be reported in
    /// its place, or the thread's work failed).
    ZPX_PROGRESSIVE_GEOM* Take_Precomputed(std::unique_ptr<PRECOMPUTED> item, bool& taken);
    /// Stops the threads (the simplifications in flight end first), then lets go of what the walk did not
    /// take.
    void Drop_Precomputed();
    std::map<ZPX_GEOMETRY*, std::unique_ptr<PRECOMPUTED>> m_Precomputed; // sources held until taken
    std::vector<PRECOMPUTED*> m_Ahead_Order;                             // the same, in the walk's order
    std::unique_ptr<zpx_tools::ORDERED_WORK> m_Ahead;

    /// Writes "Progressive_mesh error (<node>) : <why>" to the progress log and the tool log, and notes that
    /// the run met a failure (Process then keeps a stop code beside the scene it hands on).
    void Report_Error(const char* why);

    ZPX_MATRIX m_Object_Matrix;
    std::vector<ZPX_NODE*> m_Bone_Nodes; // the bones of the skin node being converted (not held)
    const char* m_Node_Name = nullptr;
    int m_Last_Code = 0;
    bool m_Failed = false; // a Report_Error during the current Process
    PROGRESSIVE_BUILDER_PAGE* m_Page = nullptr;
};

// STATIC_BUILDER ('STBD', "Static Builder"): turns the meshes that do not move into static geometry.
//
// For the scene node and then every sector (nested sectors after their container, last first), one build:
// - the static collision: every triangle of the 'CLMH' collision objects below the node, welded into one
//   'CSTC' (vertices welded within the "collision weld threshold", planes welded, a face octree bounded by a
//   memory budget); the source collision objects leave their nodes;
// - unless "CollisionOnly" is set, the static geometry: the static meshes below the node are cloned into
//   world space with their material colours baked into the vertex colours, stripped by the embedded strip
//   builder and sorted by material, texture, blend pair and vertex format into one 'STGM', whose elements are
//   held in trees of bounding spheres; a new mesh named after "NodesName" carries it (and the collision)
//   under the node, and the converted meshes leave the scene (their children move to a plain node).
// With "CollisionOnly" set, the static collision becomes the node's own collision after the collisions of
// the node and of its whole subtree were cleared (but those of a subtree that "DontConvertDynamic" left out of
// the static collision).
//
// A mesh whose stripping fails is not converted: it stays in the scene as it was, with its own geometry and
// collision (which the static collision leaves out), the log names it, and the build goes on: the other
// meshes are built and Process returns the scene (Get_Failed_Meshes and Get_Failure_Code tell what failed).
//
// Collision objects of the 'CLMH' kind are the sources of the static collision; a static collision ('CSTC')
// is of another kind: a node that already carries one keeps it, and gets it back as the result when its
// subtree holds no triangle.
//
// Fields, in table order: "CollisionOnly" (bool, 0), "NoAlphaSort" (bool, 0), "DontConvertDynamic" (bool,
// 0: animated, hidden, pruned and plugged nodes and meshes of non-'ATMO' materials, or of material lists
// holding one, stay dynamic, with their subtrees), "UseMemoryLimit" (bool, 0), "CollisionSize" (int, 500 KB; raised to
// the build's estimate), "ForceMemoryLimit" (bool, 0), "NodesName" (string, "static"; "%s" stands for the built node's
// name, and it is substituted as text, never used as a format), "collision weld threshold" (float, 0.01).
//
// The embedded strip builder ('STPB' or a class derived from it) is stored after the fields as an embedded
// object and copied with the builder.
//
// The algorithms live in plain functions over the core's objects: StaticTree.h (grouping, sphere trees,
// records) and StaticCollisionBuild.h (welds and the face octree).
//
// On the job's threads: the meshes are made ready and stripped, and the vertex-format groups' sphere trees
// built, on the threads; everything is taken back in the one-thread order, so the result and the log do not
// depend on the thread count. The static collision stays on one thread: its welds keep the first of equal
// vertices and planes, and its octree grows by splitting the fullest leaf first within a budget, each step
// depending on all before it.
#pragma once

#include "frame/SceneProcessor.h"
#include "geometry/StaticBuilderPage.h"
#include "zpx/classdecl.h"

#include <string>
#include <utility>
#include <vector>

class ZPX_GEOMETRY;
class ZPX_LIGHT_SET;
class ZPX_MESH;
class ZPX_PRIMITIVE;
class STRIP_BUILDER;

namespace zpx_static
{
struct COLLECTED_FACE;
}

namespace zpx_tools_field
{
constexpr ZPX_ID Static_Collision_Only = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '0');
constexpr ZPX_ID Static_No_Alpha_Sort = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '1');
constexpr ZPX_ID Static_Dont_Convert_Dynamic = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '7');
constexpr ZPX_ID Static_Use_Memory_Limit = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '4');
constexpr ZPX_ID Static_Collision_Size = ZPX_MAKE_ID(ZPX_FIELD_INT, 's', 'b', '5');
constexpr ZPX_ID Static_Force_Memory_Limit = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'b', '6');
constexpr ZPX_ID Static_Nodes_Name = ZPX_MAKE_ID(ZPX_FIELD_STRING, 's', 'b', '8');
constexpr ZPX_ID Static_Weld_Threshold = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 's', 'b', '9');
} // namespace zpx_tools_field

class STATIC_BUILDER : public SCENE_PROCESSOR
{
public:
    /// The element of one collision face: called with the node, the face number and the context.
    using FACE_CALLBACK = ZPX_REFERENCE* (*)(ZPX_NODE* node, int face, void* context);

    /// A stripped primitive to place in the static geometry with the light set that lights it (not held).
    struct STATIC_ITEM
    {
        ZPX_PRIMITIVE* Primitive;
        ZPX_LIGHT_SET* Light_Set;
    };
    /// A node of the current build with its verdict: excluded nodes stay in the scene (their meshes are only
    /// stripped). The node is held.
    struct CANDIDATE
    {
        ZPX_NODE* Node;
        bool Excluded;
    };

    STATIC_BUILDER();
    ~STATIC_BUILDER() override;
    /// The fields, then the strip builder as an embedded object.
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// An embedded object of class 'STPB' (or derived) replaces the strip builder; other chunks go to the base.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The fields, and a clone of the source's strip builder.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The settings page (dialog 110); 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    STATIC_BUILDER_PAGE* Get_Page() const { return m_Page; }

    /// Runs 'MTLM' on the scene, updates it, counts its nodes and builds the scene and its sectors. Returns
    /// the scene, always: nothing of the build looks at a cancel request in the progress log. A mesh that could not be
    /// converted stays as it was, with its collision, and is logged; the others are built.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;

    /// The embedded strip builder (no reference taken), null when none could be made.
    virtual STRIP_BUILDER* Get_Strip_Builder() const { return m_Strip_Builder; }
    /// The collision of node a, then (unless "CollisionOnly") the static mesh carrying it. Unheld; null when
    /// there is nothing to build.
    virtual ZPX_REFERENCE* Build(ZPX_NODE* a, ZPX_NODE* b);
    /// The static collision of the 'CLMH' objects below a (they leave their nodes): a new unheld 'CSTC', the
    /// node's own 'CSTC' when nothing was found, or null.
    virtual ZPX_REFERENCE* Build_Collision(ZPX_NODE* a, ZPX_NODE* b);
    /// The static mesh of the meshes below b, named after a: a new unheld 'MESH' over a new 'STGM', or null.
    virtual ZPX_MESH* Build_Static(ZPX_NODE* a, ZPX_NODE* b);
    /// Sets (or, with null, clears) the element of each collision face.
    virtual void Set_Callback(FACE_CALLBACK callback, void* context);

    /// Build on the node, then on its sectors from the last to the first, recursively.
    void Build_Node_Tree(ZPX_NODE* node);
    /// Sets a null collision on the node and every node below it, except (with "DontConvertDynamic") below a
    /// driven node, whose subtree the static collision left out.
    void Clear_Collisions(ZPX_NODE* node);
    /// With "DontConvertDynamic": true when a controller drives the node's transform (it and its subtree stay
    /// out of the static collision).
    bool Is_Driven(ZPX_NODE* node) const;
    /// Takes the converted meshes of the last build out of the scene.
    void Remove_Converted_Meshes();

    /// Moves an editable geometry (or each editable part of a multi geometry) into the space of matrix and
    /// bakes its materials' colours and opacity into its vertex colours.
    void Flatten_Geometry(ZPX_GEOMETRY* geometry, const ZPX_MATRIX* matrix);
    /// A light set of the static items equal to light_set, light_set itself when none is, or the default
    /// light set for null or an empty set (no reference taken).
    ZPX_LIGHT_SET* Find_Light_Set(ZPX_LIGHT_SET* light_set);
    /// Strips a mesh whose geometry is editable, or a multi geometry of editable parts; false otherwise.
    bool Strip_Node(ZPX_NODE* node);
    /// Fills the candidate list with the node and everything below it (child links only) and their verdicts.
    void Collect_Static_Objects(ZPX_NODE* node);
    bool Is_Excluded(ZPX_NODE* node, bool parent_excluded);
    /// Converts (or strips in place) every mesh of the candidate list.
    void Convert_Candidates();
    /// Clones, flattens and strips a static mesh and lists its primitives; false when its geometry is neither
    /// editable nor a multi geometry of editable parts, or when its stripping failed.
    bool Convert_Static_Object(ZPX_MESH* mesh);
    /// The first half of Convert_Static_Object: the mesh gets its clone, moved into world space with its
    /// colours baked (the original kept until the build settles); false as Convert_Static_Object.
    bool Prepare_Static_Object(ZPX_MESH* mesh);
    /// The second half: strips the prepared mesh and lists its primitives with their light set. When the
    /// stripping fails the mesh gets its own geometry back and is not converted (a logged error naming it,
    /// counted by Get_Failed_Meshes): false.
    bool Finish_Static_Object(ZPX_MESH* mesh);
    /// The meshes that could not be converted since the last Process began, and the code of the first.
    int Get_Failed_Meshes() const { return m_Failed_Meshes; }
    int Get_Failure_Code() const { return m_Failure_Code; }
    /// The static mesh's name: NodesName with its "%s" (the first one) replaced by name, as text.
    std::string Static_Name(const char* name) const;

    const std::vector<CANDIDATE>& Candidates() const { return m_Candidates; }
    ZPX_LIGHT_SET* Get_Default_Light_Set() const { return m_Default_Light_Set; }
    /// Writes a whole line to the log ("\r\n" and a flush), when there is a log.
    void Log_Line(const std::string& text);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[8];

    int32_t m_Collision_Only = 0;
    int32_t m_No_Alpha_Sort = 0;
    int32_t m_Dont_Convert_Dynamic = 0;
    int32_t m_Use_Memory_Limit = 0;
    int32_t m_Collision_Size = 500;
    int32_t m_Force_Memory_Limit = 0;
    float m_Weld_Threshold = 0.01f;
    char* m_Nodes_Name = nullptr; // owned by the field table (freed by the base)

protected:
    /// Collision objects taken off their nodes by the current build, each held with its node: they go back
    /// when the build makes nothing to carry the new collision.
    struct REMOVED_COLLISIONS
    {
        std::vector<std::pair<ZPX_NODE*, ZPX_REFERENCE*>> Items;
        void clear_and_release();
        void restore();
        ~REMOVED_COLLISIONS() { clear_and_release(); }
    };

    void Release_Lists();
    void Collect_Collision(ZPX_NODE* node, std::vector<zpx_static::COLLECTED_FACE>& faces,
                           std::vector<ZPX_REFERENCE*>& elements, std::vector<uint32_t>& face_elements);
    void Build_Static_Object(ZPX_NODE* node, bool parent_excluded);
    /// After a static collision could not be made: its sources go back to their nodes, which this build then
    /// leaves unconverted (counted as one failure).
    void Keep_Collision_Carriers();
    void Release_Collision_Carriers();
    void Replace_Converted_Mesh(ZPX_NODE* node);

    std::vector<ZPX_NODE*> m_Converted_Meshes; // held
    std::vector<STATIC_ITEM> m_Items;
    std::vector<CANDIDATE> m_Candidates;
    ZPX_LIGHT_SET* m_Default_Light_Set = nullptr;                           // held
    STRIP_BUILDER* m_Strip_Builder = nullptr;                               // held
    std::vector<std::pair<ZPX_MESH*, ZPX_GEOMETRY*>> m_Original_Geometries; // both held, during a build
    REMOVED_COLLISIONS m_Removed_Collisions;
    std::vector<ZPX_NODE*> m_Kept_Meshes;        // of the current build: their conversion failed (held as candidates)
    std::vector<ZPX_NODE*> m_Collision_Carriers; // held, during a build whose static collision failed
    int m_Failed_Meshes = 0;
    int m_Failure_Code = 0;
    FACE_CALLBACK m_Callback = nullptr;
    void* m_Callback_Context = nullptr;
    STATIC_BUILDER_PAGE* m_Page = nullptr; // the open settings page
};

// SKIN_BUILDER ('SKIB', "Skin Objects"): turns a hierarchy of rigid meshes into one skinned mesh.
//
// The vertices of every mesh of the node list are welded in world space (within "weld_threshold") into one
// vertex list, grouped into one consecutive range (segment) per node; the faces are gathered, the whole is
// stripped by a strip builder while 'PRIM' is made as 'SKIM', and a skinned-mesh node ('MESK') with one bone
// per mesh takes the place of the hierarchy's top node. Plain-node copies of the nodes stand under the skin
// node in the same hierarchy and act as its bones; nodes tagged "NO_SKIN" are cloned as they are; morph
// controllers of the meshes are carried over to the skin. The skin's positions are kept in the space of
// their bones, so the skin deforms as the hierarchy did. A skin that would need more than 65536 vertices or
// texture coordinates (face numbers are 16 bits) is not built: an error line names the count.
// Field: 'Athr' "weld_threshold" (float, 0.01).
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <vector>

class ZPX_CLONAGE;
class ZPX_GEOMETRY;
class ZPX_COMPLEX_GEOM;
class ZPX_SKIN_MESH;
struct ZPX_SKIN_SEGMENT;

namespace zpx_tools_field
{
constexpr ZPX_ID Skin_Weld_Threshold = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 't', 'h', 'r'); // SKIN_BUILDER
} // namespace zpx_tools_field

class SKIN_BUILDER : public SCENE_PROCESSOR
{
public:
    SKIN_BUILDER();
    ~SKIN_BUILDER() override;
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Replaces the first skinnable hierarchy of the scene by its skin; a scene already holding a skin is
    /// left with a warning. The scene's clock ('ATIM') is set to time 0, and a range {0, 1 or more} becomes
    /// {1, same end}; the skin takes the root's place through ZPX_SCENE::Replace_Node. The scene, always.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;

    /// Holds the node as root and collects the node list from it ("NO_SKIN" nodes left out, losing the tag),
    /// ordered: nodes named '@' + number first by number, then morphed nodes, then the others.
    virtual void Set_Root(ZPX_NODE* node);
    /// Appends a node to the list; the first node ever added becomes the root.
    virtual void Add_Bone(ZPX_NODE* node);
    /// The node list; its count goes to count.
    virtual ZPX_NODE** Get_Bones(int* count);
    /// Copies as many nodes as the list holds over it, in order.
    virtual void Set_Bones(ZPX_NODE* const* nodes);
    virtual void Set_Weld_Threshold(float threshold) { m_Weld_Threshold = threshold; }
    /// The new skin node, held by the builder (the caller adds its own reference to keep it); null when no
    /// skin could be built.
    virtual ZPX_SKIN_MESH* Build_Skin();
    /// The copy of a morph controller laid over the skin's vertices (held by the builder), or null.
    virtual ZPX_REFERENCE* Transfer_Morph(ZPX_REFERENCE* controller, ZPX_NODE* node, ZPX_CLONAGE* clonage);

    /// The first mesh not tagged "NO_SKIN" searched from node, as Process picks the hierarchy's top.
    static ZPX_NODE* Find_Skin_Root(ZPX_NODE* node);
    /// The stripped skin geometry of the last Build_Skin (null before).
    ZPX_GEOMETRY* Get_Skin_Geometry() const { return m_Skin_Geometry; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

    struct NODE_RECORD
    {
        int Face_Count = 0;
        int Uv_Offset = 0;
        int First = 0;
        std::vector<int> Own_Vertices, Shared_Vertices, Own_Faces, Shared_Faces;
    };
    struct WELDED_VERTEX
    {
        float X, Y, Z, W;
        uint32_t Node;
        uint32_t Source;
        uint8_t Shared;
    };
    struct FACE_ENTRY
    {
        uint32_t Node;
        uint32_t Face;
        uint32_t Vertex[3];
    };
    const std::vector<WELDED_VERTEX>& Welded() const { return m_Welded; }
    const std::vector<NODE_RECORD>& Records() const { return m_Records; }

protected:
    void Copy_Hierarchy(ZPX_NODE* source, ZPX_NODE* destination, ZPX_CLONAGE* clonage);
    /// first: the morph's first vertex on the node's own mesh (target vertex j moves source vertex first + j).
    ZPX_GEOMETRY* Build_Morph_Key(ZPX_GEOMETRY* target, const NODE_RECORD& record, int index, int first = 0);
    int Node_Index(ZPX_NODE* node) const;
    bool Weld();
    void Classify();
    ZPX_COMPLEX_GEOM* Make_Skin_Geometry();
    void Clear_Build();
    void Report(const char* text, long value);
    /// A plug the build took off a node of the scene (a "NO_SKIN" text, a morph controller), its object held:
    /// put back when the skin could not be built, so that the scene stays as it was.
    struct TAKEN_PLUG
    {
        ZPX_NODE* Node;
        ZPX_ID Id;
        ZPX_REFERENCE* Object;
    };
    void Note_Taken(ZPX_NODE* node, ZPX_ID id, ZPX_REFERENCE* object);
    /// Puts every taken plug back (give_back) or lets go of them.
    void Settle_Taken(bool give_back);

    ZPX_NODE* m_Root = nullptr; // held
    float m_Threshold2 = 0.0f;
    std::vector<int> m_Shared_Face_List;
    std::vector<ZPX_NODE*> m_Nodes; // not held
    std::vector<NODE_RECORD> m_Records;
    std::vector<WELDED_VERTEX> m_Welded;
    std::vector<FACE_ENTRY> m_Faces;
    ZPX_COMPLEX_GEOM* m_Complex = nullptr;   // held during Build_Skin
    ZPX_GEOMETRY* m_Skin_Geometry = nullptr; // held
    ZPX_SKIN_MESH* m_Skin = nullptr;         // held
    std::vector<ZPX_REFERENCE*> m_Morphs;    // held
    std::vector<TAKEN_PLUG> m_Taken;         // see TAKEN_PLUG
    bool m_Build_Failed = false;             // the last Build_Skin logged an error about the skin
    float m_Weld_Threshold = 0.01f;
    FIELD_PAGE_HOLDER m_Page;
};

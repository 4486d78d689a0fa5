// Collision: the query record, the collision objects ('COLL' and its kinds) and the node walk that offers
// nodes to them.
//
// A query asks about one shape against triangles: a sphere, a segment, or a capsule (a sphere swept from the
// capsule start to the capsule end). Mode 0 only reports contacts; mode 2 answers them: a segment's end is
// pulled back to the nearest contact, a sphere's centre is pushed out of every triangle it overlaps, and a
// capsule's end is pulled back to where the swept sphere first touches. Each contact is handed to the hit
// callback with the record filled (hit kind, hit node, hit point, hit normal).
//
// Hit kinds say which part of the triangle gave the contact: 1 its face, 2 one of its edges, 3 one of its
// corners.
//
// Collision objects keep their triangles in their own coordinates together with a bounding-volume
// hierarchy, so a query costs O(log n) in the number of triangles. The matrix a query is run with takes
// the object's coordinates to the query's; it may rotate, translate and scale uniformly (with an unequal
// scale the smallest one sizes the sphere, which stays safe but not exact).
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

class ZPX_NODE;
class ZPX_GEOMETRY;
class ZPX_SKINNED_PRIMITIVE;
struct ZPX_SKIN_SEGMENT;
struct ZPX_COLLISION_QUERY;

namespace zpx_id
{
constexpr ZPX_ID COLL = ZPX_ID_OF("COLL"); // collision object base
constexpr ZPX_ID CLMH = ZPX_ID_OF("CLMH"); // triangle collision mesh
constexpr ZPX_ID CLST = ZPX_ID_OF("CLST"); // an actor's collision mesh (copied positions)
constexpr ZPX_ID CLSC = ZPX_ID_OF("CLSC"); // a collision mesh of the 'CLST' kind made by the tools
constexpr ZPX_ID CSTC = ZPX_ID_OF("CSTC"); // static collision of a level
constexpr ZPX_ID CLMO = ZPX_ID_OF("CLMO"); // a collision mesh following a morphing geometry
constexpr ZPX_ID CLMS = ZPX_ID_OF("CLMS"); // the same for a mesh whose transform scales
constexpr ZPX_ID CLSK = ZPX_ID_OF("CLSK"); // a collision mesh following a skin in the pose of its bones
} // namespace zpx_id

/// Query shapes.
enum : int32_t
{
    ZPX_COLLIDE_SPHERE = 0,
    ZPX_COLLIDE_SEGMENT = 1,
    ZPX_COLLIDE_CAPSULE = 2,
};

/// Query modes.
enum : int32_t
{
    ZPX_COLLIDE_REPORT = 0,  // contacts are reported, nothing moves
    ZPX_COLLIDE_RESPOND = 2, // segment or capsule end pulled back, sphere centre pushed out
};

/// Hit kinds (0: no contact yet).
enum : int32_t
{
    ZPX_HIT_NONE = 0,
    ZPX_HIT_FACE = 1,
    ZPX_HIT_EDGE = 2,
    ZPX_HIT_VERTEX = 3,
};

/// Answers of the filter callback.
enum : int
{
    ZPX_FILTER_SKIP = 0,      // the node is not tested; the walk goes on below it
    ZPX_FILTER_TEST = 1,      // the node's collision object is tested
    ZPX_FILTER_SKIP_TREE = 2, // neither the node nor anything below it is tested
};

/// Called for each contact, with the record's hit fields set; the result is not used.
using ZPX_COLLISION_HIT_CALLBACK = int (*)(ZPX_COLLISION_QUERY* query);
/// Called for each candidate node (the record's current node) before it is tested; answers ZPX_FILTER_*.
using ZPX_COLLISION_FILTER_CALLBACK = int (*)(ZPX_COLLISION_QUERY* query);

/// The record a query is made with. The caller fills the shape, its values, the mode, the callbacks and the
/// user context; the core fills the current node, the hit kind, node, point and normal, and in mode 2 moves
/// the segment end, the capsule end or the sphere centre. Points carry w = 1.
struct ZPX_COLLISION_QUERY
{
    int32_t Shape = ZPX_COLLIDE_SEGMENT;
    ZPX_VECTOR Sphere_Centre{0.0f, 0.0f, 0.0f, 1.0f};
    float Sphere_Radius = 0.0f;
    ZPX_VECTOR Segment_Start{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Segment_End{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Capsule_Start{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Capsule_End{0.0f, 0.0f, 0.0f, 1.0f};
    float Capsule_Radius = 0.0f;
    int32_t Reserved_A = 1;
    int32_t Mode = ZPX_COLLIDE_REPORT;
    ZPX_COLLISION_HIT_CALLBACK Hit_Callback = nullptr;
    uint8_t Reserved_B = 0;
    ZPX_COLLISION_FILTER_CALLBACK Filter_Callback = nullptr;
    ZPX_NODE* Current_Node = nullptr;
    int32_t Reserved_C = 0;
    void* User = nullptr;
    int32_t Hit_Kind = ZPX_HIT_NONE;
    ZPX_NODE* Hit_Node = nullptr;
    int32_t Reserved_D[2] = {0, 0};
    ZPX_VECTOR Hit_Point{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Hit_Normal{0.0f, 0.0f, 0.0f, 1.0f};
    ZPX_VECTOR Reserved_E{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t Reserved_F = 0;
};

/// The collision object base ('COLL'). It tests nothing by itself.
class ZPX_EXPORT ZPX_COLLISION : public ZPXC_NAMABLE
{
public:
    ZPX_CLASS_RECORD;
    /// Tests the query's shape against the object placed by matrix (null: identity). Contacts go to the hit
    /// callback with the hit fields set (the hit node is left as the caller set it). In mode 2 the record's
    /// segment end, capsule end or sphere centre is moved as the header says. Returns the number of contacts.
    virtual int Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix);
    /// 1 when the point (in the query's coordinates) lies inside the closed volume the triangles bound
    /// (placed by matrix, null: identity), else 0.
    [[nodiscard]] virtual int Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix);
    /// Replaces the vertex positions (x, y, z of each; w ignored) and drops the faces. 10 without memory.
    [[nodiscard]] virtual int Set_Vertices(const ZPX_VECTOR* positions, int count);
    /// Appends a triangle of three vertex numbers; 4 when one is out of range.
    [[nodiscard]] virtual int Add_Face(const uint16_t corners[3]);
};

/// A triangle collision mesh ('CLMH'); also the base of 'CLST', 'CLSC' and, in code only, of 'CSTC' (whose class
/// record hangs under 'COLL', so a kind test for 'CLMH' does not take it). The hierarchy is built on
/// the first query after the triangles change.
class ZPX_EXPORT ZPX_COLLISION_MESH : public ZPX_COLLISION
{
public:
    ZPX_COLLISION_MESH();
    ~ZPX_COLLISION_MESH() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    int Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix) override;
    [[nodiscard]] int Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix) override;
    [[nodiscard]] int Set_Vertices(const ZPX_VECTOR* positions, int count) override;
    [[nodiscard]] int Add_Face(const uint16_t corners[3]) override;

    [[nodiscard]] virtual int Face_Count() const;
    [[nodiscard]] virtual int Vertex_Count() const;
    /// The corners of triangle index in the mesh's coordinates; 4 out of range.
    [[nodiscard]] virtual int Get_Triangle(int index, ZPX_VECTOR corners[3]) const;
    /// Takes the triangles of an editable geometry ('CXGM': its faces over its positions); 1 for another
    /// kind of geometry, which is left as it was.
    [[nodiscard]] virtual int Set_Geometry(ZPX_GEOMETRY* geometry);
    /// Appends a triangle given by its corners (not limited to 65536 vertices). 10 without memory.
    [[nodiscard]] virtual int Add_Triangle(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& c);

    struct Data; // triangles and hierarchy, private to the core

protected:
    /// Replaces the triangles with face_count triangles, triangle i having the corners vertices[corners[i *
    /// stride + k]] (k = 0, 1, 2), each with three vertices of its own as Add_Triangle gives it. Counts are
    /// 32-bit (no bound but memory): 1 for a corner past vertex_count, 10 without memory.
    [[nodiscard]] int Set_Triangles(const ZPX_VECTOR* vertices, int vertex_count, const uint32_t* corners, int stride,
                                    int face_count);
    /// Replaces the positions of the vertices, keeping the faces; 1 when count is not the vertex count.
    [[nodiscard]] int Replace_Positions(const ZPX_VECTOR* positions, int count);
    /// Checks the geometry a following mesh is given: with no faces yet its positions become the vertices;
    /// with faces it must have as many vertices as the mesh (5 and a log line naming who otherwise).
    [[nodiscard]] int Take_Followed_Vertices(ZPX_GEOMETRY* geometry, const char* who);

    Data* m_Data;
};

/// A collision mesh that follows a geometry ('CLMO', parent 'CLMH'): its faces are given as for any mesh,
/// and before each query it takes the current positions of the geometry (a morph moves them), as long as
/// the geometry has as many vertices as the mesh.
class ZPX_EXPORT ZPX_MORPH_COLLISION : public ZPX_COLLISION_MESH
{
public:
    ~ZPX_MORPH_COLLISION() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The copy follows the same geometry.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;
    int Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix) override;
    [[nodiscard]] int Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix) override;

    /// Follows the geometry (held; any kind of geometry). Without faces yet, the mesh takes its vertices;
    /// with faces, the geometry must have the mesh's vertex count: otherwise 5 with a log line, and the mesh
    /// keeps its geometry. Null stops following.
    [[nodiscard]] int Set_Geometry(ZPX_GEOMETRY* geometry) override;
    virtual ZPX_GEOMETRY* Get_Geometry() const { return m_Geometry; }

protected:
    /// Takes the followed geometry's current positions.
    void Follow();
    ZPX_GEOMETRY* m_Geometry = nullptr;
};

/// The same for a mesh whose transform scales ('CLMS', parent 'CLMO').
class ZPX_EXPORT ZPX_MORPH_SCALE_COLLISION : public ZPX_MORPH_COLLISION
{
public:
    ZPX_CLASS_RECORD;
};

/// A collision mesh following a skinned primitive in the pose of its bones ('CLSK', parent 'CLMH').
///
/// It keeps the skin geometry (held), a copy of the bone node list (each bone held, except the node that
/// holds this object as its collision, so a mesh that is its own bone is not kept alive by it), a
/// copy of the geometry's segments and the skinned mesh's object matrix. The faces are given as for any mesh,
/// over the geometry's vertices. The positions are the geometry's, each range (a segment's, or a bone
/// record's when the geometry has no segments) moved by its bone's world matrix times the inverse of the
/// object matrix: the skin in the current pose of its bones, in the mesh's own coordinates. Every setter
/// poses again; a query poses first, taking the matrix it is placed with as the mesh's current object matrix.
/// When a range leaves the vertices or has no bone node, the positions stay as they were.
class ZPX_EXPORT ZPX_SKIN_COLLISION : public ZPX_COLLISION_MESH
{
public:
    ~ZPX_SKIN_COLLISION() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The copy follows the same geometry, with the same segments and matrix; each bone becomes its copy
    /// under the cloning context when one was made already, else stays the same node.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;
    int Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix) override;
    [[nodiscard]] int Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix) override;

    /// Follows a skinned primitive ('SKIM'; 1 for another kind, null stops following). Without faces yet,
    /// the mesh takes its vertex count; with faces the skin must have the mesh's vertex count: otherwise 5
    /// with a log line, and the mesh keeps its geometry.
    [[nodiscard]] int Set_Geometry(ZPX_GEOMETRY* geometry) override;
    virtual ZPX_SKINNED_PRIMITIVE* Get_Geometry() const { return m_Skin; }
    /// Replaces the bone nodes by a copy of count entries. 5 (logged) for a negative count, or null nodes or
    /// a null entry with a count.
    [[nodiscard]] virtual int Set_Bones(ZPX_NODE* const* bones, int count);
    [[nodiscard]] virtual int Bone_Count() const;
    /// Bone node at index, null out of range.
    virtual ZPX_NODE* Get_Bone(int index) const;
    /// Replaces the segments by a copy of count records (null or 0: none). 5 (logged) for a negative count, or
    /// a range outside the mesh's vertices.
    [[nodiscard]] virtual int Set_Segments(const ZPX_SKIN_SEGMENT* segments, int count);
    [[nodiscard]] virtual int Segment_Count() const;
    /// Segment at index, null out of range.
    virtual const ZPX_SKIN_SEGMENT* Get_Segment(int index) const;
    /// Keeps a copy of the skinned mesh's object matrix (null: identity).
    [[nodiscard]] virtual int Set_Matrix(const ZPX_MATRIX* matrix);
    virtual const ZPX_MATRIX* Get_Matrix() const;

    /// The node holding this object as its collision takes it: from now on a bone entry that is the owner is
    /// not held. Returns how many references on owner were let go without being released; the owner drops as
    /// many of its own count (only ZPX_NODE::Set_Collision calls this). An object taken by another owner
    /// first forgets the old one.
    int Adopt(ZPX_NODE* owner);
    /// Every bone entry that is node becomes null, and the owner is cleared when it is node: called by the
    /// owner when the object leaves it or it goes away (its entries were not held).
    void Forget(ZPX_NODE* node);
    ZPX_NODE* Get_Owner() const;
    /// Replaces each bone entry by its copy under the cloning context when one was made (the skinned mesh
    /// node calls this once its subtree is copied).
    void Map_Bones(ZPX_CLONAGE* clonage);
    /// Puts the positions into the current pose, placed by matrix (null: the kept object matrix). 0, or 5
    /// when a range leaves the vertices or has no bone node (the positions stay as they were).
    [[nodiscard]] virtual int Pose(const ZPX_MATRIX* matrix);

    struct Skin_Data; // bones, segments and matrix, private to the core

protected:
    ZPX_SKINNED_PRIMITIVE* m_Skin = nullptr;
    Skin_Data* m_Skin_Data = nullptr;
};

/// A face of a static collision: vertex numbers of corners 0, 1, 2, then the plane number.
struct ZPX_STATIC_COLLISION_FACE
{
    uint32_t Vertex[3];
    uint32_t Plane;
};
static_assert(sizeof(ZPX_STATIC_COLLISION_FACE) == 16);

/// A record of a static collision's face octree. Inner node: Words[i] is the record of child i (bit 0 high x,
/// bit 1 high y, bit 2 high z). Leaf: Words[0] = 0, Words[1] the face count, Words[2] the position of its
/// first face number in the face index array. An empty leaf is eight zeros. Record 0 is the root, so a
/// non-zero Words[0] marks an inner node.
struct ZPX_STATIC_OCTREE_NODE
{
    uint32_t Words[8];
};

/// The members of a static collision in their order: welded vertices, welded planes {nx, ny, nz, d}, faces,
/// per face its element index + 1 (0: none), the elements (held by the collision), the octree records, the
/// octree's face numbers, and the bounding box {minimum, maximum}.
struct ZPX_STATIC_COLLISION_DATA
{
    const ZPX_VECTOR* Vertices = nullptr;
    int32_t Vertex_Count = 0;
    const ZPX_PLANE* Planes = nullptr;
    int32_t Plane_Count = 0;
    const ZPX_STATIC_COLLISION_FACE* Faces = nullptr;
    const uint32_t* Face_Elements = nullptr; // Face_Count of them
    int32_t Face_Count = 0;
    ZPX_REFERENCE* const* Elements = nullptr;
    int32_t Element_Count = 0;
    const ZPX_STATIC_OCTREE_NODE* Nodes = nullptr;
    int32_t Node_Count = 0;
    const uint32_t* Node_Faces = nullptr;
    int32_t Node_Face_Count = 0;
    ZPX_VECTOR Box[2] = {};
};

/// The static collision of a level ('CSTC', a 'COLL' kind, not a 'CLMH' one): welded vertices and planes, faces with
/// their elements and a face octree, as the static builder makes them. Queries run through the collision mesh it
/// derives from, over the triangles its faces give.
class ZPX_EXPORT ZPX_STATIC_COLLISION : public ZPX_COLLISION_MESH
{
public:
    ZPX_STATIC_COLLISION();
    ~ZPX_STATIC_COLLISION() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the members (sharing the elements) and the triangles.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Replaces every member by a copy of data, holding each element, and the triangles by those of the
    /// faces. Every number is checked first (a face's vertices and plane, a face's element, an octree
    /// record's children and leaf range, a leaf's face numbers): 5 with a log line and nothing changed when
    /// one is out of range; 1 for negative counts; 10 when memory runs out.
    [[nodiscard]] virtual int Set_Static(const ZPX_STATIC_COLLISION_DATA* data);
    /// The members (pointers valid until the next Set_Static or load).
    virtual ZPX_STATIC_COLLISION_DATA Get_Static() const;
    /// The element of a face (not held), null when it has none or the face is out of range.
    virtual ZPX_REFERENCE* Get_Face_Element(int face) const;

    struct Static_Data;

private:
    Static_Data* m_Static;
};

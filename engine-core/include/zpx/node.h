// Scene-graph nodes: the node base ('BNOD'), plain nodes ('NODE'), prune nodes ('PRUN'), cameras ('CAME') and
// the look-at control ('LOOK').
//
// A node holds its children (one reference each) and knows its parent (not held). Sector nodes attached to a
// sector or a scene join its member list instead of its children (see scene.h); walks visit the children,
// then the members, so every node is met once.
//
// Matrices follow the row-vector convention: a point p goes to p x M, and A x B applies A first. The world
// matrix of a node is its local matrix times its parent's world matrix; it is recomputed whenever it is
// asked for, so it always follows changes made to any ancestor, also through the pointers handed out.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

class ZPX_SCENE;
class ZPX_GFX;
struct ZPX_COLLISION_QUERY;

namespace zpx_field
{
constexpr ZPX_ID Node_Flags = ZPX_MAKE_ID('!', 'f', 'l', 'g');    // BNOD: flag word
constexpr ZPX_ID Node_Mode = ZPX_MAKE_ID('!', 'm', 'o', 'd');     // BNOD: mode word
constexpr ZPX_ID Node_Visible = ZPX_MAKE_ID(0x01, 'v', 'i', 's'); // BNOD: shown (1) or hidden (0)
constexpr ZPX_ID Camera_Fov = ZPX_MAKE_ID('A', 'f', 'o', 'v');    // CAME: field of view, radians
constexpr ZPX_ID Camera_Aspect = ZPX_MAKE_ID('A', 'a', 's', 'r'); // CAME: aspect ratio (width / height)
constexpr ZPX_ID Camera_Near = ZPX_MAKE_ID('A', 'c', 'l', 'n');   // CAME: near clip distance
constexpr ZPX_ID Camera_Far = ZPX_MAKE_ID('A', 'c', 'l', 'f');    // CAME: far clip distance
} // namespace zpx_field

/// Find_Child flags.
enum : int
{
    ZPX_FIND_EXACT = 0,   // names compared byte for byte
    ZPX_FIND_NO_CASE = 1, // names compared ignoring ASCII letter case
};

/// The node base ('BNOD'). Fields: '\x11xfr' local transform, '!flg' flags, '!mod' mode, '\x01vis' shown.
class ZPX_EXPORT ZPX_NODE : public ZPXC_NAMABLE
{
public:
    ZPX_NODE();
    ~ZPX_NODE() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies fields, matrices, the collision object and the children (through the cloning context).
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    // --- Tree -------------------------------------------------------------------------------------------
    [[nodiscard]] virtual int Child_Count() const { return static_cast<int>(m_Child_Count); }
    /// The child at index, null out of range.
    virtual ZPX_NODE* Get_Child(int index) const;
    /// The first node of the subtree below this one (children, then members, depth first) whose name equals
    /// name (ZPX_FIND_NO_CASE: ignoring letter case); null when none.
    virtual ZPX_NODE* Find_Child(const char* name, int flags = ZPX_FIND_EXACT);
    virtual ZPX_NODE* Get_Parent() const { return m_Parent; }
    /// Hangs this node under parent (null: detaches it). The new parent takes its reference before the old
    /// one drops its own, so the node survives the move. A node cannot go below itself (1).
    [[nodiscard]] virtual int Set_Parent(ZPX_NODE* parent);
    /// child->Set_Parent(this).
    [[nodiscard]] virtual int Add_Child(ZPX_NODE* child);
    /// Hangs child under this node at position index (clamped to the child count).
    [[nodiscard]] virtual int Insert_Child(int index, ZPX_NODE* child);
    /// Takes a direct child (or member) out, dropping this node's reference on it; 4 when it is not one.
    [[nodiscard]] virtual int Remove_Child(ZPX_NODE* child);
    /// Takes the node out of wherever it hangs in this subtree; 4 when it is not in it.
    [[nodiscard]] virtual int Remove_Child_Node(ZPX_NODE* node);
    /// Takes this node out of its parent, which drops its reference (the node dies unless someone else
    /// holds it).
    [[nodiscard]] virtual int Detach();
    /// The nearest scene ('SCEN') at or above this node, null when none.
    virtual ZPX_SCENE* Get_Scene();

    // --- Matrices ---------------------------------------------------------------------------------------
    /// The local transform (writable; changes show in the world matrices at once).
    virtual ZPX_MATRIX* Get_Local_Matrix() { return &m_Transform; }
    [[nodiscard]] virtual int Set_Local_Matrix(const ZPX_MATRIX* matrix);
    /// Local matrix for editing; End_Matrix_Edit brings the world matrices up to date.
    virtual ZPX_MATRIX* Begin_Matrix_Edit() { return &m_Transform; }
    [[nodiscard]] virtual int End_Matrix_Edit();
    /// local x parent's world.
    virtual ZPX_MATRIX* Get_World_Matrix();
    virtual ZPX_VECTOR Get_World_Position();
    /// The matrix geometry is drawn with: offset x world when the node has an offset matrix, else world.
    virtual ZPX_MATRIX* Get_Object_Matrix();
    /// The world matrix with the local transform's flag word.
    virtual ZPX_TRANSFORM* Get_Transform();
    /// The matrix collision objects are tested with (the object matrix).
    virtual ZPX_MATRIX* Get_Collision_Matrix() { return Get_Object_Matrix(); }
    [[nodiscard]] virtual int Update_Transform();
    /// Readies a new node for use; nothing to do in this core.
    [[nodiscard]] virtual int Prepare() { return ZPX_OK; }

    virtual bool Has_Offset_Matrix() const { return m_Has_Offset; }
    virtual ZPX_MATRIX* Get_Offset_Matrix() { return m_Has_Offset ? &m_Offset : nullptr; }
    /// Sets the offset matrix (null removes it).
    [[nodiscard]] virtual int Set_Offset_Matrix(const ZPX_MATRIX* matrix);
    /// The extra matrix, null until Create_Extra_Matrix.
    virtual ZPX_MATRIX* Get_Extra_Matrix() { return m_Has_Extra_Matrix ? &m_Extra_Matrix : nullptr; }
    virtual ZPX_MATRIX* Create_Extra_Matrix();
    [[nodiscard]] virtual int Extra_Matrix_Changed() { return ZPX_OK; }
    /// The pivot matrix, null until Create_Pivot.
    virtual ZPX_MATRIX* Get_Pivot() { return m_Has_Pivot ? &m_Pivot : nullptr; }
    virtual ZPX_MATRIX* Create_Pivot();
    [[nodiscard]] virtual int Pivot_Changed() { return ZPX_OK; }
    /// A 32-bit extra value kept with the node.
    virtual bool Has_Extra() const { return m_Has_Extra; }
    virtual uint32_t Get_Extra() const { return m_Extra; }
    [[nodiscard]] virtual int Set_Extra(uint32_t value);

    // --- State ------------------------------------------------------------------------------------------
    virtual void Show() { m_Visible = 1; }
    virtual void Hide() { m_Visible = 0; }
    virtual bool Is_Visible() const { return m_Visible != 0; }
    virtual uint32_t Get_Flags() const { return static_cast<uint32_t>(m_Flags); }
    /// Sets the given bits.
    [[nodiscard]] virtual int Set_Flags(uint32_t bits);
    /// Clears the given bits.
    [[nodiscard]] virtual int Clear_Flags(uint32_t bits);
    /// Replaces the whole flag word.
    [[nodiscard]] virtual int Set_Flag_Word(uint32_t flags);
    [[nodiscard]] virtual int Get_Mode() const { return m_Mode; }
    [[nodiscard]] virtual int Set_Mode(int mode);

    // --- Collision and sound ----------------------------------------------------------------------------
    virtual ZPX_REFERENCE* Get_Collision() const { return m_Collision; }
    /// The node holds one reference on its collision object; null removes it. A skin collision ('CLSK')
    /// taken on no longer holds this node as a bone (so it does not keep its own node alive), and one taken
    /// off, or left when the node goes, forgets it.
    [[nodiscard]] virtual int Set_Collision(ZPX_REFERENCE* collision);
    /// 1 when the point lies inside the volume the node's collision object ('COLL', placed by the collision
    /// matrix) bounds; 0 outside, and for a node without collision object.
    [[nodiscard]] virtual int Is_Point_Inside(const ZPX_VECTOR* point);
    /// Offers this node and every node below it (children, then members, depth first) to the query's filter
    /// callback (zpx/collision.h; no callback: every node is tested). A node answered ZPX_FILTER_TEST whose
    /// collision object is a 'COLL' is tested with its collision matrix, the record's hit node set to the
    /// node first. Returns the number of contacts.
    virtual int Collide(ZPX_COLLISION_QUERY* query);
    /// Passes the sound update down the subtree (sound nodes act on it).
    [[nodiscard]] virtual int Update_Sound(ZPX_REFERENCE* device);

    // --- Not virtual: used by the core's own classes ----------------------------------------------------
    /// Members of a sector (empty for other nodes).
    [[nodiscard]] int Member_List_Count() const { return static_cast<int>(m_Member_Count); }
    ZPX_NODE* Member_At(int index) const;

protected:
    /// True when a node of this kind keeps sector nodes as members.
    bool Keeps_Members() const;
    /// Puts node in this node's children or members at position (-1: at the end), taking a reference.
    [[nodiscard]] int Link(ZPX_NODE* node, int position);
    /// Takes node out of this node's lists without releasing it; false when it is not there.
    bool Unlink(ZPX_NODE* node);
    /// Moves this node under parent at position (-1: at the end; null parent: detaches it).
    [[nodiscard]] int Move_Under(ZPX_NODE* parent, int position);
    /// Saves the children and members lists.
    [[nodiscard]] int Save_Tree(ZPX_STORE_BUILDER* builder);

    ZPX_TRANSFORM m_Transform;
    int32_t m_Flags = 0;
    int32_t m_Mode = 0;
    int32_t m_Visible = 1;

    ZPX_NODE* m_Parent = nullptr; // not held: the parent holds this node
    ZPX_NODE** m_Children = nullptr;
    uint32_t m_Child_Count = 0;
    uint32_t m_Child_Capacity = 0;
    ZPX_NODE** m_Members = nullptr;
    uint32_t m_Member_Count = 0;
    uint32_t m_Member_Capacity = 0;

    ZPX_REFERENCE* m_Collision = nullptr;
    ZPX_MATRIX m_World;
    ZPX_MATRIX m_Object;
    ZPX_TRANSFORM m_World_Transform;
    ZPX_MATRIX m_Offset;
    ZPX_MATRIX m_Extra_Matrix;
    ZPX_MATRIX m_Pivot;
    bool m_Has_Offset = false;
    bool m_Has_Extra_Matrix = false;
    bool m_Has_Pivot = false;
    bool m_Has_Extra = false;
    uint32_t m_Extra = 0;
};

/// Draw callback of a prune node: called with the user pointer each time the node is drawn.
using ZPX_PRUNE_DRAW_CALLBACK = int (*)(void* user);

/// A prune node ('PRUN'): a node with a bounding sphere (field '\x05sph' {x, y, z, 1, r}) and a draw callback.
class ZPX_EXPORT ZPX_PRUNE : public ZPX_NODE
{
public:
    ZPX_PRUNE();
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The bounding sphere in the node's own coordinates (writable).
    virtual ZPX_SPHERE* Get_Sphere() { return &m_Sphere; }
    /// Recomputes the sphere around the geometry of the meshes below the node.
    [[nodiscard]] virtual int Refresh();
    /// The callback (null removes it) and its user pointer.
    [[nodiscard]] virtual int Set_Draw_Callback(ZPX_PRUNE_DRAW_CALLBACK callback, void* user);

    ZPX_PRUNE_DRAW_CALLBACK Get_Draw_Callback() const { return m_Callback; }
    void* Get_Draw_User() const { return m_User; }

protected:
    ZPX_SPHERE m_Sphere;
    ZPX_PRUNE_DRAW_CALLBACK m_Callback = nullptr;
    void* m_User = nullptr;
};

/// A camera ('CAME'): it looks down its local -Z axis. Fields 'Afov' (radians), 'Aasr', 'Acln', 'Aclf'.
class ZPX_EXPORT ZPX_CAMERA : public ZPX_NODE
{
public:
    ZPX_CAMERA();
    ~ZPX_CAMERA() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Binds the camera to a graphics device (held; null unbinds).
    [[nodiscard]] virtual int Set_Gfx(ZPX_GFX* device);
    virtual ZPX_GFX* Get_Gfx() const { return m_Gfx; }

    float Get_Fov() const { return m_Fov; }
    float Get_Aspect() const { return m_Aspect; }
    float Get_Near() const { return m_Near; }
    float Get_Far() const { return m_Far; }

protected:
    float m_Fov;
    float m_Aspect;
    float m_Near;
    float m_Far;
    ZPX_GFX* m_Gfx = nullptr;
};

/// The look-at control ('LOOK'): plugged on a node's '\x11xfr', it turns the node towards its target on
/// Update.
class ZPX_EXPORT ZPX_LOOK_CONTROL : public ZPXC_NAMABLE
{
public:
    ~ZPX_LOOK_CONTROL() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;
    /// Remembers the node it is plugged on (not held: the node holds the control).
    [[nodiscard]] int Attach(ZPX_ID id, ZPX_REFERENCE* host) override;
    /// Turns the host so that its -Z axis points at the target.
    void Update() override;

    virtual ZPX_NODE* Get_Target() const { return m_Target; }
    /// The target node (held; null clears it).
    [[nodiscard]] virtual int Set_Target(ZPX_NODE* target);
    ZPX_NODE* Get_Host() const { return m_Host; }
    /// Replaces the target by its copy when the cloning context has one.
    void Remap_Target(ZPX_CLONAGE* clonage);

protected:
    ZPX_NODE* m_Target = nullptr;
    ZPX_NODE* m_Host = nullptr;
};

// Sectors ('SECT'), animated sectors ('ANIM') and scenes ('SCEN').
//
// A sector keeps other sector nodes as members, not as children: a sector node hung under a sector or a
// scene joins its member list (in order), any other node becomes a child. A scene is the root of its own
// tree (its root node is the scene itself); it also keeps a material list, a current camera and the graphics
// device it renders through.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/node.h"

class ZPX_MATERIAL;
class ZPX_GFX;
class ZPX_STORAGE;

namespace zpx_field
{
constexpr ZPX_ID Sector_Sphere = ZPX_MAKE_ID(0x05, 's', 'p', 'h');    // SECT: bounding sphere
constexpr ZPX_ID Scene_Clear_Flags = ZPX_MAKE_ID('!', 'c', 'l', 'r'); // SCEN: buffers cleared by Render
constexpr ZPX_ID Scene_Background = ZPX_MAKE_ID('$', 'b', 'g', 'c');  // SCEN: background colour
constexpr ZPX_ID Scene_Ambient = ZPX_MAKE_ID('$', 'a', 'm', 'b');     // SCEN: ambient light colour
} // namespace zpx_field

/// Clear flags of a scene and of a device.
enum : uint32_t
{
    ZPX_CLEAR_TARGET = 1,  // the colour buffer
    ZPX_CLEAR_ZBUFFER = 2, // the depth buffer
};

/// A sector ('SECT'): members (sub-sectors, held, in order), links to other sectors ('SCLK' objects, held), a
/// BSP ('BSP ', held) and a bounding sphere (field '\x05sph').
class ZPX_EXPORT ZPX_SECTOR : public ZPX_NODE
{
public:
    ZPX_SECTOR();
    ~ZPX_SECTOR() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    // Written out here rather than through Member_At: the game calls these without linking the core, and a
    // compiler may inline a virtual call's body at the call site.
    [[nodiscard]] virtual int Member_Count() const { return Member_List_Count(); }
    virtual ZPX_NODE* Get_Member(int index) const
    {
        return index >= 0 && static_cast<uint32_t>(index) < m_Member_Count ? m_Members[index] : nullptr;
    }
    /// The same as Member_Count and Get_Member: a sector's sub-sectors are its members.
    [[nodiscard]] virtual int Sector_Count() const { return Member_List_Count(); }
    virtual ZPX_NODE* Get_Sector(int index) const { return Get_Member(index); }
    [[nodiscard]] virtual int Link_Count() const { return static_cast<int>(m_Link_Count); }
    virtual ZPX_REFERENCE* Get_Link(int index) const;
    /// Appends a link ('SCLK') and holds it; 1 for null or another kind.
    [[nodiscard]] virtual int Add_Link(ZPX_REFERENCE* link);
    /// Replaces the BSP ('BSP ', held; null removes it); 1 for another kind.
    [[nodiscard]] virtual int Set_Bsp(ZPX_REFERENCE* bsp);
    virtual ZPX_REFERENCE* Get_Bsp() const { return m_Bsp; }
    [[nodiscard]] virtual int Set_Bounding_Sphere(const ZPX_SPHERE* sphere);
    virtual ZPX_SPHERE* Get_Bounding_Sphere() { return &m_Sphere; }
    /// 1 when the sector's BSP puts the point in a back leaf (inside the volume); 0 without a BSP.
    [[nodiscard]] int Is_Point_Inside(const ZPX_VECTOR* point) override;

protected:
    ZPX_SPHERE m_Sphere;
    ZPX_REFERENCE** m_Links = nullptr;
    uint32_t m_Link_Count = 0;
    uint32_t m_Link_Capacity = 0;
    ZPX_REFERENCE* m_Bsp = nullptr;
};

/// A sector with an animation clock and a material list ('ANIM').
class ZPX_EXPORT ZPX_ANIMATED_SECTOR : public ZPX_SECTOR
{
public:
    ~ZPX_ANIMATED_SECTOR() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The clock the scene's interpolators run on (held; null when none).
    virtual ZPX_REFERENCE* Get_Animation() const { return m_Animation; }
    [[nodiscard]] virtual int Set_Animation(ZPX_REFERENCE* animation);
    [[nodiscard]] virtual int Material_Count() const { return static_cast<int>(m_Material_Count); }
    virtual ZPX_MATERIAL* Get_Material(int index) const;
    /// Appends the material and holds it; a material already in the list is not added twice.
    [[nodiscard]] virtual int Add_Material(ZPX_MATERIAL* material);
    /// Takes the material at index out and releases it; 4 out of range.
    [[nodiscard]] virtual int Remove_Material_At(int index);
    /// Takes out and releases the materials at the given indices, which must rise strictly, in one pass over
    /// the list; 4 when an index is out of range or out of order, and then nothing is removed.
    [[nodiscard]] virtual int Remove_Materials_At(const int* indices, int count);

protected:
    ZPX_REFERENCE* m_Animation = nullptr;
    ZPX_MATERIAL** m_Materials = nullptr;
    uint32_t m_Material_Count = 0;
    uint32_t m_Material_Capacity = 0;
};

/// A scene ('SCEN'). Fields '!clr' clear flags (3), '$bgc' background colour, '$amb' ambient colour.
class ZPX_EXPORT ZPX_SCENE : public ZPX_ANIMATED_SECTOR
{
public:
    ZPX_SCENE();
    ~ZPX_SCENE() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The graphics device. A scene that was given none has a null device ('GFX_') of its own, made on
    /// first use, so its texture list is always there; that device starts with every texture unit the
    /// scene's meshes draw with (as a loaded scene's renderer knows them), in walk order.
    virtual ZPX_GFX* Get_Gfx();
    /// Binds the scene to a device (held). The textures of the scene's own null device move to the new one.
    [[nodiscard]] virtual int Set_Gfx(ZPX_GFX* device);
    virtual ZPX_CAMERA* Get_Camera() const;
    /// The camera the scene renders with (held; null clears it). 1 when the object is not a camera.
    [[nodiscard]] virtual int Set_Camera(ZPX_NODE* camera);
    [[nodiscard]] virtual int Set_Clear_Flags(uint32_t flags);
    virtual uint32_t Get_Clear_Flags() const { return static_cast<uint32_t>(m_Clear_Flags); }
    /// Draws the visible nodes through the device: clears as the clear flags ask, then for each visible node
    /// (children, then members, depth first) calls prune callbacks, draws meshes and
    /// quad particle systems ('FXQP'). 11 without a device,
    /// 4 without a camera.
    [[nodiscard]] virtual int Render();
    /// Brings every node of the scene up to date (controllers).
    [[nodiscard]] virtual int Refresh();
    /// Appends the children, sectors and materials of another scene; the textures of its device and those
    /// its meshes draw with join this scene's device; its animation clock, when it has one, becomes this
    /// scene's. The other scene's own collision object (a built level's static collision) becomes this
    /// scene's when it has none (a scene without a name then takes the other's, or "Static collision", since
    /// collision queries skip nameless nodes), else the collision of a new child node named after the other
    /// scene. The other scene is left empty; the camera stays.
    [[nodiscard]] virtual int Merge(ZPX_SCENE* other);
    /// Reads the object a storage is open on and merges it: a scene as above, a node as a new child.
    [[nodiscard]] virtual int Merge(ZPX_STORAGE* storage);
    /// Loads a scene file through the kernel and merges it. 4 when nothing could be read.
    [[nodiscard]] virtual int Load_File(const char* path);
    /// The deepest sector holding the point: the members are searched in order, a sector whose BSP holds the
    /// point is entered, a sector without a BSP is only a container (searched, never the answer). When no
    /// sector holds the point (or the point is null), the scene itself.
    virtual ZPX_SECTOR* Find_Sector(const ZPX_VECTOR* point);
    /// The first node of the tree named name, ignoring letter case; null when none.
    virtual ZPX_NODE* Find_Node(const char* name);
    /// Puts new_node where old_node hangs in this scene (under the same parent, at the same position among
    /// its children) and takes old_node out (its parent's reference dropped). The cloning context is for
    /// objects the two share (a caller maps what must stay shared, such as the scene's clock, to itself);
    /// nothing is cloned here. 1 for a null node or the same node twice, 4 when old_node is not in this scene.
    [[nodiscard]] virtual int Replace_Node(ZPX_NODE* new_node, ZPX_NODE* old_node, ZPX_CLONAGE* clonage);

protected:
    [[nodiscard]] int Draw_Mesh(ZPX_NODE* mesh, ZPX_CAMERA* camera);
    ZPX_GFX* m_Gfx = nullptr;
    bool m_Own_Gfx = false;            // m_Gfx is the scene's own null device
    ZPX_REFERENCE* m_Camera = nullptr; // a 'CAME' node (the slot a file reference resolves into)
    int32_t m_Clear_Flags;
    float m_Background[4];
    float m_Ambient[4];
};

// What joins sectors: sector links ('SCLK'), portals ('PORT'), anti-portals ('APOR') and the partition
// tree of a sector's volume ('BSP ').
//
// A sector holds its links; a link names the sector it leads to (not held: the scene holds every sector, and
// two sectors linked both ways would otherwise hold each other) and holds the portals and anti-portals of
// the opening. A portal is a convex outline of at most 30 world points and the plane it faces out of. A BSP
// owns a tree of ZPX_BSP_NODE records (zpx/math.h); its back leaves make up the sector's volume.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

class ZPX_SECTOR;
class ZPX_STORAGE;

/// Largest number of points of a portal's outline.
constexpr int ZPX_PORTAL_MAX_POINTS = 30;

/// A partition tree ('BSP '): owns its ZPX_BSP_NODE tree.
class ZPX_EXPORT ZPX_BSP : public ZPXC_REFERENCE
{
public:
    ~ZPX_BSP() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the whole tree.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Takes the tree (made with new; the old one is deleted). Null empties the BSP.
    [[nodiscard]] virtual int Set_Root(ZPX_BSP_NODE* root);
    virtual ZPX_BSP_NODE* Get_Root() const { return m_Root; }
    /// The kind of the leaf holding the point (ZPX_BSP_FRONT_LEAF or ZPX_BSP_BACK_LEAF); an empty tree or a
    /// null point answers ZPX_BSP_FRONT_LEAF.
    [[nodiscard]] virtual uint32_t Classify(const ZPX_VECTOR* point) const;
    /// 1 when the point lies in a back leaf, else 0.
    [[nodiscard]] virtual int Is_Point_Inside(const ZPX_VECTOR* point) const;
    /// Number of nodes of the tree (leaves included).
    [[nodiscard]] virtual int Node_Count() const { return static_cast<int>(m_Node_Count); }

protected:
    ZPX_BSP_NODE* m_Root = nullptr;
    uint64_t m_Node_Count = 0;
};

/// A portal ('PORT'): the outline of an opening (world points in order) and the plane it faces out of.
class ZPX_EXPORT ZPX_PORTAL : public ZPXC_REFERENCE
{
public:
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Copies count points (0 to ZPX_PORTAL_MAX_POINTS); 1 for a count out of range or null points.
    [[nodiscard]] virtual int Set_Outline(int count, const ZPX_VECTOR* points);
    [[nodiscard]] virtual int Set_Plane(const ZPX_PLANE* plane);
    virtual const ZPX_PLANE* Get_Plane() const { return &m_Plane; }
    /// Recomputes what is derived from the outline: its centre and radius, and one side plane per edge
    /// (through the edge, perpendicular to the portal's plane, facing away from the centre).
    [[nodiscard]] virtual int Refresh();
    /// The outline; *count receives its number of points.
    virtual const ZPX_VECTOR* Get_Polygon(int* count) const;
    [[nodiscard]] int Point_Count() const { return m_Count; }
    const ZPX_SPHERE& Get_Sphere() const { return m_Sphere; }
    /// The side plane of edge i (from point i to point i + 1), after Refresh.
    const ZPX_PLANE* Get_Side_Plane(int index) const;

protected:
    ZPX_VECTOR m_Points[ZPX_PORTAL_MAX_POINTS];
    int m_Count = 0;
    ZPX_PLANE m_Plane;
    ZPX_SPHERE m_Sphere;
    ZPX_PLANE m_Sides[ZPX_PORTAL_MAX_POINTS];
};

/// An anti-portal ('APOR'): the same record, for an occluder between two sectors.
class ZPX_EXPORT ZPX_ANTI_PORTAL : public ZPX_PORTAL
{
public:
    ZPX_CLASS_RECORD;
};

/// A sector link ('SCLK'): the sector it leads to and the portals and anti-portals of the way there.
class ZPX_EXPORT ZPX_SECTOR_LINK : public ZPXC_REFERENCE
{
public:
    ~ZPX_SECTOR_LINK() override;
    ZPX_CLASS_RECORD;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the portals; the target becomes its copy when the cloning made one already.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The sector the link leads to (not held).
    [[nodiscard]] virtual int Set_Target(ZPX_SECTOR* target);
    virtual ZPX_SECTOR* Get_Target() const { return m_Target; }
    /// Appends a portal ('PORT' but not 'APOR') and holds it; 1 for null or another kind.
    [[nodiscard]] virtual int Add_Portal(ZPX_PORTAL* portal);
    [[nodiscard]] virtual int Portal_Count() const { return static_cast<int>(m_Portal_Count); }
    virtual ZPX_PORTAL* Get_Portal(int index) const;
    /// Appends an anti-portal ('APOR') and holds it; 1 for null or another kind.
    [[nodiscard]] virtual int Add_Anti_Portal(ZPX_ANTI_PORTAL* portal);
    [[nodiscard]] virtual int Antiportal_Count() const { return static_cast<int>(m_Anti_Count); }
    virtual ZPX_ANTI_PORTAL* Get_Antiportal(int index) const;

protected:
    ZPX_SECTOR* m_Target = nullptr;
    ZPX_PORTAL** m_Portals = nullptr;
    uint32_t m_Portal_Count = 0;
    uint32_t m_Portal_Capacity = 0;
    ZPX_ANTI_PORTAL** m_Anti = nullptr;
    uint32_t m_Anti_Count = 0;
    uint32_t m_Anti_Capacity = 0;
};

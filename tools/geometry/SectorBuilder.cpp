#include "geometry/SectorBuilder.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/PortalOutline.h"
#include "geometry/SectorBsp.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace
{

constexpr char kSectorPrefix[] = "Sector_";
constexpr char kPortalPrefix[] = "Portal_";
constexpr char kAntiPortalPrefix[] = "Antiportal_";
constexpr char kGroupPrefix[] = "GroupSector_";

// Whether name begins with prefix, letter case aside.
bool Has_Prefix(const char* name, const char* prefix)
{
    if (name == nullptr)
        return false;
    for (; *prefix != '\0'; ++prefix, ++name)
    {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (*name == '\0' || lower(*name) != lower(*prefix))
            return false;
    }
    return true;
}

template <class T> T* Sector_Create(ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        object->Add_Ref();
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

// Releases an object nobody holds yet.
void Sector_Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

ZPX_COMPLEX_GEOM* Editable_Geometry(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return nullptr;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
        return nullptr;
    return static_cast<ZPX_COMPLEX_GEOM*>(geometry);
}

// The last link of from whose target is to; a new one (held by from) when there is none.
ZPX_SECTOR_LINK* Link_Between(ZPX_SECTOR* from, ZPX_SECTOR* to)
{
    for (int i = from->Link_Count(); i-- > 0;)
    {
        ZPX_REFERENCE* link = from->Get_Link(i);
        if (link != nullptr && link->Is_Kind_Of(zpx_id::SCLK) &&
            static_cast<ZPX_SECTOR_LINK*>(link)->Get_Target() == to)
            return static_cast<ZPX_SECTOR_LINK*>(link);
    }
    auto* link = Sector_Create<ZPX_SECTOR_LINK>(zpx_id::SCLK);
    if (link == nullptr)
        return nullptr;
    if (link->Set_Target(to) != ZPX_OK || from->Add_Link(link) != ZPX_OK)
    {
        Sector_Drop(link);
        return nullptr;
    }
    return link;
}
} // namespace

ZPX_LABEL_CLASS(SECTOR_BUILDER, zpx_tools_id::SEBD, zpx_tools_id::SCEP, ZPX_NO_FIELDS, "Sector Builder");

SECTOR_BUILDER::SECTOR_BUILDER()
{
    Reset_Fields();
}

SECTOR_BUILDER::~SECTOR_BUILDER()
{
    Release_Sectors();
}

void SECTOR_BUILDER::Release_Sectors()
{
    for (int32_t i = 0; i < m_Sectors.Count; ++i)
        m_Sectors[i]->Release();
    m_Sectors.Count = 0;
}

ZPX_SCENE* SECTOR_BUILDER::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr)
        return nullptr;
    // The list names the sectors of this run only, and holds them while it does. Kept from one run to the next
    // without a reference, it would name the sectors of a scene that may be gone by now: the sector lookup,
    // which searches the list first, would then link portals and groups into a freed sector of another
    // scene (a crash, or a scene pointing into another).
    Release_Sectors();
    m_Scene = scene;
    scene->Update();
    for (PASS pass : {PASS::Sectors, PASS::Portals, PASS::Anti_Portals, PASS::Groups})
        Run_Pass(pass, scene);
    m_Scene = nullptr;
    return scene;
}

bool SECTOR_BUILDER::Run_Pass(PASS pass, ZPX_NODE* node)
{
    // Children, then members; a child that moved or left leaves its place to the next one.
    for (int i = 0; i < node->Child_Count();)
    {
        ZPX_NODE* child = node->Get_Child(i);
        if (child == nullptr || !Run_Pass(pass, child))
            ++i;
    }
    for (int i = 0; i < node->Member_List_Count();)
    {
        ZPX_NODE* member = node->Member_At(i);
        if (member == nullptr || !Run_Pass(pass, member))
            ++i;
    }
    if (node == m_Scene)
        return false;
    switch (pass)
    {
    case PASS::Sectors:
        return Convert_Sector(node);
    case PASS::Portals:
        return Convert_Portal(node, false);
    case PASS::Anti_Portals:
        return Convert_Portal(node, true);
    case PASS::Groups:
        return Move_Group(node);
    }
    return false;
}

bool SECTOR_BUILDER::Convert_Sector(ZPX_NODE* node)
{
    if (!node->Is_Kind_Of(zpx_id::MESH) || !Has_Prefix(node->Get_Name(), kSectorPrefix))
        return false;
    ZPX_NODE* parent = node->Get_Parent();
    if (parent == nullptr)
        return false;
    ZPX_SECTOR* sector = Build_Sector(node);
    if (sector == nullptr)
        return false;
    sector->Add_Ref(); // the list's reference
    if (m_Sectors.Push(sector) != ZPX_OK)
    {
        sector->Release();
        return false;
    }
    node->Add_Ref(); // kept alive while its children move
    if (node->Child_Count() > 0)
    {
        auto* holder = Sector_Create<ZPX_NODE>(zpx_id::NODE);
        if (holder != nullptr && holder->Set_Parent(sector) == ZPX_OK)
        {
            (void)holder->Set_Local_Matrix(node->Get_World_Matrix());
            while (node->Child_Count() > 0)
            {
                ZPX_NODE* child = node->Get_Child(0);
                ZPX_NODE* target = child->Is_Kind_Of(zpx_id::SECT) ? static_cast<ZPX_NODE*>(sector) : holder;
                if (child->Set_Parent(target) != ZPX_OK)
                    break; // cannot happen for a fresh holder; stops rather than spinning
            }
        }
        else
            Sector_Drop(holder);
    }
    int placed = sector->Set_Parent(parent);
    if (placed == ZPX_OK)
        (void)node->Detach(); // the parent's reference goes; ours follows below
    node->Release();
    return placed == ZPX_OK;
}

ZPX_SECTOR* SECTOR_BUILDER::Build_Sector(ZPX_NODE* mesh)
{
    ZPX_COMPLEX_GEOM* geometry = Editable_Geometry(mesh);
    if (geometry == nullptr)
    {
        // A sector mesh already stripped, static or progressive gives no sector: the log says so (it once passed
        // in silence, and a level built from it had no sector at all).
        if (mesh != nullptr && mesh->Is_Kind_Of(zpx_id::MESH) && static_cast<ZPX_MESH*>(mesh)->Get_Geometry())
            Log_Not_Editable("SECTOR_BUILDER", mesh);
        return nullptr;
    }
    const ZPX_MATRIX world = *mesh->Get_World_Matrix();
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ZPX_BSP_NODE* root = nullptr;
    int result = zpx_geometry::Build_Sector_Bsp(data->Positions, data->Position_Count, geometry->Get_Faces(),
                                                geometry->Face_Count(), world, root);
    if (result != zpx_geometry::GEOMETRY_OK)
    {
        if (result == zpx_geometry::GEOMETRY_BAD_INDEX)
            Note_Logged_Failure(ZPX_ERROR_BAD_DATA);
        if (result == zpx_geometry::GEOMETRY_BAD_INDEX)
            if (PROGRESS_LOG* log = Get_Log())
                log->Get_Stream() << "Error : the sector mesh \"" << mesh->Get_Name()
                                  << "\" is not converted: " << zpx_geometry::Geometry_Result_Text(result) << "\r\n"
                                  << std::flush;
        return nullptr;
    }
    auto* sector = Sector_Create<ZPX_SECTOR>(zpx_id::SECT);
    auto* bsp = Sector_Create<ZPX_BSP>(zpx_id::BSP_);
    if (sector == nullptr || bsp == nullptr || bsp->Set_Root(root) != ZPX_OK)
    {
        ZPX_BSP_NODE::Delete_Tree(root);
        Sector_Drop(sector);
        Sector_Drop(bsp);
        return nullptr;
    }
    ZPX_SPHERE sphere = *geometry->Get_Bounding_Sphere();
    sphere.centre = sphere.centre * world;
    if (sector->Set_Bsp(bsp) != ZPX_OK || sector->Set_Name(mesh->Get_Name()) != ZPX_OK ||
        sector->Set_Bounding_Sphere(&sphere) != ZPX_OK)
    {
        Sector_Drop(sector); // releases the BSP it holds
        return nullptr;
    }
    return sector;
}

bool SECTOR_BUILDER::Build_Portal(ZPX_NODE* mesh, ZPX_PORTAL* first, ZPX_PORTAL* second)
{
    ZPX_COMPLEX_GEOM* geometry = Editable_Geometry(mesh);
    if (geometry == nullptr && mesh != nullptr && mesh->Is_Kind_Of(zpx_id::MESH) &&
        static_cast<ZPX_MESH*>(mesh)->Get_Geometry() != nullptr)
        Log_Not_Editable("SECTOR_BUILDER", mesh); // no portal, as for a sector above
    if (geometry == nullptr || first == nullptr || second == nullptr)
        return false;
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    zpx_geometry::PORTAL_OUTLINE outline;
    int result = zpx_geometry::Compute_Portal_Outline(data->Positions, data->Position_Count, geometry->Get_Faces(),
                                                      geometry->Face_Count(), *geometry->Get_Bounding_Sphere(),
                                                      *mesh->Get_World_Matrix(), outline);
    if (result != zpx_geometry::GEOMETRY_OK)
    {
        if (result == zpx_geometry::GEOMETRY_BAD_INDEX)
            Note_Logged_Failure(ZPX_ERROR_BAD_DATA);
        if (result == zpx_geometry::GEOMETRY_BAD_INDEX)
            if (PROGRESS_LOG* log = Get_Log())
                log->Get_Stream() << "Error : the portal mesh \"" << mesh->Get_Name()
                                  << "\" is not converted: " << zpx_geometry::Geometry_Result_Text(result) << "\r\n"
                                  << std::flush;
        return false;
    }
    const int count = int(outline.Points.size());
    std::vector<ZPX_VECTOR> reversed(outline.Points.rbegin(), outline.Points.rend());
    return first->Set_Outline(count, outline.Points.data()) == ZPX_OK &&
           first->Set_Plane(&outline.First_Plane) == ZPX_OK && second->Set_Outline(count, reversed.data()) == ZPX_OK &&
           second->Set_Plane(&outline.Second_Plane) == ZPX_OK && first->Refresh() == ZPX_OK &&
           second->Refresh() == ZPX_OK;
}

bool SECTOR_BUILDER::Convert_Portal(ZPX_NODE* node, bool anti)
{
    const char* prefix = anti ? kAntiPortalPrefix : kPortalPrefix;
    if (!node->Is_Kind_Of(zpx_id::MESH) || node->Child_Count() > 0 || !Has_Prefix(node->Get_Name(), prefix))
        return false;
    const ZPX_ID kind = anti ? zpx_id::APOR : zpx_id::PORT;
    auto* first = Sector_Create<ZPX_PORTAL>(kind);
    auto* second = Sector_Create<ZPX_PORTAL>(kind);
    bool done = false;
    if (first != nullptr && second != nullptr && Build_Portal(node, first, second))
    {
        const char* names = node->Get_Name() + std::strlen(prefix);
        const char* separator = std::strchr(names, '_');
        ZPX_SECTOR* a = separator != nullptr ? Find_Sector(names, size_t(separator - names)) : nullptr;
        ZPX_SECTOR* b = separator != nullptr ? Find_Sector(separator + 1, std::strlen(separator + 1)) : nullptr;
        if (a != nullptr && b != nullptr)
        {
            ZPX_SECTOR_LINK* there = Link_Between(a, b);
            ZPX_SECTOR_LINK* back = there != nullptr ? Link_Between(b, a) : nullptr;
            if (back != nullptr)
            {
                if (anti)
                    done = there->Add_Anti_Portal(static_cast<ZPX_ANTI_PORTAL*>(first)) == ZPX_OK &&
                           back->Add_Anti_Portal(static_cast<ZPX_ANTI_PORTAL*>(second)) == ZPX_OK;
                else
                    done = there->Add_Portal(first) == ZPX_OK && back->Add_Portal(second) == ZPX_OK;
            }
        }
    }
    // Portals the links took are held by them now; the others go.
    Sector_Drop(first);
    Sector_Drop(second);
    if (!done)
        return false;
    return node->Detach() == ZPX_OK;
}

bool SECTOR_BUILDER::Move_Group(ZPX_NODE* node)
{
    if (!Has_Prefix(node->Get_Name(), kGroupPrefix))
        return false;
    const char* rest = node->Get_Name() + std::strlen(kGroupPrefix);
    ZPX_SECTOR* sector = Find_Sector(rest, std::strlen(rest));
    // A group already under its sector stays: moving it to the end of the same list would bring the walk
    // back to it for ever. A sector inside the group cannot take it either (the core refuses the loop).
    if (sector == nullptr || node->Get_Parent() == sector)
        return false;
    return node->Set_Parent(sector) == ZPX_OK;
}

ZPX_SECTOR* SECTOR_BUILDER::Find_Sector(const char* text, size_t length) const
{
    std::string wanted = kSectorPrefix;
    wanted.append(text, length);
    for (int32_t i = 0; i < m_Sectors.Count; ++i)
    {
        const char* name = m_Sectors[i]->Get_Name();
        if (name != nullptr && wanted == name)
            return m_Sectors[i];
    }
    if (m_Scene == nullptr)
        return nullptr;
    auto matches = [&wanted](ZPX_NODE* node) { return node->Get_Name() != nullptr && wanted == node->Get_Name(); };
    if (matches(m_Scene))
        return m_Scene;
    // Depth first through the scene's sectors and their own, every list from the last to the first.
    std::vector<ZPX_SECTOR*> stack{m_Scene};
    while (!stack.empty())
    {
        ZPX_SECTOR* sector = stack.back();
        stack.pop_back();
        if (sector != m_Scene && matches(sector))
            return sector;
        for (int i = 0; i < sector->Member_Count(); ++i) // the last member comes off the stack first
        {
            ZPX_NODE* member = sector->Get_Member(i);
            if (member != nullptr && member->Is_Kind_Of(zpx_id::SECT))
                stack.push_back(static_cast<ZPX_SECTOR*>(member));
        }
    }
    return nullptr;
}

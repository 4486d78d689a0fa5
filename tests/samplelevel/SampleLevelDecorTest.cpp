// The sample level's decor as the build leaves it in the build's data folder (SAMPLE_LEVEL_DATA): its three
// sectors joined by portals, the static collision the game's characters collide with, the trigger volumes
// and cameras merged after the lighting, the shadow casters, and the light baked into its colour octree
// (the torches lit, the negative ambient zones dark).
#include "ToolsTestSupport.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
const std::string kData = SAMPLE_LEVEL_DATA;

struct LOADED_DECOR
{
    ZPX_SCENE* Scene = nullptr;
    LOADED_DECOR()
    {
        ZPX_REFERENCE* loaded =
            tools_test::Kernel()->Load_Object((kData + "/Datas/Levels/SampleLevel/decor.qs3").c_str(), 0);
        if (loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN))
        {
            loaded->Add_Ref();
            Scene = static_cast<ZPX_SCENE*>(loaded);
        }
    }
    ~LOADED_DECOR()
    {
        if (Scene != nullptr)
            Scene->Release();
    }
};

/// Every node below root, children and sector members, depth first.
void Walk(ZPX_NODE* node, const std::function<void(ZPX_NODE*)>& visit)
{
    visit(node);
    for (int i = 0; i < node->Child_Count(); ++i)
        Walk(node->Get_Child(i), visit);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Walk(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), visit);
}

TEST(SampleLevelDecor, SectorsPortalsAndTheStaticCollision)
{
    LOADED_DECOR decor;
    ASSERT_NE(decor.Scene, nullptr);
    ZPX_SCENE* scene = decor.Scene;
    ASSERT_EQ(scene->Sector_Count(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < scene->Sector_Count(); ++i)
    {
        ZPX_NODE* sector = scene->Get_Sector(i);
        names.push_back(sector->Get_Name() != nullptr ? sector->Get_Name() : "");
        EXPECT_GE(static_cast<ZPX_SECTOR*>(sector)->Link_Count(), 1) << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sector_Guard", "Sector_Hall", "Sector_Vault"}));
    // A point in each room lies in its sector.
    const float rooms[3][2] = {{400, 400}, {1200, 400}, {2000, 400}};
    for (const auto& room : rooms)
    {
        const ZPX_VECTOR point(room[0], room[1], 100);
        EXPECT_NE(scene->Find_Sector(&point), nullptr) << room[0];
    }

    // The level's static collision, welded from the rooms' collision meshes, on the scene node; no other
    // node keeps a collision of its own but the trigger volumes.
    ZPX_REFERENCE* collision = scene->Get_Collision();
    ASSERT_NE(collision, nullptr);
    EXPECT_TRUE(collision->Is_Kind_Of(zpx_id::CSTC));
    int others = 0;
    Walk(scene,
         [&](ZPX_NODE* node)
         {
             const char* name = node->Get_Name();
             if (node != scene && node->Get_Collision() != nullptr && name != nullptr &&
                 std::strncmp(name, "sector_", 7) != 0 && std::strncmp(name, "T_", 2) != 0)
                 ++others;
         });
    EXPECT_EQ(others, 0);
    EXPECT_NE(scene->Find_Node("$$SHADOW$$"), nullptr);

    // Segments at a standing head's height: the hall's pillars (60 wide, at (250, 250) and (550, 550), merged
    // from their own file) stop them as the walls do; open floor does not.
    struct SEGMENT_CASE
    {
        const char* Name;
        float From[2], To[2];
        bool Hit;
        float Stop[2]; // where a hit segment ends
    };
    const SEGMENT_CASE segments[] = {
        {"first pillar", {100, 250}, {400, 250}, true, {220, 250}},
        {"second pillar", {550, 700}, {550, 400}, true, {550, 580}},
        {"hall wall", {400, 700}, {400, 900}, true, {400, 800}},
        {"open hall", {100, 400}, {700, 400}, false, {}},
    };
    auto* solid = static_cast<ZPX_COLLISION*>(collision);
    for (const SEGMENT_CASE& segment : segments)
    {
        SCOPED_TRACE(segment.Name);
        ZPX_COLLISION_QUERY query;
        query.Segment_Start = ZPX_VECTOR(segment.From[0], segment.From[1], 160);
        query.Segment_End = ZPX_VECTOR(segment.To[0], segment.To[1], 160);
        query.Mode = ZPX_COLLIDE_RESPOND;
        EXPECT_EQ(solid->Collide(&query, nullptr) > 0, segment.Hit);
        if (segment.Hit)
        {
            EXPECT_NEAR(query.Segment_End.x, segment.Stop[0], 1.0f);
            EXPECT_NEAR(query.Segment_End.y, segment.Stop[1], 1.0f);
        }
    }
}

TEST(SampleLevelDecor, TriggerVolumesAndCamerasSurviveTheBuild)
{
    LOADED_DECOR decor;
    ASSERT_NE(decor.Scene, nullptr);
    struct VOLUME_CASE
    {
        const char* Name;
        float Inside[3];
        float Outside[3];
    };
    const VOLUME_CASE volumes[] = {
        {"sector_CamHall", {400, 400, 100}, {1200, 400, 100}},
        {"sector_CamGuard", {1200, 400, 100}, {400, 400, 100}},
        // The hall's volume leaves out its nooks behind the pillars, which have volumes of their own; the guard
        // room's leaves out the nook behind the opened hall door.
        {"sector_CamHall", {60, 410, 30}, {60, 330, 30}},
        {"sector_CamHall", {400, 740, 30}, {470, 740, 30}},
        {"sector_CamNookWest", {60, 330, 30}, {60, 410, 30}},
        {"sector_CamNookNorth", {470, 740, 30}, {400, 740, 30}},
        {"sector_CamGuard", {1000, 500, 30}, {850, 500, 30}},
        {"sector_CamDoorNook", {850, 500, 30}, {1000, 500, 30}},
        {"sector_CamVault", {2000, 400, 100}, {1200, 400, 100}},
        {"T_HallDoor", {730, 400, 50}, {400, 400, 50}},
        {"T_Arrows", {1750, 400, 50}, {2000, 400, 50}},
        {"T_Chest", {2250, 600, 50}, {2000, 200, 50}},
        {"T_Trapdoor", {2150, 250, 50}, {2150, 600, 50}},
        {"T_LevelEnd", {2150, 250, 10}, {2150, 400, 10}},
    };
    for (const VOLUME_CASE& volume : volumes)
    {
        SCOPED_TRACE(volume.Name);
        ZPX_NODE* node = decor.Scene->Find_Node(volume.Name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->Get_Collision(), nullptr);
        const ZPX_VECTOR inside(volume.Inside[0], volume.Inside[1], volume.Inside[2]);
        const ZPX_VECTOR outside(volume.Outside[0], volume.Outside[1], volume.Outside[2]);
        EXPECT_EQ(node->Is_Point_Inside(&inside), 1);
        EXPECT_EQ(node->Is_Point_Inside(&outside), 0);
    }
    for (const char* camera : {"CamHall", "CamGuard", "CamVault", "CamNookWest", "CamNookNorth", "CamDoorNook"})
    {
        ZPX_NODE* node = decor.Scene->Find_Node(camera);
        ASSERT_NE(node, nullptr) << camera;
        EXPECT_TRUE(node->Is_Kind_Of(zpx_id::CAME)) << camera;
    }
}

/// Whether the segment from a to b on the floor plan passes through the square of half width half around c.
bool Decor_Sight_Meets_Square(const float a[2], const float b[2], const float c[2], float half)
{
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 2; ++k)
    {
        const double d = double(b[k]) - a[k], lo = c[k] - half - a[k], hi = c[k] + half - a[k];
        if (d == 0)
        {
            if (lo > 0 || hi < 0)
                return false;
            continue;
        }
        const double enter = std::min(lo / d, hi / d), leave = std::max(lo / d, hi / d);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1)
            return false;
    }
    return true;
}

// The hall's two floor-to-ceiling pillars leave a nook behind each, as its camera sees them, where the hero
// would be hidden whole: there the nook's own volume gives the view to a camera that sees him. Every place the
// hero can stand in the hall (his middle 30 from walls and pillars) is tested: where every point of his figure,
// whichever way he faces (within 38.5 of his middle, his arms the widest of him), is behind a pillar from the hall
// camera, the hall camera's volume must not hold him, a nook's must, and its camera must see his middle past both
// pillars; where the hall camera's volume holds him, it sees part of him.
TEST(SampleLevelDecor, TheHallCameraNeverWatchesTheHeroHiddenWholeBehindAPillar)
{
    LOADED_DECOR decor;
    ASSERT_NE(decor.Scene, nullptr);
    const float pillars[2][2] = {{250, 250}, {550, 550}};
    // His arms reach 38.5 from his middle; a little more here, as the round is tested at 64 points.
    const float half = 30, reach = 38.6f;
    auto eye_of = [&](const char* name, float eye[2])
    {
        ZPX_NODE* node = decor.Scene->Find_Node(name);
        if (node == nullptr)
            return false;
        const ZPX_VECTOR at = node->Get_World_Matrix()->Get_Translation();
        eye[0] = at.x, eye[1] = at.y;
        return true;
    };
    float hall_eye[2], nook_eyes[2][2];
    ASSERT_TRUE(eye_of("CamHall", hall_eye));
    ASSERT_TRUE(eye_of("CamNookWest", nook_eyes[0]));
    ASSERT_TRUE(eye_of("CamNookNorth", nook_eyes[1]));
    ZPX_NODE* hall = decor.Scene->Find_Node("sector_CamHall");
    ZPX_NODE* nooks[2] = {decor.Scene->Find_Node("sector_CamNookWest"), decor.Scene->Find_Node("sector_CamNookNorth")};
    ASSERT_TRUE(hall != nullptr && nooks[0] != nullptr && nooks[1] != nullptr);
    auto hidden = [&](const float eye[2], const float point[2])
    {
        for (const auto& pillar : pillars)
            if (Decor_Sight_Meets_Square(eye, point, pillar, half))
                return true;
        return false;
    };
    int hidden_count[2] = {0, 0};
    for (float x = 30; x <= 770; x += 4)
        for (float y = 30; y <= 770; y += 4)
        {
            bool off_pillars = true;
            for (const auto& pillar : pillars)
            {
                const float dx = std::max(std::fabs(x - pillar[0]) - half, 0.0f);
                const float dy = std::max(std::fabs(y - pillar[1]) - half, 0.0f);
                off_pillars = off_pillars && dx * dx + dy * dy >= 30 * 30;
            }
            if (!off_pillars)
                continue;
            // The figure hidden whole: his middle and the points of his reach all round, those inside a pillar
            // hidden too.
            bool whole = true;
            for (int k = -1; k < 64 && whole; ++k)
            {
                const double angle = k * 6.283185307 / 64;
                const float r = k < 0 ? 0 : reach;
                const float point[2] = {x + r * float(std::cos(angle)), y + r * float(std::sin(angle))};
                bool in_pillar = false;
                for (const auto& pillar : pillars)
                    in_pillar = in_pillar ||
                                (std::fabs(point[0] - pillar[0]) <= half && std::fabs(point[1] - pillar[1]) <= half);
                whole = in_pillar || hidden(hall_eye, point);
            }
            const ZPX_VECTOR at(x, y, 30);
            const float middle[2] = {x, y};
            const int in_hall = hall->Is_Point_Inside(&at);
            const int in_nook[2] = {nooks[0]->Is_Point_Inside(&at), nooks[1]->Is_Point_Inside(&at)};
            SCOPED_TRACE(testing::Message() << "at " << x << " " << y);
            EXPECT_LE(in_hall + in_nook[0] + in_nook[1], 1);
            if (whole)
            {
                EXPECT_EQ(in_hall, 0);
                EXPECT_EQ(in_nook[0] + in_nook[1], 1);
            }
            else if (in_hall == 0)
            {
                EXPECT_EQ(in_nook[0] + in_nook[1], 1) << "in no camera volume of the hall";
            }
            for (int n = 0; n < 2; ++n)
                if (in_nook[n] != 0)
                {
                    hidden_count[n] += whole ? 1 : 0;
                    EXPECT_FALSE(hidden(nook_eyes[n], middle)) << "the nook's camera does not see him";
                }
            if (in_hall != 0)
            {
                EXPECT_FALSE(whole);
            }
        }
    // Both nooks are there, each some 250 places of this grid.
    EXPECT_GT(hidden_count[0], 150);
    EXPECT_GT(hidden_count[1], 150);
}

/// The colour octree file: records of 45 bytes, depth first.
struct OCTREE_CELL
{
    float Min[3], Max[3];
    uint32_t Sum[3], Count;
    int Depth;
};

std::vector<OCTREE_CELL> Read_Octree(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<OCTREE_CELL> cells;
    std::vector<int> pending = {0}; // depths still to read
    while (!pending.empty())
    {
        const int depth = pending.back();
        pending.pop_back();
        char record[45];
        if (!in.read(record, sizeof record) || std::memcmp(record, "OCTR", 4) != 0)
            return {};
        OCTREE_CELL cell{};
        std::memcpy(cell.Min, record + 4, 12);
        std::memcpy(cell.Max, record + 16, 12);
        std::memcpy(cell.Sum, record + 28, 12);
        std::memcpy(&cell.Count, record + 40, 4);
        cell.Depth = depth;
        cells.push_back(cell);
        if (record[44] != 0)
            for (int k = 0; k < 8; ++k)
                pending.push_back(depth + 1);
    }
    return cells;
}

/// The brightness (mean of red, green and blue) of the deepest cell with samples holding the point.
double Brightness_At(const std::vector<OCTREE_CELL>& cells, float x, float y, float z)
{
    const OCTREE_CELL* best = nullptr;
    for (const OCTREE_CELL& cell : cells)
        if (cell.Count > 0 && x >= cell.Min[0] && x < cell.Max[0] && y >= cell.Min[1] && y < cell.Max[1] &&
            z >= cell.Min[2] && z < cell.Max[2] && (best == nullptr || cell.Depth > best->Depth))
            best = &cell;
    if (best == nullptr)
        return -1;
    return double(best->Sum[0] + best->Sum[1] + best->Sum[2]) / (3.0 * best->Count);
}

TEST(SampleLevelDecor, TheColourOctreeHoldsTheBakedLight)
{
    const std::vector<OCTREE_CELL> cells = Read_Octree(kData + "/Datas/Levels/SampleLevel/decor.oct");
    ASSERT_GT(cells.size(), 8u);
    // Under the hall's torch against the guard room's dark corner (a negative ambient sphere) and the back
    // of the vault (a negative ambient box, darkest at its back wall).
    const double torch = Brightness_At(cells, 400, 400, 10);
    const double corner = Brightness_At(cells, 1570, 30, 10);
    const double vault_back = Brightness_At(cells, 2390, 400, 10);
    ASSERT_GE(torch, 0);
    ASSERT_GE(corner, 0);
    ASSERT_GE(vault_back, 0);
    EXPECT_GT(torch, corner * 2 + 10);
    EXPECT_GT(torch, vault_back * 2 + 10);
}
} // namespace

// The textures of the rooms' static geometry carry every smaller level down to one texel, each the box
// average of the one above it: the renderer samples the level that fits the screen, so walls seen at a grazing
// angle from the room cameras do not shimmer.
TEST(SampleLevelDecor, TheRoomTexturesCarryTheirSmallerLevels)
{
    LOADED_DECOR decor;
    ASSERT_NE(decor.Scene, nullptr);
    int textures = 0;
    for (int s = 0; s < decor.Scene->Sector_Count(); ++s)
    {
        ZPX_NODE* sector = decor.Scene->Get_Sector(s);
        for (int c = 0; c < sector->Child_Count(); ++c)
        {
            ZPX_NODE* child = sector->Get_Child(c);
            ZPX_GEOMETRY* geometry =
                child->Is_Kind_Of(zpx_id::MESH) ? static_cast<ZPX_MESH*>(child)->Get_Geometry() : nullptr;
            if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::STGM))
                continue;
            const ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
            for (int t = 0; t < tables->Textures.Count; ++t)
            {
                ZPX_TEXTURE_UNIT* texture = tables->Textures.Items[t];
                ZPX_IMAGE* image = texture != nullptr ? texture->Get_Image() : nullptr;
                if (image == nullptr)
                    continue;
                ++textures;
                const ZPX_IMAGE_HEADER header = *image->Get_Header();
                SCOPED_TRACE(texture->Get_Name() != nullptr ? texture->Get_Name() : "(unnamed)");
                ASSERT_EQ(header.Format, zpx_format::RGBA);
                int expected = 1;
                while ((header.Width >> expected) > 0 || (header.Height >> expected) > 0)
                    ++expected;
                ASSERT_GT(expected, 1);
                ASSERT_EQ(header.Levels, expected);
                // Every texel of level 1 is the mean of its 2 x 2 texels of level 0 (to rounding).
                int pitch0 = 0, pitch1 = 0;
                const auto* level0 = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch0));
                const auto* level1 = static_cast<const uint8_t*>(image->Lock(1, ZPX_LOCK_READ, &pitch1));
                ASSERT_NE(level0, nullptr);
                ASSERT_NE(level1, nullptr);
                int wrong = 0;
                for (int y = 0; y < std::max(header.Height / 2, 1); ++y)
                    for (int x = 0; x < std::max(header.Width / 2, 1); ++x)
                        for (int k = 0; k < 3; ++k)
                        {
                            int sum = 0;
                            for (int dy = 0; dy < 2; ++dy)
                                for (int dx = 0; dx < 2; ++dx)
                                    sum += level0[(2 * y + dy) * pitch0 + (2 * x + dx) * 4 + k];
                            const int got = level1[y * pitch1 + x * 4 + k];
                            if (std::abs(got - sum / 4) > 1)
                                ++wrong;
                        }
                EXPECT_EQ(wrong, 0);
                (void)image->Unlock(1);
                (void)image->Unlock(0);
            }
        }
    }
    EXPECT_GE(textures, 3); // floors, walls and ceilings at least
}

namespace
{
/// The meshes of a scene file, and how many of them carry the flag that receives the characters' shadows.
struct SHADOW_MESHES
{
    int Meshes = 0, Receiving = 0;
};

SHADOW_MESHES Receiving_Meshes(const std::string& file)
{
    SHADOW_MESHES counted;
    ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(file.c_str(), 0);
    if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_id::SCEN))
        return counted;
    loaded->Add_Ref();
    Walk(static_cast<ZPX_SCENE*>(loaded),
         [&](ZPX_NODE* node)
         {
             if (!node->Is_Kind_Of(zpx_id::MESH))
                 return;
             ++counted.Meshes;
             counted.Receiving += (node->Get_Flags() & 0x200) != 0 ? 1 : 0;
         });
    loaded->Release();
    return counted;
}
} // namespace

// The level kit marks an object's meshes to receive the characters' shadows, as the guide tells an author to do
// for an object whose file says "[RECEIVE_SHADOW] true": the chest's file, written by the sample build with no
// mesh marked, has every mesh marked once zpx_make_level receive-shadow has run on a copy of it.
TEST(SampleLevelDecor, TheLevelKitMarksAnObjectsMeshesToReceiveShadows)
{
    const std::string source = kData + "/Datas/Objects/SampleLevel/chest.qs3";
    const SHADOW_MESHES before = Receiving_Meshes(source);
    ASSERT_GT(before.Meshes, 0);
    EXPECT_EQ(before.Receiving, 0);
    char folder[] = "/tmp/zpx_receive_shadow_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/chest.qs3";
    {
        std::ifstream in(source, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
    }
    const std::string command = "'" + std::string(ZPX_MAKE_LEVEL) + "' receive-shadow '" + copy + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const SHADOW_MESHES after = Receiving_Meshes(copy);
    EXPECT_EQ(after.Meshes, before.Meshes);
    EXPECT_EQ(after.Receiving, after.Meshes);
    std::remove(copy.c_str());
    std::remove(folder);
}

// A dropped caltrop (the object the game lays on the ground for each one dropped) is an iron jack like the pile's:
// spikes lying flat both ways and one standing up, not the flat square plate it was (a dark block on the floor).
TEST(SampleLevelDecor, ADroppedCaltropIsAJackOfSpikes)
{
    ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(
        (kData + "/Datas/Objects/Throwing_Objects/chausse_trappe_fx/chausse_trappe_fx.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    int vertices = 0, near_a_corner = 0;
    Walk(static_cast<ZPX_SCENE*>(loaded),
         [&](ZPX_NODE* node)
         {
             if (!node->Is_Kind_Of(zpx_id::MESH) || static_cast<ZPX_MESH*>(node)->Get_Geometry() == nullptr)
                 return;
             const ZPX_VERTEX_DATA* data = static_cast<ZPX_MESH*>(node)->Get_Geometry()->Get_Vertex_Data();
             for (int32_t i = 0; data != nullptr && i < data->Position_Count; ++i, ++vertices)
             {
                 const ZPX_VECTOR& p = data->Positions[i];
                 const float at[3] = {p.x, p.y, p.z};
                 for (int k = 0; k < 3; ++k)
                     lo[k] = std::min(lo[k], at[k]), hi[k] = std::max(hi[k], at[k]);
                 // A plate has vertices at the corners of its square; a jack's spikes leave them empty.
                 near_a_corner += std::fabs(p.x) > 8 && std::fabs(p.y) > 8;
             }
         });
    loaded->Release();
    ASSERT_GT(vertices, 0);
    EXPECT_GE(hi[2] - lo[2], 15.0f) << "no spike stands up";
    EXPECT_GE(hi[0] - lo[0], 20.0f);
    EXPECT_GE(hi[1] - lo[1], 20.0f);
    EXPECT_EQ(near_a_corner, 0) << "a square plate";
}

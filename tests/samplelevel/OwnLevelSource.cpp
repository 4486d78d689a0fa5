// own_level_source: a level of our own, modelled the way tools/samplelevel/README.md ("A level of your own")
// tells a level author, as a small generator writes it (a modelling package's exporter would write the same
// nodes and user texts). It is not the sample: three rooms of other sizes in a row along y, joined by doorways
// on the line x = 300: the cellar where the hero starts, a long low passage and a high chapel; a brazier in the
// chapel linked as a dynamic object ("Ecr_Brazier", typed OBJ_DL); a sky merged after the lighting that also
// holds the rooms' cameras and the volumes that switch to them.
//
//     own_level_source ROOT NAME [SCALE]
//
// writes below the data folder ROOT:
//   Datas/Decors/NAME/NAME.qs3   the modelled level (rooms typed OBJ_S, their collision OBJ_C, sectors, portals,
//                                lights, the brazier's anchor);
//   Datas/Decors/NAME/sky.qs3    the "sky to merge scene": the sky, the cameras CamCellar, CamPassage and
//                                CamChapel, the volumes sector_CamCellar ...;
//   Datas/Objects/NAME/brazier.qs3  the brazier's own file: its top node "Ecr_Brazier" at the origin.
// SCALE (default 1) multiplies every length: the level is modelled in centimetres, the game's unit; 0.01 makes
// the same level in metres. Exit code: 0, 1 for a wrong command line, 2 when a file cannot be made.
#include "SceneKit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace sample_level;

namespace
{
float gScale = 1.0f;

ZPX_VECTOR P(float x, float y, float z)
{
    return ZPX_VECTOR(x * gScale, y * gScale, z * gScale);
}

/// A room: its box, and the doorway (x from 240 to 360, 220 high) in its +y wall, toward the next room.
struct OWN_ROOM
{
    const char* Name;
    float X0, X1, Y0, Y1, Height;
};

constexpr OWN_ROOM kOwnRooms[] = {
    {"Cellar", 0, 600, 0, 500, 300},
    {"Passage", 150, 450, 500, 1300, 260},
    {"Chapel", -100, 700, 1300, 2000, 500},
};
constexpr int kOwnRoomCount = 3;
constexpr float kOwnDoorFrom = 240, kOwnDoorTo = 360, kOwnDoorHeight = 220;

/// The walls of a room, facing into it, with the doorway in the -y wall (from the room before) and in the +y wall
/// (to the room after).
void Own_Walls(MESH_BUILDER& walls, const OWN_ROOM& room, bool door_before, bool door_after)
{
    const float s = gScale;
    walls.Wall_X(room.X0 * s, room.Y0 * s, room.Y1 * s, 0, room.Height * s, true);
    walls.Wall_X(room.X1 * s, room.Y0 * s, room.Y1 * s, 0, room.Height * s, false);
    struct SIDE
    {
        float Y;
        bool Door;
        bool TowardPlusY;
    };
    for (const SIDE side : {SIDE{room.Y0, door_before, true}, SIDE{room.Y1, door_after, false}})
    {
        if (!side.Door)
        {
            walls.Wall_Y(side.Y * s, room.X0 * s, room.X1 * s, 0, room.Height * s, side.TowardPlusY);
            continue;
        }
        walls.Wall_Y(side.Y * s, room.X0 * s, kOwnDoorFrom * s, 0, room.Height * s, side.TowardPlusY);
        walls.Wall_Y(side.Y * s, kOwnDoorTo * s, room.X1 * s, 0, room.Height * s, side.TowardPlusY);
        walls.Wall_Y(side.Y * s, kOwnDoorFrom * s, kOwnDoorTo * s, kOwnDoorHeight * s, room.Height * s,
                     side.TowardPlusY);
    }
}

SURFACE Own_Lit(SURFACE surface)
{
    Check(surface.Material->Set_Flags(surface.Material->Get_Flags() | ZPX_MATERIAL_LIT), "marking a material lit");
    return surface;
}

void Make_Own_Level(const std::string& root, const std::string& name)
{
    SCENE_FILE file(name.c_str());
    SURFACE floor = Own_Lit(file.Surface("own_floor", Stone_Floor(), 150.0f * gScale));
    SURFACE wall = Own_Lit(file.Surface("own_wall", Brick_Wall(), 120.0f * gScale));
    SURFACE ceiling = Own_Lit(file.Surface("own_ceiling", Wood_Planks(), 150.0f * gScale));
    SURFACE plain = file.Surface("own_plain", Iron_Plate(), 200.0f * gScale);
    const float cell = 100.0f * gScale; // lit per vertex: cells of a metre are enough here
    for (int r = 0; r < kOwnRoomCount; ++r)
    {
        const OWN_ROOM& room = kOwnRooms[r];
        const std::string room_name = room.Name;
        const bool before = r > 0, after = r + 1 < kOwnRoomCount;
        // The sector: a closed box the size of the room.
        MESH_BUILDER sector(plain);
        // It reaches a little beyond the floor and the ceiling, whose centres it must hold.
        sector.Box(P(room.X0, room.Y0, -10), P(room.X1, room.Y1, room.Height + 10));
        file.Mesh(sector, ("Sector_" + room_name).c_str(), nullptr);
        // What is drawn: the floor, the walls and the ceiling (OBJ_S).
        MESH_BUILDER ground(floor, cell);
        ground.Quad(P(room.X0, room.Y0, 0), P(room.X1, room.Y0, 0), P(room.X1, room.Y1, 0), P(room.X0, room.Y1, 0));
        file.Text(file.Mesh(ground, (room_name + "_Floor").c_str(), nullptr), {"Type = OBJ_S"});
        MESH_BUILDER walls(wall, cell);
        Own_Walls(walls, room, before, after);
        file.Text(file.Mesh(walls, (room_name + "_Walls").c_str(), nullptr), {"Type = OBJ_S"});
        MESH_BUILDER top(ceiling, cell);
        top.Quad(P(room.X0, room.Y1, room.Height), P(room.X1, room.Y1, room.Height), P(room.X1, room.Y0, room.Height),
                 P(room.X0, room.Y0, room.Height));
        file.Text(file.Mesh(top, (room_name + "_Ceiling").c_str(), nullptr), {"Type = OBJ_S"});
        // What is solid: the floor and the walls (OBJ_C), the doorways open.
        MESH_BUILDER solid(plain);
        solid.Quad(P(room.X0, room.Y0, 0), P(room.X1, room.Y0, 0), P(room.X1, room.Y1, 0), P(room.X0, room.Y1, 0));
        Own_Walls(solid, room, before, after);
        file.Text(file.Mesh(solid, (room_name + "_Collision").c_str(), nullptr), {"Type = OBJ_C"});
        // A torch high in the middle of the room, baked into the vertex colours.
        const float cx = (room.X0 + room.X1) / 2, cy = (room.Y0 + room.Y1) / 2;
        file.Text(file.Light(zpx_id::LOMN, (room_name + "_Torch").c_str(), nullptr, P(cx, cy, room.Height - 40),
                             ZPX_COLOR(1.0f, 0.8f, 0.55f, 1.0f), 300 * gScale, 1000 * gScale),
                  {"Type = LIGHT_S"});
        // The doorway to the next room: the portal between the two sectors.
        if (after)
        {
            MESH_BUILDER portal(plain);
            portal.Quad(P(kOwnDoorFrom, room.Y1, 0), P(kOwnDoorTo, room.Y1, 0), P(kOwnDoorTo, room.Y1, kOwnDoorHeight),
                        P(kOwnDoorFrom, room.Y1, kOwnDoorHeight));
            file.Mesh(portal, (std::string("Portal_") + room.Name + "_" + kOwnRooms[r + 1].Name).c_str(), nullptr);
        }
    }
    file.Light(zpx_id::LAMB, "Ambient", nullptr, P(300, 1000, 200), ZPX_COLOR(0.25f, 0.25f, 0.28f, 1));
    // The brazier in the chapel, off the way through: a dynamic linked object. The anchor links the object's
    // file (a data path below the build's object reference path); its first child gives the type.
    ZPX_NODE* anchor = file.Node(zpx_id::NODE, "Ecr_Brazier", nullptr, P(550, 1800, 0));
    file.Text(anchor, {("Link = Datas\\Objects\\" + name + "\\brazier.qs3").c_str()});
    file.Text(file.Node(zpx_id::NODE, "Brazier", anchor), {"Type = OBJ_DL", "Collision = 0"});
    file.Save(root + "/Datas/Decors/" + name + "/" + name + ".qs3");
}

void Make_Own_Sky(const std::string& root, const std::string& name)
{
    SCENE_FILE file((name + "Sky").c_str());
    // The sky: a large box seen from inside, around the whole level.
    SURFACE sky = file.Surface("own_sky", Cloth(70, 90, 150), 2000.0f * gScale);
    MESH_BUILDER dome(sky);
    dome.Box(P(-5000, -5000, -1000), P(5000, 7000, 4000), true);
    file.Mesh(dome, "Sky", nullptr);
    // The rooms' cameras, each on the line x = 300 behind the hero on his way through its room (the chapel's
    // and the passage's stand in the room before, looking through the doorway), and the volume of each room
    // that switches to its camera ("sector_" + the camera's name).
    struct OWN_CAMERA
    {
        const char* Camera;
        float Y, Z;
    };
    const OWN_CAMERA cameras[kOwnRoomCount] = {
        {"CamCellar", 20, 250}, {"CamPassage", 420, 200}, {"CamChapel", 1220, 200}};
    for (int r = 0; r < kOwnRoomCount; ++r)
    {
        const OWN_ROOM& room = kOwnRooms[r];
        file.Camera(cameras[r].Camera, nullptr, P(300, cameras[r].Y, cameras[r].Z), P(300, cameras[r].Y + 500, 60));
        const float hx = (room.X1 - room.X0) / 2, hy = (room.Y1 - room.Y0) / 2, hz = room.Height / 2;
        file.Collision_Box((std::string("sector_") + cameras[r].Camera).c_str(), nullptr,
                           P(room.X0 + hx, room.Y0 + hy, hz), P(-hx, -hy, -hz), P(hx, hy, hz), zpx_id::CLST);
    }
    file.Save(root + "/Datas/Decors/" + name + "/sky.qs3");
}

void Make_Own_Brazier(const std::string& root, const std::string& name)
{
    SCENE_FILE file("Brazier");
    SURFACE iron = Own_Lit(file.Surface("own_brazier", Iron_Plate(), 60.0f * gScale));
    // The file's top node is its anchor, at the origin: the game places the object at its dummy minus this
    // node's translation.
    ZPX_NODE* top = file.Node(zpx_id::NODE, "Ecr_Brazier", nullptr);
    MESH_BUILDER stand(iron);
    stand.Box(P(-25, -25, 0), P(25, 25, 90));
    file.Mesh(stand, "Brazier_Mesh", top);
    file.Save(root + "/Datas/Objects/" + name + "/brazier.qs3");
}
} // namespace

int main(int argc, char** argv)
{
    Set_Program("own_level_source");
    if (argc < 3 || argc > 4 || argv[1][0] == '\0' || argv[2][0] == '\0')
    {
        std::fprintf(stderr, "usage: own_level_source ROOT NAME [SCALE]\n");
        return 1;
    }
    if (argc == 4)
    {
        char* end = nullptr;
        gScale = std::strtof(argv[3], &end);
        if (end == argv[3] || *end != '\0' || !(gScale > 0.0f))
        {
            std::fprintf(stderr, "own_level_source: the scale %s is no positive number\n", argv[3]);
            return 1;
        }
    }
    const std::string root = argv[1], name = argv[2];
    Make_Own_Level(root, name);
    Make_Own_Sky(root, name);
    Make_Own_Brazier(root, name);
    Kernel()->Release();
    return 0;
}

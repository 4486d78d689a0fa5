// The sample's second level, "SampleCellar": the cellar under the vault's trapdoor, where the hero arrives with
// what he carries. Two rooms in a row along x, 3 m high (units are centimetres, z is up): the stair room where
// he arrives (x 0-600) and the crypt (600-1400). The doorway between them is a low passage: a beam across it
// (the object "LowBeam") blocks the way of anyone standing, and lets the hero through while he walks crouched
// (the level file's PASSAGE_BAISSE trigger). In the crypt a loose floor tile ("Tile") clicks and sinks under his
// step and switches on the level's end, the trigger before the crypt's far door, whose script ends the game.
//
// zpx_make_level's part "cellar" writes, below the data root:
//   Datas/Decors/SampleCellar/samplecellar.qs3  the source level for the level build (rooms, portal, lights)
//   Datas/Decors/SampleCellar/markers.qs3       its cameras and trigger volumes
//   Datas/Levels/SampleCellar/gameplay.qs3       the start position, the objects' places, a sound's place
//   Datas/Objects/SampleCellar/beam.qs3, tile.qs3 the passage's beam and the floor tile
//   Datas/Objects/SampleCellar/urn_model.qs3      the crypt's urn as modelled, a smooth round mesh, which the
//                                                  build makes progressive with zpxjob's progressive builder
//                                                  into urn.qs3 (cmake/SampleLevelJob.cmake): the game draws
//                                                  it with less detail the farther it stands from the camera
// The text files beside them (the level file, the decor, the objects) are in data/SampleLevel.
#include "LevelParts.h"
#include "SceneKit.h"

#include <string>
#include <vector>

namespace sample_level
{
namespace
{
ZPX_VECTOR Cellar_V(float x, float y, float z)
{
    return ZPX_VECTOR(x, y, z);
}

constexpr float kCellarHeight = 300.0f;
constexpr float kCellarDepth = 800.0f; // along y
/// The low passage in the wall x = 600: from y 340 to 460, 240 high, a beam across it from 120 up.
constexpr float kCellarPassageX = 600.0f;
constexpr float kCellarPassageFrom = 340.0f;
constexpr float kCellarPassageTo = 460.0f;
constexpr float kCellarPassageHeight = 240.0f;
constexpr float kCellarBeamLow = 120.0f;
constexpr float kCellarBeamHalf = 40.0f; // its thickness along x, each side of the wall
/// Where the urn stands, in the crypt's corner at the far wall's -y end.
constexpr float kCellarUrnX = 1250.0f;
constexpr float kCellarUrnY = 110.0f;

struct CELLAR_ROOM
{
    const char* Name; // the sector is "Sector_<Name>"
    float X0, X1;
};
constexpr CELLAR_ROOM kCellarRooms[] = {{"Stair", 0, 600}, {"Crypt", 600, 1400}};

constexpr TRIGGER_VOLUME kCellarVolumes[] = {
    // The stair room's camera watches the hero up to the middle of the passage's far side, the crypt's
    // beyond.
    {"sector_CamStair", 350, 400, 150, 350, 400, 150},
    {"sector_CamCrypt", 1050, 400, 150, 350, 400, 150},
    {"T_LowPassage", 600, 400, 100, 110, 60, 100}, // the passage and a step before and after it
    {"T_Tile", 950, 400, 50, 40, 40, 50},          // on the floor tile
    {"Script_Exit", 1320, 400, 100, 70, 150, 100}, // before the crypt's far door
};

SURFACE Cellar_Lit(SURFACE surface)
{
    Check(surface.Material->Set_Flags(surface.Material->Get_Flags() | ZPX_MATERIAL_LIT), "marking a material lit");
    return surface;
}

void Make_Cellar_Source(const std::string& root)
{
    SCENE_FILE file("SampleCellar");
    SURFACE floor = Cellar_Lit(file.Surface("sc_floor", Stone_Floor(), 200.0f));
    SURFACE wall = Cellar_Lit(file.Surface("sc_wall", Brick_Wall(), 150.0f));
    SURFACE ceiling = Cellar_Lit(file.Surface("sc_ceiling", Stone_Floor(), 250.0f));
    SURFACE iron = Cellar_Lit(file.Surface("sc_iron", Iron_Plate(), 120.0f));
    SURFACE plain = file.Surface("sc_plain", Iron_Plate(), 200.0f);

    for (const CELLAR_ROOM& room : kCellarRooms)
    {
        const std::string name = room.Name;
        const bool before = room.X0 > 0, after = room.X1 < 1400;
        MESH_BUILDER sector(plain);
        sector.Box(Cellar_V(room.X0, 0, 0), Cellar_V(room.X1, kCellarDepth, kCellarHeight));
        file.Mesh(sector, ("Sector_" + name).c_str(), nullptr);

        MESH_BUILDER ground(floor, 50.0f);
        ground.Quad(Cellar_V(room.X0, 0, 0), Cellar_V(room.X1, 0, 0), Cellar_V(room.X1, kCellarDepth, 0),
                    Cellar_V(room.X0, kCellarDepth, 0));
        file.Text(file.Mesh(ground, (name + "_Floor").c_str(), nullptr), {"Type = OBJ_S"});

        MESH_BUILDER walls(wall, 50.0f);
        MESH_BUILDER solid(plain);
        for (MESH_BUILDER* builder : {&walls, &solid})
        {
            builder->Wall_X(room.X0, 0, kCellarDepth, 0, kCellarHeight, true, before ? kCellarPassageFrom : 0,
                            before ? kCellarPassageTo : 0, kCellarPassageHeight);
            builder->Wall_X(room.X1, 0, kCellarDepth, 0, kCellarHeight, false, after ? kCellarPassageFrom : 0,
                            after ? kCellarPassageTo : 0, kCellarPassageHeight);
            builder->Wall_Y(0, room.X0, room.X1, 0, kCellarHeight, true);
            builder->Wall_Y(kCellarDepth, room.X0, room.X1, 0, kCellarHeight, false);
        }
        file.Text(file.Mesh(walls, (name + "_Walls").c_str(), nullptr), {"Type = OBJ_S"});
        solid.Quad(Cellar_V(room.X0, 0, 0), Cellar_V(room.X1, 0, 0), Cellar_V(room.X1, kCellarDepth, 0),
                   Cellar_V(room.X0, kCellarDepth, 0));
        file.Text(file.Mesh(solid, (name + "_Collision").c_str(), nullptr), {"Type = OBJ_C"});

        MESH_BUILDER top(ceiling, 50.0f);
        top.Quad(Cellar_V(room.X0, kCellarDepth, kCellarHeight), Cellar_V(room.X1, kCellarDepth, kCellarHeight),
                 Cellar_V(room.X1, 0, kCellarHeight), Cellar_V(room.X0, 0, kCellarHeight));
        file.Text(file.Mesh(top, (name + "_Ceiling").c_str(), nullptr), {"Type = OBJ_S"});
    }
    MESH_BUILDER portal(plain);
    portal.Quad(Cellar_V(kCellarPassageX, kCellarPassageFrom, 0), Cellar_V(kCellarPassageX, kCellarPassageTo, 0),
                Cellar_V(kCellarPassageX, kCellarPassageTo, kCellarPassageHeight),
                Cellar_V(kCellarPassageX, kCellarPassageFrom, kCellarPassageHeight));
    file.Mesh(portal, "Portal_Stair_Crypt", nullptr);

    // The crypt's far door, an iron plate on its end wall, where the level ends.
    MESH_BUILDER door(iron, 40.0f);
    door.Box(Cellar_V(1390, 330, 0), Cellar_V(1400, 470, 250));
    file.Text(file.Mesh(door, "Crypt_Door", nullptr), {"Type = OBJ_S"});

    // The light: a dim ambient light, a torch in each room and a lamp over the far door baked in; a lamp of the
    // crypt that lights the hero too; a high light for the shadows.
    file.Light(zpx_id::LAMB, "Ambient", nullptr, Cellar_V(700, 400, 150), ZPX_COLOR(0.16f, 0.16f, 0.2f, 1));
    file.Text(file.Light(zpx_id::LOMN, "Stair_Torch", nullptr, Cellar_V(300, 700, 250), ZPX_COLOR(1.0f, 0.78f, 0.5f, 1),
                         200, 800),
              {"Type = LIGHT_S"});
    file.Text(file.Light(zpx_id::LOMN, "Crypt_Torch", nullptr, Cellar_V(900, 100, 250), ZPX_COLOR(1.0f, 0.78f, 0.5f, 1),
                         200, 800),
              {"Type = LIGHT_S"});
    file.Text(file.Light(zpx_id::LOMN, "Exit_Lamp", nullptr, Cellar_V(1330, 400, 270), ZPX_COLOR(1.0f, 0.9f, 0.6f, 1),
                         150, 500),
              {"Type = LIGHT_S"});
    file.Text(file.Light(zpx_id::LOMN, "Crypt_Lamp", nullptr, Cellar_V(1000, 400, 270), ZPX_COLOR(0.6f, 0.7f, 1, 1),
                         200, 700),
              {"Type = LIGHT_D"});
    file.Text(file.Light(zpx_id::LOMN, "Shadow_Light", nullptr, Cellar_V(700, 400, 1000), ZPX_COLOR(1, 1, 1, 1), 0, 0),
              {"Type = LIGHT_O"});
    file.Save(root + "/Datas/Decors/SampleCellar/samplecellar.qs3");
}

void Make_Cellar_Markers(const std::string& root)
{
    SCENE_FILE file("SampleCellarMarkers");
    // Each camera stands behind the hero's way, on its line (y = 400), and looks along it: the up arrow leads
    // him straight away from it, through the passage, over the tile and to the far door.
    file.Camera("CamStair", nullptr, Cellar_V(20, 400, 200), Cellar_V(330, 400, 60));
    file.Camera("CamCrypt", nullptr, Cellar_V(650, 400, 270), Cellar_V(1000, 400, 40));
    file.Trigger_Volumes(kCellarVolumes);
    file.Save(root + "/Datas/Decors/SampleCellar/markers.qs3");
}

void Make_Cellar_Gameplay(const std::string& root)
{
    SCENE_FILE file("CellarGamePlay");
    // The hero arrives in the middle of the stair room, facing the passage (+x; the figures face +y).
    SCENE_FILE::Turn_Z(file.Node(zpx_id::NODE, "Start_Tivaud", nullptr, Cellar_V(320, 400, 30)), -1.57079633f);
    file.Node(zpx_id::NODE, "Pos_Beam", nullptr, Cellar_V(kCellarPassageX, 400, 0));
    file.Node(zpx_id::NODE, "Pos_Tile", nullptr, Cellar_V(950, 400, 0));
    // The urn stands in the crypt's corner by the far wall, off the hero's way: the crypt's camera sees it
    // near, the stair room's (behind the wall) from across both rooms.
    file.Node(zpx_id::NODE, "Pos_Urn", nullptr, Cellar_V(kCellarUrnX, kCellarUrnY, 0));
    file.Node(zpx_id::NODE, "Snd_Crypt_Drip", nullptr, Cellar_V(1250, 700, 250));
    file.Camera("GameCam", nullptr, Cellar_V(150, -200, 400), Cellar_V(400, 400, 0));
    file.Save(root + "/Datas/Levels/SampleCellar/gameplay.qs3");
}

/// An object: "Top" holding the hinge "Arm" with the object's mesh, lit by its own ambient light; with a
/// blocking box, "Col_<name>" from lo to hi.
void Make_Cellar_Object(const std::string& path, const char* name, SCENE_FILE& file, const MESH_BUILDER& shape,
                        bool blocks, const ZPX_VECTOR& lo, const ZPX_VECTOR& hi)
{
    ZPX_NODE* top = file.Node(zpx_id::NODE, "Top", nullptr);
    ZPX_NODE* arm = file.Node(zpx_id::NODE, "Arm", top);
    ZPX_MESH* mesh = file.Mesh(shape, (std::string(name) + "_Mesh").c_str(), arm);
    file.Light_Meshes(file.Light(zpx_id::LAMB, "Ambient", nullptr, Cellar_V(0, 0, 0), ZPX_COLOR(0.6f, 0.6f, 0.6f, 1)),
                      {mesh});
    if (blocks)
        file.Collision_Box(("Col_" + std::string(name)).c_str(), top, Cellar_V(0, 0, 0), lo, hi, zpx_id::CLST);
    file.Save(path);
}

void Make_Cellar_Objects(const std::string& root)
{
    const std::string folder = root + "/Datas/Objects/SampleCellar/";
    {
        // The beam: a low lintel across the passage on two posts at the doorway's sides, whose box blocks the
        // whole doorway (the characters' collision sphere sits low, so the beam's height alone would stop no
        // one). The posts reach the floor: the game wraps the object in a sphere around its meshes and tests
        // its collision only for what comes within that sphere, which the lintel alone holds too high.
        SCENE_FILE file("LowBeam");
        SURFACE wood = Cellar_Lit(file.Surface("obj_beam", Wood_Planks(), 80.0f));
        wood.Material->Get_Parameters()->Ambient = ZPX_COLOR(1, 1, 1, 1);
        MESH_BUILDER beam(wood);
        beam.Box(Cellar_V(-kCellarBeamHalf, -60, kCellarBeamLow), Cellar_V(kCellarBeamHalf, 60, kCellarPassageHeight));
        beam.Box(Cellar_V(-kCellarBeamHalf, -60, 0), Cellar_V(kCellarBeamHalf, -52, kCellarBeamLow));
        beam.Box(Cellar_V(-kCellarBeamHalf, 52, 0), Cellar_V(kCellarBeamHalf, 60, kCellarBeamLow));
        Make_Cellar_Object(folder + "beam.qs3", "LowBeam", file, beam, true, Cellar_V(-kCellarBeamHalf, -60, 0),
                           Cellar_V(kCellarBeamHalf, 60, kCellarPassageHeight));
    }
    {
        // The floor tile: a slab of smaller stones than the floor's, which its automate sinks under the hero.
        SCENE_FILE file("Tile");
        SURFACE stone = Cellar_Lit(file.Surface("obj_tile", Stone_Floor(), 60.0f));
        stone.Material->Get_Parameters()->Ambient = ZPX_COLOR(1, 1, 1, 1);
        MESH_BUILDER slab(stone);
        slab.Box(Cellar_V(-40, -40, 0), Cellar_V(40, 40, 3));
        Make_Cellar_Object(folder + "tile.qs3", "Tile", file, slab, false, Cellar_V(-40, -40, 0), Cellar_V(40, 40, 3));
    }
    {
        // The urn: a green glazed jar 60 high, turned round in 32 segments (some 700 faces), as a modelling
        // package exports it; the build turns its mesh into a progressive one. Nothing else in the cellar is
        // green, so a picture tells it apart.
        SCENE_FILE file("Urn");
        SURFACE glaze = Cellar_Lit(file.Surface("obj_urn", Cloth(70, 160, 95), 20.0f));
        glaze.Material->Get_Parameters()->Ambient = ZPX_COLOR(1, 1, 1, 1);
        ZPX_NODE* top = file.Node(zpx_id::NODE, "Top", nullptr);
        ZPX_NODE* arm = file.Node(zpx_id::NODE, "Arm", top);
        const std::vector<PLAN_POINT> profile = {{9, 0},   {15, 3},  {19, 9},  {22, 17}, {23, 25}, {22, 33},
                                                 {19, 40}, {14, 46}, {10, 50}, {9, 54},  {11, 58}, {13, 60}};
        ZPX_MESH* mesh = file.Lathe(glaze, "Urn_Mesh", arm, profile, 32);
        file.Light_Meshes(
            file.Light(zpx_id::LAMB, "Ambient", nullptr, Cellar_V(0, 0, 0), ZPX_COLOR(0.6f, 0.6f, 0.6f, 1)), {mesh});
        file.Save(folder + "urn_model.qs3");
    }
}
} // namespace

void Make_Cellar(const std::string& root)
{
    Make_Cellar_Source(root);
    Make_Cellar_Markers(root);
    Make_Cellar_Gameplay(root);
    Make_Cellar_Objects(root);
}
} // namespace sample_level

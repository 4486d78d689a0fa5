// zpx_make_level: writes the scenes of the sample level into a game data folder, as the modelling package's
// exporter gives them, ready for the level build and the game.
//
//     zpx_make_level PART ROOT
//
// PART chooses what is written below ROOT (the game's data root), so the build can make the parts side by
// side and remake only the part whose source changed:
//   decor       Datas/Decors/SampleLevel/samplelevel.qs3: the source level the level build (zpxjob, class
//               "Kestrane") turns into the game's decor: three rooms ("Sector_" meshes) joined by two
//               doorways ("Portal_" meshes), their floors, walls and ceilings typed OBJ_S, collision meshes
//               typed OBJ_C, static lights (LIGHT_S; an ambient light), a dynamic light (LIGHT_D), a shadow
//               light (LIGHT_O), two negative ambient zones (a sphere and a box), and two pillars placed as
//               external objects ("Ecr_" anchors linking Datas/Objects/SampleLevel/pillar.qs3, written too);
//               Datas/Decors/SampleLevel/markers.qs3: the cameras and the trigger volumes, merged into the
//               built level after its lighting (the build's "sky to merge scene").
//   gameplay    Datas/Levels/SampleLevel/gameplay.qs3: the start positions, object places, arrow-trap
//               markers, effect, damage and sound dummies; Datas/Levels/SampleLevel/waypoints.way: the
//               guard's waypoint graph.
//   characters  Datas/Persos/SampleLevel/{tivaud,tivaud_model,guard,servant,disguise}.qs3: the hero, the guard, the
//   servant
//               and the hero in disguise.
//   objects     Datas/Objects/SampleLevel/{door,gate,chest,trapdoor,crate,stones,caltrops,purse}.qs3 and the
//               throwing stone Datas/Objects/Throwing_Objects/caillou_a_jetter/caillou_a_jetter.qs3 (collision
//               helpers: "Col_" boxes that block, a "PUSH_PULL" box on the crate for the hero to grip).
//   automates   Datas/Anims/SampleLevel: the automates of the characters and objects (".aut") and their
//               node animations (".anf").
//   sounds      Datas/Sounds/SampleLevel and Datas/Musics/SampleLevel: synthesised waves (the music also as
//               Datas/Musics/souterrain/souter.wav, the menus' music).
//   scenario    Datas/Scenario/scenario.scn: the level's chapter and the scripts of the guard, the gate and
//               the trapdoor.
//   effects     Datas/Fx/*.qst: the pictures of the game's particle effects (fire, smoke, flies, dust);
//               Datas/Menu/*.qst and Datas/Loadings/fond_SampleLevel.qst: the menu pages' and the loading
//               screen's pictures.
//   interface   the game's own screens: the loading screen's scene (Datas/Loadings/Loader_Epee.qs3), the
//               in-game display and the inventory (Datas/Interfaces/InGame: gargoyles, item icons, bars, the
//               inventory picture with its item places, every item's objects, the items file), the padlocks
//               of lock picking and the stacks of stones and caltrops.
//   cellar      the second level, the cellar under the trapdoor (Cellar.cpp): its source level and markers in
//               Datas/Decors/SampleCellar, its gameplay scene in Datas/Levels/SampleCellar, its beam and floor
//               tile in Datas/Objects/SampleCellar.
//   intro       the pictures and sound of the intro movie, into the folder ROOT (not a data folder: the
//               build makes Datas/Movies/intro.qsm of them with geqsmenc).
//
// Two commands make the parts of a level of one's own that exist only as the sample's code (see
// tools/samplelevel/README.md, "A level of your own"):
//
//     zpx_make_level places FILE NAME=X,Y,Z[,TURN] ...
//         places nodes in the gameplay scene FILE (the level file's "[GEOM]"; made when there is none): each
//         NAME at X, Y, Z (centimetres, z up), turned TURN degrees about z (counter-clockwise seen from above;
//         a character started there at 0 faces -y, at 90 +x). A NAME the scene holds at its top is moved there
//         (keeping its turn when no TURN is given), another is added; every other node stays as it is;
//     zpx_make_level add-level ROOT NAME LEVEL_FILE
//         adds the level NAME, whose level file is the data path LEVEL_FILE, to the scenario
//         ROOT/Datas/Scenario/scenario.scn that the scenario part wrote, with one chapter ("Chapter1", the
//         level's start chapter) that gives no scripts; a level of that name already there is left as it is.
//
// Every file is made from code alone (textures drawn from integer noise), so two runs write the same bytes.
// Exit code: 0, 1 for a wrong command line, 2 when a file cannot be made.
#include "LevelLayout.h"
#include "LevelParts.h"
#include "SceneKit.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace sample_level;

namespace
{
ZPX_VECTOR V(float x, float y, float z)
{
    return ZPX_VECTOR(x, y, z);
}

/// The trigger volumes of the level. The level file gives each its type.
constexpr TRIGGER_VOLUME kVolumes[] = {
    // One per room: the camera of the room ("sector_" + the camera's name) takes over when the hero enters. The
    // hall's is a prism of its own (Hall_Camera_Volumes): the hall without its nooks.
    // The guard room's is a prism of its own (Guard_Camera_Volumes): the room without the nook behind the door.
    {"sector_CamVault", 2000, 400, 200, 400, 400, 200},
    {"T_HallDoor", 730, 400, 100, 70, 90, 100},    // before the locked door, hall side
    {"T_Arrows", 1750, 400, 100, 40, 150, 100},    // the arrow trap behind the gate
    {"T_Chest", 2250, 600, 100, 110, 90, 100},     // in front of the chest
    {"T_Trapdoor", 2150, 250, 100, 110, 110, 100}, // around the trapdoor
    {"T_LevelEnd", 2150, 250, 20, 45, 45, 20},     // on the opened trapdoor
};

// --- the hall's nooks ---------------------------------------------------------------------------------------
//
// Seen from the hall camera, each pillar casts a shadow on the floor behind it, toward a wall. How deep in the
// shadow the hero must stand to be hidden whole depends on how he faces: his arms reach kFigureReach from his
// middle, but seen edge on he is only as wide as his trunk (24 deep), and standing so he was hidden whole a
// trunk's half depth inside the shadow's edge. A nook is the shadow behind the pillar, so that wherever the
// hall camera watches him his middle stands out of the shadow and at least half of him shows. The hall
// camera's volume leaves these nooks out, and each nook has a camera and a volume of its own.

/// The nook cameras, one per pillar (in kPillars' order), 3.4 m high like the room cameras, out in the hall
/// beside the nook's pillar: where the sight lines to every place of the nook pass both pillars (checked when
/// the volumes are made), and as near as that allows to the hall camera's heading across the nook, so that the
/// arrows, which move the hero relative to the camera's heading, turn his way little when he steps in (some 30
/// degrees). Nearer that heading the lines to the nook's narrow end, by the pillar, run into it; even here his
/// arm may pass behind the pillar's corner while he stands at that end.
struct NOOK_CAMERA
{
    const char* Name;
    float X, Y;
};
constexpr NOOK_CAMERA kNookCameras[2] = {{"CamNookWest", 400, 350}, {"CamNookNorth", 450, 400}};

/// A nook: its outline counter-clockwise seen from above, beginning with its two corners on the wall it reaches
/// (in the order the hall's outline meets them going counter-clockwise), and that wall (0 y = 0, 1 x = 800,
/// 2 y = 800, 3 x = 0). Wedge holds the narrow wedge where he is hidden whatever his arms do (its apex inside
/// the pillar, then its two corners on the wall), whose middle the nook's camera looks at until he comes in.
struct HALL_NOOK
{
    std::vector<PLAN_POINT> Outline;
    PLAN_POINT Wedge[3];
    int Wall;
};

/// The hall's corners, counter-clockwise seen from above.
std::vector<PLAN_POINT> Hall_Corners()
{
    const float x0 = kRooms[0].X0, x1 = x0 + kRoomSize;
    return {{x0, 0}, {x1, 0}, {x1, kRoomSize}, {x0, kRoomSize}};
}

/// The hall camera's eye on the floor plan.
PLAN_POINT Hall_Camera_Eye()
{
    return {kRooms[0].X0 + kRoomSize - kCameraInset, kCameraInset};
}

/// Whether the segment from a to b passes through the pillar p's square (its edge included).
bool Nook_Segment_Meets_Pillar(double ax, double ay, double bx, double by, int p)
{
    const double dx = bx - ax, dy = by - ay;
    double t0 = 0, t1 = 1;
    const double lo_x = kPillars[p][0] - kPillarHalf, hi_x = kPillars[p][0] + kPillarHalf;
    const double lo_y = kPillars[p][1] - kPillarHalf, hi_y = kPillars[p][1] + kPillarHalf;
    const double sides[4][2] = {{-dx, ax - lo_x}, {dx, hi_x - ax}, {-dy, ay - lo_y}, {dy, hi_y - ay}};
    for (const auto& side : sides)
    {
        if (side[0] == 0)
        {
            if (side[1] < 0)
                return false;
            continue;
        }
        const double t = side[1] / side[0];
        if (side[0] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

using NOOK_POLYGON = std::vector<std::array<double, 2>>;

/// The polygon's part on the side of the line where n . q >= level (one step of Sutherland-Hodgman clipping).
NOOK_POLYGON Nook_Clip(const NOOK_POLYGON& polygon, double nx, double ny, double level)
{
    NOOK_POLYGON kept;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        const double da = nx * a[0] + ny * a[1] - level, db = nx * b[0] + ny * b[1] - level;
        if (da >= 0)
            kept.push_back(a);
        if ((da >= 0) != (db >= 0))
        {
            const double t = da / (da - db);
            kept.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
        }
    }
    return kept;
}

/// Whether the point (x, y) lies in the convex polygon (counter-clockwise), its edge included.
bool Nook_Holds(const NOOK_POLYGON& polygon, double x, double y)
{
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < -1e-6)
            return false;
    }
    return true;
}

/// Whether the nook camera of pillar p sees every place of the convex polygon where the hero can stand (off
/// the pillar by his collision sphere's radius) past both pillars: sampled every 4 cm.
bool Nook_Camera_Sees(int p, const NOOK_POLYGON& polygon)
{
    for (int x = 0; x <= int(kRoomSize); x += 4)
        for (int y = 0; y <= int(kRoomSize); y += 4)
        {
            if (!Nook_Holds(polygon, x, y) ||
                std::max(std::fabs(x - kPillars[p][0]), std::fabs(y - kPillars[p][1])) < kPillarHalf + kStandHeight)
                continue;
            for (int q = 0; q < 2; ++q)
                if (Nook_Segment_Meets_Pillar(kNookCameras[p].X, kNookCameras[p].Y, x, y, q))
                    return false;
        }
    return true;
}

/// The nook behind pillar p. Its far part is the pillar's shadow (between the lines from the camera's eye along
/// the pillar's sides), from the wall up to a line across the shadow behind the pillar, as near the pillar as
/// the nook's camera sees all of it; before that line, toward the pillar, it is the shadow narrowed by
/// kFigureReach, where he is hidden whichever way he faces: a wedge whose apex lies inside the pillar and which
/// the nook's camera sees whole. (Right behind the pillar's back the camera beside the pillar cannot look round
/// it: there the nook keeps to that wedge.)
HALL_NOOK Hall_Nook(int p)
{
    const PLAN_POINT eye = Hall_Camera_Eye();
    const double ex = eye.X, ey = eye.Y;
    const double cx = kPillars[p][0], cy = kPillars[p][1];
    const double dx = cx - ex, dy = cy - ey;
    // The pillar's corners that bound its shadow: the ones seen farthest to either side of its centre.
    double side_angle[2] = {0, 0};
    double side_corner[2][2] = {};
    for (int k = 0; k < 4; ++k)
    {
        const double kx = cx + (k & 1 ? kPillarHalf : -kPillarHalf), ky = cy + (k & 2 ? kPillarHalf : -kPillarHalf);
        const double angle = std::atan2(dx * (ky - ey) - dy * (kx - ex), dx * (kx - ex) + dy * (ky - ey));
        const int side = angle < 0 ? 0 : 1;
        if (std::fabs(angle) > std::fabs(side_angle[side]))
        {
            side_angle[side] = angle;
            side_corner[side][0] = kx;
            side_corner[side][1] = ky;
        }
    }
    NOOK_POLYGON hall_polygon;
    for (const PLAN_POINT& corner : Hall_Corners())
        hall_polygon.push_back({double(corner.X), double(corner.Y)});
    // The shadow narrowed by inset on both sides.
    auto narrowed = [&](double inset)
    {
        NOOK_POLYGON shadow = hall_polygon;
        for (const auto& corner : side_corner)
        {
            // The unit normal of the line from the eye through the corner, toward the pillar's centre.
            const double lx = corner[0] - ex, ly = corner[1] - ey, length = std::hypot(lx, ly);
            double nx = -ly / length, ny = lx / length;
            if (nx * (cx - corner[0]) + ny * (cy - corner[1]) < 0)
                nx = -nx, ny = -ny;
            shadow = Nook_Clip(shadow, nx, ny, nx * corner[0] + ny * corner[1] + inset);
        }
        return shadow;
    };
    const NOOK_POLYGON wedge = narrowed(kFigureReach);
    // A wedge reaching one wall: its apex and two points on that wall.
    const std::vector<PLAN_POINT> hall = Hall_Corners();
    auto wall_of = [&](const std::array<double, 2>& q)
    {
        for (int w = 0; w < 4; ++w)
        {
            const PLAN_POINT &a = hall[size_t(w)], &b = hall[size_t(w + 1) % 4];
            if (std::fabs((b.X - a.X) * (q[1] - a.Y) - (b.Y - a.Y) * (q[0] - a.X)) < 1e-3)
                return w;
        }
        return -1;
    };
    int apex = -1, wall = -1, on_wall = 0;
    for (size_t i = 0; i < wedge.size(); ++i)
    {
        const int w = wall_of(wedge[i]);
        if (w < 0)
            apex = int(i);
        else if (wall < 0 || wall == w)
            wall = w, ++on_wall;
    }
    if (wedge.size() != 3 || apex < 0 || on_wall != 2)
        Stop("the nook behind a hall pillar is not a wedge reaching one wall");
    const auto& top = wedge[size_t(apex)];
    if (std::fabs(top[0] - cx) > kPillarHalf || std::fabs(top[1] - cy) > kPillarHalf)
        Stop("the nook behind a hall pillar does not begin inside the pillar");
    auto snap = [&](const std::array<double, 2>& q) -> PLAN_POINT
    {
        // On the wall exactly, so the hall's outline runs straight through the nook's corners.
        const PLAN_POINT &a = hall[size_t(wall)], &b = hall[size_t(wall + 1) % 4];
        return a.X == b.X ? PLAN_POINT{a.X, float(q[1])} : PLAN_POINT{float(q[0]), a.Y};
    };
    auto point = [](const std::array<double, 2>& q) { return PLAN_POINT{float(q[0]), float(q[1])}; };

    HALL_NOOK nook;
    nook.Wall = wall;
    // The clipped polygon turns as the hall does, so its edge on the wall runs the hall's way: after the apex
    // comes the corner nearer the wall's start.
    nook.Wedge[0] = point(top);
    nook.Wedge[1] = snap(wedge[size_t(apex + 1) % 3]);
    nook.Wedge[2] = snap(wedge[size_t(apex + 2) % 3]);

    // The line across the shadow: the points q with u . q = level, u the camera's heading to the pillar.
    const double length = std::hypot(dx, dy), ux = dx / length, uy = dy / length;
    // The shadow a centimetre in from its edges: the lines from the eye through the pillar's corners run through
    // whole-centimetre places of the floor (the eye and the corners stand on whole centimetres), and a place on
    // the line between two volumes is in neither.
    const NOOK_POLYGON shadow = narrowed(1.0);
    for (double behind = kPillarHalf + kStandHeight; behind <= kRoomSize; behind += 10)
    {
        const double level = ux * cx + uy * cy + behind;
        const NOOK_POLYGON far = Nook_Clip(shadow, ux, uy, level);
        if (!Nook_Camera_Sees(p, far))
            continue;
        const NOOK_POLYGON near = Nook_Clip(wedge, -ux, -uy, -level);
        // far: two corners on the wall and two on the line; near: the apex and two points on the line.
        int first = -1;
        for (size_t i = 0; i < far.size(); ++i)
            if (wall_of(far[i]) == wall && wall_of(far[(i + 1) % far.size()]) == wall)
                first = int(i);
        int near_apex = -1;
        for (size_t i = 0; i < near.size(); ++i)
            if (std::fabs(ux * near[i][0] + uy * near[i][1] - level) > 1e-3)
                near_apex = int(i);
        if (far.size() != 4 || near.size() != 3 || first < 0 || near_apex < 0)
            Stop("the nook behind a hall pillar does not reach one wall across its shadow");
        // Counter-clockwise: the two wall corners, the far corner on the line, round the wedge's point by the
        // pillar, the other corner on the line.
        const auto at = [](const NOOK_POLYGON& polygon, int i) { return polygon[size_t(i) % polygon.size()]; };
        nook.Outline = {snap(at(far, first)),           snap(at(far, first + 1)),   point(at(far, first + 2)),
                        point(at(near, near_apex + 2)), point(at(near, near_apex)), point(at(near, near_apex + 1)),
                        point(at(far, first + 3))};
        if (Outline_Triangles(nook.Outline).size() != 3 * (nook.Outline.size() - 2))
            Stop("the nook behind a hall pillar has an outline that crosses itself");
        return nook;
    }
    Stop(std::string("the camera ") + kNookCameras[p].Name + " does not see the far part of its nook");
    return nook;
}

/// The camera volumes of the hall: the hall without its nooks, and each nook.
std::vector<TRIGGER_PRISM> Hall_Camera_Volumes()
{
    const HALL_NOOK nooks[2] = {Hall_Nook(0), Hall_Nook(1)};
    std::vector<TRIGGER_PRISM> volumes;
    TRIGGER_PRISM hall = {"sector_CamHall", {}, 0, kRoomHeight};
    const std::vector<PLAN_POINT> corners = Hall_Corners();
    for (int w = 0; w < 4; ++w)
    {
        hall.Outline.push_back(corners[size_t(w)]);
        // Into the nook at its first wall corner, round it the other way, out at its second.
        for (const HALL_NOOK& nook : nooks)
            if (nook.Wall == w)
            {
                hall.Outline.push_back(nook.Outline.front());
                hall.Outline.insert(hall.Outline.end(), nook.Outline.rbegin(), nook.Outline.rend() - 1);
            }
    }
    volumes.push_back(hall);
    for (int p = 0; p < 2; ++p)
    {
        // Each nook camera must see the hero wherever he stands in its narrow wedge, past both pillars.
        const HALL_NOOK& nook = nooks[p];
        NOOK_POLYGON wedge;
        for (const PLAN_POINT& corner : nook.Wedge)
            wedge.push_back({corner.X, corner.Y});
        if (!Nook_Camera_Sees(p, wedge))
            Stop(std::string("the camera ") + kNookCameras[p].Name + " does not see all of its nook");
        volumes.push_back({std::string("sector_") + kNookCameras[p].Name, nook.Outline, 0, kRoomHeight});
    }
    return volumes;
}

// --- the nook behind the hall door ------------------------------------------------------------------------
//
// Opened, the hall door stands in the guard room along the doorway's +y post (x 800 to 920 at y 460, 240 high).
// The guard room's camera, in the room's far corner by the wall y = 0 and lower than the others, looks at the
// floor behind it, by the wall x = 800 up to y 545, across the door: the hero standing there was hidden whole.
// That corner of the room is a nook with a camera of its own, east of it and north of the door, whose sight
// lines to every place of the nook run north of the opened door (the nook and the camera both lie at y 460 and
// beyond). It looks west across the nook, some 35 degrees from the way the guard room's camera does.

/// The nook behind the door: the floor from the wall x = 800 to x 930 and from the door's line y 460 to y 560.
constexpr float kDoorNook[4] = {800, 460, 930, 560}; // x0, y0, x1, y1
constexpr NOOK_CAMERA kDoorNookCamera = {"CamDoorNook", 1300, 500};

/// The camera volumes of the guard room: the room without the nook behind the door, and that nook.
std::vector<TRIGGER_PRISM> Guard_Camera_Volumes()
{
    const float x0 = kRooms[1].X0, x1 = x0 + kRoomSize;
    static_assert(kDoorNook[1] >= kDoorTo, "the nook behind the door begins at the door's line");
    if (kDoorNookCamera.Y < kDoorNook[1] || kDoorNook[0] != kRooms[1].X0)
        Stop("the camera of the nook behind the door must stand north of the door, the nook by the hall's wall");
    TRIGGER_PRISM room = {"sector_CamGuard",
                          {{x0, 0},
                           {x1, 0},
                           {x1, kRoomSize},
                           {x0, kRoomSize},
                           {x0, kDoorNook[3]},
                           {kDoorNook[2], kDoorNook[3]},
                           {kDoorNook[2], kDoorNook[1]},
                           {x0, kDoorNook[1]}},
                          0,
                          kRoomHeight};
    TRIGGER_PRISM nook = {std::string("sector_") + kDoorNookCamera.Name,
                          {{kDoorNook[0], kDoorNook[1]},
                           {kDoorNook[2], kDoorNook[1]},
                           {kDoorNook[2], kDoorNook[3]},
                           {kDoorNook[0], kDoorNook[3]}},
                          0,
                          kRoomHeight};
    return {room, nook};
}

/// The middle of a nook's narrow wedge, 60 above the floor: where its camera looks until the hero comes in.
ZPX_VECTOR Nook_Middle(int p)
{
    const HALL_NOOK nook = Hall_Nook(p);
    const PLAN_POINT* w = nook.Wedge;
    return ZPX_VECTOR((w[0].X + w[1].X + w[2].X) / 3, (w[0].Y + w[1].Y + w[2].Y) / 3, 60);
}

// --- decor -------------------------------------------------------------------------------------------------

/// The floor and the walls of room r, facing into the room, doorways open.
void Add_Room_Solid(MESH_BUILDER& solid, int r)
{
    const float x0 = kRooms[r].X0, x1 = x0 + kRoomSize;
    const bool door_before = r > 0, door_after = r + 1 < kRoomCount;
    solid.Quad(V(x0, 0, 0), V(x1, 0, 0), V(x1, kRoomSize, 0), V(x0, kRoomSize, 0));
    solid.Wall_X(x0, 0, kRoomSize, 0, kRoomHeight, true, door_before ? kDoorFrom : 0, door_before ? kDoorTo : 0,
                 kDoorHeight);
    solid.Wall_X(x1, 0, kRoomSize, 0, kRoomHeight, false, door_after ? kDoorFrom : 0, door_after ? kDoorTo : 0,
                 kDoorHeight);
    solid.Wall_Y(0, x0, x1, 0, kRoomHeight, true);
    solid.Wall_Y(kRoomSize, x0, x1, 0, kRoomHeight, false);
}

// A decor surface whose faces keep the light the level build bakes into their vertex colours: its material
// has the lit flag (without it the static builder paints the vertices of textured faces white).
SURFACE Lit(SURFACE surface)
{
    Check(surface.Material->Set_Flags(surface.Material->Get_Flags() | ZPX_MATERIAL_LIT), "marking a material lit");
    return surface;
}

// A world object's surface, drawn in the light of its own ambient light (which the game tints with the colour of
// the world where the object stands, brightened while the object is highlighted) and of the dynamic lights near
// it: the lit flag and a white ambient reflectance.
SURFACE Lit_By_Actor(SURFACE surface)
{
    surface = Lit(surface);
    surface.Material->Get_Parameters()->Ambient = ZPX_COLOR(1, 1, 1, 1);
    return surface;
}

void Make_Pillar(const std::string& root)
{
    SCENE_FILE file("Pillar");
    SURFACE stone = Lit(file.Surface("pillar_stone", Stone_Floor(), 100.0f));
    // The file's anchor sits at the pillar's foot: the level's anchors place it.
    ZPX_NODE* anchor = file.Node(zpx_id::NODE, "Ecr_Pillar", nullptr);
    MESH_BUILDER body(stone);
    body.Box(V(-kPillarHalf, -kPillarHalf, 0), V(kPillarHalf, kPillarHalf, kRoomHeight - 2));
    file.Mesh(body, "Pillar_Body", anchor);
    // Its collision mesh: the level build finds it by the collision object it holds, takes that object off and
    // welds the mesh's own faces into the level's static collision, so the mesh carries the pillar's box
    // itself (a bare node with only a collision object would leave nothing to weld: the characters would walk
    // and see through the pillar).
    MESH_BUILDER solid(stone);
    solid.Box(V(-kPillarHalf, -kPillarHalf, 0), V(kPillarHalf, kPillarHalf, kRoomHeight));
    ZPX_MESH* collision = file.Mesh(solid, "Pillar_Collision", anchor);
    ZPX_COLLISION_MESH* marker = solid.Make_Collision(zpx_id::CLMH);
    Check(collision->Set_Collision(marker), "giving the pillar its collision mesh");
    marker->Release();
    file.Save(root + "/Datas/Objects/SampleLevel/pillar.qs3");
}

void Make_Source_Level(const std::string& root)
{
    SCENE_FILE file("SampleLevel");
    SURFACE floor = Lit(file.Surface("sl_floor", Stone_Floor(), 200.0f));
    SURFACE wall = Lit(file.Surface("sl_wall", Brick_Wall(), 150.0f));
    SURFACE ceiling = Lit(file.Surface("sl_ceiling", Wood_Planks(), 200.0f));
    SURFACE plain = file.Surface("sl_plain", Iron_Plate(), 200.0f);

    for (int r = 0; r < kRoomCount; ++r)
    {
        const ROOM& room = kRooms[r];
        const float x0 = room.X0, x1 = room.X0 + kRoomSize;
        const std::string name = room.Name;
        // The sector: a closed box the size of the room (the sector builder takes it out of the scene).
        MESH_BUILDER sector(plain);
        sector.Box(V(x0, 0, 0), V(x1, kRoomSize, kRoomHeight));
        file.Mesh(sector, ("Sector_" + name).c_str(), nullptr);

        MESH_BUILDER ground(floor, 50.0f);
        ground.Quad(V(x0, 0, 0), V(x1, 0, 0), V(x1, kRoomSize, 0), V(x0, kRoomSize, 0));
        file.Text(file.Mesh(ground, (name + "_Floor").c_str(), nullptr), {"Type = OBJ_S"});

        const bool door_before = r > 0, door_after = r + 1 < kRoomCount;
        MESH_BUILDER walls(wall, 50.0f);
        walls.Wall_X(x0, 0, kRoomSize, 0, kRoomHeight, true, door_before ? kDoorFrom : 0, door_before ? kDoorTo : 0,
                     kDoorHeight);
        walls.Wall_X(x1, 0, kRoomSize, 0, kRoomHeight, false, door_after ? kDoorFrom : 0, door_after ? kDoorTo : 0,
                     kDoorHeight);
        walls.Wall_Y(0, x0, x1, 0, kRoomHeight, true);
        walls.Wall_Y(kRoomSize, x0, x1, 0, kRoomHeight, false);
        file.Text(file.Mesh(walls, (name + "_Walls").c_str(), nullptr), {"Type = OBJ_S"});

        MESH_BUILDER top(ceiling, 50.0f);
        top.Quad(V(x0, kRoomSize, kRoomHeight), V(x1, kRoomSize, kRoomHeight), V(x1, 0, kRoomHeight),
                 V(x0, 0, kRoomHeight));
        file.Text(file.Mesh(top, (name + "_Ceiling").c_str(), nullptr), {"Type = OBJ_S"});

        // What the characters collide with (and the lighting's shadow rays): the floor and the walls, doorways
        // open. The level build welds them into the level's static collision.
        MESH_BUILDER solid(plain);
        Add_Room_Solid(solid, r);
        file.Text(file.Mesh(solid, (name + "_Collision").c_str(), nullptr), {"Type = OBJ_C"});

        // The torch of the room, baked into the vertex colours.
        const ZPX_COLOR warm(1.0f, 0.78f, 0.5f, 1.0f);
        if (r < 2)
            file.Text(
                file.Light(zpx_id::LOMN, (name + "_Torch").c_str(), nullptr, V(x0 + 400, 400, 330), warm, 250, 900),
                {"Type = LIGHT_S"});
    }

    // The doorways: portals between the sectors on either side.
    for (int r = 0; r + 1 < kRoomCount; ++r)
    {
        MESH_BUILDER portal(plain);
        const float x = kRooms[r + 1].X0;
        portal.Quad(V(x, kDoorFrom, 0), V(x, kDoorTo, 0), V(x, kDoorTo, kDoorHeight), V(x, kDoorFrom, kDoorHeight));
        file.Mesh(portal, (std::string("Portal_") + kRooms[r].Name + "_" + kRooms[r + 1].Name).c_str(), nullptr);
    }

    // A dim ambient light (typed LIGHT_S by the build itself), the vault's lamp that also lights the
    // characters (LIGHT_D), a high light whose position casts the characters' shadows (LIGHT_O).
    file.Light(zpx_id::LAMB, "Ambient", nullptr, V(1200, 400, 200), ZPX_COLOR(0.18f, 0.18f, 0.22f, 1));
    file.Text(file.Light(zpx_id::LOMN, "Vault_Lamp", nullptr, V(2000, 400, 330), ZPX_COLOR(0.6f, 0.7f, 1, 1), 200, 800),
              {"Type = LIGHT_D"});
    file.Text(file.Light(zpx_id::LOMN, "Shadow_Light", nullptr, V(1200, 400, 1200), ZPX_COLOR(1, 1, 1, 1), 0, 0),
              {"Type = LIGHT_O"});
    // Negative ambient zones: a dark corner of the guard room (a sphere: black within 100, full light from
    // 350) and the far end of the vault, darkening toward its back wall (a box fading along x, mode 2). The
    // box's dark face lies beyond the wall, so that the floor the hero walks on (the trapdoor's, the chest's)
    // keeps some of its light: at the wall there is still two fifths of it, never the black of a void.
    file.Text(
        file.Light(zpx_id::LOMN, "AMBIENT_NEG_Guard_Corner", nullptr, V(1580, 20, 0), ZPX_COLOR(0, 0, 0, 1), 100, 350),
        {"Type = LIGHT_S"});
    file.Text(file.Light(zpx_id::LOMN, "AMBIENT_NEG_BOX_2000_0_0_2700_800_400_2", nullptr, V(2300, 400, 200),
                         ZPX_COLOR(0, 0, 0, 1), 0, 0),
              {"Type = LIGHT_S"});

    // Two pillars of the hall, external objects merged from their own file.
    for (int p = 0; p < 2; ++p)
    {
        char anchor_name[32];
        std::snprintf(anchor_name, sizeof anchor_name, "Ecr_Pillar%02d", p + 1);
        ZPX_NODE* anchor = file.Node(zpx_id::NODE, anchor_name, nullptr, V(kPillars[p][0], kPillars[p][1], 0));
        file.Text(anchor, {"Link = Datas\\Objects\\SampleLevel\\pillar.qs3"});
        file.Text(file.Node(zpx_id::NODE, "Pillar", anchor), {"Type = OBJ_S", "Collision = 1"});
    }
    file.Save(root + "/Datas/Decors/SampleLevel/samplelevel.qs3");
}

void Make_Markers(const std::string& root)
{
    SCENE_FILE file("SampleLevelMarkers");
    // The room cameras, 3.4 m high in the room's corner farthest from the hall (40 cm from the wall toward the
    // next room, x0 + 800, and from the wall y = 0), looking back across the room and down, toward the point
    // (x0 + 300, 500) 60 cm above the floor, until the hero comes in: the level file has each watch him from
    // there while he is in its room. The guard room's stands lower, 2.8 m, and sees wider (1.3 rad): a watch
    // camera aims at the feet of the one it watches, and from 3.4 m with the others' field of view it looked
    // steeply down on the hero at the gate's wall, where the fight comes, with the guard coming at him from
    // his post cut off at the picture's top edge. Its place and turn stay, so the arrows move the hero as
    // they did.
    for (const ROOM& room : kRooms)
    {
        const bool guard = std::strcmp(room.Name, "Guard") == 0;
        ZPX_NODE* camera = file.Camera((std::string("Cam") + room.Name).c_str(), nullptr,
                                       V(room.X0 + kRoomSize - kCameraInset, kCameraInset, guard ? 280 : kCameraHeight),
                                       V(room.X0 + 300, 500, 60));
        if (guard)
        {
            const float fov = 1.3f;
            Check(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), "widening a camera's view");
        }
    }
    // The cameras of the hall's nooks, each watching the hero while he is in its nook.
    for (int p = 0; p < 2; ++p)
        file.Camera(kNookCameras[p].Name, nullptr, V(kNookCameras[p].X, kNookCameras[p].Y, kCameraHeight),
                    Nook_Middle(p));
    // The camera of the nook behind the hall door, looking at the nook's middle 60 above the floor.
    file.Camera(kDoorNookCamera.Name, nullptr, V(kDoorNookCamera.X, kDoorNookCamera.Y, kCameraHeight),
                V((kDoorNook[0] + kDoorNook[2]) / 2, (kDoorNook[1] + kDoorNook[3]) / 2, 60));
    // The trigger volumes: closed boxes and prisms of an actor's collision kind, which the static build of the
    // level leaves on their nodes.
    file.Trigger_Prisms(Hall_Camera_Volumes());
    file.Trigger_Prisms(Guard_Camera_Volumes());
    file.Trigger_Volumes(kVolumes);
    file.Save(root + "/Datas/Decors/SampleLevel/markers.qs3");
}

// --- gameplay ----------------------------------------------------------------------------------------------

void Make_Gameplay(const std::string& root)
{
    SCENE_FILE file("GamePlay");
    for (const PLACE& place : kPlaces)
    {
        ZPX_NODE* node = file.Node(zpx_id::NODE, place.Name, nullptr, V(place.X, place.Y, place.Z));
        // The figures face +y: a quarter turn has the guard face the hall door (-x).
        if (std::strcmp(place.Name, "Start_Guard") == 0)
            SCENE_FILE::Turn_Z(node, 1.57079633f);
    }
    file.Camera("GameCam", nullptr, V(150, -300, 500), V(400, 400, 0));
    file.Save(root + "/Datas/Levels/SampleLevel/gameplay.qs3");

    std::string way = "[WAYP] " + std::to_string(sizeof kWayPoints / sizeof kWayPoints[0]) + "\r\n";
    char line[160];
    for (const PLACE& point : kWayPoints)
    {
        std::snprintf(line, sizeof line, "[WAY_] %s\r\n[VECTOR] %g %g %g\r\n[WEIGHT] 1\r\n[END_WAY]\r\n", point.Name,
                      double(point.X), double(point.Y), double(point.Z));
        way += line;
    }
    const int point_count = int(sizeof kWayPoints / sizeof kWayPoints[0]);
    for (int i = 0; i < point_count; ++i)
    {
        std::string links;
        int count = 0;
        for (const auto& link : kWayLinks)
            for (int end = 0; end < 2; ++end)
                if (link[end] == i)
                {
                    const PLACE& a = kWayPoints[i];
                    const PLACE& b = kWayPoints[link[1 - end]];
                    const double distance =
                        std::sqrt(double(a.X - b.X) * double(a.X - b.X) + double(a.Y - b.Y) * double(a.Y - b.Y));
                    std::snprintf(line, sizeof line, "[NAME_DESTINATION] %s\r\n[DISTANCE] %.1f\r\n", b.Name, distance);
                    links += line;
                    ++count;
                }
        way += "[LNK_] " + std::to_string(count) + "\r\n" + links + "[END_LNK]\r\n";
    }
    Write_File(root + "/Datas/Levels/SampleLevel/waypoints.way", way);
}

// --- characters --------------------------------------------------------------------------------------------

/// A figure of boxes about 180 high, standing on the origin and facing +y, its limbs separate meshes that the
/// animations turn, with the skeleton nodes the game looks up: "#P_Bip" with its head, hands and feet, the weapon
/// and tool nodes in the right hand.
void Make_Character(const std::string& path, const char* name, const PICTURE& cloth, float scale, bool lit = false)
{
    SCENE_FILE file(name);
    // A lit character is drawn in the light of his light set; the others keep their textures' own colours.
    auto surface = [&](const char* part, const PICTURE& picture, float size)
    {
        SURFACE made = file.Surface((std::string(name) + part).c_str(), picture, size);
        if (!lit)
            return made;
        // Twice the ambient reflectance: the game sets his ambient light to half the world's colour, so the faces
        // his own light does not reach show the world's colour in full, as bright as an unlit figure's.
        made = Lit_By_Actor(made);
        made.Material->Get_Parameters()->Ambient = ZPX_COLOR(2, 2, 2, 1);
        return made;
    };
    SURFACE clothes = surface("_cloth", cloth, 60.0f);
    SURFACE skin = surface("_skin", Skin(), 40.0f);
    SURFACE iron = surface("_iron", Iron_Plate(), 40.0f);
    auto s = [scale](float v) { return v * scale; };
    std::vector<ZPX_MESH*> meshes; // what a lit character's light set lights

    ZPX_NODE* top = file.Node(zpx_id::PRUN, "Top", nullptr);
    static_cast<ZPX_PRUNE*>(top)->Get_Sphere()->radius = s(110);
    static_cast<ZPX_PRUNE*>(top)->Get_Sphere()->centre = ZPX_VECTOR(0, 0, s(90));
    // The hips: everything turns about them.
    ZPX_NODE* bip = file.Node(zpx_id::NODE, "#P_Bip", top, V(0, 0, s(88)));
    for (int side = 0; side < 2; ++side)
    {
        MESH_BUILDER leg(clothes);
        leg.Box(V(s(-8), s(-8), s(-88)), V(s(8), s(8), 0));
        ZPX_MESH* limb = file.Mesh(leg, side == 0 ? "L_Leg" : "R_Leg", bip, V(s(side == 0 ? -13 : 13), 0, 0));
        meshes.push_back(limb);
        // The feet carry the kicks' damage spheres.
        file.Node(zpx_id::NODE, side == 0 ? "#P_Bip_L_Foot" : "#P_Bip_R_Foot", limb, V(0, 0, s(-84)));
    }
    MESH_BUILDER trunk(clothes);
    trunk.Box(V(s(-26), s(-12), 0), V(s(26), s(12), s(62)));
    // The hero's trunk bears the name by which the game's character loader knows his figure and gives it a
    // shadow (the others get one only when the player asks for shadows on every character).
    const bool hero = std::strcmp(name, "Tivaud") == 0 || std::strcmp(name, "TivaudBonneSoeur") == 0;
    ZPX_MESH* chest = file.Mesh(trunk, hero ? "Tivaud_Mesh" : "Trunk", bip);
    meshes.push_back(chest);
    // The chest, where the blows land: the characters' taking damage sphere follows it.
    file.Node(zpx_id::NODE, "#P_Bip_Spine", chest, V(0, 0, s(40)));
    // The game reads where a character looks from the head's z axis (its heading is the angle of that axis
    // in the ground plane, the character's own heading when the head looks straight ahead): the head node
    // turns its z axis to +x, and its mesh is turned back.
    ZPX_NODE* head = file.Node(zpx_id::NODE, "#P_Bip_Head", chest, V(0, 0, s(74)));
    ZPX_MATRIX look;
    const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            look.m[4 * r + c] = rows[r][c];
    look.Set_Translation(ZPX_VECTOR(0, 0, s(74)));
    Check(head->Set_Local_Matrix(&look), "turning the head");
    MESH_BUILDER face(skin);
    face.Box(V(s(-10), s(-10), s(-12)), V(s(10), s(10), s(14)));
    ZPX_MESH* face_node = file.Mesh(face, "Head_Mesh", head);
    meshes.push_back(face_node);
    ZPX_MATRIX back;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            back.m[4 * r + c] = rows[c][r];
    Check(face_node->Set_Local_Matrix(&back), "turning the head's mesh back");
    ZPX_NODE* hands[2] = {};
    for (int side = 0; side < 2; ++side)
    {
        MESH_BUILDER arm(clothes);
        arm.Box(V(s(-6), s(-6), s(-56)), V(s(6), s(6), 0));
        ZPX_MESH* limb = file.Mesh(arm, side == 0 ? "L_Arm" : "R_Arm", chest, V(s(side == 0 ? -32 : 32), 0, s(58)));
        meshes.push_back(limb);
        hands[side] = file.Node(zpx_id::NODE, side == 0 ? "#P_Bip_L_Hand" : "#P_Bip_R_Hand", limb, V(0, 0, s(-56)));
    }
    file.Node(zpx_id::NODE, "#P_Bip_Footsteps", top);
    // What the other characters bump into (hidden by its name).
    file.Collision_Box("Col_Body", top, V(0, 0, 0), V(s(-30), s(-20), 0), V(s(30), s(20), s(180)), zpx_id::CLST);
    // The weapons and tools, hidden or shown by the game as they are drawn.
    MESH_BUILDER blade(iron);
    blade.Box(V(s(-2), s(0), s(-1)), V(s(2), s(60), s(1)));
    meshes.push_back(file.Mesh(blade, "Epee", hands[1]));
    for (const char* tool : {"Dague01", "Dague02", "Hache", "Lanterne", "Matraque", "Mask"})
    {
        ZPX_NODE* node = file.Node(zpx_id::NODE, tool, hands[1]);
        // The hero's lantern carries its flame's light: the game registers the lights under "Lanterne" when he
        // takes the lantern out (a '#' in the name marks a light it switches; the numbers after it, the
        // flicker's shortest and longest period in ms and its depth in percent), and they light him, the
        // characters and objects and the decor's floor and walls about him, in the dark as in a lit room.
        if (hero && std::strcmp(tool, "Lanterne") == 0)
            file.Light(zpx_id::LOMN, "Lanterne_Flamme#120_240_6#", node, V(0, s(12), s(10)),
                       ZPX_COLOR(1.0f, 0.8f, 0.45f, 1), s(180), s(420));
    }
    ZPX_NODE* ambient = file.Light(zpx_id::LAMB, "Ambient", nullptr, V(0, 0, 0), ZPX_COLOR(0.5f, 0.5f, 0.5f, 1));
    // A lit character's meshes share one light set holding his ambient light: the game tints that light with the
    // world's colour where he stands and adds his own light (the lantern's, once he carries it) to the set.
    if (lit)
        file.Light_Meshes(ambient, meshes);
    file.Save(path);
}

// --- objects -----------------------------------------------------------------------------------------------

/// An object of the world: "Top" with its mesh on "Arm" (the hinge that the object's animations turn), the six points
/// where the hero takes it ("dummy_taking_sphere0N", around its middle) and, when it blocks the way, a box collision.
/// An object of the box from lo to hi: its shape on the hinge "Arm" its automate turns. With a body, the shape is
/// only the part that turns (a lid, hinged at `hinge`) and the body stays still on "Top", where its collision
/// box stays too.
void Make_Object(const std::string& path, const char* name, SCENE_FILE& file, const MESH_BUILDER& shape,
                 const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, bool solid, bool movable = false,
                 const MESH_BUILDER* body = nullptr, const ZPX_VECTOR& hinge = ZPX_VECTOR(0, 0, 0))
{
    ZPX_NODE* top = file.Node(zpx_id::NODE, "Top", nullptr);
    ZPX_NODE* arm = file.Node(zpx_id::NODE, "Arm", top, hinge);
    ZPX_MESH* mesh = file.Mesh(shape, (std::string(name) + "_Mesh").c_str(), arm);
    ZPX_MESH* body_mesh = body != nullptr ? file.Mesh(*body, (std::string(name) + "_Body").c_str(), top) : nullptr;
    // The object's own ambient light lights its meshes: the game tints it with the colour of the world where the
    // object stands, brighter while the object is highlighted.
    file.Light_Meshes(file.Light(zpx_id::LAMB, "Ambient", nullptr, V(0, 0, 0), ZPX_COLOR(0.6f, 0.6f, 0.6f, 1)),
                      {mesh, body_mesh});
    const ZPX_VECTOR mid((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    const ZPX_VECTOR around[6] = {V(lo.x, mid.y, mid.z), V(hi.x, mid.y, mid.z), V(mid.x, lo.y, mid.z),
                                  V(mid.x, hi.y, mid.z), V(mid.x, mid.y, lo.z), V(mid.x, mid.y, hi.z)};
    for (int i = 0; i < 6; ++i)
    {
        char dummy[32];
        std::snprintf(dummy, sizeof dummy, "dummy_taking_sphere%02d", i + 1);
        file.Node(zpx_id::NODE, dummy, top, around[i]);
    }
    // Collision helpers stay hidden by their names: "Col_" what blocks the characters; on a movable object
    // its one collision is the "PUSH_PULL" box, which blocks too and which the hero grips to push or pull.
    if (solid)
        file.Collision_Box(("Col_" + std::string(name)).c_str(), body != nullptr ? top : arm, V(0, 0, 0), lo, hi,
                           zpx_id::CLST);
    if (movable)
        file.Collision_Box((std::string(name) + "_PUSH_PULL").c_str(), arm, V(0, 0, 0), lo, hi, zpx_id::CLST);
    file.Save(path);
}

void Make_Objects(const std::string& root)
{
    const std::string folder = root + "/Datas/Objects/SampleLevel/";
    struct BOX_OBJECT
    {
        const char* File;
        const char* Name;
        int Picture; // 0 wood, 1 iron, 2 stone
        ZPX_VECTOR Lo, Hi;
        bool Solid;
        bool Movable;
    };
    // The door and the gate turn about their hinge at the origin and close a doorway 120 wide along y. Both hang
    // on the doorway's +y post (Pos_Door, Pos_Gate) and swing away from the room the hero comes from: the door
    // into the guard room, the gate into the vault. Opened, each stands along the far side of its doorway,
    // behind the hero as the camera of the room he leaves sees him (the hall door swung into the hall stood
    // between the hall's camera and the hero pushing it) and clear of the way through.
    const BOX_OBJECT objects[] = {
        {"door.qs3", "Door", 0, V(-5, -120, 0), V(5, 0, kDoorHeight), true, false},
        {"gate.qs3", "Gate", 1, V(-4, -120, 0), V(4, 0, kDoorHeight), true, false},
        {"chest.qs3", "Chest", 0, V(-50, -30, 0), V(50, 30, 60), true, false},
        {"trapdoor.qs3", "Trapdoor", 1, V(-60, -60, 0), V(60, 60, 6), false, false},
        {"crate.qs3", "Crate", 0, V(-40, -40, 0), V(40, 40, 80), false, true},
        {"stones.qs3", "Stones", 2, V(-25, -25, 0), V(25, 25, 20), false, false},
        // The purse the chest holds, lying inside it (the hero takes it once the lid is open).
        {"purse.qs3", "Purse", 1, V(-10, -8, 0), V(10, 8, 12), false, false},
    };
    for (const BOX_OBJECT& object : objects)
    {
        SCENE_FILE file(object.Name);
        const PICTURE picture = object.Picture == 0   ? Wood_Planks()
                                : object.Picture == 1 ? Iron_Plate()
                                                      : Stone_Floor();
        SURFACE surface = Lit_By_Actor(file.Surface((std::string("obj_") + object.Name).c_str(), picture, 80.0f));
        MESH_BUILDER shape(surface);
        if (std::strcmp(object.Name, "Chest") == 0)
        {
            // The chest: a body and a lid hinged along the body's back top edge (y = hi.y), so that the lid's
            // front lifts as the hinge turns and the body stays where it is. The body is hollow and open at
            // the top, so that with the lid up the eye sees into it, and the purse it holds.
            const ZPX_VECTOR& lo = object.Lo;
            const ZPX_VECTOR& hi = object.Hi;
            const float lid = 26.0f; // a deep lid: the body low enough to be seen into from the room's camera
            MESH_BUILDER body(surface);
            body.Open_Box(lo, V(hi.x, hi.y, hi.z - lid), 4.0f);
            shape.Box(V(lo.x, lo.y - hi.y, 0), V(hi.x, 0, lid));
            Make_Object(folder + object.File, object.Name, file, shape, lo, hi, object.Solid, object.Movable, &body,
                        V(0, hi.y, hi.z - lid));
            continue;
        }
        if (std::strcmp(object.Name, "Trapdoor") == 0)
        {
            // The trapdoor: a lid hinged along its top -x edge, so that it lifts its +x side and stands up on
            // the hinge (its hatch animations turn it about y), never dipping below the floor; under it, the
            // dark shaft it opens, which stays where it is.
            const ZPX_VECTOR& lo = object.Lo;
            const ZPX_VECTOR& hi = object.Hi;
            SURFACE dark = file.Surface("obj_Trapdoor_Shaft", Cloth(12, 10, 9), 80.0f);
            MESH_BUILDER shaft(dark);
            const float z = 1.0f; // just above the floor, hidden by the closed lid
            shaft.Quad(V(lo.x, lo.y, z), V(hi.x, lo.y, z), V(hi.x, hi.y, z), V(lo.x, hi.y, z));
            shape.Box(V(0, lo.y, lo.z - hi.z), V(hi.x - lo.x, hi.y, 0));
            Make_Object(folder + object.File, object.Name, file, shape, lo, hi, object.Solid, object.Movable, &shaft,
                        V(lo.x, 0, hi.z));
            continue;
        }
        shape.Box(object.Lo, object.Hi);
        Make_Object(folder + object.File, object.Name, file, shape, object.Lo, object.Hi, object.Solid, object.Movable);
    }
    // The pile of caltrops: dark iron jacks, each three crossed spikes (one stands up whichever way it lies),
    // four around a fifth on top of them, which the eye tells from the stones' grey heap at a glance.
    {
        SCENE_FILE file("Caltrops");
        SURFACE iron = Lit_By_Actor(file.Surface("obj_Caltrops", Cloth(44, 46, 54), 20.0f));
        MESH_BUILDER spikes(iron);
        const float jacks[][3] = {{-12, -10, 8}, {11, -12, 8}, {-10, 12, 8}, {12, 10, 8}, {0, 0, 11}};
        const float spike = 9.0f, half = 1.5f;
        for (const auto& at : jacks)
        {
            spikes.Box(V(at[0] - spike, at[1] - half, at[2] - half), V(at[0] + spike, at[1] + half, at[2] + half));
            spikes.Box(V(at[0] - half, at[1] - spike, at[2] - half), V(at[0] + half, at[1] + spike, at[2] + half));
            spikes.Box(V(at[0] - half, at[1] - half, at[2] - spike + 1), V(at[0] + half, at[1] + half, at[2] + spike));
        }
        Make_Object(folder + "caltrops.qs3", "Caltrops", file, spikes, V(-25, -25, 0), V(25, 25, 20), false);
    }
    SCENE_FILE stone("Stone");
    SURFACE surface = stone.Surface("obj_stone", Stone_Floor(), 20.0f);
    MESH_BUILDER pebble(surface);
    pebble.Box(V(-4, -4, 0), V(4, 4, 6));
    Make_Object(root + "/Datas/Objects/Throwing_Objects/caillou_a_jetter/caillou_a_jetter.qs3", "Stone", stone, pebble,
                V(-4, -4, 0), V(4, 4, 6), false);
}
} // namespace

// --- a level of one's own ----------------------------------------------------------------------------------

namespace
{
/// "NAME=X,Y,Z[,TURN]": false when the text is not of that form.
bool Parse_Place(const std::string& text, std::string& name, float (&values)[4], int& count)
{
    const size_t equal = text.find('=');
    if (equal == std::string::npos || equal == 0)
        return false;
    name = text.substr(0, equal);
    const char* at = text.c_str() + equal + 1;
    for (count = 0; count < 4; ++count)
    {
        char* end = nullptr;
        values[count] = std::strtof(at, &end);
        if (end == at || !std::isfinite(values[count]))
            return false;
        at = end;
        if (*at == '\0')
        {
            ++count;
            break;
        }
        if (*at != ',')
            return false;
        ++at;
    }
    return (count == 3 || count == 4) && *at == '\0';
}

/// The node flag of a mesh that receives the characters' shadows.
constexpr uint32_t kReceiveShadowFlag = 0x200;

/// The node of the name among the top nodes of the scene, null when none.
ZPX_NODE* Top_Place(ZPX_SCENE* scene, const std::string& name)
{
    for (int i = 0; i < scene->Child_Count(); ++i)
    {
        ZPX_NODE* child = scene->Get_Child(i);
        if (child != nullptr && child->Get_Name() != nullptr && name == child->Get_Name())
            return child;
    }
    return nullptr;
}

/// zpx_make_level places FILE NAME=X,Y,Z[,TURN] ...: the scene of FILE (an empty one when there is none yet)
/// with each named node moved there, or added where the scene has none of that name; every other node, the
/// cameras among them, stays as it was.
int Make_Places(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: zpx_make_level places FILE NAME=X,Y,Z[,TURN] ...\n");
        return 1;
    }
    struct PLACE_ARGUMENT
    {
        std::string Name;
        float Values[4] = {0, 0, 0, 0};
        int Count = 0;
    };
    std::vector<PLACE_ARGUMENT> wanted(size_t(argc - 3));
    for (int i = 3; i < argc; ++i)
    {
        PLACE_ARGUMENT& place = wanted[size_t(i - 3)];
        if (!Parse_Place(argv[i], place.Name, place.Values, place.Count))
        {
            std::fprintf(stderr, "zpx_make_level: %s is no place NAME=X,Y,Z[,TURN] (numbers, TURN in degrees)\n",
                         argv[i]);
            return 1;
        }
    }
    SCENE_FILE file("GamePlay");
    file.Open(argv[2]);
    for (const PLACE_ARGUMENT& place : wanted)
    {
        const ZPX_VECTOR at(place.Values[0], place.Values[1], place.Values[2]);
        ZPX_NODE* node = Top_Place(file.Scene(), place.Name);
        const bool kept = node != nullptr;
        if (!kept)
            node = file.Node(zpx_id::NODE, place.Name.c_str(), nullptr, at);
        else
        {
            // A node moved keeps its turn unless a TURN is given.
            ZPX_MATRIX moved = *node->Get_Local_Matrix();
            moved.Set_Translation(at);
            Check(node->Set_Local_Matrix(&moved), "moving a node");
        }
        if (place.Count == 4 && (kept || place.Values[3] != 0.0f))
            SCENE_FILE::Turn_Z(node, place.Values[3] * 3.14159265f / 180.0f);
    }
    file.Save(argv[2]);
    return 0;
}

/// Node flag 0x200 on every mesh under node (itself included); the number of meshes marked.
int Mark_Receive_Shadow(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    int marked = 0;
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        Check(node->Set_Flags(kReceiveShadowFlag), "marking a mesh");
        ++marked;
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        marked += Mark_Receive_Shadow(node->Get_Child(i));
    return marked;
}

/// zpx_make_level receive-shadow FILE [NODE ...]: the meshes of FILE (or those under the named nodes) marked to
/// receive the characters' shadows (node flag 0x200, which an object's "[RECEIVE_SHADOW] true" asks for). 1 when
/// a named node is not in the file, or no mesh was marked.
int Make_Receive_Shadow(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: zpx_make_level receive-shadow FILE [NODE ...]\n");
        return 1;
    }
    SCENE_FILE file("Object");
    file.Open(argv[2]);
    int marked = 0;
    if (argc == 3)
        for (int i = 0; i < file.Scene()->Child_Count(); ++i)
            marked += Mark_Receive_Shadow(file.Scene()->Get_Child(i));
    for (int i = 3; i < argc; ++i)
    {
        ZPX_NODE* node = file.Scene()->Find_Child(argv[i]);
        if (node == nullptr)
        {
            std::fprintf(stderr, "zpx_make_level: %s holds no node %s\n", argv[2], argv[i]);
            return 1;
        }
        marked += Mark_Receive_Shadow(node);
    }
    if (marked == 0)
    {
        std::fprintf(stderr, "zpx_make_level: no mesh to mark in %s\n", argv[2]);
        return 1;
    }
    file.Save(argv[2]);
    std::printf("zpx_make_level: %d meshes of %s receive shadows\n", marked, argv[2]);
    return 0;
}

/// zpx_make_level camera FILE NAME=X,Y,Z X,Y,Z: the scene of FILE (an empty one when there is none yet) with a
/// camera node NAME at the first point aimed at the second, a camera the level file can name as a fixed view
/// (`[TYPE] Fixe`, which keeps this aim) or one that follows a character (`[TYPE] Targeted`). A node of that name
/// already in the scene is moved and aimed so when it is a camera, and refused otherwise.
int Make_Camera(int argc, char** argv)
{
    std::string name, unused;
    float eye[4] = {}, look[4] = {};
    int eyeCount = 0, lookCount = 0;
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: zpx_make_level camera FILE NAME=X,Y,Z X,Y,Z\n");
        return 1;
    }
    const std::string aim = argc == 5 ? std::string("aim=") + argv[4] : std::string();
    if (argc != 5 || !Parse_Place(argv[3], name, eye, eyeCount) || eyeCount != 3 ||
        !Parse_Place(aim, unused, look, lookCount) || lookCount != 3)
    {
        std::fprintf(stderr, "zpx_make_level: a camera is NAME=X,Y,Z followed by the point it looks at, X,Y,Z\n");
        return 1;
    }
    const ZPX_VECTOR at(eye[0], eye[1], eye[2]), target(look[0], look[1], look[2]);
    if (at.x == target.x && at.y == target.y && at.z == target.z)
    {
        std::fprintf(stderr, "zpx_make_level: the camera %s looks at its own place\n", name.c_str());
        return 1;
    }
    SCENE_FILE file("GamePlay");
    file.Open(argv[2]);
    if (ZPX_NODE* node = Top_Place(file.Scene(), name))
    {
        if (!node->Is_Kind_Of(zpx_id::CAME))
        {
            std::fprintf(stderr, "zpx_make_level: %s in %s is not a camera\n", name.c_str(), argv[2]);
            return 1;
        }
        ZPX_MATRIX view;
        view.Set_Lookat(at, target, ZPX_LOOKAT_ROW_Z);
        Check(node->Set_Local_Matrix(&view), "aiming a camera");
    }
    else
        (void)file.Camera(name.c_str(), nullptr, at, target);
    file.Save(argv[2]);
    return 0;
}

/// The commands for a level of one's own: places, camera, receive-shadow, add-level.
int Own_Level_Command(int argc, char** argv)
{
    if (std::strcmp(argv[1], "places") == 0 || std::strcmp(argv[1], "receive-shadow") == 0 ||
        std::strcmp(argv[1], "camera") == 0)
    {
        const int code = argv[1][0] == 'p'   ? Make_Places(argc, argv)
                         : argv[1][0] == 'c' ? Make_Camera(argc, argv)
                                             : Make_Receive_Shadow(argc, argv);
        Kernel()->Release();
        return code;
    }
    if (argc != 5 || argv[2][0] == '\0' || argv[3][0] == '\0' || argv[4][0] == '\0')
    {
        std::fprintf(stderr, "usage: zpx_make_level add-level ROOT NAME LEVEL_FILE\n");
        return 1;
    }
    // The level file is a data path the game resolves inside its data root, and the name makes the loading
    // picture's file name (Datas\Loadings\fond_NAME.qst): a path with "..", a drive or an absolute path, or a
    // name with a separator, was written into the scenario as it stood, a level the game can never start.
    if (!platform::IsSafeDataPath(argv[4]))
    {
        std::fprintf(stderr,
                     "zpx_make_level: the level file %s is not a data path inside the data root (no \"..\", no "
                     "drive, not absolute)\n",
                     argv[4]);
        return 1;
    }
    if (!platform::IsSafeFileName(argv[3]))
    {
        std::fprintf(stderr, "zpx_make_level: the level name %s cannot name a file (no separator, no \"..\")\n",
                     argv[3]);
        return 1;
    }
    return Add_Scenario_Level(argv[2], argv[3], argv[4]);
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "places") == 0 || std::strcmp(argv[1], "add-level") == 0 ||
                     std::strcmp(argv[1], "receive-shadow") == 0 || std::strcmp(argv[1], "camera") == 0))
        return Own_Level_Command(argc, argv);
    if (argc != 3)
    {
        std::fprintf(
            stderr,
            "usage: zpx_make_level decor|gameplay|characters|objects|automates|sounds|scenario|effects|interface|intro|"
            "cellar ROOT\n"
            "       zpx_make_level places FILE NAME=X,Y,Z[,TURN] ...\n"
            "       zpx_make_level camera FILE NAME=X,Y,Z X,Y,Z\n"
            "       zpx_make_level receive-shadow FILE [NODE ...]\n"
            "       zpx_make_level add-level ROOT NAME LEVEL_FILE\n");
        return 1;
    }
    const std::string part = argv[1];
    const std::string root = argv[2];
    // An empty root would put the data folders at the top of the file system.
    if (root.empty())
    {
        std::fprintf(stderr, "zpx_make_level: the data root must not be empty\n");
        return 1;
    }
    if (part == "decor")
    {
        Make_Pillar(root);
        Make_Source_Level(root);
        Make_Markers(root);
    }
    else if (part == "gameplay")
        Make_Gameplay(root);
    else if (part == "characters")
    {
        const std::string folder = root + "/Datas/Persos/SampleLevel/";
        Make_Character(folder + "tivaud.qs3", "Tivaud", Cloth(40, 70, 140), 1.0f);
        // The hero lit by his light set, as modelled; the build strips him into tivaud_lit.qs3, the primitive
        // meshes his own light (his lantern's) lights.
        Make_Character(folder + "tivaud_model.qs3", "Tivaud", Cloth(40, 70, 140), 1.0f, true);
        Make_Character(folder + "guard.qs3", "Guard", Cloth(150, 40, 35), 1.08f);
        Make_Character(folder + "servant.qs3", "Servant", Cloth(110, 100, 60), 0.95f);
        // The hero in the nun's habit he may put on.
        Make_Character(folder + "disguise.qs3", "TivaudBonneSoeur", Cloth(45, 45, 50), 1.0f);
    }
    else if (part == "objects")
        Make_Objects(root);
    else if (part == "automates")
        Make_Automates(root);
    else if (part == "sounds")
        Make_Sounds(root);
    else if (part == "scenario")
        Make_Scenario(root);
    else if (part == "effects")
    {
        Make_Effects(root);
        Make_Menus(root);
    }
    else if (part == "interface")
        Make_Interface(root);
    else if (part == "intro")
        Make_Intro(root);
    else if (part == "cellar")
        Make_Cellar(root);
    else
    {
        std::fprintf(stderr, "zpx_make_level: unknown part %s\n", part.c_str());
        return 1;
    }
    Kernel()->Release();
    return 0;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zpx_make_level: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zpx_make_level: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}

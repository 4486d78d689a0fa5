// The sample level's plan, shared by the scenes zpx_make_level writes and the files it writes beside them.
//
// Three rooms in a row along x, 8 m square and 4 m high (units are centimetres, z is up): the hall where the
// hero starts (x 0-800), the guard room (800-1600) and the vault (1600-2400). A locked door closes the
// doorway between the hall and the guard room, an iron gate the one between the guard room and the vault.
#pragma once

namespace sample_level
{
constexpr float kRoomSize = 800.0f;
constexpr float kRoomHeight = 400.0f;
constexpr int kRoomCount = 3;
/// The doorways in the walls x = 800 and x = 1600: from y 340 to 460, 240 high.
constexpr float kDoorFrom = 340.0f;
constexpr float kDoorTo = 460.0f;
constexpr float kDoorHeight = 240.0f;

/// The hall's two pillars, floor to ceiling: the centres of their feet and their half width.
constexpr float kPillars[2][2] = {{250, 250}, {550, 550}};
constexpr float kPillarHalf = 30.0f;

/// The room cameras' eyes stand 40 from the wall toward the next room and from the wall y = 0, 3.4 m high.
constexpr float kCameraInset = 40.0f;
constexpr float kCameraHeight = 340.0f;

/// How far the hero's figure reaches from the upright through his middle, whichever way he faces: his arms
/// hang 32 out from it, 12 thick (38 to their outer side, 6 to their front and back), the widest of him.
constexpr float kFigureReach = 38.4708f; // the length of (38, 6)

struct ROOM
{
    const char* Name; // the sector is "Sector_<Name>"
    float X0;         // the room spans X0 to X0 + kRoomSize
};

constexpr ROOM kRooms[kRoomCount] = {{"Hall", 0.0f}, {"Guard", 800.0f}, {"Vault", 1600.0f}};

/// Where things stand (x, y, z).
struct PLACE
{
    const char* Name;
    float X, Y, Z;
};

/// A character's place is the centre of his collision sphere (its radius, 30, above his feet): the start
/// positions stand that high above the floor.
constexpr float kStandHeight = 30.0f;

/// The start positions and object places of the gameplay scene.
constexpr PLACE kPlaces[] = {
    {"Start_Tivaud", 150, 400, kStandHeight},
    {"Start_Guard", 1250, 600, kStandHeight},
    {"Start_Servant", 250, 680, kStandHeight},
    {"Pos_Door", 800, 460, 0},  // the door's hinge, on the doorway's +y post
    {"Pos_Gate", 1600, 460, 0}, // the gate's hinge, on the doorway's +y post
    {"Pos_Chest", 2250, 680, 0},
    {"Pos_Purse", 2250, 680, 4}, // in the chest, on its bottom
    {"Pos_Trapdoor", 2150, 250, 0},
    // The crates collide ("[COLLIDE] oui"): a colliding object's place is the centre of its collision sphere, so
    // they stand its radius (that of a character, 30) above the floor, which they are drawn on.
    {"Pos_Crate1", 1000, 120, kStandHeight},
    {"Pos_Crate2", 1100, 120, kStandHeight},
    {"Pos_Stones", 500, 100, 0},
    {"Pos_Caltrops", 650, 150, 0},    // in the hall camera's sight, between the stones and the door
    {"Pos_GuardStones", 900, 300, 0}, // two stones in the guard room, by the doorway, behind the guard's back
    {"Arrow_Start", 1750, 790, 120},
    {"Arrow_End", 1750, 10, 120},
    {"Dmg_Arrows", 1750, 150, 100}, // the trap's hurting zone, off the way from the gate to the chest
    {"Fx_Hall_Fire", 60, 400, 0},
    {"Snd_Hall_Fire", 60, 400, 50},
    {"Snd_Vault_Drip", 2300, 100, 300},
};

/// The guard's round in the guard room, and the way on into the vault.
constexpr PLACE kWayPoints[] = {
    {"WP_Guard_1", 1000, 250, 0}, {"WP_Guard_2", 1450, 250, 0},  {"WP_Guard_3", 1450, 650, 0},
    {"WP_Guard_4", 1000, 650, 0}, {"WP_Door_Hall", 870, 400, 0}, {"WP_Door_Vault", 1530, 400, 0},
};
/// Links of the waypoint graph, both ways.
constexpr int kWayLinks[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {3, 4}, {1, 5}, {2, 5}};
} // namespace sample_level

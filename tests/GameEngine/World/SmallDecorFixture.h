// The decor scene of the small levels the world tests run: two sectors, "Main" (a floor at z = 0, a pillar in
// the plane x = 150 for y from -50 to 50, the watch camera "LevelCam" with its target node) and "Annex" (the
// trigger zone "Zone" around WP_C of the worked waypoint graph).
#pragma once

#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/LevelFixture.h"

namespace level_test
{
/// Fills the decor scene's root with the two sectors.
inline void MakeSmallDecor(ZPX_NODE* root)
{
    ZPX_NODE* main = Make(zpx_id::SECT, "Main", root);
    ZPX_NODE* annex = Make(zpx_id::SECT, "Annex", root);
    ZPX_NODE* floor = Make(zpx_id::NODE, "Floor", main);
    collision_test::SetMesh(
        floor, collision_test::MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-2000, -2000, 0), ZPX_VECTOR(2000, -2000, 0),
                                                        ZPX_VECTOR(2000, 2000, 0), ZPX_VECTOR(-2000, 2000, 0)}}));
    ZPX_NODE* pillar = Make(zpx_id::NODE, "Pillar", main, 150, 0, 0);
    collision_test::SetMesh(pillar, collision_test::Wall(zpx_id::CSTC, 50, 1000));
    Make(zpx_id::CAME, "LevelCam", main, 0, -600, 300);
    Make(zpx_id::NODE, "LevelCam.target", main, 100, 100, 0);
    ZPX_NODE* zone = Make(zpx_id::NODE, "Zone", annex);
    collision_test::SetMesh(zone,
                            collision_test::MakeBox(zpx_id::CLMH, ZPX_VECTOR(-50, 50, -50), ZPX_VECTOR(50, 150, 50)));
}
} // namespace level_test

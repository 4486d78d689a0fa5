// The small kit zpx_make_level builds its scenes with: held engine objects made through the kernel, meshes
// assembled from quads and boxes with planar texture coordinates, pictures drawn in code, user texts as the
// modelling package's exporter writes them, collision boxes, lights and cameras.
//
// Every object made here is created through the core's kernel and released by the kit when the scene is
// saved; a call that fails ends the program with a message (the generator runs in the build, where a half
// written scene must not pass for a good one).
#pragma once

#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sample_level
{
/// Names the running program in the messages (zpx_make_level unless told otherwise).
void Set_Program(const char* name);
/// The running program's name.
const char* Program();

/// Ends the program with exit code 2 after the message (prefixed with the program's name), removing the
/// temporary file being written, if any.
[[noreturn]] void Stop(const std::string& message);

/// Ends the program with the message when the code is not 0 (as Stop).
void Check(int code, const char* what);

/// Makes the folders of path as needed (none for a bare file name); stops the program when it cannot.
void Make_Folders_For(const std::string& path);

/// Starts writing path: its folders made, the name of the temporary file to write (a unique name beside the
/// file, removed should the program stop before Finish_Output).
std::string Begin_Output(const std::string& path);
/// Puts the temporary file of Begin_Output in place of path (through a link to its target).
void Finish_Output(const std::string& path);

/// The kernel of the core linked into the program (initialised on first use).
ZPX_KERNEL* Kernel();

/// Writes the bytes into the file (folders made as needed), through a temporary file renamed into place.
void Write_File(const std::string& path, const std::string& bytes);

/// A picture drawn in code: width x height RGBA pixels.
struct PICTURE
{
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba;
};

/// The level's pictures, drawn from integer noise so that every build draws the same bytes.
PICTURE Stone_Floor();
PICTURE Brick_Wall();
PICTURE Wood_Planks();
PICTURE Iron_Plate();
PICTURE Cloth(uint8_t r, uint8_t g, uint8_t b);
PICTURE Skin();

/// Saves the picture as a stored image ('IMAG', the game's ".qst" texture file).
void Save_Image(const PICTURE& picture, const std::string& path);

/// A material with its texture, shared by the meshes of one scene.
struct SURFACE
{
    ZPX_MATERIAL* Material = nullptr;
    ZPX_TEXTURE_UNIT* Texture = nullptr;
    float Tile = 200.0f; // world units per repeat of the texture
};

/// Accumulates the quads of one mesh; positions are in the mesh's own space.
class MESH_BUILDER
{
public:
    /// cell: the largest edge of the quads the builder cuts its quads into (0: quads stay whole). The level
    /// is lit per vertex, so its floors and walls are cut into cells of about half a metre.
    explicit MESH_BUILDER(const SURFACE& surface, float cell = 0) : m_Surface(surface), m_Cell(cell) {}

    /// A quad whose front faces the side from which p0, p1, p2, p3 turn counter-clockwise (a parallelogram,
    /// cut into cells). Texture coordinates are planar, along the two world axes closest to the quad's
    /// plane, in units of the surface's tile, so that neighbouring quads join without a seam.
    void Quad(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2, const ZPX_VECTOR& p3);
    /// A box from lo to hi with its faces outward (inward when inside is set).
    void Box(const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, bool inside = false);
    /// A box from lo to hi without its top: walls and bottom wall thick, faced outward outside and inward
    /// inside, the walls' top edges closed by a rim.
    void Open_Box(const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, float wall);
    /// A wall in the plane x = at (facing +x when toward_plus_x), from y0 to y1 and z0 to z1, with a
    /// doorway from y d0 to d1 and up to height dz (no doorway when d0 >= d1).
    void Wall_X(float at, float y0, float y1, float z0, float z1, bool toward_plus_x, float d0 = 0, float d1 = 0,
                float dz = 0);
    /// The same in the plane y = at (facing +y when toward_plus_y), from x0 to x1.
    void Wall_Y(float at, float x0, float x1, float z0, float z1, bool toward_plus_y);

    /// A new mesh (held by the caller) of the quads, named name.
    ZPX_MESH* Make(const char* name) const;
    /// The triangles of the quads as a collision mesh of the kind (held by the caller).
    ZPX_COLLISION_MESH* Make_Collision(ZPX_ID kind) const;

private:
    SURFACE m_Surface;
    float m_Cell;
    std::vector<ZPX_VECTOR> m_Corners; // four per quad
};

/// Objects of one scene file: everything made through it is released after the save.
/// A trigger volume of a level's markers: its node's name, centre and half size. The level file gives each its
/// type.
struct TRIGGER_VOLUME
{
    const char* Name;
    float X, Y, Z;
    float Hx, Hy, Hz;
};

/// A point of a floor plan (x, y).
struct PLAN_POINT
{
    float X, Y;
};

/// A trigger volume of a level's markers shaped as an upright prism: its outline on the floor (a simple polygon,
/// convex or not, turning either way) raised from Z0 to Z1. The game tests the one it watches against the
/// volume's closed mesh by the parity of a ray's crossings, so a volume with a notch cut into it leaves out the
/// notch.
struct TRIGGER_PRISM
{
    std::string Name;
    std::vector<PLAN_POINT> Outline;
    float Z0, Z1;
};

/// The triangles of a simple polygon, as three indices of its points each, every triangle turning the way the
/// outline turns (ear clipping); empty when the outline has fewer than three points, no area, or crosses itself.
std::vector<int> Outline_Triangles(const std::vector<PLAN_POINT>& outline);

/// The closed mesh of a prism: the outline raised from z0 to z1, faced outward, as a collision mesh of the kind
/// (held by the caller), the outline's points relative to origin. Stops the program when the outline cannot be
/// cut into triangles.
ZPX_COLLISION_MESH* Make_Prism_Collision(const std::vector<PLAN_POINT>& outline, float z0, float z1,
                                         const PLAN_POINT& origin, ZPX_ID kind);

class SCENE_FILE
{
public:
    explicit SCENE_FILE(const char* name);
    ~SCENE_FILE();
    SCENE_FILE(const SCENE_FILE&) = delete;
    SCENE_FILE& operator=(const SCENE_FILE&) = delete;

    ZPX_SCENE* Scene() const { return m_Scene; }
    /// A surface of the picture, named after it (one texture and one material per name in the file).
    SURFACE Surface(const char* name, const PICTURE& picture, float tile = 200.0f);
    /// A node of the class at the position, hung under parent (the scene when null).
    ZPX_NODE* Node(ZPX_ID kind, const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at = ZPX_VECTOR(0, 0, 0));
    /// The builder's mesh hung under parent at the position.
    ZPX_MESH* Mesh(const MESH_BUILDER& builder, const char* name, ZPX_NODE* parent,
                   const ZPX_VECTOR& at = ZPX_VECTOR(0, 0, 0));
    /// A round mesh turned about the z axis, hung under parent: the profile's points (X the radius, Y the
    /// height, from the bottom up) swept round in segments, the bottom closed by a fan at its centre, the top
    /// left open. Its vertices are shared between neighbouring faces (one surface, as a modelling package
    /// exports a smooth object), with normals averaged over the faces around each; its texture wraps once
    /// round and repeats every tile units up.
    ZPX_MESH* Lathe(const SURFACE& surface, const char* name, ZPX_NODE* parent, const std::vector<PLAN_POINT>& profile,
                    int segments);
    /// A node holding a box collision mesh (of the kind) from lo to hi around the node's position.
    ZPX_NODE* Collision_Box(const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at, const ZPX_VECTOR& lo,
                            const ZPX_VECTOR& hi, ZPX_ID kind = zpx_id::CLMH);
    /// One box collision volume (CLST) per record, hung under the scene.
    template <size_t N> void Trigger_Volumes(const TRIGGER_VOLUME (&volumes)[N])
    {
        for (const TRIGGER_VOLUME& volume : volumes)
            Collision_Box(volume.Name, nullptr, ZPX_VECTOR(volume.X, volume.Y, volume.Z),
                          ZPX_VECTOR(-volume.Hx, -volume.Hy, -volume.Hz), ZPX_VECTOR(volume.Hx, volume.Hy, volume.Hz),
                          zpx_id::CLST);
    }
    /// One prism collision volume (CLST) per record, hung under the scene: its node stands at the middle of the
    /// outline's area, halfway up.
    void Trigger_Prisms(const std::vector<TRIGGER_PRISM>& volumes);
    /// A light of the kind (LOMN, LAMB) with colour, fade start and range.
    ZPX_NODE* Light(ZPX_ID kind, const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at, const ZPX_COLOR& color,
                    float fade_start = 0, float range = 0);
    /// A light set holding the light, given to every mesh of the list.
    void Light_Meshes(ZPX_NODE* light, std::initializer_list<ZPX_MESH*> meshes);
    void Light_Meshes(ZPX_NODE* light, const std::vector<ZPX_MESH*>& meshes);
    /// A camera at eye looking at target (the camera looks along its -Z axis).
    ZPX_NODE* Camera(const char* name, ZPX_NODE* parent, const ZPX_VECTOR& eye, const ZPX_VECTOR& target);
    /// One more user text on the node, the lines as the exporter writes them (each ends with "\r").
    void Text(ZPXC_DYNAMIC* object, std::initializer_list<const char*> lines);
    /// Turns the node about the z axis by the angle (radians), keeping its position.
    static void Turn_Z(ZPX_NODE* node, float angle);

    /// Takes the scene saved in the file in place of the empty one made at construction, so that what it
    /// holds is kept when it is saved again: false (the empty scene kept) when there is no such file; stops
    /// the program when the file is there but holds no scene.
    bool Open(const std::string& path);

    /// Saves the scene into the file (folders made as needed). Saved under the name it was opened by, it goes back
    /// into the file Open read, whatever letter case that name gave.
    void Save(const std::string& path);

private:
    ZPX_REFERENCE* Keep(ZPX_REFERENCE* object);

    ZPX_SCENE* m_Scene = nullptr;
    std::vector<ZPX_REFERENCE*> m_Held;
    std::vector<std::string> m_Texts; // lines kept alive until the save
    std::string m_Read_Name;          // the name Open was given, and the file it found by it
    std::string m_Read_Path;
};
} // namespace sample_level

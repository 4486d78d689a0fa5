/*
 * Builds small sample scenes from code and writes them to disk. Procedural pictures become
 * textured surfaces, quads gathered in a mesh builder become drawn or collision meshes, and a
 * scene object hangs these under nodes and saves them. Objects are made by the one kernel that
 * Kernel() starts on first use. A failure ends the process through Stop, so callers get no error
 * codes to pass on. Output runs through Begin_Output and then Finish_Output, which share two file
 * names, so one file is written at a time.
 */
#include "SceneKit.h"

#include "platform/files.h"
#include "zpx/keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// Declared here by hand with C linkage, so the name links unmangled. Kernel() calls it once.
extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace sample_level
{
namespace
{
const char* gProgram = "zpx_make_level";
std::string gPending; // the temporary file being written, removed when the program stops on a failure
std::string gTarget;  // the file it becomes
} // namespace

// Keeps the pointer and makes no copy, so the string must stay valid until the process ends, as a
// literal or argv[0] does.
void Set_Program(const char* name)
{
    gProgram = name;
}

const char* Program()
{
    return gProgram;
}

// Does not return, and callers rely on that: after a null check that ends here they use the
// pointer without another test. std::exit does not unwind the stack, so destructors of local
// objects, such as a SCENE_FILE in main, do not run. The pending scratch file therefore has to be
// removed here by hand.
void Stop(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", gProgram, message.c_str());
    if (!gPending.empty())
    {
        platform::RemoveScratch(gPending);
        gPending.clear();
    }
    std::exit(2);
}

// Zero is success and any other code stops the program. Callers with a null pointer instead of a
// code pass a literal 1, which prints, for example, "making an image failed with 1".
void Check(int code, const char* what)
{
    if (code == 0)
        return;
    Stop(std::string(what) + " failed with " + std::to_string(code));
}

// A folder that already exists is no error to create_directories, so this can be called again for
// the same path.
void Make_Folders_For(const std::string& path)
{
    // A bare file name has no folder to make.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        Stop("cannot make the folder " + folder.string() + " for " + path + ": " + error.message());
}

// Returns the scratch name the caller must write to. Each call has to be followed by Finish_Output
// before the next one: gPending and gTarget hold a single file, and Stop can only clean up the one
// named there.
std::string Begin_Output(const std::string& path)
{
    // The file is found as the core saves it ('\' a separator, its folders in any letter case, its own name as
    // given): "..\gp.qs3" was saved as "../gp.qs3.part" and then not found to rename.
    const std::string named = platform::ResolveNamedFile(path, platform::NamedFileUse::Write);
    Make_Folders_For(path);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(named).parent_path(), error); // said below
    // The content goes to a scratch file of a unique name beside the file (a link's target), known to the
    // platform so that a termination signal removes it, and is put in place as every save is (CommitScratch): a
    // link written through to its target, a hard-linked file rewritten so that all its names see it. A fixed
    // "<file>.part" overwrote and then removed a user's file of that name, was left behind by a signal, and
    // renaming it over a hard-linked file left the other names with the old content.
    std::string scratch;
    const int descriptor = platform::CreateScratch(named, scratch);
    if (descriptor < 0)
        Stop("cannot write " + path + ": " + std::strerror(errno));
    ::close(descriptor); // written by name (a stream, or the core's save)
    gTarget = named;
    gPending = scratch;
    return gPending;
}

// Puts the scratch file in place at gTarget, the resolved name Begin_Output stored. The path given
// here is used for the error message alone, so it may differ from the name the output was begun
// with.
void Finish_Output(const std::string& path)
{
    const std::string scratch = gPending;
    gPending.clear(); // CommitScratch removes it on a failure too
    if (!platform::CommitScratch(scratch, gTarget))
        Stop("renaming into " + path + " failed: " + std::strerror(errno));
}

// The inner block ends the stream's life before Finish_Output, so the last buffered bytes are
// flushed and the file is closed by the time it is put in place.
void Write_File(const std::string& path, const std::string& bytes)
{
    const std::string temporary = Begin_Output(path);
    {
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
        if (!out)
            Check(1, ("writing " + path).c_str());
    }
    Finish_Output(path);
}

// Copies the picture into a one-level image object and lets the core save it. The picture's Rgba
// must hold Width * Height * 4 bytes, rows from first to last with no padding between them.
void Save_Image(const PICTURE& picture, const std::string& path)
{
    auto* image = static_cast<ZPX_IMAGE*>(Kernel()->Create_Object(zpx_id::IMAG));
    if (image == nullptr)
        Check(1, "making an image");
    // Takes a reference of our own on the new object, given back by the Release after the save.
    image->Add_Ref();
    const ZPX_IMAGE_HEADER header = {zpx_format::RGBA, picture.Width, picture.Height, 1, 0};
    Check(image->Set_Format(&header), "shaping an image");
    Check(image->Allocate(0), "allocating an image");
    int pitch = 0;
    auto* pixels = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    if (pixels == nullptr)
        Check(1, "locking an image");
    // The pitch is the image's own distance in bytes between rows and may be larger than Width *
    // 4, so rows are addressed by y * pitch on the one side and by the packed width on the other.
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width * 4; ++x)
            pixels[y * pitch + x] = picture.Rgba[size_t(y) * size_t(picture.Width) * 4 + size_t(x)];
    Check(image->Unlock(0), "unlocking an image");
    const std::string temporary = Begin_Output(path);
    Check(Kernel()->Save_Object(image, temporary.c_str()), ("saving " + path).c_str());
    image->Release();
    Finish_Output(path);
}

// Starts the core on the first call and hands out the same pointer afterwards. The lambda
// initialises a function-local static, so it runs once even with several threads calling. The
// reference added here is not given back, which keeps the kernel alive until the process ends.
ZPX_KERNEL* Kernel()
{
    static ZPX_KERNEL* kernel = []
    {
        ZPX_KERNEL* made = nullptr;
        Zpx_Init_Library(&made);
        if (made == nullptr)
        {
            Stop("the core did not start");
        }
        made->Add_Ref();
        return made;
    }();
    return kernel;
}

namespace
{
// Returns an object with one reference that belongs to the caller, who must either Release it or
// hand it to SCENE_FILE::Keep. The cast to T is not checked, so the id and the type have to be
// chosen to match.
template <class T> T* Create(ZPX_ID id)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(id);
    if (object == nullptr)
    {
        // Shows the id's four bytes, in memory order, as characters.
        Stop("the core cannot make a '" + std::string(reinterpret_cast<const char*>(&id), 4) + "'");
    }
    object->Add_Ref();
    return static_cast<T*>(object);
}

/// Integer noise in 0..255 of a cell and a seed (the same on every machine).
uint8_t Noise(int x, int y, uint32_t seed)
{
    // The sums and products are unsigned, so they wrap by definition and the overflow is part of
    // the mixing; with signed ints it would be undefined. The xor shifts bring high bits down into
    // the low byte that is returned. Cell (0, 0) with seed 0 gives 0.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return uint8_t((h ^ (h >> 16)) & 0xff);
}

// Keeps a channel from wrapping when it is narrowed to a byte: 300 becomes 255 instead of 44, and
// -5 becomes 0.
uint8_t Clamp(int value)
{
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Makes a square opaque picture by asking the callback for each pixel's three channels, which
// start at 0. The callback is a plain function pointer, so the lambdas passed in cannot capture
// anything; what varies reaches them through the seed. Equal arguments give equal pictures.
PICTURE Draw(int size, uint32_t seed, void (*pixel)(int x, int y, uint32_t seed, int rgb[3]))
{
    PICTURE picture;
    picture.Width = picture.Height = size;
    picture.Rgba.resize(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            int rgb[3] = {0, 0, 0};
            pixel(x, y, seed, rgb);
            uint8_t* p = &picture.Rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = Clamp(rgb[0]);
            p[1] = Clamp(rgb[1]);
            p[2] = Clamp(rgb[2]);
            p[3] = 255;
        }
    return picture;
}

// Right-handed: x cross y is +z. A quad's (p1 - p0) x (p3 - p0) thus points to the side from which
// its corners run counter-clockwise, and the winding of the faces below rests on this.
ZPX_VECTOR Cross(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return ZPX_VECTOR(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
} // namespace

// 64 x 64 flagstones: four slabs a side with dark joints, each slab its own shade.
PICTURE Stone_Floor()
{
    return Draw(64, 11,
                [](int x, int y, uint32_t seed, int rgb[3])
                {
                    // Joints are one pixel wide, at columns and rows 0, 16, 32 and 48.
                    const bool joint = x % 16 == 0 || y % 16 == 0;
                    // The noise of the slab's own cell is the same for its whole area and gives it
                    // one shade, 0 to 42. The grain takes another seed and changes per pixel, 0 to
                    // 25, so a slab lies between 105 and 172.
                    const int slab = Noise(x / 16, y / 16, seed) / 6;
                    const int grain = Noise(x, y, seed + 1) / 10;
                    const int v = joint ? 45 : 105 + slab + grain;
                    rgb[0] = v, rgb[1] = v + 2, rgb[2] = v + 6;
                });
}

// 64 x 64 bricks in running bond: rows of 8 pixels, bricks of 16, mortar lines of one pixel.
PICTURE Brick_Wall()
{
    return Draw(64, 23,
                [](int x, int y, uint32_t seed, int rgb[3])
                {
                    const int row = y / 8;
                    // Odd rows are moved by half a brick. In row 1 the pixel x = 8 becomes 16,
                    // which is a mortar column and the start of brick 1, while in row 0 the same
                    // pixel lies in the middle of brick 0.
                    const int shifted = x + (row % 2) * 8;
                    const bool mortar = y % 8 == 0 || shifted % 16 == 0;
                    const int brick = Noise(shifted / 16, row, seed) / 5;
                    const int grain = Noise(x, y, seed + 1) / 12;
                    if (mortar)
                        rgb[0] = rgb[1] = rgb[2] = 150 + grain;
                    else
                        rgb[0] = 50 + grain, rgb[1] = 60 + brick / 2 + grain, rgb[2] = 130 + brick + grain;
                });
}

// 64 x 64 planks along x, 16 pixels wide, with grain lines.
PICTURE Wood_Planks()
{
    return Draw(64, 37,
                [](int x, int y, uint32_t seed, int rgb[3])
                {
                    // The gap is the first pixel row of each plank, and its v of -60 gives the
                    // dark channels 10, 20 and 65.
                    const bool gap = y % 16 == 0;
                    const int plank = Noise(0, y / 16, seed) / 8;
                    // A sine along x with a period of about 18 pixels (2 pi / 0.35) draws the
                    // grain. Noise of the row alone shifts it by 0 to 15 pixels, so that
                    // neighbouring rows do not line up into straight bars across the plank.
                    const int grain =
                        int(12.0 * std::sin((x + Noise(0, y, seed) / 16) * 0.35)) + Noise(x, y, seed) / 20;
                    const int v = gap ? -60 : plank + grain;
                    rgb[0] = 40 + v / 2, rgb[1] = 80 + v, rgb[2] = 125 + v;
                });
}

// 64 x 64 riveted iron plates.
PICTURE Iron_Plate()
{
    return Draw(64, 41,
                [](int x, int y, uint32_t seed, int rgb[3])
                {
                    // The picture repeats a 32 pixel plate twice each way. A rivet is a single
                    // pixel, four to a plate, and it cannot fall on a seam because seams are at 0
                    // of the cell.
                    const int cx = x % 32, cy = y % 32;
                    const bool rivet = (cx == 4 || cx == 27) && (cy == 4 || cy == 27);
                    const bool seam = cx == 0 || cy == 0;
                    const int v = rivet ? 170 : seam ? 40 : 85 + Noise(x, y, seed) / 16;
                    rgb[0] = v + 4, rgb[1] = v, rgb[2] = v - 4;
                });
}

// Draws a grey weave first and tints it afterwards, because Draw's callback cannot capture the
// colour. Blue goes into byte 0 and red into byte 2, the order in which the other pictures here
// set their channels as well.
PICTURE Cloth(uint8_t r, uint8_t g, uint8_t b)
{
    PICTURE picture = Draw(32, 53,
                           [](int x, int y, uint32_t seed, int rgb[3])
                           {
                               // Diagonal stripes two pixels wide: x + y of 0 and 1 are light, 2
                               // and 3 dark. With the noise added the grey runs from 116 to 155.
                               const int weave = ((x + y) % 4 < 2 ? 12 : -12) + Noise(x, y, seed) / 16;
                               rgb[0] = rgb[1] = rgb[2] = 128 + weave;
                           });
    for (size_t i = 0; i < picture.Rgba.size(); i += 4)
    {
        // Read before byte 0 is overwritten with the blue result. 128 is neutral and leaves the
        // colour as given; the brightest grey turns 255 into 255 * 155 / 128 = 308, which Clamp
        // brings back to 255.
        const int v = picture.Rgba[i];
        picture.Rgba[i] = Clamp(b * v / 128);
        picture.Rgba[i + 1] = Clamp(g * v / 128);
        picture.Rgba[i + 2] = Clamp(r * v / 128);
    }
    return picture;
}

PICTURE Skin()
{
    return Draw(16, 67,
                [](int x, int y, uint32_t seed, int rgb[3])
                {
                    // Adds 0 to 10 equally to the three channels, so the brightness varies a
                    // little and the hue hardly at all.
                    const int v = Noise(x, y, seed) / 24;
                    rgb[0] = 120 + v, rgb[1] = 160 + v, rgb[2] = 215 + v;
                });
}

// Cuts the parallelogram spanned by p0, p1 and p3 into a grid and appends four corners per cell in
// the winding of the arguments. The corners are not shared between cells. Make and Make_Collision
// read m_Corners in groups of four, so whatever adds corners must keep the count a multiple of
// four.
void MESH_BUILDER::Quad(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2, const ZPX_VECTOR& p3)
{
    const ZPX_VECTOR u = p1 - p0, v = p3 - p0;
    auto cells = [this](const ZPX_VECTOR& edge)
    {
        const float length = std::sqrt(edge.x * edge.x + edge.y * edge.y + edge.z * edge.z);
        // The 0.001 takes up rounding, so an edge that is a whole number of cells gets no extra
        // one. With a cell of 2, a length of 6 gives 3 pieces and 6.1 gives 4. An edge of no
        // length still gives 1, which keeps the divisions below defined; a cell size of 0 or less
        // means no cutting.
        return m_Cell > 0 ? std::max(1, int(std::ceil(length / m_Cell - 0.001f))) : 1;
    };
    const int nu = cells(u), nv = cells(v);
    auto at = [&](int i, int j)
    {
        const float a = float(i) / float(nu), b = float(j) / float(nv);
        return ZPX_VECTOR(p0.x + u.x * a + v.x * b, p0.y + u.y * a + v.y * b, p0.z + u.z * a + v.z * b);
    };
    (void)p2; // a parallelogram: p2 = p1 + p3 - p0
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            for (const ZPX_VECTOR& p : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
                m_Corners.push_back(p);
}

void MESH_BUILDER::Box(const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, bool inside)
{
    // The bits of i choose the corner: bit 0 takes x from hi, bit 1 y and bit 2 z. Corner 5 is
    // (hi.x, lo.y, hi.z).
    auto c = [&](int i) { return ZPX_VECTOR(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    // Outward, counter-clockwise seen from outside: -z, +z, -y, +y, -x, +x.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Reading a face's corners backwards turns its normal round, which makes the box a room seen
    // from within.
    for (const auto& f : faces)
        if (inside)
            Quad(c(f[3]), c(f[2]), c(f[1]), c(f[0]));
        else
            Quad(c(f[0]), c(f[1]), c(f[2]), c(f[3]));
}

void MESH_BUILDER::Open_Box(const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, float wall)
{
    // The inner box is moved in by the wall on the sides and at the bottom but keeps hi.z, so its
    // walls reach the open top. The wall has to be less than half the width in x and y and less
    // than the height, or the inner box turns inside out.
    const ZPX_VECTOR in_lo(lo.x + wall, lo.y + wall, lo.z + wall), in_hi(hi.x - wall, hi.y - wall, hi.z);
    auto corner = [](const ZPX_VECTOR& a, const ZPX_VECTOR& b, int i)
    { return ZPX_VECTOR(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z); };
    // The faces of Box but its top (+z): outward outside, inward inside.
    const int faces[5][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
    {
        Quad(corner(lo, hi, f[0]), corner(lo, hi, f[1]), corner(lo, hi, f[2]), corner(lo, hi, f[3]));
        Quad(corner(in_lo, in_hi, f[3]), corner(in_lo, in_hi, f[2]), corner(in_lo, in_hi, f[1]),
             corner(in_lo, in_hi, f[0]));
    }
    // The rim, facing up: four strips between the outer and the inner top edges.
    const float z = hi.z;
    Quad(ZPX_VECTOR(lo.x, lo.y, z), ZPX_VECTOR(hi.x, lo.y, z), ZPX_VECTOR(in_hi.x, in_lo.y, z),
         ZPX_VECTOR(in_lo.x, in_lo.y, z));
    Quad(ZPX_VECTOR(hi.x, lo.y, z), ZPX_VECTOR(hi.x, hi.y, z), ZPX_VECTOR(in_hi.x, in_hi.y, z),
         ZPX_VECTOR(in_hi.x, in_lo.y, z));
    Quad(ZPX_VECTOR(hi.x, hi.y, z), ZPX_VECTOR(lo.x, hi.y, z), ZPX_VECTOR(in_lo.x, in_hi.y, z),
         ZPX_VECTOR(in_hi.x, in_hi.y, z));
    Quad(ZPX_VECTOR(lo.x, hi.y, z), ZPX_VECTOR(lo.x, lo.y, z), ZPX_VECTOR(in_lo.x, in_lo.y, z),
         ZPX_VECTOR(in_lo.x, in_hi.y, z));
}

// Makes a wall at a fixed x, with an optional doorway from d0 to d1 in y that is open from the
// floor up to the height dz. The doorway has to lie within y0 to y1.
void MESH_BUILDER::Wall_X(float at, float y0, float y1, float z0, float z1, bool toward_plus_x, float d0, float d1,
                          float dz)
{
    auto quad = [&](float a0, float a1, float b0, float b1)
    {
        // Leaves out pieces without an area, as when the doorway starts at the end of the wall or
        // reaches its top.
        if (a1 <= a0 || b1 <= b0)
            return;
        const ZPX_VECTOR p0(at, a0, b0), p1(at, a1, b0), p2(at, a1, b1), p3(at, a0, b1);
        // (0, 1, 0) x (0, 0, 1) = +x: p0 p1 p2 p3 face +x.
        if (toward_plus_x)
            Quad(p0, p1, p2, p3);
        else
            Quad(p3, p2, p1, p0);
    };
    // A doorway without a width means a solid wall.
    if (d0 >= d1)
    {
        quad(y0, y1, z0, z1);
        return;
    }
    // The wall is made of what lies beside and above the doorway. For y 0 to 10, z 0 to 3 and a
    // doorway from 4 to 6 with dz 2, the pieces are y 0 to 4 and 6 to 10 at full height, then y 4
    // to 6 from z 2 to 3.
    quad(y0, d0, z0, z1);
    quad(d1, y1, z0, z1);
    quad(d0, d1, dz, z1);
}

void MESH_BUILDER::Wall_Y(float at, float x0, float x1, float z0, float z1, bool toward_plus_y)
{
    const ZPX_VECTOR p0(x0, at, z0), p1(x1, at, z0), p2(x1, at, z1), p3(x0, at, z1);
    // (1, 0, 0) x (0, 0, 1) = -y: p0 p1 p2 p3 face -y.
    if (toward_plus_y)
        Quad(p3, p2, p1, p0);
    else
        Quad(p0, p1, p2, p3);
}

// Turns the gathered quads into a mesh with four vertices and two triangles each. Vertices are not
// shared between quads, so each keeps a flat normal and its own texture coordinates. The surface
// must have both a material and a texture. Face corners are stored in 16 bits, so one builder may
// hold at most 65536 corners, or 16384 cells. The returned mesh carries a reference that belongs
// to the caller.
ZPX_MESH* MESH_BUILDER::Make(const char* name) const
{
    auto* geometry = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    Check(geometry->Set_Name(name), "naming a geometry");
    const int vertex_count = int(m_Corners.size());
    Check(geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertex_count), "making positions");
    Check(geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, vertex_count), "making normals");
    Check(geometry->Set_Vertex_Components(0x100, vertex_count), "making texture coordinates"); // one UV set
    // Fetched after the three component calls, since the arrays filled through it are sized by
    // them.
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int q = 0; q * 4 < vertex_count; ++q)
    {
        const ZPX_VECTOR* p = &m_Corners[size_t(q) * 4];
        const ZPX_VECTOR n = Cross(p[1] - p[0], p[3] - p[0]);
        const float ln = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A quad without an area has no direction, so it gets +z instead of a division by zero.
        const ZPX_VECTOR normal = ln > 0 ? ZPX_VECTOR(n.x / ln, n.y / ln, n.z / ln) : ZPX_VECTOR(0, 0, 1);
        // Planar mapping on the two world axes across the normal's largest one.
        const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
        for (int c = 0; c < 4; ++c)
        {
            const ZPX_VECTOR& w = p[c];
            float s = 0, t = 0;
            // On a tie z wins first, then x. The coordinates come from the corner's position and
            // not from its place in the quad, so the cells that Quad cuts a face into carry the
            // texture on without a break.
            if (az >= ax && az >= ay)
                s = w.x, t = w.y;
            else if (ax >= ay)
                s = w.y, t = w.z;
            else
                s = w.x, t = w.z;
            data->Positions[q * 4 + c] = ZPX_VECTOR(w.x, w.y, w.z);
            data->Normals[q * 4 + c] = normal;
            // Tile is the length that one repeat of the texture covers, and must not be 0. The
            // second coordinate is turned over: with a Tile of 2, t = 0 gives 1 and t = 2 gives 0.
            data->Uv[0].Items[q * 4 + c] = {s / m_Surface.Tile, 1.0f - t / m_Surface.Tile};
        }
    }
    // Four corners give two triangles, so an uncut box of 24 corners has 12 faces.
    Check(geometry->Add_Faces(vertex_count / 2), "adding faces");
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the quad's winding.
    const uint16_t corner_of[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int q = 0; q * 4 < vertex_count; ++q)
        for (int t = 0; t < 2; ++t)
        {
            ZPX_FACE* face = geometry->Get_Face(q * 2 + t);
            // The pointers are put straight into the face's fields, with no setter to count them,
            // so a reference is added by hand for each face.
            face->Material = m_Surface.Material;
            m_Surface.Material->Add_Ref();
            face->Textures[0] = m_Surface.Texture;
            m_Surface.Texture->Add_Ref();
            for (int c = 0; c < 3; ++c)
                face->Corners[c] = face->Uv[0][c] = static_cast<uint16_t>(q * 4 + corner_of[t][c]);
        }
    Check(geometry->Refresh(), "refreshing a geometry");
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    Check(mesh->Set_Name(name), "naming a mesh");
    Check(mesh->Set_Geometry(geometry), "giving a mesh its geometry");
    Check(mesh->Set_Material(m_Surface.Material), "giving a mesh its material");
    // Gives back the reference from Create. The mesh keeps the one it was created with, which
    // SCENE_FILE::Mesh passes on to Keep.
    geometry->Release();
    return mesh;
}

// Splits each quad along the same diagonal as Make, so the collision triangles coincide with the
// drawn ones. The surface is not read, which is why Collision_Box can use a builder with an empty
// one. The caller owns the returned reference.
ZPX_COLLISION_MESH* MESH_BUILDER::Make_Collision(ZPX_ID kind) const
{
    auto* collision = Create<ZPX_COLLISION_MESH>(kind);
    // Written as q + 3 < size because size - 3 would wrap to a huge unsigned number for an empty
    // builder.
    for (size_t q = 0; q + 3 < m_Corners.size(); q += 4)
    {
        const ZPX_VECTOR* p = &m_Corners[q];
        Check(collision->Add_Triangle(p[0], p[1], p[2]), "adding a collision triangle");
        Check(collision->Add_Triangle(p[0], p[2], p[3]), "adding a collision triangle");
    }
    return collision;
}

// Starts with an empty scene, so m_Scene is usable whether or not Open is called later.
SCENE_FILE::SCENE_FILE(const char* name)
{
    m_Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    Check(m_Scene->Set_Name(name), "naming the scene");
}

SCENE_FILE::~SCENE_FILE()
{
    // Releases in reverse order of keeping, so that objects made later, which refer to earlier
    // ones, give up their references first. The scene itself goes last.
    for (auto it = m_Held.rbegin(); it != m_Held.rend(); ++it)
        (*it)->Release();
    m_Scene->Release();
}

// Takes over the reference the caller already holds and adds none. An object must therefore arrive
// with one to spare, as it does from Create; handing in a borrowed pointer would release it once
// too often. The same pointer comes back so that calls can be nested.
ZPX_REFERENCE* SCENE_FILE::Keep(ZPX_REFERENCE* object)
{
    m_Held.push_back(object);
    return object;
}

// Goes from picture to image, then to a texture and a material that share the name. The pointers
// in the returned SURFACE are borrowed: the scene file holds the references, so they are good for
// as long as it lives.
SURFACE SCENE_FILE::Surface(const char* name, const PICTURE& picture, float tile)
{
    auto* image = static_cast<ZPX_IMAGE*>(Keep(Create<ZPX_IMAGE>(zpx_id::IMAG)));
    Check(image->Set_Name(name), "naming an image");
    const ZPX_IMAGE_HEADER header = {zpx_format::RGBA, picture.Width, picture.Height, 1, 0};
    Check(image->Set_Format(&header), "shaping an image");
    Check(image->Allocate(0), "allocating an image");
    int pitch = 0;
    auto* pixels = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    if (pixels == nullptr)
        Check(1, "locking an image");
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width * 4; ++x)
            pixels[y * pitch + x] = picture.Rgba[size_t(y) * size_t(picture.Width) * 4 + size_t(x)];
    Check(image->Unlock(0), "unlocking an image");
    // The full chain of smaller levels, each box-reduced from the one before: a wall seen at a grazing angle
    // from across the room samples a level whose texels match the screen's pixels, not every n-th texel of the
    // full picture (which shimmers as moire).
    int levels = 1;
    // Counts the levels down to 1 x 1. A side of 64 gives 7: 64, 32, 16, 8, 4, 2 and 1. The longer
    // side decides, so 64 x 16 has 7 as well.
    while ((picture.Width >> levels) > 0 || (picture.Height >> levels) > 0)
        ++levels;
    const ZPX_IMAGE_HEADER chain = {zpx_format::RGBA, picture.Width, picture.Height, levels, 0};
    ZPX_IMAGE* reduced = image->Convert(&chain);
    if (reduced == nullptr)
        Check(1, "reducing an image into its levels");
    Keep(reduced);
    // Supplies the reference that Keep has just taken charge of and the destructor will release.
    reduced->Add_Ref();
    Check(reduced->Set_Name(name), "naming an image");
    // The texture gets the reduced chain. The one-level image stays in the kept list and is
    // released with the rest.
    image = reduced;

    SURFACE surface;
    surface.Tile = tile;
    surface.Texture = static_cast<ZPX_TEXTURE_UNIT*>(Keep(Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU)));
    Check(surface.Texture->Set_Name(name), "naming a texture");
    Check(surface.Texture->Set_Image(image), "giving a texture its image");
    surface.Material = static_cast<ZPX_MATERIAL*>(Keep(Create<ZPX_MATERIAL>(zpx_id::MATL)));
    Check(surface.Material->Set_Name(name), "naming a material");
    // One texture layer: the faces draw the surface's texture through their first UV channel, so the tools
    // that read a material's layers (progressive meshes, mipmap tuning, strips) take the texture with them.
    Check(surface.Material->Set_Flags(surface.Material->Get_Flags() | (1u << ZPX_MATERIAL_LAYER_SHIFT)),
          "giving a material its texture layer");
    surface.Material->Get_Parameters()->Diffuse = ZPX_COLOR(1, 1, 1, 1);
    // Listed in the scene as the exporter lists every material it writes: the tools that work on the scene's
    // material list (the material merge, the two-sided flag's clearing) find ours there too.
    Check(m_Scene->Add_Material(surface.Material), "listing a material");
    return surface;
}

// Makes a node of the given kind at a place relative to its parent. Without a parent it hangs
// directly under the scene, and with a null name it stays unnamed. The scene file keeps the
// reference, so the caller must not release the result.
ZPX_NODE* SCENE_FILE::Node(ZPX_ID kind, const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at)
{
    auto* node = static_cast<ZPX_NODE*>(Keep(Create<ZPX_NODE>(kind)));
    if (name != nullptr)
        Check(node->Set_Name(name), "naming a node");
    ZPX_MATRIX place;
    place.Set_Translation(ZPX_VECTOR(at.x, at.y, at.z));
    Check(node->Set_Local_Matrix(&place), "placing a node");
    Check(node->Set_Parent(parent != nullptr ? parent : m_Scene), "hanging a node");
    return node;
}

// The builder is left unchanged, so the same one can make several meshes at different places. Its
// corners stay in the mesh's own coordinates and the place goes into the local matrix, so moving a
// mesh does not shift its texture.
ZPX_MESH* SCENE_FILE::Mesh(const MESH_BUILDER& builder, const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at)
{
    ZPX_MESH* mesh = builder.Make(name);
    Keep(mesh);
    ZPX_MATRIX place;
    place.Set_Translation(ZPX_VECTOR(at.x, at.y, at.z));
    Check(mesh->Set_Local_Matrix(&place), "placing a mesh");
    Check(mesh->Set_Parent(parent != nullptr ? parent : m_Scene), "hanging a mesh");
    return mesh;
}

// Turns a profile round the z axis, with X as the radius and Y as the height. The points should
// run from the bottom up, since the winding below then makes the sides face outward. The bottom is
// closed with a fan; the top stays open unless the profile ends at radius 0.
ZPX_MESH* SCENE_FILE::Lathe(const SURFACE& surface, const char* name, ZPX_NODE* parent,
                            const std::vector<PLAN_POINT>& profile, int segments)
{
    const int rings = int(profile.size());
    // Fewer than 2 rings or 3 segments enclose nothing, and the indices must fit 16 bits. Texture
    // entries outnumber vertices: 4 rings of 8 segments need 4 * 8 + 1 = 33 vertices but 4 * 9 + 1
    // = 37 texture entries. The last test rounds that second count up a little.
    if (rings < 2 || segments < 3 || rings * segments + 1 > 0xffff || (rings + 1) * (segments + 1) > 0xffff)
        Stop(std::string("a lathe of ") + std::to_string(rings) + " profile points and " + std::to_string(segments) +
             " segments does not fit one mesh");
    constexpr float kLathePi = 3.14159265358979f;
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(Keep(Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM)));
    Check(geometry->Set_Name(name), "naming a geometry");
    // Vertices ring by ring, then the bottom's centre; texture entries ring by ring with the seam doubled (the
    // first segment's column again at u = 1), then the centre's.
    const int vertex_count = rings * segments + 1, centre = rings * segments;
    const int uv_count = rings * (segments + 1) + 1, uv_centre = rings * (segments + 1);
    Check(geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertex_count), "making positions");
    Check(geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, vertex_count), "making normals");
    Check(geometry->Set_Vertex_Components(0x100, uv_count), "making texture coordinates"); // one UV set
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int r = 0; r < rings; ++r)
    {
        for (int k = 0; k <= segments; ++k)
        {
            const float angle = 2.0f * kLathePi * float(k % segments) / float(segments);
            // The extra column at k = segments writes a texture entry but no vertex. The seam's
            // vertices thus have both u = 0 and u = 1; with a single entry the last segment would
            // run the whole picture backwards.
            if (k < segments)
                data->Positions[r * segments + k] =
                    ZPX_VECTOR(profile[size_t(r)].X * std::cos(angle), profile[size_t(r)].X * std::sin(angle),
                               profile[size_t(r)].Y);
            data->Uv[0].Items[r * (segments + 1) + k] = {float(k) / float(segments),
                                                         1.0f - profile[size_t(r)].Y / surface.Tile};
        }
    }
    data->Positions[centre] = ZPX_VECTOR(0, 0, profile[0].Y);
    data->Uv[0].Items[uv_centre] = {0.5f, 1.0f - profile[0].Y / surface.Tile};
    // Faces: each band's quads as two triangles turning counter-clockwise seen from outside, then the bottom's
    // fan seen from below.
    struct LATHE_CORNER
    {
        int Vertex, Uv;
    };
    std::vector<std::array<LATHE_CORNER, 3>> triangles;
    // Wraps the vertex round to the first column but not the texture entry. With 8 segments,
    // corner(1, 8) is vertex 8 and texture entry 17.
    auto corner = [segments](int r, int k) {
        return LATHE_CORNER{r * segments + k % segments, r * (segments + 1) + k};
    };
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < segments; ++k)
        {
            triangles.push_back({corner(r, k), corner(r, k + 1), corner(r + 1, k + 1)});
            triangles.push_back({corner(r, k), corner(r + 1, k + 1), corner(r + 1, k)});
        }
    // Takes k + 1 before k, the opposite way to the sides, so that the fan faces down.
    for (int k = 0; k < segments; ++k)
        triangles.push_back({LATHE_CORNER{centre, uv_centre}, corner(0, k + 1), corner(0, k)});
    std::vector<ZPX_VECTOR> normals(size_t(vertex_count), ZPX_VECTOR(0, 0, 0, 0));
    for (const auto& t : triangles)
    {
        // The cross product is added without being normalised, so larger triangles weigh more in
        // the vertex's normal. As vertices are shared, the sides shade smoothly, and the lowest
        // ring blends the side with the bottom.
        const ZPX_VECTOR n = Cross(data->Positions[t[1].Vertex] - data->Positions[t[0].Vertex],
                                   data->Positions[t[2].Vertex] - data->Positions[t[0].Vertex]);
        for (const LATHE_CORNER& c : t)
            normals[size_t(c.Vertex)] = ZPX_VECTOR(normals[size_t(c.Vertex)].x + n.x, normals[size_t(c.Vertex)].y + n.y,
                                                   normals[size_t(c.Vertex)].z + n.z, 0);
    }
    for (int v = 0; v < vertex_count; ++v)
    {
        const ZPX_VECTOR& n = normals[size_t(v)];
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A vertex whose triangles have no area, as at a profile point of radius 0 repeated at the
        // same height, gets +z.
        data->Normals[v] = length > 0 ? ZPX_VECTOR(n.x / length, n.y / length, n.z / length) : ZPX_VECTOR(0, 0, 1);
    }
    Check(geometry->Add_Faces(int(triangles.size())), "adding faces");
    for (size_t f = 0; f < triangles.size(); ++f)
    {
        ZPX_FACE* face = geometry->Get_Face(int(f));
        face->Material = surface.Material;
        surface.Material->Add_Ref();
        face->Textures[0] = surface.Texture;
        surface.Texture->Add_Ref();
        for (int c = 0; c < 3; ++c)
        {
            // Corner and texture indices are stored separately because they differ from the second
            // ring on and at the seam.
            face->Corners[c] = static_cast<uint16_t>(triangles[f][size_t(c)].Vertex);
            face->Uv[0][c] = static_cast<uint16_t>(triangles[f][size_t(c)].Uv);
        }
    }
    Check(geometry->Refresh(), "refreshing a geometry");
    auto* mesh = static_cast<ZPX_MESH*>(Keep(Create<ZPX_MESH>(zpx_id::MESH)));
    Check(mesh->Set_Name(name), "naming a mesh");
    Check(mesh->Set_Geometry(geometry), "giving a mesh its geometry");
    Check(mesh->Set_Material(surface.Material), "giving a mesh its material");
    Check(mesh->Set_Parent(parent != nullptr ? parent : m_Scene), "hanging a mesh");
    return mesh;
}

// Makes a node without a mesh that carries a box for collision. The bounds lo and hi are relative
// to the node's place, not to the parent.
ZPX_NODE* SCENE_FILE::Collision_Box(const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at, const ZPX_VECTOR& lo,
                                    const ZPX_VECTOR& hi, ZPX_ID kind)
{
    ZPX_NODE* node = Node(zpx_id::NODE, name, parent, at);
    // Only fills the builder's constructor argument, as Make_Collision does not read the surface.
    SURFACE none;
    MESH_BUILDER box(none);
    box.Box(lo, hi);
    ZPX_COLLISION_MESH* collision = box.Make_Collision(kind);
    Check(node->Set_Collision(collision), "giving a node its collision");
    collision->Release();
    return node;
}

namespace
{
/// Twice the signed area of the triangle a b c: above 0 when it turns counter-clockwise.
double Outline_Turn(const PLAN_POINT& a, const PLAN_POINT& b, const PLAN_POINT& c)
{
    // The coordinates are widened to double before subtracting, so little is lost for points far
    // from the origin. For (0, 0), (4, 0), (0, 3) the result is 4 * 3 - 0 * 0 = 12, twice the area
    // of 6; with the last two swapped it is -12.
    return (double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(b.Y) - a.Y) * (double(c.X) - a.X);
}

/// Twice the outline's signed area: above 0 when it turns counter-clockwise.
double Outline_Area2(const std::vector<PLAN_POINT>& outline)
{
    double area = 0;
    for (size_t i = 0; i < outline.size(); ++i)
    {
        const PLAN_POINT& a = outline[i];
        // The last point is joined to the first, so an outline must not repeat its first point at
        // the end to be closed.
        const PLAN_POINT& b = outline[(i + 1) % outline.size()];
        area += double(a.X) * b.Y - double(b.X) * a.Y;
    }
    return area;
}

/// Whether the edges a-b and c-d cross (touching ends do not count).
bool Outline_Edges_Cross(const PLAN_POINT& a, const PLAN_POINT& b, const PLAN_POINT& c, const PLAN_POINT& d)
{
    const double d1 = Outline_Turn(a, b, c), d2 = Outline_Turn(a, b, d);
    const double d3 = Outline_Turn(c, d, a), d4 = Outline_Turn(c, d, b);
    // Each edge must have the other's ends strictly on opposite sides. Neighbouring edges share a
    // point, which gives a 0, so the caller can test them along with all other pairs.
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}
} // namespace

// Cuts the polygon into triangles by clipping ears. The result holds indices into the outline,
// three to a triangle, in the outline's own winding. A full cut has two triangles fewer than
// points, so an L of 6 corners gives 4 triangles and 12 indices. An empty result means failure:
// too few points, no area, crossing edges or no ear to be found.
std::vector<int> Outline_Triangles(const std::vector<PLAN_POINT>& outline)
{
    const size_t count = outline.size();
    const double area = Outline_Area2(outline);
    if (count < 3 || area == 0)
        return {};
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (Outline_Edges_Cross(outline[i], outline[(i + 1) % count], outline[j], outline[(j + 1) % count]))
                return {};
    // Multiplying by this sign lets the tests below treat a clockwise outline like a
    // counter-clockwise one.
    const double turn = area > 0 ? 1.0 : -1.0; // the outline's own way round
    std::vector<int> left(count);
    for (size_t i = 0; i < count; ++i)
        left[i] = int(i);
    std::vector<int> triangles;
    while (left.size() > 3)
    {
        bool clipped = false;
        for (size_t i = 0; i < left.size() && !clipped; ++i)
        {
            // Adding the size before subtracting 1 keeps the unsigned index from wrapping at i =
            // 0.
            const int a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
            const PLAN_POINT &pa = outline[size_t(a)], &pb = outline[size_t(b)], &pc = outline[size_t(c)];
            // An ear: a corner that turns the outline's way, with no other point of what is left inside or on it.
            if (turn * Outline_Turn(pa, pb, pc) <= 0)
                continue;
            bool empty = true;
            for (int other : left)
            {
                if (other == a || other == b || other == c)
                    continue;
                const PLAN_POINT& p = outline[size_t(other)];
                // The comparisons include 0, so a point on the triangle's edge also rules out the
                // ear.
                if (turn * Outline_Turn(pa, pb, p) >= 0 && turn * Outline_Turn(pb, pc, p) >= 0 &&
                    turn * Outline_Turn(pc, pa, p) >= 0)
                {
                    empty = false;
                    break;
                }
            }
            if (!empty)
                continue;
            triangles.insert(triangles.end(), {a, b, c});
            left.erase(left.begin() + std::ptrdiff_t(i));
            // Ends the search after one ear, because removing a point changes the neighbours of
            // those beside it.
            clipped = true;
        }
        // A full round without an ear would repeat for ever, so an outline that cannot be cut ends
        // here with the empty result.
        if (!clipped)
            return {};
    }
    triangles.insert(triangles.end(), {left[0], left[1], left[2]});
    return triangles;
}

// Makes a closed prism with two triangles for each side and two for each triangle of the outline,
// so a square gives 8 + 4 = 12. The origin is taken off x and y only; z0 and z1 are used as given.
// The caller owns the returned reference.
ZPX_COLLISION_MESH* Make_Prism_Collision(const std::vector<PLAN_POINT>& outline, float z0, float z1,
                                         const PLAN_POINT& origin, ZPX_ID kind)
{
    const std::vector<int> triangles = Outline_Triangles(outline);
    // Written as !(z1 > z0) so that a height that is not a number is refused as well.
    if (triangles.empty() || !(z1 > z0))
        Stop("a prism volume's outline must be a simple polygon with an area, raised to a height above its foot");
    // Counter-clockwise seen from above: the sides face outward and the top up.
    std::vector<PLAN_POINT> ring = outline;
    if (Outline_Area2(ring) < 0)
        std::reverse(ring.begin(), ring.end());
    // Cut again because the indices must refer to the ring, whose order may have been reversed;
    // the first cut only served as the test of the outline.
    const std::vector<int> cut = Outline_Triangles(ring);
    auto at = [&](const PLAN_POINT& p, float z) { return ZPX_VECTOR(p.X - origin.X, p.Y - origin.Y, z); };
    auto* collision = Create<ZPX_COLLISION_MESH>(kind);
    for (size_t i = 0; i < ring.size(); ++i)
    {
        const PLAN_POINT& a = ring[i];
        const PLAN_POINT& b = ring[(i + 1) % ring.size()];
        Check(collision->Add_Triangle(at(a, z0), at(b, z0), at(b, z1)), "adding a collision triangle");
        Check(collision->Add_Triangle(at(a, z0), at(b, z1), at(a, z1)), "adding a collision triangle");
    }
    for (size_t t = 0; t + 2 < cut.size(); t += 3)
    {
        const PLAN_POINT &a = ring[size_t(cut[t])], &b = ring[size_t(cut[t + 1])], &c = ring[size_t(cut[t + 2])];
        // The top keeps the ring's counter-clockwise order and faces up; the foot swaps the last
        // two corners and faces down.
        Check(collision->Add_Triangle(at(a, z1), at(b, z1), at(c, z1)), "adding a collision triangle");
        Check(collision->Add_Triangle(at(a, z0), at(c, z0), at(b, z0)), "adding a collision triangle");
    }
    return collision;
}

// Hangs a node under the scene for each volume, at its middle, and gives it a prism in coordinates
// relative to that middle.
void SCENE_FILE::Trigger_Prisms(const std::vector<TRIGGER_PRISM>& volumes)
{
    for (const TRIGGER_PRISM& volume : volumes)
    {
        // The middle of the outline's area (the centroid of its triangles).
        const std::vector<int> cut = Outline_Triangles(volume.Outline);
        double sum_x = 0, sum_y = 0, sum_area = 0;
        for (size_t t = 0; t + 2 < cut.size(); t += 3)
        {
            const PLAN_POINT &a = volume.Outline[size_t(cut[t])], &b = volume.Outline[size_t(cut[t + 1])],
                             &c = volume.Outline[size_t(cut[t + 2])];
            // Absolute, since a clockwise outline gives negative turns. The value is twice the
            // area, but the factor cancels when the sums are divided.
            const double area = std::fabs(Outline_Turn(a, b, c));
            sum_x += area * (double(a.X) + b.X + c.X) / 3;
            sum_y += area * (double(a.Y) + b.Y + c.Y) / 3;
            sum_area += area;
        }
        // An outline that could not be cut has no triangles and ends here as well, with the
        // volume's name in the message, before Make_Prism_Collision would stop without one.
        if (sum_area <= 0)
            Stop("the prism volume " + volume.Name + " has an outline without an area");
        const PLAN_POINT middle = {float(sum_x / sum_area), float(sum_y / sum_area)};
        ZPX_NODE* node = Node(zpx_id::NODE, volume.Name.c_str(), nullptr,
                              ZPX_VECTOR(middle.X, middle.Y, (volume.Z0 + volume.Z1) / 2));
        // The foot and top lie half the height either side of the node: Z0 = 1 and Z1 = 4 put the
        // node at 2.5 and the prism from -1.5 to 1.5.
        ZPX_COLLISION_MESH* collision = Make_Prism_Collision(volume.Outline, -(volume.Z1 - volume.Z0) / 2,
                                                             (volume.Z1 - volume.Z0) / 2, middle, zpx_id::CLST);
        Check(node->Set_Collision(collision), "giving a node its collision");
        collision->Release();
    }
}

// The fade start and range are not used for a light of kind LAMB; for other kinds both are set.
ZPX_NODE* SCENE_FILE::Light(ZPX_ID kind, const char* name, ZPX_NODE* parent, const ZPX_VECTOR& at,
                            const ZPX_COLOR& color, float fade_start, float range)
{
    ZPX_NODE* light = Node(kind, name, parent, at);
    Check(light->Set_Field_Value(zpx_field::Light_Color, &color), "colouring a light");
    if (kind != zpx_id::LAMB)
    {
        Check(light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade_start), "setting a light's fade");
        Check(light->Set_Field_Value(zpx_field::Light_Fade_End, &range), "setting a light's range");
    }
    return light;
}

void SCENE_FILE::Light_Meshes(ZPX_NODE* light, std::initializer_list<ZPX_MESH*> meshes)
{
    Light_Meshes(light, std::vector<ZPX_MESH*>(meshes));
}

// Makes a new light set on each call, holding this one light and shared by the meshes given. Null
// entries are skipped, so a caller can list a mesh it may not have made.
void SCENE_FILE::Light_Meshes(ZPX_NODE* light, const std::vector<ZPX_MESH*>& meshes)
{
    auto* set = static_cast<ZPX_LIGHT_SET*>(Keep(Create<ZPX_LIGHT_SET>(zpx_id::LSET)));
    Check(set->Add_Light(light), "putting a light into a light set");
    for (ZPX_MESH* mesh : meshes)
        if (mesh != nullptr)
            Check(mesh->Set_Light_Set(set), "giving a mesh its light set");
}

ZPX_NODE* SCENE_FILE::Camera(const char* name, ZPX_NODE* parent, const ZPX_VECTOR& eye, const ZPX_VECTOR& target)
{
    ZPX_NODE* camera = Node(zpx_id::CAME, name, parent, eye);
    ZPX_MATRIX view;
    // This matrix takes the place of the one Node has set, so it is built from the eye as well as
    // the target. Both points are in the parent's space.
    view.Set_Lookat(ZPX_VECTOR(eye.x, eye.y, eye.z), ZPX_VECTOR(target.x, target.y, target.z), ZPX_LOOKAT_ROW_Z);
    Check(camera->Set_Local_Matrix(&view), "aiming a camera");
    return camera;
}

// Attaches the lines to the object as a control: the text keys go into an interpolator, and that
// is added under the user text plug.
void SCENE_FILE::Text(ZPXC_DYNAMIC* object, std::initializer_list<const char*> lines)
{
    auto* text = static_cast<ZPX_TEXT_KEYS*>(Keep(Create<ZPX_TEXT_KEYS>(zpx_id::TXTK)));
    for (const char* line : lines)
    {
        // Each line gets a carriage return at its end and is stored in a member, so the text
        // outlives this loop instead of ending with a temporary.
        m_Texts.push_back(std::string(line) + "\r");
        Check(text->Add_Line(m_Texts.back().c_str()), "adding a user text line");
    }
    auto* interpolator = static_cast<ZPX_INTERPOLATOR*>(Keep(Create<ZPX_INTERPOLATOR>(zpx_id::IERP)));
    Check(interpolator->Set_Keys(text), "giving a user text its keys");
    Check(object->Add_Control(interpolator, zpx_plug::UserText), "adding a user text");
}

// Sets the angle instead of adding to it: the matrix is built anew and takes over only the node's
// position. Turning twice by 0.5 leaves 0.5, and an earlier rotation, such as a camera's aim, is
// lost.
void SCENE_FILE::Turn_Z(ZPX_NODE* node, float angle)
{
    ZPX_MATRIX turned;
    turned.Set_Rotation_Z(angle);
    turned.Set_Translation(node->Get_Local_Matrix()->Get_Translation());
    Check(node->Set_Local_Matrix(&turned), "turning a node");
}

// Returns false when there is no such file, so the caller can build from an empty scene. A file
// that exists but cannot be read, or holds something else, stops the program and is not taken for
// a new one. Call it before making nodes: those already hung under the scene belong to the one
// replaced here.
bool SCENE_FILE::Open(const std::string& named)
{
    // Found as the save finds it: "..\gp.qs3" taken as written was no file, and the save that followed
    // replaced the scene with the new places alone.
    const std::string path = platform::ResolveNamedFile(named);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    if (loaded == nullptr)
        Stop("the scene " + path + " cannot be read");
    loaded->Add_Ref();
    if (!loaded->Is_Kind_Of(zpx_id::SCEN))
    {
        loaded->Release();
        Stop(path + " holds no scene");
    }
    // The old scene is let go only once the loaded one has proved to be a scene.
    m_Scene->Release();
    m_Scene = static_cast<ZPX_SCENE*>(loaded);
    // Both names are remembered, the one asked for and the one found, for Save to compare and
    // write to.
    m_Read_Name = named;
    m_Read_Path = path;
    return true;
}

void SCENE_FILE::Save(const std::string& path)
{
    // Written beside and renamed into place: a build stopped halfway leaves no half file behind. A scene updated
    // under the name it was opened by is written back into the file read ("G7.qs3" found g7.qs3): written at the
    // name as given, the update made a second scene beside the first.
    const std::string target = !m_Read_Name.empty() && path == m_Read_Name ? m_Read_Path : path;
    const std::string temporary = Begin_Output(target);
    Check(Kernel()->Save_Object(m_Scene, temporary.c_str()), ("saving " + path).c_str());
    // The given path serves for a message here; the file lands at the target that Begin_Output
    // resolved. The scene is not released, so it can be changed and saved again.
    Finish_Output(path);
}
} // namespace sample_level

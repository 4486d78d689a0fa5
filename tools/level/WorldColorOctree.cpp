#include "level/WorldColorOctree.h"

#include "frame/FilePaths.h"
#include "level/Kestrane.h"
#include "level/LevelText.h"
#include "platform/files.h"
#include "zpx/endian.h"
#include "zpx/geometry.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

namespace
{
void Put_U32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t Get_U32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Put_Float(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put_U32(at, bits);
}

float Get_Float(const uint8_t* at)
{
    const uint32_t bits = Get_U32(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace

WorldColorOctreeNode::~WorldColorOctreeNode()
{
    delete[] Children;
}

void WorldColorOctreeNode::Add(uint32_t colour)
{
    Sum_Red += colour & 0xFFu;
    Sum_Green += (colour >> 8) & 0xFFu;
    Sum_Blue += (colour >> 16) & 0xFFu;
    Count += 1;
}

bool WorldColorOctreeNode::Split()
{
    Children = new (std::nothrow) WorldColorOctreeNode[8];
    if (Children == nullptr)
        return false;
    const float h = (Box.Max[0] - Box.Min[0]) * 0.5f;
    for (int k = 0; k < 8; ++k)
        for (int axis = 0; axis < 3; ++axis)
        {
            Children[k].Box.Min[axis] = Box.Min[axis] + ((k >> axis) & 1 ? h : 0.0f);
            Children[k].Box.Max[axis] = Children[k].Box.Min[axis] + h;
        }
    return true;
}

bool WorldColorOctreeNode::Add_Sample(float x, float y, float z, uint32_t colour, float size, int depth)
{
    if (!Box.Contains(x, y, z))
        return false;
    Add(colour);
    if (Children != nullptr)
    {
        for (int k = 0; k < 8; ++k)
            (void)Children[k].Add_Sample(x, y, z, colour, size, depth + 1);
        return true;
    }
    // A cell at the deepest level the format allows never splits (nor does one that cannot allocate). Without
    // the bound an octree size of 0 or less split every cell until its edge vanished, some hundred levels
    // down: a file the game's reader refuses, which left every object of the level uncoloured.
    if ((Box.Max[0] - Box.Min[0]) * 0.5f > size && depth < WorldColorOctree::kMax_Depth && Split())
        for (int k = 0; k < 8; ++k)
            (void)Children[k].Add_Sample(x, y, z, colour, size, depth + 1);
    Add(colour);
    return true;
}

bool WorldColorOctreeNode::Save(FILE* file) const
{
    uint8_t record[kRecord_Size];
    std::memcpy(record, "OCTR", 4);
    for (int axis = 0; axis < 3; ++axis)
    {
        Put_Float(record + 4 + 4 * axis, Box.Min[axis]);
        Put_Float(record + 16 + 4 * axis, Box.Max[axis]);
    }
    Put_U32(record + 28, Sum_Red);
    Put_U32(record + 32, Sum_Green);
    Put_U32(record + 36, Sum_Blue);
    Put_U32(record + 40, Count);
    record[44] = Children != nullptr ? 1 : 0;
    if (std::fwrite(record, 1, kRecord_Size, file) != kRecord_Size)
        return false;
    if (Children != nullptr && Count != 0)
        for (int k = 0; k < 8; ++k)
            if (!Children[k].Save(file))
                return false;
    return true;
}

bool WorldColorOctreeNode::Load(FILE* file, int depth)
{
    uint8_t record[kRecord_Size];
    if (std::fread(record, 1, 4, file) != 4 || std::memcmp(record, "OCTR", 4) != 0)
        return false;
    // A record cut short is refused: read on regardless, a truncated file gave cells made of whatever the
    // buffer held before, taken for the level's colours.
    if (std::fread(record + 4, 1, kRecord_Size - 4, file) != kRecord_Size - 4)
        return false;
    for (int axis = 0; axis < 3; ++axis)
    {
        Box.Min[axis] = Get_Float(record + 4 + 4 * axis);
        Box.Max[axis] = Get_Float(record + 16 + 4 * axis);
    }
    Sum_Red = Get_U32(record + 28);
    Sum_Green = Get_U32(record + 32);
    Sum_Blue = Get_U32(record + 36);
    Count = Get_U32(record + 40);
    delete[] Children;
    Children = nullptr;
    // Children follow a record only as Save writes them: when it has some and has counted a sample (a cell
    // that splits always has); a file written so reads the same.
    if (record[44] == 0 || Count == 0)
        return true;
    // No deeper than a written octree can go: each level is a call, and a file of nested records made up to
    // any depth ran the reader out of stack.
    if (depth >= WorldColorOctree::kMax_Depth)
        return false;
    Children = new (std::nothrow) WorldColorOctreeNode[8];
    if (Children == nullptr)
        return false;
    // A child that cannot be read fails the whole tree: left unlooked at, a file that ends inside the
    // children was reported as read, its missing cells empty.
    for (int k = 0; k < 8; ++k)
        if (!Children[k].Load(file, depth + 1))
            return false;
    return true;
}

bool WorldColorOctree::Create(const WorldColorOctreeBox& box, float size)
{
    Clear();
    m_Root = new (std::nothrow) WorldColorOctreeNode();
    if (m_Root == nullptr)
        return false;
    m_Root->Box = box;
    m_Size = size;
    return true;
}

bool WorldColorOctree::Add_Sample(float x, float y, float z, uint32_t colour)
{
    return m_Root != nullptr && m_Root->Add_Sample(x, y, z, colour, m_Size, 0);
}

bool WorldColorOctree::Save(FILE* file) const
{
    return m_Root != nullptr && m_Root->Save(file);
}

bool WorldColorOctree::Load(FILE* file)
{
    Clear();
    m_Root = new (std::nothrow) WorldColorOctreeNode();
    if (m_Root == nullptr)
        return false;
    if (m_Root->Load(file, 0))
        return true;
    // A tree that failed part-way is dropped, not kept as the octree: its cells up to the fault looked like
    // a whole level's colours to whoever asked after the failed load.
    Clear();
    return false;
}

void WorldColorOctree::Clear()
{
    delete m_Root;
    m_Root = nullptr;
}

// --- The stage --------------------------------------------------------------------------------------------

namespace
{
template <class VISIT> void Walk_Meshes(ZPX_NODE* node, VISIT& visit)
{
    if (node->Is_Kind_Of(zpx_id::MESH) && !visit(static_cast<ZPX_MESH*>(node)))
        return;
    for (int i = node->Child_Count(); i-- > 0;)
        Walk_Meshes(node->Get_Child(i), visit);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
            Walk_Meshes(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), visit);
}

ZPX_VERTEX_DATA* Vertex_Data(ZPX_MESH* mesh)
{
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    return geometry != nullptr ? geometry->Get_Vertex_Data() : nullptr;
}

bool Finite(const ZPX_VECTOR& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
} // namespace

void KESTRANE::Build_Octree(ZPX_SCENE* level)
{
    if (m_Octree_File == nullptr)
        return;
    float lo = 1.0e30f, hi = -1.0e30f;
    auto extent = [&lo, &hi](ZPX_MESH* mesh)
    {
        ZPX_VERTEX_DATA* data = Vertex_Data(mesh);
        if (data == nullptr)
            return true;
        const ZPX_MATRIX world = *mesh->Get_World_Matrix();
        for (int i = 0; i < data->Position_Count; ++i)
        {
            ZPX_VECTOR p = data->Positions[i];
            p.w = 1.0f;
            p = p * world;
            // A vertex at an infinite or undefined place is left out of the extent: taken in, it made the
            // root box infinite or undefined, and no sample of the level went into the octree.
            if (!Finite(p))
                continue;
            for (float c : {p.x, p.y, p.z})
            {
                if (c < lo)
                    lo = c;
                if (c > hi)
                    hi = c;
            }
        }
        return true;
    };
    Walk_Meshes(level, extent);

    WorldColorOctreeBox box;
    // A cube from the smallest coordinate to the largest; open on its maximum side, so that a vertex on the
    // largest coordinate is not sampled, and its cells tile it exactly.
    const float top = lo + std::fabs(hi - lo);
    for (int axis = 0; axis < 3; ++axis)
    {
        box.Min[axis] = lo;
        box.Max[axis] = top;
    }
    WorldColorOctree octree;
    if (!octree.Create(box, m_Octree_Size))
    {
        Fail(ZPX_ERROR_NO_MEMORY, "Error: Can't create the colour octree...");
        return;
    }
    auto sample = [&octree](ZPX_MESH* mesh)
    {
        ZPX_VERTEX_DATA* data = Vertex_Data(mesh);
        if (data == nullptr || data->Color_Count == 0 || data->Colors == nullptr)
            return false; // neither the mesh nor anything below it
        const ZPX_MATRIX world = *mesh->Get_World_Matrix();
        // Only vertices that have a colour: a colour array shorter than the positions was read past its end.
        for (int i = 0; i < data->Position_Count && i < data->Color_Count; ++i)
        {
            ZPX_VECTOR p = data->Positions[i];
            p.w = 1.0f;
            p = p * world;
            const uint32_t c = data->Colors[i].Color;
            const uint32_t colour = ((c >> 16) & 0xFFu) | (c & 0xFF00u) | (c & 0xFFu) << 16;
            (void)octree.Add_Sample(p.x, p.y, p.z, colour);
        }
        return true;
    };
    Walk_Meshes(level, sample);

    // Found as every file the tools write is ('\' a separator, its folders in any letter case, its own name as
    // written), as the job compared it with its inputs; in a whole build the file takes its place only when the
    // build ends uncancelled.
    std::string path;
    if (!zpx_tools::Resolve_Tool_Output(m_Octree_File, path))
        path = zpx_level::Native_Path(m_Octree_File);
    std::string scratch;
    const int descriptor = platform::CreateScratch(path, scratch);
    FILE* file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (!scratch.empty())
            platform::RemoveScratch(scratch);
        Fail(ZPX_ERROR_FILE, std::string("Error: Can't create octree file ") + m_Octree_File + "...");
        return;
    }
    const bool written = octree.Save(file) && std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        platform::RemoveScratch(scratch);
        Fail(ZPX_ERROR_FILE, std::string("Error: Can't write octree file ") + m_Octree_File + "...");
        return;
    }
    m_Octree_Scratch = scratch;
    m_Octree_Path = path;
    if (!m_Hold_Outputs)
        Commit_Octree(true);
}

void KESTRANE::Commit_Octree(bool keep)
{
    const std::string scratch = m_Octree_Scratch;
    m_Octree_Scratch.clear();
    Commit_Octree_File(scratch, m_Octree_Path, m_Octree_File != nullptr ? m_Octree_File : "", keep,
                       [this](int code, const std::string& line) { Fail(code, line); });
}

void KESTRANE::Commit_Octree_File(const std::string& scratch, const std::string& path, const std::string& name,
                                  bool keep, const LEVEL_FAIL& fail)
{
    if (scratch.empty())
        return;
    if (!keep)
    {
        platform::RemoveScratch(scratch);
        return;
    }
    if (!platform::CommitScratch(scratch, path))
    {
        platform::RemoveScratch(scratch);
        fail(ZPX_ERROR_FILE, "Error: Can't write octree file " + name + "...");
    }
}

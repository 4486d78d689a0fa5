// The world colour octree that the level build samples from the lit level and the game reads to colour
// objects by their place in the level (GEColor in GameEngine/Sources/World).
//
// Cells are cubes. A sample is added to every cell it passes on its way down and once more to the cell
// where it ends: the leaf it reaches, or the cell that splits on its arrival (a cell splits while half its
// edge is larger than the octree size; its earlier samples stay in it). Child k covers the upper half in x
// when bit 0 of k is set, in y for bit 1, in z for bit 2.
//
// File: the root's record, then depth first each node with children followed by its eight children in
// order 0..7. A record is "OCTR", six little-endian floats (minimum x, y, z, maximum x, y, z), the u32
// sums of red, green and blue, the u32 count and a has-children byte (45 bytes). Trees are never deeper
// than kMax_Depth levels below the root, the depth the game's reader accepts.
#pragma once

#include <cstdint>
#include <cstdio>

struct WorldColorOctreeBox
{
    float Min[3];
    float Max[3];
    /// Half-open on the maximum side.
    bool Contains(float x, float y, float z) const
    {
        return x >= Min[0] && x < Max[0] && y >= Min[1] && y < Max[1] && z >= Min[2] && z < Max[2];
    }
};

class WorldColorOctreeNode
{
public:
    static constexpr uint32_t kRecord_Size = 45;

    WorldColorOctreeNode() = default;
    WorldColorOctreeNode(const WorldColorOctreeNode&) = delete;
    WorldColorOctreeNode& operator=(const WorldColorOctreeNode&) = delete;
    virtual ~WorldColorOctreeNode();

    /// Reads this record and its children; false on a wrong tag, a short read, a tree deeper than the
    /// bound, or memory running out (the node is then left without children).
    virtual bool Load(FILE* file, int depth = 0);
    /// Writes this record and its children; false when a write fails.
    virtual bool Save(FILE* file) const;

    /// Inserts one sample (colour: red in the lowest byte, then green, then blue); false when the point is
    /// outside the box.
    bool Add_Sample(float x, float y, float z, uint32_t colour, float size, int depth);

    WorldColorOctreeBox Box{};
    uint32_t Sum_Red = 0;
    uint32_t Sum_Green = 0;
    uint32_t Sum_Blue = 0;
    uint32_t Count = 0;
    WorldColorOctreeNode* Children = nullptr; // new[] of eight, or null

private:
    void Add(uint32_t colour);
    bool Split();
};

class WorldColorOctree
{
public:
    /// Levels below the root; a cell of the last level never splits.
    static constexpr int kMax_Depth = 32;

    WorldColorOctree() = default;
    WorldColorOctree(const WorldColorOctree&) = delete;
    WorldColorOctree& operator=(const WorldColorOctree&) = delete;
    virtual ~WorldColorOctree() { Clear(); }

    virtual bool Load(FILE* file);
    virtual bool Save(FILE* file) const;

    /// Drops the old root and makes a new one with the box; false when it cannot be allocated.
    bool Create(const WorldColorOctreeBox& box, float size);
    bool Add_Sample(float x, float y, float z, uint32_t colour);
    void Clear();
    const WorldColorOctreeNode* Root() const { return m_Root; }

private:
    WorldColorOctreeNode* m_Root = nullptr;
    float m_Size = 100.0f;
};

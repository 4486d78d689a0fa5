// Colour octree files written by the tests in the level build's layout: depth-first records of the tag
// "OCTR", six float bounds, three int32 colour sums, an int32 count and a has-children byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace octree_test
{
using Bytes = std::vector<uint8_t>;

struct Cell
{
    float bounds[6];
    int32_t sums[3];
    int32_t count;
    bool children; // the has-children byte; the caller appends the eight child records after it
};

inline void PutWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void Put(Bytes& out, const Cell& cell, const char* tag = "OCTR")
{
    out.insert(out.end(), tag, tag + 4);
    for (float f : cell.bounds)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutWord(out, bits);
    }
    for (int32_t s : cell.sums)
        PutWord(out, uint32_t(s));
    PutWord(out, uint32_t(cell.count));
    out.push_back(cell.children ? 1 : 0);
}

/// The child box of index i (bit 0: upper x, bit 1: upper y, bit 2: upper z) of a cube.
inline Cell Child(const Cell& parent, int i, int32_t r, int32_t g, int32_t b, int32_t count, bool children = false)
{
    float h = (parent.bounds[3] - parent.bounds[0]) * 0.5f;
    Cell c = {{}, {r, g, b}, count, children};
    for (int axis = 0; axis < 3; ++axis)
    {
        c.bounds[axis] = parent.bounds[axis] + ((i >> axis) & 1 ? h : 0.0f);
        c.bounds[axis + 3] = c.bounds[axis] + h;
    }
    return c;
}

/// A root of edge 100 from (0, 0, 0): red over 1 sample. Child 0 (low corner) is green over 2 samples and
/// has children: its child 7 is blue over 1 sample, its others empty. Child 7 (high corner) is empty; the
/// other children hold grey (51 per channel) over 1 sample.
inline Bytes SampleTree()
{
    Bytes out;
    Cell root = {{0, 0, 0, 100, 100, 100}, {255, 0, 0}, 1, true};
    Put(out, root);
    for (int i = 0; i < 8; ++i)
    {
        if (i == 0)
        {
            Cell green = Child(root, 0, 0, 510, 0, 2, true);
            Put(out, green);
            for (int j = 0; j < 8; ++j)
                Put(out, j == 7 ? Child(green, 7, 0, 0, 255, 1) : Child(green, j, 0, 0, 0, 0));
        }
        else if (i == 7)
            Put(out, Child(root, 7, 0, 0, 0, 0, true)); // has-children set, count 0: nothing follows
        else
            Put(out, Child(root, i, 51, 51, 51, 1));
    }
    return out;
}
} // namespace octree_test

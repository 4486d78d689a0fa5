// GEColor: the world colour octree that the level build samples from a level's static lighting, and the
// lookup of the colour at a point.
//
// File: depth-first node records, parent before children, children in index order 0 to 7. A record is the
// tag "OCTR", six little-endian floats of bounds (minimum x, y, z, maximum x, y, z), the int32 sums of the
// red, green and blue samples (0 to 255 each), the int32 sample count and a has-children byte; the eight
// child records follow only when that byte is non-zero and the count is not 0. Cells are cubes, each child
// half the edge of its parent; child index bit 0 is set when x lies in the upper half, bit 1 for y, bit 2
// for z.
//
// Reading checks every record: a wrong tag, a record cut short, bounds that are not finite or not ordered,
// a negative count or sums outside 0 .. 255 x count, and a tree deeper than kMaxDepth levels below the root
// refuse the whole file; the holder is then empty. The reason is kept (GetLastStatus) and logged.
// A wrong tag below the root refuses the file too (BadChildTag), rather than leaving that child empty and
// reading on: a record is 45 bytes and only its tag was read, so every record after it would be read from
// the middle of the bad one, and cells of other places would get its bytes as colours. The decor fails its
// level only for a root without its tag (BadTag); for every other refusal it goes on without world colours.
#pragma once

#include <cstdint>

class ZPX_STREAM;

class GEColor
{
public:
    /// Levels below the root a file may hold. Each level halves the cell's edge; after 32 halvings a cell is
    /// smaller than a float can place inside its root box (24-bit significand), so no level build writes
    /// deeper trees.
    static constexpr int kMaxDepth = 32;
    /// Bytes of one node record.
    static constexpr uint32_t kRecordSize = 45;

    enum Status : int
    {
        Ok = 0,
        NotLoaded,   // nothing read yet, or the tree was freed
        BadTag,      // the root record does not start with "OCTR"
        Truncated,   // the stream ended inside a record
        BadValues,   // bounds not finite or not ordered, a negative count, sums out of range
        TooDeep,     // children below kMaxDepth levels
        NoMemory,    // the tree could not be allocated
        NoStream,    // a null stream
        BadChildTag, // a record below the root does not start with "OCTR"
    };

    struct Node
    {
        float bounds[6] = {};
        int32_t sums[3] = {};
        int32_t count = 0;
        float color[4] = {};
        Node* children = nullptr; // new[] of eight, or null
    };

    GEColor() = default;
    GEColor(const GEColor&) = delete;
    GEColor& operator=(const GEColor&) = delete;
    /// Frees the whole tree.
    ~GEColor();

    /// Frees any tree, then reads the root record and everything below it. True when the whole tree was
    /// read; on false the holder is empty and GetLastStatus tells why.
    bool Load(ZPX_STREAM* stream);
    /// The colour (r, g, b, a) of the deepest non-empty cell on the point's path from the root. False, with
    /// out unchanged, for a point outside the root's box (a coordinate below the minimum, or at or above the
    /// maximum) and when the root holds no sample.
    bool GetColor(float x, float y, float z, float out[4]) const;

    Status GetLastStatus() const { return m_Status; }
    const Node* GetRoot() const { return m_pRoot; }
    /// Frees the tree.
    void Clear();

private:
    Status ReadNode(ZPX_STREAM* stream, Node& node, int depth);
    static void FreeChildren(Node& node);

    Node* m_pRoot = nullptr;
    Status m_Status = NotLoaded;
};

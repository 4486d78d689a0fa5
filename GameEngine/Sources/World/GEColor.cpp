// GEColor: reading the world colour octree and looking colours up.
#include "World/GEColor.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveRecord.h"
#include "zpx/storage.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Reads an octree of average colours from a stream and answers which colour belongs to a point.
// Load drops the old tree, then ReadNode reads each record followed by its eight subtrees,
// checking values before they are used. A failure anywhere discards the whole tree and keeps only
// the reason as status. GetColor walks down from the root and returns the colour of the deepest
// non-empty node around the point.
const char* StatusText(GEColor::Status status)
{
    switch (status)
    {
    case GEColor::Ok:
        return "read";
    case GEColor::NotLoaded:
        return "not loaded";
    case GEColor::BadTag:
        return "a record without its \"OCTR\" tag";
    case GEColor::BadChildTag:
        return "a record below the root without its \"OCTR\" tag";
    case GEColor::Truncated:
        return "a record cut short";
    case GEColor::BadValues:
        return "a record with impossible bounds, count or sums";
    case GEColor::TooDeep:
        return "a tree deeper than the format allows";
    case GEColor::NoMemory:
        return "out of memory";
    case GEColor::NoStream:
        return "no stream";
    }
    return "?";
}
} // namespace

GEColor::~GEColor()
{
    Clear();
}

void GEColor::FreeChildren(Node& node)
{
    if (node.children == nullptr)
        return;
    for (int i = 0; i < 8; ++i)
        FreeChildren(node.children[i]);
    delete[] node.children;
    node.children = nullptr;
}

void GEColor::Clear()
{
    if (m_pRoot != nullptr)
    {
        FreeChildren(*m_pRoot);
        delete m_pRoot;
        m_pRoot = nullptr;
    }
    m_Status = NotLoaded;
}

bool GEColor::Load(ZPX_STREAM* stream)
{
    Clear();
    Status status = NoStream;
    if (stream != nullptr)
    {
        m_pRoot = new (std::nothrow) Node();
        status = m_pRoot != nullptr ? ReadNode(stream, *m_pRoot, 0) : NoMemory;
    }
    if (status != Ok)
    {
        Clear();
        // Stored after Clear, which frees the half-read tree but also resets the status to
        // NotLoaded.
        m_Status = status;
        GELog("GEColor::Load : octree refused: %s", StatusText(status));
        return false;
    }
    m_Status = Ok;
    return true;
}

GEColor::Status GEColor::ReadNode(ZPX_STREAM* stream, Node& node, int depth)
{
    uint8_t record[kRecordSize];
    // The tag alone first: a wrong tag reads nothing else of the record.
    if (stream->Read(record, 4) != 4)
        return Truncated;
    if (std::memcmp(record, "OCTR", 4) != 0)
        return depth > 0 ? BadChildTag : BadTag;
    if (stream->Read(record + 4, kRecordSize - 4) != kRecordSize - 4)
        return Truncated;
    for (int i = 0; i < 6; ++i)
        node.bounds[i] = GEGetFloat(record + 4 + 4 * i);
    for (int i = 0; i < 3; ++i)
        node.sums[i] = GEGetInt32(record + 28 + 4 * i);
    node.count = GEGetInt32(record + 40);
    const bool hasChildren = record[44] != 0;

    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(node.bounds[i]) || !std::isfinite(node.bounds[i + 3]) ||
            !(node.bounds[i] <= node.bounds[i + 3]))
            return BadValues;
    if (node.count < 0)
        return BadValues;
    // The product needs 64 bits: a count of 10,000,000 times 255 is 2,550,000,000, more than an
    // int32_t holds.
    for (int i = 0; i < 3; ++i)
        if (node.sums[i] < 0 || static_cast<int64_t>(node.sums[i]) > static_cast<int64_t>(node.count) * 255)
            return BadValues;
    // The sums are totals over count samples on a 0 to 255 scale: a sum of 510 with count 4 gives
    // 510 / 1020 = 0.5. An empty node gets 0 and so avoids dividing by zero.
    for (int i = 0; i < 3; ++i)
        node.color[i] =
            node.count != 0 ? static_cast<float>(node.sums[i]) / (static_cast<float>(node.count) * 255.0f) : 0.0f;
    node.color[3] = 1.0f;

    // A zero count ends the branch even when the child flag is set, so no child records are read
    // for it.
    if (!hasChildren || node.count == 0)
        return Ok;
    if (depth >= kMaxDepth)
        return TooDeep;
    node.children = new (std::nothrow) Node[8];
    if (node.children == nullptr)
        return NoMemory;
    for (int i = 0; i < 8; ++i)
        if (Status status = ReadNode(stream, node.children[i], depth + 1); status != Ok)
            return status;
    return Ok;
}

bool GEColor::GetColor(float x, float y, float z, float out[4]) const
{
    if (m_pRoot == nullptr)
        return false;
    const float point[3] = {x, y, z};
    const float* b = m_pRoot->bounds;
    // The upper bound is exclusive, and the negated comparisons also turn away NaN coordinates.
    for (int i = 0; i < 3; ++i)
        if (!(point[i] >= b[i]) || !(point[i] < b[i + 3]))
            return false;
    // Half the x extent serves all three axes, so the lookup relies on cubic cells. In a root from
    // 0 to 8, h is 4 and the point (5,1,6) sets bits 0 and 2, choosing child 5; h is then 2 for
    // that child.
    float h = (b[3] - b[0]) * 0.5f;
    const Node* answer = nullptr;
    const Node* node = m_pRoot;
    while (node != nullptr && node->count != 0)
    {
        // Remembered before descending, so when the chosen child is empty the parent's average
        // still answers.
        answer = node;
        int index = 0;
        for (int i = 0; i < 3; ++i)
            if (point[i] >= node->bounds[i] + h)
                index |= 1 << i;
        node = node->children != nullptr ? &node->children[index] : nullptr;
        h *= 0.5f;
    }
    if (answer == nullptr)
        return false;
    std::memcpy(out, answer->color, sizeof answer->color);
    return true;
}

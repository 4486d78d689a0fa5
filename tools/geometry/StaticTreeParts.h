// What the parts of the static tree share (StaticTree.cpp: the grouping hierarchy; StaticTree_Build.cpp: the
// element trees; StaticTree_Records.cpp: the records written from them). Not for use outside them.
#pragma once

#include "geometry/StaticTree.h"

#include <cstdio>
#include <string>

namespace zpx_static::detail
{
inline void Say(CONTEXT& context, const char* format, int value)
{
    if (!context.Status)
        return;
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    context.Status(text);
}

inline void Fail_Line(CONTEXT& context, const std::string& line)
{
    context.Refused = true;
    if (context.Log)
        context.Log(line);
}

inline int Channels(uint32_t flags)
{
    return int((flags & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT);
}

// Sizes every component of flags to count entries, keeping what the buffer held; each texture channel is
// sized on its own so that none is left shorter.
inline bool Resize(ZPX_VERTEX_GEOM* buffer, uint32_t flags, int count)
{
    if ((flags & ZPX_VERTEX_PER_VERTEX) != 0 &&
        buffer->Set_Vertex_Components(flags & ZPX_VERTEX_PER_VERTEX, count) != ZPX_OK)
        return false;
    for (int s = 0; s < Channels(flags) && s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
        if (buffer->Set_Vertex_Components(uint32_t(s + 1) << ZPX_VERTEX_UV_SHIFT, count) != ZPX_OK)
            return false;
    return true;
}

// Copies vertex v (texture entry t) of from into vertex k of to, for every component both have.
inline void Copy_Vertex(const ZPX_VERTEX_DATA& from, int v, int t, ZPX_VERTEX_DATA& to, int k)
{
    if (to.Positions != nullptr && k < to.Position_Count && v < from.Position_Count && from.Positions != nullptr)
        to.Positions[k] = from.Positions[v];
    if (to.Normals != nullptr && k < to.Normal_Count && v < from.Normal_Count && from.Normals != nullptr)
        to.Normals[k] = from.Normals[v];
    if (to.Colors != nullptr && k < to.Color_Count && v < from.Color_Count && from.Colors != nullptr)
        to.Colors[k] = from.Colors[v];
    for (int s = 0; s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
        if (to.Uv[s].Items != nullptr && k < to.Uv[s].Count && from.Uv[s].Items != nullptr && t < from.Uv[s].Count)
            to.Uv[s].Items[k] = from.Uv[s].Items[t];
}

inline bool Is_Leaf(const TREE_NODE* node)
{
    return node->Kind != NODE_INNER;
}

/// A new group under parent (not added to its children).
GROUP* New_Group(GROUP* parent, uint32_t kind, uintptr_t key);
} // namespace zpx_static::detail

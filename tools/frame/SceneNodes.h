// The scene-graph types the frame walks: ZPX_NODE (children), ZPX_SECTOR (sector members) and ZPX_SCENE.
//
// They come from the core's interface (zpx/node.h, zpx/scene.h). A core without its scene graph yet gets
// the small declarations below instead: just the node operations the processor walk uses, so that the
// walk, the job and their tests work before the scene graph does.
#pragma once

#include "zpx/reference.h"

#if __has_include("zpx/node.h") && __has_include("zpx/scene.h")
#include "zpx/node.h"
#include "zpx/scene.h"
#define ZPX_TOOLS_CORE_SCENE_GRAPH 1
#else
#define ZPX_TOOLS_CORE_SCENE_GRAPH 0

/// A node ('BNOD' and its descendants): the children in index order.
class ZPX_NODE : public ZPXC_NAMABLE
{
public:
    virtual int Child_Count() const = 0;
    /// The child at index, null out of range.
    virtual ZPX_NODE* Get_Child(int index) const = 0;
};

/// A sector ('SECT'): nodes that belong to it as members, beside its children.
class ZPX_SECTOR : public ZPX_NODE
{
public:
    virtual int Member_Count() const = 0;
    virtual ZPX_NODE* Get_Member(int index) const = 0;
};

/// A scene ('SCEN'), itself a sector.
class ZPX_SCENE : public ZPX_SECTOR
{
};
#endif

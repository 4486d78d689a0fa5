// Test access to the renderer plug-in's record backend: the calls of the current frame, in order.
//
// The record backend of 'DX8G' logs every call it receives; Begin_Frame starts a new log. A draw entry tells
// which scene, camera and node were drawn, with which geometry class, primitive type, vertex and index
// counts, material flags, stage-0 texture name, blend pair and world matrix, and every vertex drawn in
// index order (position, coordinates, colour).
#pragma once

#include "zpx/gfx.h"

enum ZPX_FRAME_EVENT_KIND : int
{
    ZPX_EVENT_BEGIN_FRAME = 1,
    ZPX_EVENT_END_FRAME,
    ZPX_EVENT_CLEAR, // Value[0]: clear flags, Value[1]: background colour
    ZPX_EVENT_PRESENT,
    ZPX_EVENT_BACKGROUND,   // Value[0]: colour
    ZPX_EVENT_RENDER_FLAGS, // Value[0]: flags
    ZPX_EVENT_FILTERING,    // Value[0]: on
    ZPX_EVENT_DITHER,       // Value[0]: on
    ZPX_EVENT_VSYNC,        // Value[0]: on
    ZPX_EVENT_TRANSFORM,    // World: the matrix
    ZPX_EVENT_MATERIAL,     // Material_Flags
    ZPX_EVENT_TEXTURE,      // Value[0]: stage, Texture_Name
    ZPX_EVENT_STATE,        // Value[0]: state, Value[1]: value
    ZPX_EVENT_LIGHTS,       // Value[0]: light count
    ZPX_EVENT_DRAW,
    ZPX_EVENT_SHADOW_BEGIN, // Node: the shadow, Value[0]: texture width, World: the light's view-projection
    ZPX_EVENT_SHADOW_DRAW,  // Value[0]: ZPX_SHADOW_CASTER or ZPX_SHADOW_RECEIVER; as a draw, no vertices recorded
    ZPX_EVENT_SHADOW_END,
};

/// One vertex of a recorded draw as the device received it: position (before the world matrix), stage-0
/// texture coordinates and colour (0xAARRGGBB; 0xFFFFFFFF when the geometry has none).
struct ZPX_FRAME_VERTEX
{
    ZPX_VECTOR Position;
    float U;
    float V;
    uint32_t Color;
};

struct ZPX_FRAME_EVENT
{
    int Kind;
    uint32_t Value[2];
    const void* Scene;
    const void* Camera;
    const void* Node;
    char Node_Name[64];
    ZPX_ID Geometry_Class;
    int32_t Primitive_Type;
    int32_t Vertex_Count;
    int32_t Index_Count;
    uint32_t Material_Flags;
    char Texture_Name[64];
    uint32_t Blend_A;
    uint32_t Blend_B;
    ZPX_MATRIX World;
    int32_t First_Vertex;          // draws: index of the draw's first vertex in ZPX_FRAME_LOG::Vertices
    int32_t Recorded_Vertex_Count; // draws: vertices recorded, one per index entry drawn (strip lengths skipped)
};

struct ZPX_FRAME_LOG
{
    int Frame; // frames begun so far
    int Count;
    const ZPX_FRAME_EVENT* Events;
    int Vertex_Count; // vertices recorded by the draws of the frame
    const ZPX_FRAME_VERTEX* Vertices;
};

/// The frame log of a device, null when the device records nothing.
inline const ZPX_FRAME_LOG* Get_Frame_Log(ZPX_GFX* device)
{
    return device != nullptr ? device->Get_Frame_Log() : nullptr;
}

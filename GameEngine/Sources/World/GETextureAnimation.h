// GETextureAnimation: a mesh whose texture coordinates step through a grid of frames ("#MA#" meshes).
//
// The record keeps the mesh's primitive (one reference) and a copy of its texture coordinates; each frame
// shown adds the frame's cell offset to those base coordinates.
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

class ZPX_PRIMITIVE;

class GETextureAnimation
{
public:
    GETextureAnimation() = default;
    GETextureAnimation(const GETextureAnimation&) = delete;
    GETextureAnimation& operator=(const GETextureAnimation&) = delete;
    /// Frees the name and the base coordinates and releases the primitive.
    ~GETextureAnimation();

    char* m_pName = nullptr; // heap copy of the mesh node's name
    int32_t m_nFirstFrame = 0;
    int32_t m_nColumns = 0;
    int32_t m_nRows = 0;
    int32_t m_nFrameCount = 0;
    // No frame shown yet: a value that no group's frames reach, so the first update always writes the
    // coordinates (a first frame of -1 would otherwise never be written on its first turn).
    int32_t m_nLastFrame = INT32_MIN;
    GETimer m_Timer;
    int32_t m_nFramesPerSecond = 0;
    ZPX_PRIMITIVE* m_pPrimitive = nullptr; // one reference
    float* m_pBaseCoordinates = nullptr;   // new[] of 2 floats per vertex
    int32_t m_nVertexCount = 0;
};

/// Reads the frame group "#first_count_columns_rows_fps#" from the first "#" of a mesh name; false when it
/// is missing or incomplete, or gives a frame count, column count or row count of 0.
bool GEParseTextureAnimationName(const char* name, int32_t values[5]);
/// The frame shown after that many milliseconds: first + ((t x fps) mod (count x 1000)) / 1000.
int32_t GETextureAnimationFrame(const GETextureAnimation& record, uint32_t milliseconds);
/// The cell offset of a frame: u = (frame mod columns) / columns, v = ((frame - frame mod columns) / columns) /
/// rows (integer division, then float).
void GETextureAnimationCell(const GETextureAnimation& record, int32_t frame, float* u, float* v);

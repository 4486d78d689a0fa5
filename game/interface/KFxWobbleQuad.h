// KFxWobbleQuad: a quad over the whole screen whose picture sways: every update places it at depth 31 before the
// level camera and moves its texture coordinates along a small figure of a clock that runs sixteen times as fast
// as the game. No code of the game makes one; it stands ready for a full-screen overlay. The two screen offsets
// its texture coordinates start from are the caller's: the level scene keeps no screen offsets of its own (none
// of the engine's scene objects has such a value), so whoever makes the overlay passes them (0, 0 for a
// picture that starts at the screen's corner).
#pragma once

#include "Media/GEGfxPrimitive.h"

class KFxWobbleQuad : public GEGfxPrimitiveQuad
{
public:
    static constexpr float kDepth = 31.0f;
    static constexpr float kClockRate = 16.0f;
    /// The sway: cos(t) sin(3t) x kSwayAcross across, sin(t) cos(2t) x kSwayUp up.
    static constexpr float kSwayAcross = 0.01f;
    static constexpr float kSwayUp = 0.015f;
    /// The far texture coordinate, in both directions (the picture repeats almost five times over the screen).
    static constexpr float kFarCoordinate = 4.99f;

    /// Advances the clock by frameTime x 16; puts the quad's four corners on the screen's corners at depth 31
    /// through the level camera, and its texture coordinates from the scene's screen offsets (offsetU, offsetV)
    /// to 4.99 in each direction, both ends moved by the sway. The quad must have been made (CreateQuads with
    /// 1): 0, or 118 without its four vertices (nothing changed but the clock).
    [[nodiscard]] int Update(float frameTime, float offsetU, float offsetV);

    /// The sway at clock t: across (u) and up (v).
    static float SwayAcross(float t);
    static float SwayUp(float t);

    float m_fClock = 0.0f;
};

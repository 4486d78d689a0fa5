// KInfoBulle: a character's talk bubble, a textured primitive whose grey level fades between black and white.
// No code of the game makes one (a character's talk bubbles are never built); it stands ready.
#pragma once

#include "Media/GEGfxPrimitive.h"
#include "World/GEAnimatedValue.h"

class KInfoBulle : public GEGfxPrimitive
{
public:
    static constexpr float kFadeSmoothing = 10.0f;
    static constexpr int kCorners = 4;

    KInfoBulle() : m_Fade(false) {}
    /// The grey level the bubble fades to (0 or 255.0), covering a tenth of the way at each update.
    void FadeTo(float target);
    /// Advances the fade; writes the value as the grey (value, value, value, 255) of the four corners (a bubble
    /// made without its four vertices keeps no colour), and hides the bubble while the value's low byte is 0.
    void Update(float frameTime);

    GESmoothedValue m_Fade;
};

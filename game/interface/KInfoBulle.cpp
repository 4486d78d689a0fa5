// KInfoBulle: the talk bubble's fade.
#include "interface/KInfoBulle.h"

#include <cstdint>

void KInfoBulle::FadeTo(float target)
{
    m_Fade.SetTarget(target);
    m_Fade.SetFactor(kFadeSmoothing);
}

void KInfoBulle::Update(float frameTime)
{
    m_Fade.Update(frameTime);
    // A value that is no number (or out of an int's range) gives no grey: the bubble hides.
    float value = m_Fade.GetValue();
    if (!(value >= -2147483520.0f && value <= 2147483520.0f))
        value = 0.0f;
    const auto grey = static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
    if (GetVertexCount() >= kCorners)
    {
        for (int i = 0; i < kCorners; ++i)
            (void)SetVertexColor(i, grey, grey, grey, 255);
        Refresh();
    }
    Show(grey != 0);
}

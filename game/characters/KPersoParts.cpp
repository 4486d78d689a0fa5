/*
 * Stateless arithmetic that packs clamped colours and narrows a vision angle with distance.
 */
#include "characters/KPersoParts.h"

#include <algorithm>

uint32_t KVertexColor(float red, float green, float blue)
{
    auto byte = [](float c) { return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f) & 0xFFu; };
    return (byte(red) << 16) | (byte(green) << 8) | byte(blue);
}

float KVisionAngleAt(float d2, float range, float angle)
{
    // Written as a negation so that a NaN range also gives 0.
    if (!(range > 0.0f))
        return 0.0f;
    const float left = 1.0f - d2 / (range * range);
    return left > 0.0f ? left * angle : 0.0f;
}

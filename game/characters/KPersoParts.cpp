#include "characters/KPersoParts.h"

float KVisionAngleAt(float d2, float range, float angle)
{
    if (!(range > 0.0f))
        return 0.0f;
    const float left = 1.0f - d2 / (range * range);
    return left > 0.0f ? left * angle : 0.0f;
}

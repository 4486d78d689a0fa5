// GEVector3: the game program's 3-float vector {x, y, z} (12 bytes, trivially destructible), used for
// positions, directions and speeds. The operations of the actors' motion (direction from a yaw angle,
// rotation about Z, signed 2D angle) come with the actors' motion code.
#pragma once

struct GEVector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    /// (0, 0, 0).
    constexpr GEVector3() = default;
    constexpr GEVector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    constexpr void Set(float vx, float vy, float vz)
    {
        x = vx;
        y = vy;
        z = vz;
    }
    /// Componentwise sum.
    constexpr GEVector3 operator+(const GEVector3& o) const { return GEVector3(x + o.x, y + o.y, z + o.z); }
};

// GEVector3: the game program's 3-float vector {x, y, z} (12 bytes, trivially destructible), used for
// positions, directions and speeds. The operations of the actors' motion (direction from a yaw angle,
// rotation about Z, signed 2D angle) and the distance functions are defined beside the actors' motion code.
#pragma once

#include "zpx/math.h"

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

    /// (sin yaw, -cos yaw, 0).
    void SetDirectionFromYaw(float yaw);
    /// (0, -1, 0); the angle is not used.
    void SetBaseDirection(float angle);
    /// source rotated about Z by angle: (cos a x - sin a y, sin a x + cos a y, source z).
    void SetRotatedZ(float angle, const GEVector3& source);
    /// This vector rotated about Z by angle, into out.
    void GetRotatedZ(GEVector3* out, float angle) const;
    /// The signed angle in the x-y plane from this vector to other: both x, y parts normalised (a part of
    /// length 0 stays as it is); 0 when their dot product is above 1 or not at least -1; else acos of it,
    /// negative when other.y this.x - this.y other.x < 0.
    float SignedAngle2D(const GEVector3& other) const;
};

/// 3D distance and its square.
float GEDistance(const GEVector3& a, const GEVector3& b);
float GESquareDistance(const GEVector3& a, const GEVector3& b);
/// Distance in x and y and its square.
float GEDistance2D(const GEVector3& a, const GEVector3& b);
float GESquareDistance2D(const GEVector3& a, const GEVector3& b);
/// A copy.
GEVector3 GECopyVector(const GEVector3& v);
/// {x, y, z, 1}.
ZPX_VECTOR GEPointFromVector(const GEVector3& v);

// GEVector3: its operations are inline in the header; this file checks the layout the save records and
// the engine calls rely on, and holds the operations of the actors' motion.
#include "Foundation/GEVector3.h"

#include <cmath>
#include <type_traits>

// Checks the vector's layout at compile time and holds its out-of-line maths: directions, rotation
// about Z, signed angle and distances. GetRotatedZ goes through SetRotatedZ, and the plain
// distances are roots of the squared ones.
static_assert(sizeof(GEVector3) == 12, "GEVector3 is three floats");
static_assert(std::is_trivially_destructible_v<GEVector3>);
static_assert(std::is_trivially_copyable_v<GEVector3>);
static_assert(std::is_standard_layout_v<GEVector3>);

void GEVector3::SetDirectionFromYaw(float yaw)
{
    // Yaw 0 gives (0, -1, 0), the same as SetBaseDirection; yaw pi/2 gives (1, 0, 0).
    Set(std::sin(yaw), -std::cos(yaw), 0.0f);
}

void GEVector3::SetBaseDirection(float /*angle*/)
{
    Set(0.0f, -1.0f, 0.0f);
}

void GEVector3::SetRotatedZ(float angle, const GEVector3& source)
{
    float c = std::cos(angle), s = std::sin(angle);
    // Set takes its arguments by value, so source may be this same vector.
    Set(c * source.x - s * source.y, s * source.x + c * source.y, source.z);
}

void GEVector3::GetRotatedZ(GEVector3* out, float angle) const
{
    if (out != nullptr)
        out->SetRotatedZ(angle, *this);
}

float GEVector3::SignedAngle2D(const GEVector3& other) const
{
    float ax = x, ay = y, bx = other.x, by = other.y;
    float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    // A zero vector stays (0, 0): the dot product is then 0 and the result pi/2, not 0.
    if (la != 0.0f)
    {
        ax /= la;
        ay /= la;
    }
    if (lb != 0.0f)
    {
        bx /= lb;
        by /= lb;
    }
    float d = ax * bx + ay * by;
    // Written as a negation so that NaN is caught too.
    if (d > 1.0f || !(d >= -1.0f))
        return 0.0f;
    float angle = std::acos(d);
    // From (1, 0) to (0, 1) the cross term is 1, giving pi/2; swapped, it is -1, giving -pi/2.
    return by * ax - ay * bx < 0.0f ? -angle : angle;
}

float GESquareDistance(const GEVector3& a, const GEVector3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float GEDistance(const GEVector3& a, const GEVector3& b)
{
    return std::sqrt(GESquareDistance(a, b));
}

float GESquareDistance2D(const GEVector3& a, const GEVector3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float GEDistance2D(const GEVector3& a, const GEVector3& b)
{
    return std::sqrt(GESquareDistance2D(a, b));
}

GEVector3 GECopyVector(const GEVector3& v)
{
    return v;
}

ZPX_VECTOR GEPointFromVector(const GEVector3& v)
{
    return ZPX_VECTOR(v.x, v.y, v.z, 1.0f);
}

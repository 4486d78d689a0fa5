// The engine's maths types: vectors, matrices, transforms, planes, spheres, colours, BSP nodes and a small
// owned string.
//
// Header-only, with inline and constexpr definitions only, so the game, the core and the tools compile the
// same code and no module exports a symbol for it (the game "holds compiled copies" of these operations).
//
// Conventions (kept exactly; transforms written by the tools and read by the game depend on them):
// - Row vectors: a point p is transformed as p' = p x M.
// - ZPX_MATRIX is 16 floats in row order. Rows 0 to 2 are the images of the X, Y and Z axes (rotation and
//   scale), row 3 (elements 12 to 14) is the translation, and the fourth column (elements 3, 7, 11, 15) is
//   0, 0, 0, 1 for every affine matrix.
// - The product A x B applies A first, then B.
// - Angles are in radians. Euler angles are Z-Y-Z: Set_Euler(e1, e2, e3) = RotZ(e3) x RotY(e2) x RotZ(e1).
// - Points carry w = 1.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// ZPX_VECTOR: {x, y, z, w}, 16 bytes.

struct ZPX_MATRIX;

struct ZPX_VECTOR
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    /// (0, 0, 0, 0).
    constexpr ZPX_VECTOR() = default;
    /// A point (w = 1 unless given).
    constexpr ZPX_VECTOR(float vx, float vy, float vz, float vw = 1.0f) : x(vx), y(vy), z(vz), w(vw) {}

    constexpr void Set(float vx, float vy, float vz, float vw = 1.0f)
    {
        x = vx;
        y = vy;
        z = vz;
        w = vw;
    }

    /// x, y and z of a 3-float vector and w 1: a 3-vector becomes a homogeneous point.
    constexpr void Set_From_Vector3(const float v[3])
    {
        x = v[0];
        y = v[1];
        z = v[2];
        w = 1.0f;
    }

    /// sqrt(x^2 + y^2 + z^2).
    float Norm() const { return std::sqrt(x * x + y * y + z * z); }
    /// x^2 + y^2 + z^2.
    constexpr float Norm2() const { return x * x + y * y + z * z; }
    /// Divides x, y, z by the norm unless the norm is 0; w is unchanged.
    void Normalize()
    {
        float n = Norm();
        if (n != 0.0f)
        {
            x /= n;
            y /= n;
            z /= n;
        }
    }

    /// The point transformed by M: x' = x*m00 + y*m10 + z*m20 + m30 (likewise y', z'), w' = 1.
    inline ZPX_VECTOR operator*(const ZPX_MATRIX& m) const;
    /// this := v x M for x, y, z as operator*, and w := x*m03 + y*m13 + z*m23 + m33 (v's components).
    inline void Set_Transform(const ZPX_VECTOR& v, const ZPX_MATRIX& m);

    /// x = sin b cos a, y = sin b sin a, z = cos b; w unchanged.
    void Set_Spherical(float a, float b)
    {
        float sb = std::sin(b);
        x = sb * std::cos(a);
        y = sb * std::sin(a);
        z = std::cos(b);
    }
    /// a = atan2(y, x), b = acos(z) (z clamped to [-1, 1] so a slightly long unit vector gives 0 or pi, not NaN).
    void Get_Spherical(float& a, float& b) const
    {
        a = std::atan2(y, x);
        float c = z > 1.0f ? 1.0f : (z < -1.0f ? -1.0f : z);
        b = std::acos(c);
    }
};
static_assert(sizeof(ZPX_VECTOR) == 16);

// Component helpers on x, y, z. The results are vectors with w = 1 (points carry w = 1; callers that need
// another w set it).

/// (a.x + b.x, a.y + b.y, a.z + b.z, 1).
constexpr ZPX_VECTOR operator+(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return ZPX_VECTOR(a.x + b.x, a.y + b.y, a.z + b.z, 1.0f);
}
/// (a.x - b.x, a.y - b.y, a.z - b.z, 1).
constexpr ZPX_VECTOR operator-(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return ZPX_VECTOR(a.x - b.x, a.y - b.y, a.z - b.z, 1.0f);
}
/// (a.x * s, a.y * s, a.z * s, 1).
constexpr ZPX_VECTOR operator*(const ZPX_VECTOR& a, float s)
{
    return ZPX_VECTOR(a.x * s, a.y * s, a.z * s, 1.0f);
}
constexpr ZPX_VECTOR operator*(float s, const ZPX_VECTOR& a)
{
    return a * s;
}
/// a.x*b.x + a.y*b.y + a.z*b.z.
constexpr float Zpx_Dot(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
/// a x b (right-handed), w = 1.
constexpr ZPX_VECTOR Zpx_Cross(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return ZPX_VECTOR(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f);
}

/// The origin (0, 0, 0, 1); the starting point of ZPX_SPHERE::Set_Bounding.
inline constexpr ZPX_VECTOR ZPX_VECTOR_0{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ZPX_VECTOR ZPX_VECTOR_X{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ZPX_VECTOR ZPX_VECTOR_Y{0.0f, 1.0f, 0.0f, 1.0f};
/// The up axis (0, 0, 1, 1), used by ZPX_MATRIX::Set_Lookat.
inline constexpr ZPX_VECTOR ZPX_VECTOR_Z{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr ZPX_VECTOR ZPX_VECTOR_UP = ZPX_VECTOR_Z;

// ---------------------------------------------------------------------------------------------------------
// ZPX_MATRIX: 16 floats in row order (see the conventions at the top).

/// Set_Lookat flags: which row receives the viewing direction (ZPX_LOOKAT_ROW_MASK), and the direction's
/// sense.
enum : unsigned
{
    ZPX_LOOKAT_ROW_X = 0,    // row 0 := direction; row 2 := d x U; row 1 := row 2 x row 0
    ZPX_LOOKAT_ROW_Y = 1,    // row 1 := direction; row 0 := U x d; row 2 := row 0 x row 1
    ZPX_LOOKAT_ROW_Z = 2,    // row 2 := direction; row 0 := U x d; row 1 := row 2 x row 0
    ZPX_LOOKAT_POSITION = 3, // only the translation is set
    ZPX_LOOKAT_ROW_MASK = 3,
    ZPX_LOOKAT_TO_TARGET = 0x80, // d := target - eye (else eye - target)
};

struct ZPX_MATRIX
{
    float m[16];

    /// The identity.
    constexpr ZPX_MATRIX() : ZPX_MATRIX(1.0f) {}
    /// d on the diagonal of the 3x3 part, 0 elsewhere, element 15 = 1.
    explicit constexpr ZPX_MATRIX(float d) : m{d, 0, 0, 0, 0, d, 0, 0, 0, 0, d, 0, 0, 0, 0, 1} {}
    /// All sixteen elements in row order, as given.
    constexpr ZPX_MATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                         float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
    {
    }
    /// Copies rows 0 to 3 and forces the fourth column to 0, 0, 0, 1 (kept from the engine: a copied
    /// matrix is always affine). Assignment copies all sixteen elements as they are.
    constexpr ZPX_MATRIX(const ZPX_MATRIX& o)
        : m{o.m[0], o.m[1], o.m[2],  0, o.m[4],  o.m[5],  o.m[6],  0,
            o.m[8], o.m[9], o.m[10], 0, o.m[12], o.m[13], o.m[14], 1}
    {
    }
    constexpr ZPX_MATRIX& operator=(const ZPX_MATRIX&) = default;

    constexpr float& operator()(int row, int col) { return m[row * 4 + col]; }
    constexpr float operator()(int row, int col) const { return m[row * 4 + col]; }
    constexpr float& operator[](int i) { return m[i]; }
    constexpr float operator[](int i) const { return m[i]; }

    /// Row i as a vector (its four elements).
    constexpr ZPX_VECTOR Get_Row(int i) const { return ZPX_VECTOR(m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]); }
    /// Row i := v (four elements).
    constexpr void Set_Row(int i, const ZPX_VECTOR& v)
    {
        m[i * 4] = v.x;
        m[i * 4 + 1] = v.y;
        m[i * 4 + 2] = v.z;
        m[i * 4 + 3] = v.w;
    }
    /// The translation (row 3) as a point.
    constexpr ZPX_VECTOR Get_Translation() const { return ZPX_VECTOR(m[12], m[13], m[14], 1.0f); }
    constexpr void Set_Translation(const ZPX_VECTOR& t)
    {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }

    /// 3x3 part := identity, translation := 0; the fourth column is unchanged.
    constexpr void Set_Identity()
    {
        m[0] = 1, m[1] = 0, m[2] = 0;
        m[4] = 0, m[5] = 1, m[6] = 0;
        m[8] = 0, m[9] = 0, m[10] = 1;
        m[12] = 0, m[13] = 0, m[14] = 0;
    }

    /// this := A x B (A applied first), computed on the 3x3 part and the translation; the fourth column
    /// becomes 0, 0, 0, 1. A or B may be this matrix.
    constexpr void Set_Mult(const ZPX_MATRIX& a, const ZPX_MATRIX& b)
    {
        float r[16] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i * 4 + j] = a.m[i * 4] * b.m[j] + a.m[i * 4 + 1] * b.m[4 + j] + a.m[i * 4 + 2] * b.m[8 + j];
        for (int j = 0; j < 3; ++j)
            r[12 + j] = a.m[12] * b.m[j] + a.m[13] * b.m[4 + j] + a.m[14] * b.m[8 + j] + b.m[12 + j];
        r[15] = 1.0f;
        for (int i = 0; i < 16; ++i)
            m[i] = r[i];
    }
    /// this := this x B.
    constexpr ZPX_MATRIX& operator*=(const ZPX_MATRIX& b)
    {
        Set_Mult(*this, b);
        return *this;
    }

    /// Rows (cos t, 0, -sin t), (0, 1, 0), (sin t, 0, cos t); translation 0; fourth column 0, 0, 0, 1.
    void Set_Rotation_Y(float t)
    {
        float c = std::cos(t), s = std::sin(t);
        *this = ZPX_MATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    }
    /// Rows (cos t, sin t, 0), (-sin t, cos t, 0), (0, 0, 1); translation 0; fourth column 0, 0, 0, 1.
    void Set_Rotation_Z(float t)
    {
        float c = std::cos(t), s = std::sin(t);
        *this = ZPX_MATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }
    /// this := this x RotY(t).
    void Rotate_Y(float t)
    {
        ZPX_MATRIX r;
        r.Set_Rotation_Y(t);
        *this *= r;
    }
    /// this := this x RotZ(t).
    void Rotate_Z(float t)
    {
        ZPX_MATRIX r;
        r.Set_Rotation_Z(t);
        *this *= r;
    }

    /// this := RotZ(e3) x RotY(e2) x RotZ(e1) (Z-Y-Z), built as Set_Rotation_Z(e3), Rotate_Y(e2), Rotate_Z(e1).
    void Set_Euler(float e1, float e2, float e3)
    {
        Set_Rotation_Z(e3);
        Rotate_Y(e2);
        Rotate_Z(e1);
    }
    /// The Z-Y-Z angles of a rotation: e1 = atan2(m21, m20), e2 = acos(m22); then with R0 := Set_Euler(e1,
    /// e2, 0) inverted rigidly and N := this x R0, e3 = atan2(N[1], N[0]). Set_Euler(Get_Euler(M)) gives M
    /// back for 0 < e2 < pi. (m22 is clamped to [-1, 1] so rounding never yields NaN.)
    void Get_Euler(float& e1, float& e2, float& e3) const
    {
        e1 = std::atan2(m[9], m[8]);
        float c = m[10] > 1.0f ? 1.0f : (m[10] < -1.0f ? -1.0f : m[10]);
        e2 = std::acos(c);
        ZPX_MATRIX r0;
        r0.Set_Euler(e1, e2, 0.0f);
        r0.Invert_Rigid();
        ZPX_MATRIX n;
        n.Set_Mult(*this, r0);
        e3 = std::atan2(n.m[1], n.m[0]);
    }

    /// The 3x3 determinant.
    constexpr float Get_Determinant() const
    {
        return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
               m[2] * (m[4] * m[9] - m[5] * m[8]);
    }
    /// The affine inverse: the 3x3 part inverted by cofactors divided by the determinant, translation :=
    /// -t x (inverse 3x3), fourth column 0, 0, 0, 1. When the determinant is exactly 0: the identity.
    constexpr ZPX_MATRIX Get_Inverse() const
    {
        float det = Get_Determinant();
        if (det == 0.0f)
            return ZPX_MATRIX();
        float k = 1.0f / det;
        ZPX_MATRIX r;
        r.m[0] = (m[5] * m[10] - m[6] * m[9]) * k;
        r.m[1] = (m[2] * m[9] - m[1] * m[10]) * k;
        r.m[2] = (m[1] * m[6] - m[2] * m[5]) * k;
        r.m[4] = (m[6] * m[8] - m[4] * m[10]) * k;
        r.m[5] = (m[0] * m[10] - m[2] * m[8]) * k;
        r.m[6] = (m[2] * m[4] - m[0] * m[6]) * k;
        r.m[8] = (m[4] * m[9] - m[5] * m[8]) * k;
        r.m[9] = (m[1] * m[8] - m[0] * m[9]) * k;
        r.m[10] = (m[0] * m[5] - m[1] * m[4]) * k;
        for (int j = 0; j < 3; ++j)
            r.m[12 + j] = -(m[12] * r.m[j] + m[13] * r.m[4 + j] + m[14] * r.m[8 + j]);
        r.m[3] = r.m[7] = r.m[11] = 0.0f;
        r.m[15] = 1.0f;
        return r;
    }
    /// In place, for rotation matrices: transpose the 3x3 part, translation := -t x (transposed 3x3). The
    /// fourth column is unchanged.
    constexpr void Invert_Rigid()
    {
        float t;
        t = m[1], m[1] = m[4], m[4] = t;
        t = m[2], m[2] = m[8], m[8] = t;
        t = m[6], m[6] = m[9], m[9] = t;
        float tx = m[12], ty = m[13], tz = m[14];
        for (int j = 0; j < 3; ++j)
            m[12 + j] = -(tx * m[j] + ty * m[4 + j] + tz * m[8 + j]);
    }

    /// Multiplies row i (elements 0 to 2) by component i of v (x, y, z); when the low byte of
    /// scale_translation is non-zero the translation is scaled the same way (x by v.x, y by v.y, z by v.z).
    constexpr void Scale(const ZPX_VECTOR& v, int scale_translation = 0)
    {
        const float s[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i * 4 + j] *= s[i];
        if ((scale_translation & 0xff) != 0)
        {
            m[12] *= v.x;
            m[13] *= v.y;
            m[14] *= v.z;
        }
    }

    /// A viewing matrix at eye looking along d (ZPX_LOOKAT_* flags):
    /// 1. d := target - eye with ZPX_LOOKAT_TO_TARGET, else eye - target; normalised unless its length is 0.
    /// 2. translation row := eye, all four components.
    /// 3. flags & 3 chooses the row that receives d (its fourth element := 1); the other two rows are
    ///    completed with the world up U = (0, 0, 1) (see ZPX_LOOKAT_ROW_*), the first of them normalised
    ///    unless its length is 0; their fourth elements are left as they were. Mode 3 sets only the
    ///    translation. With eye = target the rows come out zero (no division by zero).
    void Set_Lookat(const ZPX_VECTOR& eye, const ZPX_VECTOR& target, unsigned flags)
    {
        ZPX_VECTOR d = (flags & ZPX_LOOKAT_TO_TARGET) ? target - eye : eye - target;
        d.Normalize();
        Set_Row(3, eye);
        const ZPX_VECTOR& u = ZPX_VECTOR_UP;
        auto set_xyz = [this](int row, const ZPX_VECTOR& v)
        {
            m[row * 4] = v.x;
            m[row * 4 + 1] = v.y;
            m[row * 4 + 2] = v.z;
        };
        switch (flags & ZPX_LOOKAT_ROW_MASK)
        {
        case ZPX_LOOKAT_ROW_X:
        {
            set_xyz(0, d);
            m[3] = 1.0f;
            ZPX_VECTOR r2 = Zpx_Cross(d, u);
            r2.Normalize();
            set_xyz(2, r2);
            set_xyz(1, Zpx_Cross(r2, d));
            break;
        }
        case ZPX_LOOKAT_ROW_Y:
        {
            set_xyz(1, d);
            m[7] = 1.0f;
            ZPX_VECTOR r0 = Zpx_Cross(u, d);
            r0.Normalize();
            set_xyz(0, r0);
            set_xyz(2, Zpx_Cross(r0, d));
            break;
        }
        case ZPX_LOOKAT_ROW_Z:
        {
            set_xyz(2, d);
            m[11] = 1.0f;
            ZPX_VECTOR r0 = Zpx_Cross(u, d);
            r0.Normalize();
            set_xyz(0, r0);
            set_xyz(1, Zpx_Cross(d, r0));
            break;
        }
        default:
            break;
        }
    }
};
static_assert(sizeof(ZPX_MATRIX) == 64);

/// A x B (A applied first).
constexpr ZPX_MATRIX operator*(const ZPX_MATRIX& a, const ZPX_MATRIX& b)
{
    ZPX_MATRIX r;
    r.Set_Mult(a, b);
    return r;
}

inline constexpr ZPX_MATRIX ZPX_MATRIX_IDENTITY{};

inline ZPX_VECTOR ZPX_VECTOR::operator*(const ZPX_MATRIX& mx) const
{
    const float* m = mx.m;
    return ZPX_VECTOR(x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                      x * m[2] + y * m[6] + z * m[10] + m[14], 1.0f);
}

inline void ZPX_VECTOR::Set_Transform(const ZPX_VECTOR& v, const ZPX_MATRIX& mx)
{
    const float* m = mx.m;
    float nx = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
    float ny = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
    float nz = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
    float nw = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
    x = nx;
    y = ny;
    z = nz;
    w = nw;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_TRANSFORM: a matrix followed by a 32-bit flags word (17 words). Field type 0x11.

enum : uint32_t
{
    ZPX_TRANSFORM_SCALES = 0x2,          // the matrix carries a scale
    ZPX_TRANSFORM_DEFAULT_FLAGS = 0x301, // what the constructor sets
};

struct ZPX_TRANSFORM : ZPX_MATRIX
{
    uint32_t flags = ZPX_TRANSFORM_DEFAULT_FLAGS;

    /// The identity, flags 0x301.
    constexpr ZPX_TRANSFORM() = default;
    /// The matrix (copied as ZPX_MATRIX copies: fourth column forced to 0, 0, 0, 1) with flags 0x301 unless
    /// given.
    explicit constexpr ZPX_TRANSFORM(const ZPX_MATRIX& matrix, uint32_t f = ZPX_TRANSFORM_DEFAULT_FLAGS)
        : ZPX_MATRIX(matrix), flags(f)
    {
    }
    constexpr ZPX_TRANSFORM(const ZPX_TRANSFORM&) = default;
    constexpr ZPX_TRANSFORM& operator=(const ZPX_TRANSFORM&) = default;

    constexpr bool Scales() const { return (flags & ZPX_TRANSFORM_SCALES) != 0; }
};
static_assert(sizeof(ZPX_TRANSFORM) == 68, "ZPX_TRANSFORM is 17 words: a matrix and the flags");

inline constexpr ZPX_TRANSFORM ZPX_TRANSFORM_IDENTITY{};

// ---------------------------------------------------------------------------------------------------------
// ZPX_PLANE: a*x + b*y + c*z + d = 0; (a, b, c) is the normal, points with a positive distance are in front.

struct ZPX_PLANE
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr ZPX_PLANE() = default;
    constexpr ZPX_PLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}

    /// The plane through point with the given normal (used as given, not normalised).
    constexpr void Set(const ZPX_VECTOR& normal, const ZPX_VECTOR& point)
    {
        a = normal.x;
        b = normal.y;
        c = normal.z;
        d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
    }
    /// The plane through three points, normal (p1 - p0) x (p2 - p0) normalised unless it is zero.
    void Set(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2)
    {
        ZPX_VECTOR n = Zpx_Cross(p1 - p0, p2 - p0);
        n.Normalize();
        Set(n, p0);
    }
    constexpr ZPX_VECTOR Get_Normal() const { return ZPX_VECTOR(a, b, c, 0.0f); }
    /// Signed distance (exact when the normal is unit length).
    constexpr float Distance(const ZPX_VECTOR& p) const { return a * p.x + b * p.y + c * p.z + d; }
    /// Scales the plane so its normal is unit length, unless the normal is zero.
    void Normalize()
    {
        float n = std::sqrt(a * a + b * b + c * c);
        if (n != 0.0f)
        {
            a /= n;
            b /= n;
            c /= n;
            d /= n;
        }
    }
};
static_assert(sizeof(ZPX_PLANE) == 16);

// ---------------------------------------------------------------------------------------------------------
// ZPX_SPHERE: {centre, radius}; as a field (type 0x05) it is 5 floats {x, y, z, 1, radius}.

struct ZPX_SPHERE
{
    ZPX_VECTOR centre = ZPX_VECTOR_0;
    float radius = 0.0f;

    constexpr ZPX_SPHERE() = default;
    constexpr ZPX_SPHERE(const ZPX_VECTOR& c, float r) : centre(c), radius(r) {}

    /// centre := mean of the n points (accumulated from the origin constant, so w = 1); radius := the square
    /// root of the largest squared distance from the centre to a point. With no points (n <= 0 or a null
    /// array) the sphere is the origin with radius 0: the engine required at least one point (and divided
    /// by zero otherwise); this is the sound result we define.
    void Set_Bounding(const ZPX_VECTOR* points, int n)
    {
        centre = ZPX_VECTOR_0;
        radius = 0.0f;
        if (points == nullptr || n <= 0)
            return;
        for (int i = 0; i < n; ++i)
        {
            centre.x += points[i].x;
            centre.y += points[i].y;
            centre.z += points[i].z;
        }
        float k = 1.0f / static_cast<float>(n);
        centre.x *= k;
        centre.y *= k;
        centre.z *= k;
        float best = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            float dx = points[i].x - centre.x, dy = points[i].y - centre.y, dz = points[i].z - centre.z;
            float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 > best)
                best = d2;
        }
        radius = std::sqrt(best);
    }
    /// centre := mean of the n spheres' centres (w = 1); radius := the largest distance from the centre to
    /// the far side of a sphere, so every sphere lies inside. No spheres: the origin with radius 0.
    void Set_Bounding_Spheres(const ZPX_SPHERE* spheres, int n)
    {
        centre = ZPX_VECTOR_0;
        radius = 0.0f;
        if (spheres == nullptr || n <= 0)
            return;
        for (int i = 0; i < n; ++i)
        {
            centre.x += spheres[i].centre.x;
            centre.y += spheres[i].centre.y;
            centre.z += spheres[i].centre.z;
        }
        float k = 1.0f / static_cast<float>(n);
        centre.x *= k;
        centre.y *= k;
        centre.z *= k;
        for (int i = 0; i < n; ++i)
        {
            float dx = spheres[i].centre.x - centre.x, dy = spheres[i].centre.y - centre.y,
                  dz = spheres[i].centre.z - centre.z;
            float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + spheres[i].radius;
            if (reach > radius)
                radius = reach;
        }
    }
    /// True when p lies inside or on the sphere.
    constexpr bool Contains(const ZPX_VECTOR& p) const
    {
        float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        return dx * dx + dy * dy + dz * dz <= radius * radius;
    }
};
static_assert(sizeof(ZPX_SPHERE) == 20);

// ---------------------------------------------------------------------------------------------------------
// Colours.

/// Four floats r, g, b, a (field type 0x24); default opaque black (0, 0, 0, 1).
struct ZPX_COLOR
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr ZPX_COLOR() = default;
    constexpr ZPX_COLOR(float cr, float cg, float cb, float ca = 1.0f) : r(cr), g(cg), b(cb), a(ca) {}
};
static_assert(sizeof(ZPX_COLOR) == 16);

/// A packed colour, 0xAARRGGBB.
struct ZPX_COLOR32
{
    uint32_t argb = 0;

    constexpr ZPX_COLOR32() = default;
    explicit constexpr ZPX_COLOR32(uint32_t value) : argb(value) {}
    constexpr ZPX_COLOR32(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
        : argb(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b))
    {
    }
    /// Each component clamped to [0, 1] and scaled to 0..255, rounded to nearest.
    static constexpr ZPX_COLOR32 From_Color(const ZPX_COLOR& c)
    {
        auto q = [](float v) -> uint8_t
        {
            if (!(v > 0.0f)) // also NaN
                return 0;
            if (v >= 1.0f)
                return 255;
            return static_cast<uint8_t>(v * 255.0f + 0.5f);
        };
        return ZPX_COLOR32(q(c.r), q(c.g), q(c.b), q(c.a));
    }

    constexpr uint8_t A() const { return uint8_t(argb >> 24); }
    constexpr uint8_t R() const { return uint8_t(argb >> 16); }
    constexpr uint8_t G() const { return uint8_t(argb >> 8); }
    constexpr uint8_t B() const { return uint8_t(argb); }
    constexpr ZPX_COLOR To_Color() const { return ZPX_COLOR(R() / 255.0f, G() / 255.0f, B() / 255.0f, A() / 255.0f); }
    constexpr bool operator==(const ZPX_COLOR32&) const = default;
};
static_assert(sizeof(ZPX_COLOR32) == 4);

// ---------------------------------------------------------------------------------------------------------
// ZPX_BSP_ARRAY_NODE: a splitting plane and two children, stored in a flat array. A child >= 0 is the index
// of another node; a child < 0 is a leaf, leaf number ~child (so -1 is leaf 0). Points with a distance >= 0
// go to front, the others to back.

struct ZPX_BSP_ARRAY_NODE
{
    ZPX_PLANE plane;
    int32_t front = -1;
    int32_t back = -1;

    static constexpr bool Is_Leaf(int32_t child) { return child < 0; }
    static constexpr int32_t Leaf_Of(int32_t child) { return ~child; }
    static constexpr int32_t Make_Leaf(int32_t leaf) { return ~leaf; }
};
static_assert(sizeof(ZPX_BSP_ARRAY_NODE) == 24);

/// The leaf number that holds p in a tree of count nodes starting at root (a child value as above: a leaf
/// root is answered directly). An index outside the array or a walk longer than count steps (a cycle)
/// answers -1.
constexpr int32_t Zpx_Bsp_Find_Leaf(const ZPX_BSP_ARRAY_NODE* nodes, int32_t count, int32_t root, const ZPX_VECTOR& p)
{
    int32_t child = root;
    for (int32_t steps = 0; steps <= count; ++steps)
    {
        if (ZPX_BSP_ARRAY_NODE::Is_Leaf(child))
            return ZPX_BSP_ARRAY_NODE::Leaf_Of(child);
        if (nodes == nullptr || child >= count)
            return -1;
        const ZPX_BSP_ARRAY_NODE& n = nodes[child];
        child = n.plane.Distance(p) >= 0.0f ? n.front : n.back;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// ZPX_BSP_NODE: a node of a sector's partition tree, linked by pointers. A split node (kind 0) owns its front
// and back children; a leaf is a front leaf (kind 1) or a back leaf (kind 2). A point p is in front of the
// plane when a*x + b*y + c*z + d > 0, else behind it. Deleting a node deletes its subtree, without recursion,
// so trees as deep as their face count (a convex volume gives a chain) are freed safely.

enum : uint32_t
{
    ZPX_BSP_SPLIT = 0,
    ZPX_BSP_FRONT_LEAF = 1,
    ZPX_BSP_BACK_LEAF = 2,
};

struct ZPX_BSP_NODE
{
    ZPX_PLANE plane;
    uint32_t kind = ZPX_BSP_FRONT_LEAF;
    ZPX_BSP_NODE* front = nullptr;
    ZPX_BSP_NODE* back = nullptr;

    ZPX_BSP_NODE() = default;
    explicit ZPX_BSP_NODE(uint32_t node_kind) : kind(node_kind) {}
    ZPX_BSP_NODE(const ZPX_BSP_NODE&) = delete;
    ZPX_BSP_NODE& operator=(const ZPX_BSP_NODE&) = delete;
    ~ZPX_BSP_NODE()
    {
        Delete_Tree(front);
        Delete_Tree(back);
    }

    /// Deletes a tree in a loop: a node with a front child is rotated so that child comes up, a node without
    /// one is deleted and its back child goes on. root is null afterwards.
    static void Delete_Tree(ZPX_BSP_NODE*& root)
    {
        ZPX_BSP_NODE* node = root;
        root = nullptr;
        while (node != nullptr)
        {
            if (node->front != nullptr)
            {
                ZPX_BSP_NODE* up = node->front;
                node->front = up->back;
                up->back = node;
                node = up;
            }
            else
            {
                ZPX_BSP_NODE* next = node->back;
                node->back = nullptr;
                delete node;
                node = next;
            }
        }
    }

    /// The kind of the leaf that holds p (a walk of at most limit steps; 0 when it is longer or meets a split
    /// node without both children).
    static uint32_t Find_Leaf(const ZPX_BSP_NODE* root, const ZPX_VECTOR& p, uint64_t limit = UINT64_MAX)
    {
        const ZPX_BSP_NODE* node = root;
        for (uint64_t step = 0; node != nullptr && step <= limit; ++step)
        {
            if (node->kind != ZPX_BSP_SPLIT)
                return node->kind;
            node = node->plane.Distance(p) > 0.0f ? node->front : node->back;
        }
        return ZPX_BSP_SPLIT;
    }
};

// ---------------------------------------------------------------------------------------------------------
// ZPX_STRING: a small owned, NUL-terminated string (heap copy; null when empty).

class ZPX_STRING
{
public:
    ZPX_STRING() = default;
    ZPX_STRING(const char* text) { Set(text); }
    ZPX_STRING(const ZPX_STRING& o) { Set(o.m_text); }
    ZPX_STRING(ZPX_STRING&& o) noexcept : m_text(o.m_text) { o.m_text = nullptr; }
    ~ZPX_STRING() { delete[] m_text; }

    ZPX_STRING& operator=(const ZPX_STRING& o)
    {
        if (this != &o)
            Set(o.m_text);
        return *this;
    }
    ZPX_STRING& operator=(ZPX_STRING&& o) noexcept
    {
        if (this != &o)
        {
            delete[] m_text;
            m_text = o.m_text;
            o.m_text = nullptr;
        }
        return *this;
    }
    ZPX_STRING& operator=(const char* text)
    {
        Set(text);
        return *this;
    }

    /// Replaces the text with a copy of text (null or "" leaves the string empty). text may point into
    /// this string.
    void Set(const char* text)
    {
        char* copy = nullptr;
        if (text != nullptr && text[0] != '\0')
        {
            size_t n = std::strlen(text);
            copy = new char[n + 1];
            std::memcpy(copy, text, n + 1);
        }
        delete[] m_text;
        m_text = copy;
    }
    /// The text, never null ("" when empty).
    const char* Get() const { return m_text != nullptr ? m_text : ""; }
    const char* c_str() const { return Get(); }
    /// The owned pointer, null when empty.
    const char* Get_Pointer() const { return m_text; }
    size_t Length() const { return m_text != nullptr ? std::strlen(m_text) : 0; }
    bool Is_Empty() const { return m_text == nullptr; }
    /// Hands the owned pointer (delete[]) to the caller and leaves the string empty.
    char* Detach()
    {
        char* t = m_text;
        m_text = nullptr;
        return t;
    }

    bool operator==(const char* text) const { return std::strcmp(Get(), text != nullptr ? text : "") == 0; }
    bool operator==(const ZPX_STRING& o) const { return std::strcmp(Get(), o.Get()) == 0; }
    /// Equality ignoring ASCII letter case.
    bool Equals_No_Case(const char* text) const
    {
        const char* a = Get();
        const char* b = text != nullptr ? text : "";
        for (;; ++a, ++b)
        {
            unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca - 'A' + 'a');
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb - 'A' + 'a');
            if (ca != cb)
                return false;
            if (ca == 0)
                return true;
        }
    }

private:
    char* m_text = nullptr;
};

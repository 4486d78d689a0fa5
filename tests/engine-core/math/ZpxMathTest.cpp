// zpx/math.h: the engine's maths as the game, the core and the tools compile it. (Kept with the game's
// foundation tests until the core's test program builds; the header is the same everywhere.)
#include "zpx/math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <type_traits>

namespace
{
// Checks the engine's matrix, vector, sphere, plane, colour, BSP and string types against
// hand-worked values and algebraic identities. Matrices are row-major and points are row vectors,
// so a * b applies a first and the translation sits in m[12] to m[14]. The random tests seed their
// own generators with fixed numbers and share no state, so the tests can run in any order. A
// tolerance of 0 demands equal values; larger ones leave room for rounding.
constexpr float kMathPi = 3.14159265358979f;

void ExpectMatrixNear(const ZPX_MATRIX& a, const ZPX_MATRIX& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// Leaves the fourth column to the caller, because Set_Lookat puts a 1 there in the row that holds
// the direction.
void ExpectRow(const ZPX_MATRIX& m, int row, float x, float y, float z)
{
    EXPECT_NEAR(m(row, 0), x, 1e-6f) << "row " << row;
    EXPECT_NEAR(m(row, 1), y, 1e-6f) << "row " << row;
    EXPECT_NEAR(m(row, 2), z, 1e-6f) << "row " << row;
}

// A random affine matrix: rotation, non-uniform scale, shear and translation.
ZPX_MATRIX RandomAffine(std::mt19937& rng)
{
    // The scale stays at 0.3 or above, so no axis collapses and the matrix can be inverted.
    std::uniform_real_distribution<float> angle(-kMathPi, kMathPi), scale(0.3f, 3.0f), shear(-0.5f, 0.5f),
        move(-100.0f, 100.0f);
    ZPX_MATRIX m;
    m.Set_Euler(angle(rng), angle(rng), angle(rng));
    m.Scale(ZPX_VECTOR(scale(rng), scale(rng), scale(rng)));
    ZPX_MATRIX s;
    // Entries below a unit diagonal keep the determinant at 1, so the shear cannot make the
    // product singular.
    s(1, 0) = shear(rng);
    s(2, 1) = shear(rng);
    m *= s;
    // Set after the product, because m *= s would shear a translation already in m.
    m.Set_Translation(ZPX_VECTOR(move(rng), move(rng), move(rng)));
    return m;
}
} // namespace

TEST(ZpxMath, LayoutsAndConstants)
{
    // Checked at compile time: a transform is a 64-byte matrix plus 4 bytes of flags, and a sphere
    // is a 16-byte centre plus a 4-byte radius.
    static_assert(sizeof(ZPX_VECTOR) == 16 && sizeof(ZPX_MATRIX) == 64 && sizeof(ZPX_TRANSFORM) == 68);
    static_assert(sizeof(ZPX_SPHERE) == 20 && sizeof(ZPX_COLOR) == 16 && sizeof(ZPX_COLOR32) == 4);
    static_assert(std::is_standard_layout_v<ZPX_VECTOR> && std::is_standard_layout_v<ZPX_SPHERE>);
    EXPECT_EQ(ZPX_VECTOR_0.x, 0.0f);
    // The constants carry w = 1, the axes included, so w does not tell a direction from a point.
    EXPECT_EQ(ZPX_VECTOR_0.w, 1.0f);
    EXPECT_EQ(ZPX_VECTOR_Y.y, 1.0f);
    EXPECT_EQ(ZPX_VECTOR_Y.w, 1.0f);
    EXPECT_EQ(ZPX_VECTOR_UP.z, 1.0f);
    EXPECT_EQ(ZPX_VECTOR_UP.w, 1.0f);
    // i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ZPX_MATRIX_IDENTITY.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_EQ(ZPX_TRANSFORM_IDENTITY.flags, 0x301u);
    EXPECT_FALSE(ZPX_TRANSFORM_IDENTITY.Scales());
    ZPX_TRANSFORM t;
    EXPECT_EQ(t.flags, 0x301u);
    t.flags |= ZPX_TRANSFORM_SCALES;
    EXPECT_TRUE(t.Scales());
}

TEST(ZpxMath, DiagonalConstructorCopyAndSetIdentity)
{
    // The single value fills only the first three diagonal elements; m[15] stays 1, so this is a
    // uniform scale by 2.
    ZPX_MATRIX d(2.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d.m[i], i == 15 ? 1.0f : (i % 5 == 0 ? 2.0f : 0.0f));
    ZPX_MATRIX odd(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    ZPX_MATRIX copy(odd);
    // The copy forces the fourth column to 0, 0, 0, 1.
    ExpectMatrixNear(copy, ZPX_MATRIX(1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1), 0.0f);
    // Set_Identity leaves the fourth column alone.
    odd.Set_Identity();
    ExpectMatrixNear(odd, ZPX_MATRIX(1, 0, 0, 4, 0, 1, 0, 8, 0, 0, 1, 12, 0, 0, 0, 16), 0.0f);
}

TEST(ZpxMath, RowVectorConventionAndProductOrder)
{
    ZPX_MATRIX a;
    a.Set_Rotation_Z(kMathPi / 2);
    ZPX_MATRIX b;
    b.Set_Translation(ZPX_VECTOR(10, 0, 0));
    // X axis rotated a quarter turn about Z becomes Y; then moved by (10, 0, 0).
    ZPX_VECTOR p = ZPX_VECTOR(1, 0, 0) * (a * b);
    EXPECT_NEAR(p.x, 10.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
    // B first, then A: (1, 0, 0) + (10, 0, 0) rotated.
    ZPX_VECTOR q = ZPX_VECTOR(1, 0, 0) * (b * a);
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.y, 11.0f, 1e-5f);
    // operator*= and Set_Mult with aliasing.
    ZPX_MATRIX c = a;
    c *= b;
    ExpectMatrixNear(c, a * b, 0.0f);
    c = a;
    // The target is also both operands, so writing elements before all inputs are read would spoil
    // the later ones.
    c.Set_Mult(c, c);
    ExpectMatrixNear(c, a * a, 0.0f);
}

TEST(ZpxMath, RotationRowsAreTheSpecifiedOnes)
{
    float t = 0.3f, co = std::cos(t), s = std::sin(t);
    ZPX_MATRIX y;
    // A translation is put in first to show that Set_Rotation_Y replaces the whole matrix: the
    // expected last row is 0, 0, 0, 1.
    y.Set_Translation(ZPX_VECTOR(5, 5, 5));
    y.Set_Rotation_Y(t);
    ExpectMatrixNear(y, ZPX_MATRIX(co, 0, -s, 0, 0, 1, 0, 0, s, 0, co, 0, 0, 0, 0, 1), 0.0f);
    ZPX_MATRIX z;
    z.Set_Rotation_Z(t);
    ExpectMatrixNear(z, ZPX_MATRIX(co, s, 0, 0, -s, co, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0.0f);
    ZPX_MATRIX m;
    m.Set_Translation(ZPX_VECTOR(1, 2, 3));
    // Rotate_Y multiplies on the right, so it turns the translation (1, 2, 3) along with the axes.
    ZPX_MATRIX expected = m * y;
    m.Rotate_Y(t);
    ExpectMatrixNear(m, expected, 0.0f);
    expected = m * z;
    m.Rotate_Z(t);
    ExpectMatrixNear(m, expected, 0.0f);
}

TEST(ZpxMath, InverseTimesMatrixIsTheIdentityForRandomAffineMatrices)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i)
    {
        ZPX_MATRIX m = RandomAffine(rng);
        ZPX_MATRIX inv = m.Get_Inverse();
        // Translations of up to 100 and inverse scales of up to 1 / 0.3 magnify float rounding,
        // hence the wide tolerance. Both orders are checked, as matrix products do not commute.
        ExpectMatrixNear(inv * m, ZPX_MATRIX_IDENTITY, 2e-4f);
        ExpectMatrixNear(m * inv, ZPX_MATRIX_IDENTITY, 2e-4f);
    }
}

TEST(ZpxMath, InverseOfASingularMatrixIsTheIdentity)
{
    ZPX_MATRIX flat;
    // A z scale of 0 empties row 2 and makes the determinant 0. The fallback is the plain
    // identity, without the translation set next.
    flat.Scale(ZPX_VECTOR(1, 1, 0));
    flat.Set_Translation(ZPX_VECTOR(4, 5, 6));
    ExpectMatrixNear(flat.Get_Inverse(), ZPX_MATRIX_IDENTITY, 0.0f);
    // Two equal rows.
    ZPX_MATRIX twin(1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 7, 8, 9, 1);
    ExpectMatrixNear(twin.Get_Inverse(), ZPX_MATRIX_IDENTITY, 0.0f);
    ExpectMatrixNear(ZPX_MATRIX(0.0f).Get_Inverse(), ZPX_MATRIX_IDENTITY, 0.0f);
}

TEST(ZpxMath, RigidInverseMatchesTheGeneralInverseForRotations)
{
    ZPX_MATRIX m;
    // Only a rotation and a translation go in; agreement between the two inverses is not claimed
    // for scale or shear.
    m.Set_Euler(0.4f, 1.1f, -2.0f);
    m.Set_Translation(ZPX_VECTOR(3, -7, 12));
    ZPX_MATRIX rigid = m;
    rigid.Invert_Rigid();
    ExpectMatrixNear(rigid, m.Get_Inverse(), 1e-5f);
}

TEST(ZpxMath, EulerAnglesAreZYZAndRoundTrip)
{
    ZPX_MATRIX z3, y2, z1;
    z3.Set_Rotation_Z(0.7f);
    y2.Set_Rotation_Y(1.2f);
    z1.Set_Rotation_Z(-0.4f);
    ZPX_MATRIX e;
    // The first argument is the rightmost factor. With row vectors the third angle, 0.7, therefore
    // turns a point first.
    e.Set_Euler(-0.4f, 1.2f, 0.7f);
    ExpectMatrixNear(e, z3 * y2 * z1, 1e-6f);

    std::mt19937 rng(11);
    // The tilt keeps away from 0 and pi, where both Z turns share an axis and cannot be told
    // apart. The other angles stop short of pi, since -pi and pi are the same turn but would
    // compare as different numbers.
    std::uniform_real_distribution<float> around(-3.1f, 3.1f), tilt(0.05f, 3.09f);
    for (int i = 0; i < 500; ++i)
    {
        float e1 = around(rng), e2 = tilt(rng), e3 = around(rng);
        ZPX_MATRIX m;
        m.Set_Euler(e1, e2, e3);
        float g1, g2, g3;
        m.Get_Euler(g1, g2, g3);
        // The angles get a looser tolerance than the rebuilt matrix: near a tilt of 0.05 the sine
        // is small, so rounding shifts the two Z angles far more than it shifts the matrix.
        EXPECT_NEAR(g1, e1, 2e-3f);
        EXPECT_NEAR(g2, e2, 2e-3f);
        EXPECT_NEAR(g3, e3, 2e-3f);
        ZPX_MATRIX back;
        back.Set_Euler(g1, g2, g3);
        ExpectMatrixNear(back, m, 1e-5f);
    }
}

TEST(ZpxMath, GetEulerOfTheIdentityIsFinite)
{
    float a, b, c;
    // The identity has a tilt of 0, so many angle triples describe it. Only finite values that
    // rebuild the matrix are required.
    ZPX_MATRIX_IDENTITY.Get_Euler(a, b, c);
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
    ZPX_MATRIX back;
    back.Set_Euler(a, b, c);
    ExpectMatrixNear(back, ZPX_MATRIX_IDENTITY, 1e-6f);
}

TEST(ZpxMath, ScaleMultipliesRowsAndOptionallyTheTranslation)
{
    ZPX_MATRIX m(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1);
    ZPX_MATRIX a = m;
    // Each of the first three rows is multiplied by its own factor, so the scale acts before the
    // rest of m and the translation 10, 11, 12 stays.
    a.Scale(ZPX_VECTOR(2, 3, 4));
    ExpectMatrixNear(a, ZPX_MATRIX(2, 4, 6, 0, 12, 15, 18, 0, 28, 32, 36, 0, 10, 11, 12, 1), 0.0f);
    ZPX_MATRIX b = m;
    // With the flag set, the translation is scaled by column: 10 * 2, 11 * 3 and 12 * 4 give 20,
    // 33, 48.
    b.Scale(ZPX_VECTOR(2, 3, 4), 1);
    ExpectMatrixNear(b, ZPX_MATRIX(2, 4, 6, 0, 12, 15, 18, 0, 28, 32, 36, 0, 20, 33, 48, 1), 0.0f);
    ZPX_MATRIX c = m;
    c.Scale(ZPX_VECTOR(2, 3, 4), 0x100); // only the low byte counts
    ExpectMatrixNear(c, a, 0.0f);
}

// One Set_Lookat mode. The low two bits of flags choose the row that gets the unit direction d,
// and 0x80 turns d from eye - target into target - eye.
struct LookatCase
{
    unsigned flags;
    float rows[3][3]; // expected rows 0 to 2
    // -1 means that no row holds the direction, so the fourth column of rows 0 to 2 must be all 0.
    int directionRow;
};

class ZpxLookat : public testing::TestWithParam<LookatCase>
{
};

// eye (1, 2, 3), target (4, 6, 3): eye - target = (-3, -4, 0), length 5.
TEST_P(ZpxLookat, RowsForEachMode)
{
    const LookatCase& c = GetParam();
    ZPX_MATRIX m;
    // For these points d is (-3, -4, 0) / 5 = (-0.6, -0.8, 0), or (0.6, 0.8, 0) with 0x80. U is
    // the z axis, so U x d is (0.8, -0.6, 0) in the first case.
    m.Set_Lookat(ZPX_VECTOR(1, 2, 3), ZPX_VECTOR(4, 6, 3), c.flags);
    for (int r = 0; r < 3; ++r)
        ExpectRow(m, r, c.rows[r][0], c.rows[r][1], c.rows[r][2]);
    EXPECT_EQ(m(3, 0), 1.0f);
    EXPECT_EQ(m(3, 1), 2.0f);
    EXPECT_EQ(m(3, 2), 3.0f);
    EXPECT_EQ(m(3, 3), 1.0f); // the eye's fourth component
    // Read from m itself: the copy constructor resets the fourth column, so a copy would lose the
    // 1 in the direction row.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(m(r, 3), r == c.directionRow ? 1.0f : 0.0f) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZpxLookat,
                         testing::Values(
                             // 0: row 0 := d; row 2 := d x U; row 1 := row 2 x row 0.
                             LookatCase{0x00, {{-0.6f, -0.8f, 0}, {0, 0, 1}, {-0.8f, 0.6f, 0}}, 0},
                             LookatCase{0x80, {{0.6f, 0.8f, 0}, {0, 0, 1}, {0.8f, -0.6f, 0}}, 0},
                             // 1: row 1 := d; row 0 := U x d; row 2 := row 0 x row 1.
                             LookatCase{0x01, {{0.8f, -0.6f, 0}, {-0.6f, -0.8f, 0}, {0, 0, -1}}, 1},
                             LookatCase{0x81, {{-0.8f, 0.6f, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}}, 1},
                             // 2: row 2 := d; row 0 := U x d; row 1 := row 2 x row 0.
                             LookatCase{0x02, {{0.8f, -0.6f, 0}, {0, 0, 1}, {-0.6f, -0.8f, 0}}, 2},
                             LookatCase{0x82, {{-0.8f, 0.6f, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}}, 2},
                             // 3: only the translation.
                             LookatCase{0x03, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1},
                             LookatCase{0x83, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1}));

TEST(ZpxMath, LookatWithEyeOnTargetLeavesZeroRowsAndNoNaN)
{
    // Mode 3 is left out because it keeps the identity rows instead of zeroing them.
    for (unsigned flags : {0u, 1u, 2u, 0x80u, 0x81u, 0x82u})
    {
        ZPX_MATRIX m;
        m.Set_Lookat(ZPX_VECTOR(5, 5, 5), ZPX_VECTOR(5, 5, 5), flags);
        for (int r = 0; r < 3; ++r)
            ExpectRow(m, r, 0, 0, 0);
        // flags & 3 is the direction row, for example 0x82 & 3 = 2. Its fourth element is 1 even
        // when the direction is zero.
        EXPECT_EQ(m(flags & 3, 3), 1.0f);
        ExpectRow(m, 3, 5, 5, 5);
    }
}

TEST(ZpxMath, LookatStraightUpGivesNoNaN)
{
    ZPX_MATRIX m;
    // Here d is (0, 0, 9) made unit length, which is parallel to U, so the cross product has no
    // length to divide by.
    m.Set_Lookat(ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(0, 0, 9), 0x82);
    for (float v : m.m)
        EXPECT_TRUE(std::isfinite(v));
    ExpectRow(m, 2, 0, 0, 1);
    ExpectRow(m, 0, 0, 0, 0); // U x d is zero: not normalised
}

TEST(ZpxMath, BoundingSphereIsTheMeanAndTheLargestDistance)
{
    // Each coordinate sums to 5 over five points, so the mean is (1, 1, 1). The farthest points,
    // such as (4, 0, 0), lie (3, -1, -1) away, giving a radius of sqrt(11).
    const ZPX_VECTOR points[] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {1, 1, 1}};
    ZPX_SPHERE s;
    s.Set_Bounding(points, 5);
    EXPECT_FLOAT_EQ(s.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(s.centre.y, 1.0f);
    EXPECT_FLOAT_EQ(s.centre.z, 1.0f);
    EXPECT_EQ(s.centre.w, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(9.0f + 1.0f + 1.0f));
    // The farthest points lie on the surface, so Contains has to accept the boundary.
    for (const ZPX_VECTOR& p : points)
        EXPECT_TRUE(s.Contains(p));
}

TEST(ZpxMath, BoundingSphereOfOnePointIsThePointWithRadiusZero)
{
    // The w of 0 differs from the 1 expected in the centre, so copying the whole point would fail.
    const ZPX_VECTOR p(3, -2, 7, 0);
    ZPX_SPHERE s;
    s.Set_Bounding(&p, 1);
    EXPECT_EQ(s.centre.x, 3.0f);
    EXPECT_EQ(s.centre.y, -2.0f);
    EXPECT_EQ(s.centre.z, 7.0f);
    EXPECT_EQ(s.centre.w, 1.0f); // accumulated from the origin constant
    EXPECT_EQ(s.radius, 0.0f);
}

// Mend: the engine required at least one point (and divided by zero). No points gives the origin with
// radius 0.
TEST(ZpxMath, BoundingSphereOfNoPointsIsTheOriginWithRadiusZero)
{
    const ZPX_VECTOR p(3, 3, 3);
    // Starts with other values to show that an empty set overwrites the sphere instead of leaving
    // it.
    ZPX_SPHERE s(ZPX_VECTOR(9, 9, 9), 5.0f);
    s.Set_Bounding(&p, 0);
    EXPECT_EQ(s.centre.x, 0.0f);
    EXPECT_EQ(s.centre.y, 0.0f);
    EXPECT_EQ(s.centre.z, 0.0f);
    EXPECT_EQ(s.centre.w, 1.0f);
    EXPECT_EQ(s.radius, 0.0f);
    s.radius = 2.0f;
    // A null pointer with a positive count, and a negative count below, are treated as no points.
    s.Set_Bounding(nullptr, 3);
    EXPECT_EQ(s.radius, 0.0f);
    s.Set_Bounding(&p, -1);
    EXPECT_EQ(s.radius, 0.0f);
}

TEST(ZpxMath, VectorOperations)
{
    // w takes no part in the length, sqrt(9 + 16) = 5, and Normalize leaves it at 7.
    ZPX_VECTOR v(3, 0, 4, 7);
    EXPECT_FLOAT_EQ(v.Norm(), 5.0f);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 7.0f);
    // A vector of length 0 is left as it is, since dividing by its length would give NaN.
    ZPX_VECTOR zero(0, 0, 0, 2);
    zero.Normalize();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.w, 2.0f);

    ZPX_MATRIX m(1, 2, 3, 0.5f, 4, 5, 6, 0.25f, 7, 8, 9, 0.125f, 10, 11, 12, 2);
    ZPX_VECTOR p(1, 1, 1, 5);
    // The product takes p.w as 1 whatever it holds: x is 1 + 4 + 7 + 10 = 22. It also sets the
    // result's w to 1, while Set_Transform below works w out from the fourth column, 2.875.
    ZPX_VECTOR q = p * m;
    EXPECT_EQ(q.x, 22.0f);
    EXPECT_EQ(q.y, 26.0f);
    EXPECT_EQ(q.z, 30.0f);
    EXPECT_EQ(q.w, 1.0f);
    ZPX_VECTOR r;
    r.Set_Transform(p, m);
    EXPECT_EQ(r.x, 22.0f);
    EXPECT_EQ(r.w, 0.5f + 0.25f + 0.125f + 2.0f);

    ZPX_VECTOR c = Zpx_Cross(ZPX_VECTOR_X, ZPX_VECTOR_Y);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(Zpx_Dot(ZPX_VECTOR(1, 2, 3), ZPX_VECTOR(4, 5, 6)), 32.0f);
    ZPX_VECTOR s = ZPX_VECTOR(1, 2, 3) + ZPX_VECTOR(1, 1, 1) - ZPX_VECTOR(0, 0, 4) * 0.5f;
    EXPECT_EQ(s.x, 2.0f);
    EXPECT_EQ(s.z, 2.0f);

    ZPX_VECTOR sph(0, 0, 0, 9);
    sph.Set_Spherical(0.5f, 1.0f);
    EXPECT_EQ(sph.w, 9.0f);
    EXPECT_NEAR(sph.Norm(), 1.0f, 1e-6f);
    float a, b;
    sph.Get_Spherical(a, b);
    EXPECT_NEAR(a, 0.5f, 1e-6f);
    EXPECT_NEAR(b, 1.0f, 1e-6f);
}

TEST(ZpxMath, PlanesColoursAndBspNodes)
{
    ZPX_PLANE plane;
    // X x Y points along +z, so this order of corners puts positive distances above the plane.
    plane.Set(ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(1, 0, 0), ZPX_VECTOR(0, 1, 0));
    EXPECT_FLOAT_EQ(plane.Distance(ZPX_VECTOR(5, 5, 2)), 2.0f);

    ZPX_COLOR32 c(0x12, 0x34, 0x56, 0x78);
    // Alpha is the top byte, followed by red, green and blue, although the constructor takes alpha
    // last.
    EXPECT_EQ(c.argb, 0x78123456u);
    EXPECT_EQ(c.R(), 0x12);
    // 2.0 is clamped to 0xFF, and 0.5 * 255 = 127.5 rounds up to 0x80.
    EXPECT_EQ(ZPX_COLOR32::From_Color(ZPX_COLOR(1.0f, 0.0f, 2.0f, 0.5f)).argb, 0x80FF00FFu);

    // Node 0 splits on x = 0; its front child is node 1 (splits on y = 0), its back child leaf 2.
    ZPX_BSP_ARRAY_NODE nodes[2];
    nodes[0].plane = ZPX_PLANE(1, 0, 0, 0);
    nodes[0].front = 1;
    // Make_Leaf encodes the number so that one child field can hold either a node index or a leaf.
    nodes[0].back = ZPX_BSP_ARRAY_NODE::Make_Leaf(2);
    nodes[1].plane = ZPX_PLANE(0, 1, 0, 0);
    nodes[1].front = ZPX_BSP_ARRAY_NODE::Make_Leaf(0);
    nodes[1].back = ZPX_BSP_ARRAY_NODE::Make_Leaf(1);
    EXPECT_EQ(Zpx_Bsp_Find_Leaf(nodes, 2, 0, ZPX_VECTOR(1, 1, 0)), 0);
    // x = 1 goes to the front of node 0 and on to node 1, where y = -1 goes to the back, leaf 1.
    EXPECT_EQ(Zpx_Bsp_Find_Leaf(nodes, 2, 0, ZPX_VECTOR(1, -1, 0)), 1);
    EXPECT_EQ(Zpx_Bsp_Find_Leaf(nodes, 2, 0, ZPX_VECTOR(-1, 1, 0)), 2);
    // A child index outside the array and a cycle both answer -1.
    nodes[1].front = 7;
    EXPECT_EQ(Zpx_Bsp_Find_Leaf(nodes, 2, 0, ZPX_VECTOR(1, 1, 0)), -1);
    // Node 0 now leads to node 1 and back again for this point, so the search must limit its own
    // steps.
    nodes[1].front = 0;
    EXPECT_EQ(Zpx_Bsp_Find_Leaf(nodes, 2, 0, ZPX_VECTOR(1, 1, 0)), -1);
}

TEST(ZpxMath, StringOwnsACopy)
{
    char text[] = "Strip Builder";
    ZPX_STRING s(text);
    text[0] = 'X';
    EXPECT_STREQ(s.Get(), "Strip Builder");
    EXPECT_EQ(s.Length(), 13u);
    ZPX_STRING t = s;
    EXPECT_TRUE(t == s);
    EXPECT_TRUE(t.Equals_No_Case("STRIP builder"));
    t = t.Get(); // self-copy through the text
    EXPECT_TRUE(t == "Strip Builder");
    ZPX_STRING moved = std::move(t);
    // A moved-from string is empty and its Get returns "", not null.
    EXPECT_TRUE(t.Is_Empty());
    EXPECT_STREQ(t.Get(), "");
    EXPECT_TRUE(moved == "Strip Builder");
    moved = nullptr;
    EXPECT_TRUE(moved.Is_Empty());
}

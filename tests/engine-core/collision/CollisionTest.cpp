// Collision meshes against a brute-force reference written here with other formulas (plane crossing and
// barycentric weights, projection then the three edges, a bisection on the convex distance of a moving
// sphere), on random triangle soups: same hit, same contact point and distance, same normal, to 1e-5.
// Then the node walk (filter answers, hit callback, hit node), push-out, hit kinds, inside tests and a
// round trip through a scene file.
#include "zpx/collision.h"

#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

using namespace scene_test;

namespace
{
// Works out collision answers in double precision and compares them with what the engine returns
// in float. For the random tests, random_soup makes the triangles, make_mesh hands them to the
// engine, and brute_segment, closest and first_touch find the expected contact by trying the
// triangles one by one. Query inputs pass through to and back through of, so both sides start from
// the same rounded numbers. The generators have fixed seeds, so a failing soup and index can be
// reached again. The later tests use hand-placed shapes with known answers, and the node walk
// reports through a log carried in the query's User pointer.
struct V
{
    double x, y, z;
};
V operator+(V a, V b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V operator-(V a, V b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V operator*(V a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(V a, V b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V cross(V a, V b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(V a)
{
    return std::sqrt(dot(a, a));
}
// The vector must not be zero, since its length is a divisor; random_soup keeps out triangles
// whose cross product is too short.
V unit(V a)
{
    return a * (1.0 / len(a));
}
V of(const ZPX_VECTOR& v)
{
    return {v.x, v.y, v.z};
}
// Rounds to float. Written as of(to(v)), it gives the reference exactly the value the engine will
// see.
ZPX_VECTOR to(V v)
{
    return ZPX_VECTOR(float(v.x), float(v.y), float(v.z));
}

// The corner order fixes which way the cross product of two sides points. The helpers below either
// give the same result for both orders or turn the normal themselves.
struct Tri
{
    V a, b, c;
};

// Barycentric weights of p (in the plane of t).
void weights(const Tri& t, V p, double& u, double& v, double& w)
{
    // Each weight is the signed area of the part opposite a corner divided by the whole. For
    // corners (0,0,0), (4,0,0), (0,4,0) and p = (1,1,0), n is (0,0,16), and the weights are u = 8
    // * 16 / 256 = 0.5 and v = 4 * 16 / 256 = 0.25, which leaves w = 0.25. A negative weight means
    // p lies outside the edge opposite that corner.
    V n = cross(t.b - t.a, t.c - t.a);
    // This is the squared length of n and not the area itself. It cancels the length of n in the
    // products below, and it must not be zero.
    double area = dot(n, n);
    u = dot(cross(t.c - t.b, p - t.b), n) / area; // weight of a
    v = dot(cross(t.a - t.c, p - t.c), n) / area; // weight of b
    w = 1.0 - u - v;
}

V closest_on_segment(V p, V a, V b)
{
    // The position of the nearest point along the line, 0 at a and 1 at b, clamped next so that
    // points beyond an end answer with that end. The two ends must differ.
    double t = dot(p - a, b - a) / dot(b - a, b - a);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return a + (b - a) * t;
}

// The closest point: the projection when it falls inside, else the nearest of the three edges' points.
V closest(const Tri& t, V p)
{
    V n = unit(cross(t.b - t.a, t.c - t.a));
    // Takes away the signed distance to the plane along n, so the result is the same whichever way
    // n points.
    V proj = p - n * dot(p - t.a, n);
    double u, v, w;
    weights(t, proj, u, v, w);
    // A zero weight counts as inside, so a projection exactly on an edge or a corner is returned
    // at once.
    if (u >= 0 && v >= 0 && w >= 0)
        return proj;
    V best = closest_on_segment(p, t.a, t.b);
    for (V q : {closest_on_segment(p, t.b, t.c), closest_on_segment(p, t.c, t.a)})
        if (len(p - q) < len(p - best))
            best = q;
    return best;
}

// Segment against the soup: the plane crossing nearest to the start whose point lies inside.
bool brute_segment(const std::vector<Tri>& soup, V p, V q, double& t_hit, V& normal)
{
    bool hit = false;
    // 2 is larger than any fraction along the segment, so the first valid crossing is accepted.
    // After a miss this value remains and the normal is not written.
    t_hit = 2.0;
    for (const Tri& t : soup)
    {
        V n = unit(cross(t.b - t.a, t.c - t.a));
        double dp = dot(p - t.a, n), dq = dot(q - t.a, n);
        // Both ends on the same side means no crossing. A distance of zero counts with the
        // negative side: ends at 3 and 0 cross, ends at -3 and 0 do not.
        if ((dp > 0) == (dq > 0) || dp == dq)
            continue;
        // The fraction of the way from p to q at which the distance becomes zero; distances of 3
        // and -1 give 3 / 4 = 0.75.
        double s = dp / (dp - dq);
        double u, v, w;
        weights(t, p + (q - p) * s, u, v, w);
        if (u < 0 || v < 0 || w < 0 || s >= t_hit)
            continue;
        hit = true;
        t_hit = s;
        // Turns the normal against the direction of travel, so it faces the start of the segment
        // whatever the corner order.
        normal = dot(n, q - p) > 0 ? n * -1.0 : n;
    }
    return hit;
}

// First time in [0, 1] at which the sphere moving from c0 to c1 touches triangle t: its distance is convex
// in time, so find the minimum by ternary search and the first crossing of r by bisection.
bool first_touch(const Tri& t, V c0, V c1, double r, double& when)
{
    auto f = [&](double s)
    {
        V c = c0 + (c1 - c0) * s;
        return len(c - closest(t, c));
    };
    // Contact at the start is settled here, which guarantees the bisection below that f(0) is
    // above r.
    if (f(0) <= r)
    {
        when = 0;
        return true;
    }
    double lo = 0, hi = 1;
    // Each round keeps two thirds of the range. The minimum cannot lie in the third thrown away
    // because the distance is convex, and 200 rounds shrink the range far below what a double can
    // resolve.
    for (int i = 0; i < 200; ++i)
    {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    double tmin = (lo + hi) / 2;
    // If even the nearest approach stays farther away than r, the sphere never touches the
    // triangle.
    if (f(tmin) > r)
        return false;
    // Up to the minimum the distance only falls, so it passes r once. The loop keeps f(lo) above r
    // and f(hi) at or below r, and the answer is hi, the end that touches.
    lo = 0;
    hi = tmin;
    for (int i = 0; i < 200; ++i)
    {
        double m = (lo + hi) / 2;
        (f(m) > r ? lo : hi) = m;
    }
    when = hi;
    return true;
}

// Draws triangles around centres in the cube from -1 to 1, with each corner at most size away from
// its centre along each axis. Rejected shapes are drawn again, so the soup always has exactly
// count triangles.
std::vector<Tri> random_soup(std::mt19937& rng, int count, double size)
{
    std::uniform_real_distribution<double> pos(-1.0, 1.0), off(-size, size);
    std::vector<Tri> soup;
    while (static_cast<int>(soup.size()) < count)
    {
        V c{pos(rng), pos(rng), pos(rng)};
        Tri t{c + V{off(rng), off(rng), off(rng)}, c + V{off(rng), off(rng), off(rng)},
              c + V{off(rng), off(rng), off(rng)}};
        // Keep the triangles reasonably shaped, so the reference's own divisions stay exact enough.
        if (len(cross(t.b - t.a, t.c - t.a)) > 0.05 * size * size)
            soup.push_back(t);
    }
    // Round the corners to floats, as the mesh keeps them.
    for (Tri& t : soup)
        for (V* p : {&t.a, &t.b, &t.c})
            *p = of(to(*p));
    return soup;
}

// Adds the triangles in soup order to a new mesh, which the caller has to release.
ZPX_COLLISION_MESH* make_mesh(const std::vector<Tri>& soup, ZPX_ID kind = zpx_id::CLMH)
{
    auto* mesh = Make<ZPX_COLLISION_MESH>(kind);
    for (const Tri& t : soup)
        EXPECT_EQ(mesh->Add_Triangle(to(t.a), to(t.b), to(t.c)), 0);
    return mesh;
}

void expect_near(V got, V want, double tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The callback receives only the query, so this count is kept outside it and must be set to zero
// before each query that is counted.
int g_Hits = 0;
int Count_Hit(ZPX_COLLISION_QUERY*)
{
    ++g_Hits;
    // Returning 0 lets the query go on to further contacts; the sphere test relies on this when it
    // expects one call for each overlapped triangle.
    return 0;
}
} // namespace

TEST(CollisionMesh, SegmentsAgreeWithBruteForceOnRandomSoups)
{
    std::mt19937 rng(1234);
    // The soup reaches at most 1.3 from the origin along each axis, so a range of 1.5 gives
    // segments that start inside it and others that start outside.
    std::uniform_real_distribution<double> pos(-1.5, 1.5);
    int hits = 0, misses = 0;
    for (int soup_index = 0; soup_index < 8; ++soup_index)
    {
        std::vector<Tri> soup = random_soup(rng, 300, 0.3);
        ZPX_COLLISION_MESH* mesh = make_mesh(soup);
        for (int i = 0; i < 200; ++i)
        {
            V p = of(to({pos(rng), pos(rng), pos(rng)})), q = of(to({pos(rng), pos(rng), pos(rng)}));
            double t_want = 0;
            V n_want{};
            bool want = brute_segment(soup, p, q, t_want, n_want);
            ZPX_COLLISION_QUERY query;
            query.Shape = ZPX_COLLIDE_SEGMENT;
            query.Mode = ZPX_COLLIDE_RESPOND;
            query.Segment_Start = to(p);
            query.Segment_End = to(q);
            int got = mesh->Collide(&query, nullptr);
            // Only hit or miss is compared. In this mode each contact pulls the end back, so the
            // number of contacts depends on the order in which triangles are tried.
            ASSERT_EQ(got > 0, want) << "soup " << soup_index << " segment " << i;
            if (!want)
            {
                ++misses;
                // A miss must leave the hit kind at 0, so a caller can tell from the record alone.
                EXPECT_EQ(query.Hit_Kind, 0);
                continue;
            }
            ++hits;
            V point = p + (q - p) * t_want;
            expect_near(of(query.Segment_End), point, 1e-5, "pulled-back end");
            expect_near(of(query.Hit_Point), point, 1e-5, "hit point");
            expect_near(of(query.Hit_Normal), n_want, 1e-5, "normal");
            // The reference does not sort contacts into faces, edges and corners, so only the
            // range is checked here; the hit kinds test covers the values themselves.
            EXPECT_GE(query.Hit_Kind, 1);
            EXPECT_LE(query.Hit_Kind, 3);
        }
        mesh->Release();
    }
    // Of 1600 segments both outcomes must turn up often, or the comparison above would have proved
    // little.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST(CollisionMesh, SpheresAgreeWithBruteForceOnRandomSoups)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(-1.2, 1.2), radius(0.02, 0.3);
    int hits = 0, misses = 0;
    for (int soup_index = 0; soup_index < 8; ++soup_index)
    {
        std::vector<Tri> soup = random_soup(rng, 300, 0.3);
        ZPX_COLLISION_MESH* mesh = make_mesh(soup);
        for (int i = 0; i < 200; ++i)
        {
            V c = of(to({pos(rng), pos(rng), pos(rng)}));
            // Rounded to float first, so the reference and the query use the same radius.
            double r = float(radius(rng));
            double nearest = DBL_MAX;
            V near_point{};
            int overlapping = 0;
            bool ambiguous = false;
            for (const Tri& t : soup)
            {
                V q = closest(t, c);
                double d = len(c - q);
                // When the radius and a distance agree to 1e-7, rounding alone could decide the
                // overlap, so the whole sphere is left out.
                ambiguous = ambiguous || std::fabs(d - r) < 1e-7;
                if (d < r)
                    ++overlapping;
                if (d < nearest)
                {
                    nearest = d;
                    near_point = q;
                }
            }
            if (ambiguous)
                continue;
            ZPX_COLLISION_QUERY query;
            query.Shape = ZPX_COLLIDE_SPHERE;
            // Mode keeps its default, which reports contacts without moving the sphere. That is
            // why the exact number of overlaps can be compared here.
            query.Sphere_Centre = to(c);
            query.Sphere_Radius = float(r);
            g_Hits = 0;
            query.Hit_Callback = Count_Hit;
            int got = mesh->Collide(&query, nullptr);
            ASSERT_EQ(got, overlapping) << "soup " << soup_index << " sphere " << i;
            EXPECT_EQ(g_Hits, overlapping);
            if (overlapping == 0)
            {
                ++misses;
                continue;
            }
            ++hits;
            // The record keeps the nearest contact.
            expect_near(of(query.Hit_Point), near_point, 1e-5, "closest point");
            // With the centre almost on the triangle, the difference is too short to give a
            // dependable direction.
            if (nearest > 1e-4)
                expect_near(of(query.Hit_Normal), unit(c - near_point), 1e-5, "normal");
            EXPECT_NEAR(len(of(query.Hit_Point) - c), nearest, 1e-5);
        }
        mesh->Release();
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST(CollisionMesh, SweptSpheresAgreeWithBruteForceOnRandomSoups)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-1.5, 1.5), radius(0.02, 0.2);
    int hits = 0, misses = 0;
    for (int soup_index = 0; soup_index < 4; ++soup_index)
    {
        std::vector<Tri> soup = random_soup(rng, 150, 0.3);
        ZPX_COLLISION_MESH* mesh = make_mesh(soup);
        for (int i = 0; i < 100; ++i)
        {
            V c0 = of(to({pos(rng), pos(rng), pos(rng)})), c1 = of(to({pos(rng), pos(rng), pos(rng)}));
            double r = float(radius(rng));
            // 2 lies beyond the end of the path, so any touch found in 0 to 1 replaces it.
            double first = 2.0;
            const Tri* toucher = nullptr;
            for (const Tri& t : soup)
            {
                // A triangle whose bounding sphere stays out of reach of the whole path cannot be touched.
                V centre = (t.a + t.b + t.c) * (1.0 / 3.0);
                double spread = std::max({len(t.a - centre), len(t.b - centre), len(t.c - centre)});
                // No point of the triangle is farther than spread from the centroid, so the path
                // stays at least the left-hand side away from it. With the centroid 1.0 from the
                // path, a spread of 0.3 and a radius of 0.2, 0.7 exceeds 0.201 and the triangle is
                // skipped. The 1e-3 is slack for rounding.
                if (len(closest_on_segment(centre, c0, c1) - centre) - spread > r + 1e-3)
                    continue;
                double when = 0;
                // The strict comparison keeps the earlier triangle when two are touched at the
                // same time.
                if (first_touch(t, c0, c1, r, when) && when < first)
                {
                    first = when;
                    toucher = &t;
                }
            }
            // Reported without moving: every triangle the capsule overlaps (its distance to the axis, convex
            // along it, found by ternary search).
            int overlapping = 0;
            bool ambiguous = false;
            for (const Tri& t : soup)
            {
                // Far triangles are settled by their bounding sphere around the centroid.
                V centre = (t.a + t.b + t.c) * (1.0 / 3.0);
                double spread = std::max({len(t.a - centre), len(t.b - centre), len(t.c - centre)});
                if (len(closest_on_segment(centre, c0, c1) - centre) - spread > r + 1e-3)
                    continue;
                double lo = 0, hi = 1;
                auto f = [&](double s)
                {
                    V c = c0 + (c1 - c0) * s;
                    return len(c - closest(t, c));
                };
                for (int k = 0; k < 100; ++k)
                {
                    double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                    if (f(m1) < f(m2))
                        hi = m2;
                    else
                        lo = m1;
                }
                // Both ends are measured as well, because the search closes in on an end of the
                // path without having to land on it.
                double d = std::min({f(0), f(1), f((lo + hi) / 2)});
                ambiguous = ambiguous || std::fabs(d - r) < 1e-6;
                overlapping += d < r;
            }
            ZPX_COLLISION_QUERY report;
            report.Shape = ZPX_COLLIDE_CAPSULE;
            report.Capsule_Start = to(c0);
            report.Capsule_End = to(c1);
            report.Capsule_Radius = float(r);
            // Doubt about a grazing triangle drops only the count; the responding sweep below is
            // still checked.
            if (!ambiguous)
            {
                EXPECT_EQ(mesh->Collide(&report, nullptr), overlapping) << "soup " << soup_index << " sweep " << i;
            }
            EXPECT_EQ(of(report.Capsule_End).x, of(to(c1)).x) << "mode 0 moves nothing";

            ZPX_COLLISION_QUERY query;
            query.Shape = ZPX_COLLIDE_CAPSULE;
            query.Mode = ZPX_COLLIDE_RESPOND;
            query.Capsule_Start = to(c0);
            query.Capsule_End = to(c1);
            query.Capsule_Radius = float(r);
            int got = mesh->Collide(&query, nullptr);
            // The toucher is set exactly when some triangle is reached, so the query must report
            // contact in just those cases.
            ASSERT_EQ(got > 0, toucher != nullptr) << "soup " << soup_index << " sweep " << i;
            if (toucher == nullptr)
            {
                ++misses;
                continue;
            }
            ++hits;
            // The centre at the moment of first touch. The query is expected to pull its capsule
            // end back to this point.
            V centre = c0 + (c1 - c0) * first;
            expect_near(of(query.Capsule_End), centre, 1e-5, "stopped centre");
            if (first == 0) // touching from the start: any of the overlapped triangles may answer
                continue;
            V touch = closest(*toucher, centre);
            expect_near(of(query.Hit_Point), touch, 1e-5, "contact point");
            expect_near(of(query.Hit_Normal), unit(centre - touch), 1e-5, "normal");
        }
        mesh->Release();
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 20);
}

TEST(CollisionMesh, APlacedMeshAnswersAsTheSameTrianglesMovedThere)
{
    // Rotation about z by 30 degrees, scale 2, translation (5, -3, 1).
    double cz = std::cos(0.5235987756), sz = std::sin(0.5235987756);
    // Points are multiplied from the left, so the rows hold the moved axes and the last row the
    // translation. The point (1, 0, 0) becomes (5 + 1.732, -3 + 1, 1) = (6.732, -2, 1).
    ZPX_MATRIX place(float(2 * cz), float(2 * sz), 0, 0, float(-2 * sz), float(2 * cz), 0, 0, 0, 0, 2, 0, 5, -3, 1, 1);
    // Uses the engine's own float product, so the moved triangles carry the same kind of rounding
    // as the placed mesh.
    auto move = [&](V p) { return of(to(p) * place); };
    std::mt19937 rng(5);
    std::vector<Tri> soup = random_soup(rng, 200, 0.3), moved;
    for (const Tri& t : soup)
        moved.push_back({move(t.a), move(t.b), move(t.c)});
    ZPX_COLLISION_MESH* local = make_mesh(soup);
    ZPX_COLLISION_MESH* world = make_mesh(moved);
    std::uniform_real_distribution<double> pos(-1.2, 1.2);
    for (int i = 0; i < 200; ++i)
    {
        V p = move({pos(rng), pos(rng), pos(rng)}), q = move({pos(rng), pos(rng), pos(rng)});
        // A capsule that starts in contact may stop on any of the triangles it overlaps: not a fair case.
        ZPX_COLLISION_QUERY start;
        start.Shape = ZPX_COLLIDE_SPHERE;
        start.Sphere_Centre = to(p);
        // More than twice the capsule radius of 0.2 used below, which leaves a wide margin around
        // any start that is kept.
        start.Sphere_Radius = 0.41f;
        if (world->Collide(&start, nullptr) > 0)
            continue;
        for (int32_t shape : {ZPX_COLLIDE_SEGMENT, ZPX_COLLIDE_CAPSULE, ZPX_COLLIDE_SPHERE})
        {
            ZPX_COLLISION_QUERY a;
            a.Shape = shape;
            // Spheres report (the record keeps the nearest contact); segments and capsules answer.
            a.Mode = shape == ZPX_COLLIDE_SPHERE ? ZPX_COLLIDE_REPORT : ZPX_COLLIDE_RESPOND;
            // Segment and capsule fields are filled alike, and Shape decides which of them the
            // query uses.
            a.Segment_Start = a.Capsule_Start = to(p);
            a.Segment_End = a.Capsule_End = to(q);
            a.Sphere_Centre = to(p);
            a.Sphere_Radius = a.Capsule_Radius = 0.2f;
            // The copy is taken before either call, because Collide writes its results and the
            // pulled-back ends into the query.
            ZPX_COLLISION_QUERY b = a;
            // The query stays in world coordinates both times: one mesh is placed by the matrix,
            // the other already has its corners there and needs none.
            int x = local->Collide(&a, &place), y = world->Collide(&b, nullptr);
            ASSERT_EQ(x > 0, y > 0) << "shape " << shape << " case " << i;
            if (x == 0)
                continue;
            expect_near(of(a.Hit_Point), of(b.Hit_Point), 1e-4, "hit point");
            expect_near(of(a.Hit_Normal), of(b.Hit_Normal), 1e-4, "normal");
            expect_near(of(a.Segment_End), of(b.Segment_End), 1e-4, "segment end");
            expect_near(of(a.Capsule_End), of(b.Capsule_End), 1e-4, "capsule end");
            expect_near(of(a.Sphere_Centre), of(b.Sphere_Centre), 1e-4, "sphere centre");
        }
    }
    local->Release();
    world->Release();
}

TEST(CollisionMesh, HitKindsNameTheFaceEdgeOrCornerTouched)
{
    // One triangle in the plane z = 0 with corners (0,0), (4,0), (0,4).
    auto* mesh = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    ASSERT_EQ(mesh->Add_Triangle(ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(4, 0, 0), ZPX_VECTOR(0, 4, 0)), 0);
    // The sphere at (2, -0.5, 0.2) is nearest to (2, 0, 0), in the middle of an edge. The one at
    // (-0.4, -0.4, 0.1) is nearest to the corner at the origin, about 0.57 away and within its
    // radius of 1.
    struct Case
    {
        int32_t shape;
        ZPX_VECTOR at;
        int32_t kind;
    } cases[] = {
        {ZPX_COLLIDE_SPHERE, ZPX_VECTOR(1, 1, 0.5f), ZPX_HIT_FACE},
        {ZPX_COLLIDE_SPHERE, ZPX_VECTOR(2, -0.5f, 0.2f), ZPX_HIT_EDGE},
        {ZPX_COLLIDE_SPHERE, ZPX_VECTOR(-0.4f, -0.4f, 0.1f), ZPX_HIT_VERTEX},
        {ZPX_COLLIDE_SEGMENT, ZPX_VECTOR(1, 1, 0), ZPX_HIT_FACE},
        {ZPX_COLLIDE_SEGMENT, ZPX_VECTOR(2, 0, 0), ZPX_HIT_EDGE},
        {ZPX_COLLIDE_SEGMENT, ZPX_VECTOR(0, 0, 0), ZPX_HIT_VERTEX},
    };
    for (const Case& c : cases)
    {
        ZPX_COLLISION_QUERY query;
        query.Shape = c.shape;
        query.Sphere_Centre = c.at;
        query.Sphere_Radius = 1.0f;
        // A vertical segment through the case's x and y, so it meets the triangle's plane exactly
        // at the listed point.
        query.Segment_Start = ZPX_VECTOR(c.at.x, c.at.y, 1);
        query.Segment_End = ZPX_VECTOR(c.at.x, c.at.y, -1);
        EXPECT_EQ(mesh->Collide(&query, nullptr), 1);
        EXPECT_EQ(query.Hit_Kind, c.kind) << "shape " << c.shape << " at " << c.at.x << ", " << c.at.y;
    }
    mesh->Release();
}

TEST(CollisionMesh, ASphereIsPushedOutOfAFloorAndAWallCorner)
{
    auto* mesh = Make<ZPX_COLLISION_MESH>(zpx_id::CSTC);
    // Floor z = 0 over [-10, 10]^2 and a wall x = 2 facing -x.
    ZPX_VECTOR f[4] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    ZPX_VECTOR w[4] = {{2, -10, 0}, {2, 10, 0}, {2, 10, 10}, {2, -10, 10}};
    // Each quad is split along the diagonal from corner 0 to corner 2.
    for (ZPX_VECTOR* q : {f, w})
    {
        ASSERT_EQ(mesh->Add_Triangle(q[0], q[1], q[2]), 0);
        ASSERT_EQ(mesh->Add_Triangle(q[0], q[2], q[3]), 0);
    }
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SPHERE;
    query.Mode = ZPX_COLLIDE_RESPOND;
    // The centre is 0.4 above the floor and 0.5 from the wall. With radius 1 it must rise by 0.6
    // and move back by 0.5, which puts it at (1, 0, 1).
    query.Sphere_Centre = ZPX_VECTOR(1.5f, 0, 0.4f);
    query.Sphere_Radius = 1.0f;
    // One contact for the floor and one for the wall is the least; the same push-out may meet more
    // triangles.
    EXPECT_GE(mesh->Collide(&query, nullptr), 2);
    EXPECT_NEAR(query.Sphere_Centre.z, 1.0f, 1e-4);
    EXPECT_NEAR(query.Sphere_Centre.x, 1.0f, 1e-4);
    // Freed: the same sphere asked again touches nothing.
    ZPX_COLLISION_QUERY again = query;
    // The copy keeps the moved centre but also the earlier result, so the kind is cleared to show
    // that the second query leaves it at 0.
    again.Hit_Kind = 0;
    EXPECT_EQ(mesh->Collide(&again, nullptr), 0);
    EXPECT_EQ(again.Hit_Kind, 0);
    mesh->Release();
}

TEST(CollisionMesh, PointsInsideAClosedBoxAreInsideWhereverItIsPlaced)
{
    auto* mesh = Make<ZPX_COLLISION_MESH>(zpx_id::CLST);
    ZPX_VECTOR corners[8];
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z, so corner 5 is (1, -1, 1).
    for (int i = 0; i < 8; ++i)
        corners[i] = ZPX_VECTOR(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    ASSERT_EQ(mesh->Set_Vertices(corners, 8), 0);
    // Two triangles for each of the six sides leave no gap, which gives the box a definite inside.
    const uint16_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& face : faces)
        ASSERT_EQ(mesh->Add_Face(face), 0);
    // Index 8 is the first one past the eight vertices; the face must be refused and the count
    // must stay at 12.
    const uint16_t bad[3] = {0, 1, 8};
    EXPECT_EQ(mesh->Add_Face(bad), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(mesh->Face_Count(), 12);

    auto* node = Make<ZPX_NODE>(zpx_id::NODE, "Box");
    ASSERT_EQ(node->Set_Collision(mesh), 0);
    ZPX_MATRIX moved;
    // The box now covers x from 9 to 11, and the points are given in world coordinates. The
    // origin, inside the mesh's own box, is therefore outside the placed one.
    moved.Set_Translation(ZPX_VECTOR(10, 0, 0));
    ASSERT_EQ(node->Set_Local_Matrix(&moved), 0);
    struct Case
    {
        ZPX_VECTOR point;
        int inside;
    } cases[] = {{{10, 0, 0}, 1},    {{10.9f, 0.9f, -0.9f}, 1}, {{0, 0, 0}, 0},
                 {{11.1f, 0, 0}, 0}, {{10, 0, 1.0001f}, 0},     {{10.5f, -0.5f, 0.99f}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(node->Is_Point_Inside(&c.point), c.inside) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    auto* bare = Make<ZPX_NODE>(zpx_id::NODE, "Bare");
    ZPX_VECTOR origin(0, 0, 0);
    // A node without a collision mesh answers that the point is outside.
    EXPECT_EQ(bare->Is_Point_Inside(&origin), 0);
    bare->Release();
    node->Release();
    mesh->Release();
}

namespace
{
// Gathers node names in the order of the walk: offered when the filter is asked, hit when a
// contact is reported.
struct Walk_Log
{
    std::vector<std::string> offered;
    std::vector<std::string> hit;
};

// Writes the name down before deciding, so refused nodes appear in the log too. Skip leaves out
// the node's own mesh but still visits its children, while skip tree leaves out the children as
// well.
int Filter_By_Name(ZPX_COLLISION_QUERY* query)
{
    auto* log = static_cast<Walk_Log*>(query->User);
    const char* name = static_cast<ZPXC_NAMABLE*>(query->Current_Node)->Get_Name();
    log->offered.push_back(name);
    if (std::strncmp(name, "Skip", 4) == 0)
        return ZPX_FILTER_SKIP;
    if (std::strncmp(name, "Prune", 5) == 0)
        return ZPX_FILTER_SKIP_TREE;
    return ZPX_FILTER_TEST;
}

// Relies on the hit node being filled in before the callback is called.
int Log_Hit(ZPX_COLLISION_QUERY* query)
{
    static_cast<Walk_Log*>(query->User)->hit.push_back(static_cast<ZPXC_NAMABLE*>(query->Hit_Node)->Get_Name());
    return 0;
}
} // namespace

TEST(NodeCollide, TheWalkAsksTheFilterAndTestsOnlyTheNodesItAccepts)
{
    // A vertical quad at x = k for each wall; the segment runs along +x through all of them.
    auto wall = [](float x)
    {
        auto* mesh = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
        // The point y = 0, z = 0 lies inside this triangle, so a segment along the x axis passes
        // through it.
        EXPECT_EQ(mesh->Add_Triangle(ZPX_VECTOR(x, -5, -5), ZPX_VECTOR(x, 5, -5), ZPX_VECTOR(x, 0, 5)), 0);
        return mesh;
    };
    auto* root = Make<ZPX_NODE>(zpx_id::NODE, "Root");
    struct Item
    {
        const char* name;
        const char* parent;
        float x;
    } items[] = {{"WallA", "Root", 1},  {"SkipB", "Root", 2},   {"WallC", "SkipB", 3},
                 {"PruneD", "Root", 4}, {"WallE", "PruneD", 5}, {"WallF", "Root", 6}};
    for (const Item& item : items)
    {
        auto* node = Make<ZPX_NODE>(zpx_id::NODE, item.name);
        ZPX_COLLISION_MESH* mesh = wall(item.x);
        ASSERT_EQ(node->Set_Collision(mesh), 0);
        // The node keeps the mesh alive from here, so the local reference can go.
        mesh->Release();
        // A name that is not found falls back to the root, so a parent must stand before its
        // children in the list or they would end up directly under the root.
        ASSERT_EQ(node->Set_Parent(root->Find_Child(item.parent) ? root->Find_Child(item.parent) : root), 0);
        node->Release();
    }
    Walk_Log log;
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SEGMENT;
    query.Segment_Start = ZPX_VECTOR(0, 0, 0);
    query.Segment_End = ZPX_VECTOR(10, 0, 0);
    query.Filter_Callback = Filter_By_Name;
    query.Hit_Callback = Log_Hit;
    query.User = &log;
    // WallA, WallC and WallF count. SkipB is not tested though its child is, and PruneD takes
    // WallE out with it.
    EXPECT_EQ(root->Collide(&query), 3);
    // The root is offered although it has no mesh, and WallE is never offered because the walk
    // stops above it.
    EXPECT_EQ(log.offered, (std::vector<std::string>{"Root", "WallA", "SkipB", "WallC", "PruneD", "WallF"}));
    EXPECT_EQ(log.hit, (std::vector<std::string>{"WallA", "WallC", "WallF"}));
    EXPECT_EQ(query.Segment_End.x, 10.0f) << "mode 0 moves nothing";

    // Mode 2: each contact pulls the end back, so later nodes only count when nearer.
    Walk_Log nearest;
    ZPX_COLLISION_QUERY respond = query;
    respond.Mode = ZPX_COLLIDE_RESPOND;
    respond.Filter_Callback = nullptr;
    // The copy still points at the first log and still holds its last hit node; both are replaced
    // so that only this walk's results show.
    respond.User = &nearest;
    respond.Hit_Node = nullptr;
    // Without a filter all six walls may be tested, but WallA pulls the end back to x = 1 first,
    // and the others start at x = 2.
    EXPECT_EQ(root->Collide(&respond), 1);
    EXPECT_EQ(nearest.hit, (std::vector<std::string>{"WallA"}));
    EXPECT_NEAR(respond.Segment_End.x, 1.0f, 1e-6);
    EXPECT_STREQ(static_cast<ZPXC_NAMABLE*>(respond.Hit_Node)->Get_Name(), "WallA");
    // The normal faces back towards the start of the segment, against its direction along +x.
    EXPECT_NEAR(respond.Hit_Normal.x, -1.0f, 1e-6);
    root->Release();
}

TEST(CollisionMesh, ASavedMeshLoadsBackWithItsTrianglesAndAnswersTheSame)
{
    test::TempFolder folder;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Scene");
    auto* node = Make<ZPX_NODE>(zpx_id::NODE, "Floor");
    auto* mesh = Make<ZPX_COLLISION_MESH>(zpx_id::CSTC, "FloorCollision");
    ASSERT_EQ(mesh->Add_Triangle(ZPX_VECTOR(-5, -5, 0), ZPX_VECTOR(5, -5, 0), ZPX_VECTOR(0, 5, 0)), 0);
    ASSERT_EQ(mesh->Add_Triangle(ZPX_VECTOR(-5, -5, 1), ZPX_VECTOR(5, -5, 1), ZPX_VECTOR(0, 5, 1)), 0);
    ASSERT_EQ(node->Set_Collision(mesh), 0);
    ASSERT_EQ(node->Set_Parent(scene), 0);
    std::string path = folder / "collision.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* floor = loaded->Find_Child("Floor");
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->Get_Collision(), nullptr);
    ASSERT_TRUE(floor->Get_Collision()->Is_Class(zpx_id::CSTC));
    auto* back = static_cast<ZPX_COLLISION_MESH*>(floor->Get_Collision());
    ASSERT_EQ(back->Face_Count(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // Corners are compared for equality without a tolerance, so the file has to keep their
        // float values unrounded and the triangles in their order.
        ZPX_VECTOR x[3], y[3];
        ASSERT_EQ(mesh->Get_Triangle(i, x), 0);
        ASSERT_EQ(back->Get_Triangle(i, y), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(x[k].x == y[k].x && x[k].y == y[k].y && x[k].z == y[k].z);
    }
    ZPX_COLLISION_QUERY query;
    // Shape and mode keep their defaults, a segment that only reports. It goes down from z = 5
    // through both triangles, so the scene answers 2.
    query.Segment_Start = ZPX_VECTOR(0, 0, 5);
    query.Segment_End = ZPX_VECTOR(0, 0, -5);
    EXPECT_EQ(loaded->Collide(&query), 2);
    EXPECT_FLOAT_EQ(query.Hit_Point.z, 1.0f); // the record keeps the nearer contact
    loaded->Release();

    // A face that names a vertex the file does not hold is refused, not read.
    std::string text = folder.ReadFile("collision.qs3");
    size_t at = text.find("cfac");
    ASSERT_NE(at, std::string::npos);
    // Four fields of four bytes stand before the corners, which gives 16. The value 99 is far
    // above the six corners that two triangles can need.
    text[at + 16] = 99; // the first corner: id, size, version header, count, then the corners
    folder.WriteFile("bad.qs3", text);
    std::string bad = folder / "bad.qs3";
    // The damaged face fails the whole load; no scene with the mesh left out comes back.
    EXPECT_EQ(Kernel()->Load_Object(bad.c_str(), 0), nullptr);
    node->Release();
    mesh->Release();
    scene->Release();
}

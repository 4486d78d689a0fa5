// Triangle strips: coplanar neighbours paired into quads, and quads cut back into triangles along their strips.
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <cmath>

namespace zpx_geometry::strip_parts
{
// Pairs each triangle with the neighbour that forms the most square convex coplanar quad with a consistent
// texture mapping.
void STRIPPER::Pair_Quads(const GROUP& group)
{
    const double threshold = m_Settings.Threshold;
    const bool textured = m_Source.Channel_Count > 0;
    for (const uint32_t* member = Members_Begin(group); member != Members_End(group); ++member)
    {
        const int32_t ti = int32_t(*member);
        RECORD& t = At(group, ti);
        RECORD_UV& tu = Uv(group, ti);
        if (t.Quad || t.Removed)
            continue;
        // A triangle's corners are still its face's: its unit normal is the one worked out on loading.
        const VEC3 c0 = Position(t.Corner[0]);
        const VEC3 normal = m_State.Normals[uint32_t(ti)];
        VEC3 normal_raw{0, 0, 0};
        bool have_raw = false;
        // The pairing kept is the squarest of those that pass every test (the lowest edge among equals). How
        // square a pairing is depends on the triangle's corners alone, so the neighbours that are coplanar are
        // put in that order and the first to pass the remaining tests is the one kept.
        double square[3] = {2.0, 2.0, 2.0};
        for (int e = 0; e < 3; ++e)
        {
            int32_t ni = t.Neighbour[e];
            if (ni == kNone)
                continue;
            const RECORD& n = At(group, ni);
            if (n.Quad || n.Removed)
                continue;
            const int ne = t.Neighbour_Edge[e];
            const int k0 = (e + 2) % 3, k1 = e, k3 = (e + 1) % 3, n2 = (ne + 2) % 3;
            // A quad has four different corners (two faces over the same three vertices never pair).
            if (n.Corner[n2] == t.Corner[0] || n.Corner[n2] == t.Corner[1] || n.Corner[n2] == t.Corner[2])
                continue;
            const VEC3 np[3] = {Position(n.Corner[0]), Position(n.Corner[1]), Position(n.Corner[2])};
            // Each corner of the neighbour lies within the threshold of the plane, scaled by the length of the edge
            // leaving it; the corner away from the shared edge is the one likely to fail, so it is tried first.
            bool coplanar = true;
            for (int j = 0; j < 3 && coplanar; ++j)
            {
                const int k = (n2 + j) % 3;
                coplanar = std::fabs(Dot(Sub(np[k], c0), normal)) < threshold * Length(Sub(np[(k + 1) % 3], np[k]));
            }
            if (!coplanar)
                continue;
            const VEC3 p0 = Position(t.Corner[k0]);
            const double q = std::fabs(
                Dot(Normalised(Sub(Position(t.Corner[k1]), p0)), Normalised(Sub(Position(t.Corner[k3]), p0))));
            if (q < 2.0) // not a number never wins
                square[e] = q;
        }
        int best_edge = -1;
        double best_offset[2] = {0, 0};
        for (;;)
        {
            int e = -1;
            for (int k = 0; k < 3; ++k)
                if (square[k] < 2.0 && (e < 0 || square[k] < square[e]))
                    e = k;
            if (e < 0)
                break;
            square[e] = 2.0;
            const int32_t ni = t.Neighbour[e];
            const RECORD& n = At(group, ni);
            const RECORD_UV& nu = Uv(group, ni);
            const int ne = t.Neighbour_Edge[e];
            const int k0 = (e + 2) % 3, k1 = e, k3 = (e + 1) % 3, n2 = (ne + 2) % 3;
            if (!have_raw)
            {
                normal_raw = Cross(Sub(Position(t.Corner[1]), c0), Sub(Position(t.Corner[2]), c0));
                have_raw = true;
            }
            const VEC3 p[4] = {Position(t.Corner[k0]), Position(t.Corner[k1]), Position(n.Corner[n2]),
                               Position(t.Corner[k3])};
            bool convex = true;
            for (int i = 0; i < 4 && convex; ++i)
            {
                VEC3 turn = Cross(Sub(p[(i + 1) % 4], p[i]), Sub(p[(i + 2) % 4], p[(i + 1) % 4]));
                convex = Dot(turn, normal_raw) >= 0.0;
            }
            if (!convex)
                continue;
            // n's corner holding P1 is the end of the shared edge in n: corner (ne + 1) mod 3.
            const double offset[2] = {double(tu.Uv[k1][0]) - nu.Uv[(ne + 1) % 3][0],
                                      double(tu.Uv[k1][1]) - nu.Uv[(ne + 1) % 3][1]};
            if (textured)
            {
                const VEC3 a = Sub(p[1], p[0]), b = Sub(p[3], p[0]), d = Sub(p[2], p[0]);
                auto ratio = [](double num, double den) { return den != 0.0 ? num / den : 0.0; };
                const double alpha = ratio(Dot(d, a), Dot(a, a)), beta = ratio(Dot(d, b), Dot(b, b));
                const double ta[2] = {double(tu.Uv[k1][0]) - tu.Uv[k0][0], double(tu.Uv[k1][1]) - tu.Uv[k0][1]};
                const double tb[2] = {double(tu.Uv[k3][0]) - tu.Uv[k0][0], double(tu.Uv[k3][1]) - tu.Uv[k0][1]};
                const double td[2] = {double(nu.Uv[n2][0]) + offset[0] - tu.Uv[k0][0],
                                      double(nu.Uv[n2][1]) + offset[1] - tu.Uv[k0][1]};
                const double alpha_uv = ratio(td[0] * ta[0] + td[1] * ta[1], ta[0] * ta[0] + ta[1] * ta[1]);
                const double beta_uv = ratio(td[0] * tb[0] + td[1] * tb[1], tb[0] * tb[0] + tb[1] * tb[1]);
                auto close = [&](double x, double y) {
                    return std::fabs(x - y) / std::max({std::fabs(x), std::fabs(y), 0.1}) < threshold;
                };
                if (!close(alpha, alpha_uv) || !close(beta, beta_uv))
                    continue;
            }
            best_edge = e;
            best_offset[0] = offset[0];
            best_offset[1] = offset[1];
            break;
        }
        if (best_edge < 0)
            continue;
        const int e = best_edge;
        const int32_t ni = t.Neighbour[e];
        RECORD& n = At(group, ni);
        RECORD_UV& nu = Uv(group, ni);
        const int ne = t.Neighbour_Edge[e];
        for (int k = 0; k < 3; ++k)
        {
            nu.Uv[k][0] = float(nu.Uv[k][0] + best_offset[0]);
            nu.Uv[k][1] = float(nu.Uv[k][1] + best_offset[1]);
        }
        // Corners after e move up one place with their coordinates and links; corner e + 1 takes P2.
        for (int k = 2; k > e; --k)
        {
            t.Corner[k + 1] = t.Corner[k];
            tu.Uv[k + 1][0] = tu.Uv[k][0];
            tu.Uv[k + 1][1] = tu.Uv[k][1];
            t.Neighbour[k + 1] = t.Neighbour[k];
            t.Neighbour_Edge[k + 1] = t.Neighbour_Edge[k];
            if (t.Neighbour[k + 1] != kNone)
                At(group, t.Neighbour[k + 1]).Neighbour_Edge[uint32_t(t.Neighbour_Edge[k + 1])] = int8_t(k + 1);
        }
        const int n2 = (ne + 2) % 3;
        t.Corner[e + 1] = n.Corner[n2];
        tu.Uv[e + 1][0] = nu.Uv[n2][0];
        tu.Uv[e + 1][1] = nu.Uv[n2][1];
        // Edge e (P1 -> P2) takes n's neighbour across P1 -> P2 (n's edge ne + 1), edge e + 1 the one across
        // P2 -> P3 (n's edge ne + 2).
        const int from_edges[2] = {(ne + 1) % 3, (ne + 2) % 3};
        for (int j = 0; j < 2; ++j)
        {
            const int te = e + j;
            const int32_t across = n.Neighbour[from_edges[j]];
            const int across_edge = n.Neighbour_Edge[from_edges[j]];
            t.Neighbour[te] = across;
            t.Neighbour_Edge[te] = int8_t(across == kNone ? -1 : across_edge);
            if (across != kNone)
            {
                RECORD& a = At(group, across);
                a.Neighbour[across_edge] = ti;
                a.Neighbour_Edge[across_edge] = int8_t(te);
            }
        }
        t.Neighbour_Count = 0;
        for (int k = 0; k < 4; ++k)
            t.Neighbour_Count += t.Neighbour[k] != kNone ? 1 : 0;
        t.Quad = 1;
        t.Partner = ni;
        n.Removed = 1;
    }
}

// Cuts every quad of the strip into two triangles along the diagonal the strip crosses it by.
void STRIPPER::Split_Quads(const GROUP& group, int32_t* strip, size_t count)
{
    if (count == 0)
        return;
    RECORD& f = At(group, strip[0]);
    int c = 0;
    if (!f.Quad && count > 1)
    {
        c = 1;
        for (int e = 0; e < 3; ++e)
            if (f.Neighbour[e] == strip[1])
                c = (e + 2) % 3;
    }
    else if (f.Quad && count > 2)
    {
        for (int e = 0; e < 4; ++e)
            if (f.Neighbour[e] == strip[2])
                c = (e + 2) % 4;
    }
    int turn = 1;
    for (size_t i = 0; i < count; ++i)
    {
        if (strip[i] == kNone)
            continue;
        const int32_t xi = strip[i];
        RECORD& x = At(group, xi);
        if (!x.Quad)
        {
            c = x.Neighbour_Edge[(c + turn + 3) % 3];
            if (c < 0)
                c = 0;
            turn = -turn;
            continue;
        }
        const int32_t pi = x.Partner;
        RECORD& p = At(group, pi);
        RECORD old = x;
        const RECORD_UV old_uv = Uv(group, xi);
        int p_corners[3], x_corners[3];
        if (turn < 0)
        {
            p_corners[0] = c;
            p_corners[1] = (c + 2) % 4;
            p_corners[2] = (c + 3) % 4;
            const int drop = (c + 3) % 4;
            for (int k = 0, j = 0; k < 4; ++k)
                if (k != drop)
                    x_corners[j++] = k;
        }
        else
        {
            p_corners[0] = (c + 3) % 4;
            p_corners[1] = (c + 1) % 4;
            p_corners[2] = (c + 2) % 4;
            const int drop = (c + 2) % 4;
            for (int k = 0, j = 0; k < 4; ++k)
                if (k != drop)
                    x_corners[j++] = k;
        }
        // Gives a triangle the quad corners listed; an edge that is a quad side keeps that side's link, the other
        // one is the cut and links to the other half.
        auto build = [&](RECORD& r, int32_t self, const int corners[3], int32_t other)
        {
            for (int k = 0; k < 3; ++k)
            {
                r.Corner[k] = old.Corner[corners[k]];
                Uv(group, self).Uv[k][0] = old_uv.Uv[corners[k]][0];
                Uv(group, self).Uv[k][1] = old_uv.Uv[corners[k]][1];
            }
            r.Corner[3] = 0;
            int cut = -1;
            for (int k = 0; k < 3; ++k)
            {
                const int from = corners[k], to = corners[(k + 1) % 3];
                if ((from + 1) % 4 == to)
                {
                    r.Neighbour[k] = old.Neighbour[from];
                    r.Neighbour_Edge[k] = old.Neighbour_Edge[from];
                    if (r.Neighbour[k] != kNone)
                    {
                        RECORD& across = At(group, r.Neighbour[k]);
                        across.Neighbour[uint32_t(r.Neighbour_Edge[k])] = self;
                        across.Neighbour_Edge[uint32_t(r.Neighbour_Edge[k])] = int8_t(k);
                    }
                }
                else
                {
                    cut = k;
                    r.Neighbour[k] = other;
                }
            }
            r.Neighbour[3] = kNone;
            r.Neighbour_Edge[3] = -1;
            return cut;
        };
        const int x_cut = build(x, xi, x_corners, pi);
        const int p_cut = build(p, pi, p_corners, xi);
        x.Neighbour_Edge[x_cut] = int8_t(p_cut);
        p.Neighbour_Edge[p_cut] = int8_t(x_cut);
        x.Quad = 0;
        p.Quad = 0;
        p.Removed = 0;
        p.Mark = x.Mark;
        if (i + 1 < count && strip[i + 1] == kNone)
            strip[i + 1] = pi;
        c = p_cut;
        turn = -turn;
    }
}
} // namespace zpx_geometry::strip_parts

// Hemicube form factors and the homogeneous polygon clipper.
#include "lighting/RadiosityHemicube.h"

#include "lighting/RadiosityWorkers.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr double kPi = 3.141592654;
constexpr double kScale = 1.0;                   // table scale s
// The area of one pixel on a cube face. A face spans -1 to 1 over 512 pixels, so a pixel is 1/256
// on a side and 1/65536 in area.
constexpr double kPixel_Area = kScale / 65536.0; // delta A
// Projected depths are z/w = 1 - 1/w and stay below 1, so the first polygon to reach a pixel beats
// this value.
constexpr float kEmpty_Depth = 1e10f;

// Writes out one component at a time while still reading a and b, so out must not be either input.
void Hemicube_Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Hemicube_Length(const float* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

float Dot4(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Maps a pixel index to its distance from the face's middle, because the tables hold just one half
// of each symmetric axis. 255 and 256 both give 0; 0 and 511 both give 255.
int Fold(int p)
{
    return p < kHemicube_Half ? kHemicube_Half - 1 - p : p - kHemicube_Half;
}

// A random draw that never yields a frame: the patch normal is not a usable vector.
constexpr int kMax_Frame_Draws = 64;
} // namespace

// Built once, on the first call, and kept for the life of the process. The RadiosityHemicube
// constructor makes that call, so the faces drawn on worker threads find the tables ready.
const HemicubeTables& Hemicube_Tables()
{
    static const HemicubeTables* tables = []
    {
        auto* t = new HemicubeTables;
        double centre[kHemicube_Half];
        for (int k = 0; k < kHemicube_Half; ++k)
            centre[k] = (k + 0.5) * kScale / 256.0;
        for (int j = 0; j < kHemicube_Half; ++j)
            for (int i = 0; i < kHemicube_Half; ++i)
            {
                // The squared distance from the patch centre to the pixel centre on a face one
                // unit away. The form factor divides by its square: one factor comes from the
                // distance, the other from the two cosines. At the middle of the top face r is
                // almost 1, giving about 1 / (65536 pi) = 4.86e-6.
                double r = centre[i] * centre[i] + centre[j] * centre[j] + 1.0;
                t->Top[j][i] = float(kPixel_Area / (kPi * r * r));
                // A side pixel sees the patch at a slant, so its height above the base plane
                // enters as an extra factor and rows near the base count for almost nothing.
                t->Side[j][i] = float(centre[j] * kPixel_Area / (kPi * r * r));
            }
        return t;
    }();
    return *tables;
}

// --- View and clipper -------------------------------------------------------------------------------------

HemicubeView::HemicubeView() : U{1, 0, 0}, V{0, 1, 0}, N{0, 0, 1}, O{0, 0, 0}, m_Transform{}
{
    // z >= 0; x >= -w; x <= w; y <= w; y >= -w, each scaled to unit length over its four components.
    const float planes[5][4] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}};
    for (int s = 0; s < 5; ++s)
    {
        float length = std::sqrt(Dot4(planes[s], planes[s]));
        for (int k = 0; k < 4; ++k)
            m_Stages[s].Plane[k] = planes[s][k] / length;
    }
}

// Builds a frame around the normal: U is the normalised cross product of N and a random vector, V
// completes it. O and N are overwritten even when the result is false, while U and V then keep
// their old values. Every attempt takes three numbers from the generator, so the number of
// attempts affects all later draws.
bool HemicubeView::Place(const RadiosityPatch& patch, platform::CrtRandGenerator& random)
{
    for (int k = 0; k < 3; ++k)
    {
        O[k] = patch.Centre[k];
        N[k] = patch.Normal[k];
    }
    float u[3] = {0, 0, 0};
    float length = 0.0f;
    for (int draw = 0; draw < kMax_Frame_Draws; ++draw)
    {
        float r[3];
        for (float& c : r)
            c = float(random.Next()) * 2.0f / 32767.0f - 1.0f;
        Hemicube_Cross(N, r, u);
        length = Hemicube_Length(u);
        // A random vector almost parallel to N gives a cross product too short to normalise, so
        // another is drawn. A normal of zero length fails every time and uses up all the draws.
        if (length >= 1e-10f)
            break;
    }
    // Written as a negated comparison so that a length that is not a number is refused as well.
    if (!(length >= 1e-10f))
        return false;
    for (float& c : u)
        c /= length;
    for (int k = 0; k < 3; ++k)
        U[k] = u[k];
    // U and N are perpendicular and of unit length, so V needs no normalising.
    Hemicube_Cross(U, N, V);
    return true;
}

// Picks the axes of one face: a runs along the columns, b along the rows and c is the viewing
// direction. On the four side faces b is N, which puts everything above the patch's plane in rows
// 256 and up. Place must have set the frame first, since the transform is computed from U, V, N
// and O.
void HemicubeView::Set_Face(int face)
{
    const float* a = U;
    const float* b = N;
    const float* c = N;
    float sign_a = 1.0f, sign_c = 1.0f;
    switch (face)
    {
    case 0:
        a = U, b = V, c = N;
        break;
    case 1:
        a = U, sign_a = -1.0f, c = V;
        break;
    case 2:
        a = V, c = U;
        break;
    case 3:
        a = U, c = V, sign_c = -1.0f;
        break;
    default:
        a = V, sign_a = -1.0f, c = U, sign_c = -1.0f;
        break;
    }
    double ax[3], bx[3], cx[3];
    for (int k = 0; k < 3; ++k)
    {
        ax[k] = double(sign_a * a[k]);
        bx[k] = double(b[k]);
        cx[k] = double(sign_c * c[k]);
    }
    // The offsets are worked out in double because world coordinates can be large beside the
    // differences that matter; Project_Element narrows to float only after the translation has
    // been applied.
    auto dot_o = [&](const double* axis) { return axis[0] * O[0] + axis[1] * O[1] + axis[2] * O[2]; };
    for (int k = 0; k < 3; ++k)
    {
        m_Transform[0][k] = ax[k];
        m_Transform[1][k] = bx[k];
        m_Transform[2][k] = cx[k];
        m_Transform[3][k] = cx[k];
    }
    m_Transform[0][3] = -dot_o(ax);
    m_Transform[1][3] = -dot_o(bx);
    // With w the distance along c, z is w - 1, so the plane z >= 0 cuts away whatever lies nearer
    // than the cube face. After the division depth is 1 - 1/w: 0 on the face, 0.5 at distance 2.
    // It grows with distance and is linear across the image, which lets the scan conversion
    // interpolate it in equal steps.
    m_Transform[2][3] = -dot_o(cx) - 1.0;
    m_Transform[3][3] = -dot_o(cx);
}

// The first clipping stage has already held w to about 1 or more, so the division does not meet
// zero.
void HemicubeView::Emit(const float* vertex)
{
    if (m_Out->Count >= 10)
        return; // a triangle clipped by five planes keeps at most eight vertices
    float* out = m_Out->Vertices[m_Out->Count++];
    out[0] = vertex[0] / vertex[3];
    out[1] = vertex[1] / vertex[3];
    out[2] = vertex[2] / vertex[3];
}

// Clips one vertex against one plane and hands what survives to the next stage, so a polygon
// passes through all five planes without intermediate lists. Each stage remembers only its first
// and previous vertex; the edge from the last vertex back to the first is left to Close.
void HemicubeView::Push(int stage, const float* vertex)
{
    if (stage == 5)
    {
        Emit(vertex);
        return;
    }
    Clip_Stage& s = m_Stages[stage];
    bool inside = Dot4(s.Plane, vertex) >= 0.0f;
    if (!s.Has_First)
    {
        std::copy(vertex, vertex + 4, s.First);
        s.First_Inside = inside;
        s.Has_First = true;
    }
    else if (inside != s.Previous_Inside)
    {
        float d[4], cut[4];
        for (int k = 0; k < 4; ++k)
            d[k] = vertex[k] - s.Previous[k];
        float along = Dot4(s.Plane, d);
        // The fraction of the edge at which the plane distance reaches zero. From distance 1 to
        // -3, along is -4 and t is 0.25. When the two distances are nearly equal the division is
        // avoided and the edge's far end is taken.
        float t = std::fabs(along) <= 1e-10f ? 1.0f : -Dot4(s.Plane, s.Previous) / along;
        t = std::clamp(t, 0.0f, 1.0f);
        for (int k = 0; k < 4; ++k)
            cut[k] = s.Previous[k] + t * d[k];
        Push(stage + 1, cut);
    }
    if (inside)
        Push(stage + 1, vertex);
    std::copy(vertex, vertex + 4, s.Previous);
    s.Previous_Inside = inside;
}

// Finishes the outline at this stage with the edge from the last vertex to the first, then does
// the same for the next. The cut must be pushed before the next stage closes, or that stage would
// miss a vertex. Clearing Has_First readies the stage for the next element.
void HemicubeView::Close(int stage)
{
    if (stage == 5)
        return;
    Clip_Stage& s = m_Stages[stage];
    // A stage that received no vertex has passed none on, so the later stages hold nothing to
    // close either.
    if (!s.Has_First)
        return;
    if (s.Previous_Inside != s.First_Inside)
    {
        float d[4], cut[4];
        for (int k = 0; k < 4; ++k)
            d[k] = s.First[k] - s.Previous[k];
        float along = Dot4(s.Plane, d);
        float t = std::fabs(along) <= 1e-10f ? 1.0f : -Dot4(s.Plane, s.Previous) / along;
        t = std::clamp(t, 0.0f, 1.0f);
        for (int k = 0; k < 4; ++k)
            cut[k] = s.Previous[k] + t * d[k];
        Push(stage + 1, cut);
    }
    Close(stage + 1);
    s.Has_First = false;
}

// Needs a transform from Set_Face. The polygon is reset first, so an element that is clipped away
// leaves a count of 0, and its item is the element number + 1 because 0 marks an empty pixel.
int HemicubeView::Project_Element(const RadiosityDatabase& database, int32_t element, RadiosityPolygon* polygon)
{
    polygon->Count = 0;
    polygon->Item = element + 1;
    m_Out = polygon;
    const RadiosityElement& e = database.Elements[size_t(element)];
    float corners[3][4];
    bool any_in_front = false;
    for (int k = 0; k < 3; ++k)
    {
        const float* p = database.Vertices[size_t(e.Corners[k])].Position;
        for (int row = 0; row < 4; ++row)
        {
            const double* t = m_Transform[row];
            corners[k][row] = float(t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3]);
        }
        any_in_front = any_in_front || corners[k][2] >= 0.0f;
    }
    // All three corners behind the first plane: nothing would leave the first stage.
    if (!any_in_front)
        return 0;
    for (const float* corner : corners)
        Push(0, corner);
    Close(0);
    m_Out = nullptr;
    return polygon->Count;
}

// --- Hemicube buffers -------------------------------------------------------------------------------------

RadiosityHemicube::RadiosityHemicube()
{
    (void)Hemicube_Tables(); // the tables are ready before any face is accumulated
    try
    {
        m_Depth.assign(size_t(kHemicube_Size) * kHemicube_Size, kEmpty_Depth);
        m_Items.assign(size_t(kHemicube_Size) * kHemicube_Size, 0);
        m_Edges.assign(size_t(kHemicube_Size), Edge_Row{});
        // Set only once all three buffers exist. Clear and Accumulate index the buffers without
        // testing it, so the caller checks Ready first, as Compute does.
        m_Ready = true;
    }
    catch (const std::bad_alloc&)
    {
        m_Depth = {};
        m_Items = {};
        m_Edges = {};
    }
}

void RadiosityHemicube::Clear(int first_row)
{
    size_t from = size_t(first_row) * kHemicube_Size;
    std::fill(m_Depth.begin() + ptrdiff_t(from), m_Depth.end(), kEmpty_Depth);
    std::fill(m_Items.begin() + ptrdiff_t(from), m_Items.end(), 0);
}

// Turns the outline into two crossings per pixel row, then lets Fill_Spans fill between them. Rows
// and columns are truncated to whole pixels and the upper end is left out, so a polygon whose
// vertices all fall in one row draws nothing. Its vertex count must not exceed the 10 points held
// here.
void RadiosityHemicube::Draw_Polygon(const RadiosityPolygon& polygon, int first_row)
{
    struct Point
    {
        int Column_Int;
        int Row_Int;
        double Column;
        double Row;
        double Depth;
    };
    int n = polygon.Count;
    if (n <= 0 || !m_Ready)
        return;
    Point points[10];
    int low = kHemicube_Size, high = -1;
    for (int k = 0; k < n; ++k)
    {
        const float* v = polygon.Vertices[k];
        Point& p = points[k];
        // Maps -1 .. 1 to 0 .. 512: 0.5 becomes column 384. The value 1 lands on 512, just past
        // the last pixel, and is kept out by the exclusive upper ends.
        p.Column = double(float(kHemicube_Half) * (v[0] + 1.0f));
        p.Row = double(float(kHemicube_Half) * (v[1] + 1.0f));
        p.Depth = double(v[2]);
        p.Column_Int = int(p.Column);
        p.Row_Int = int(p.Row);
        low = std::min(low, p.Row_Int);
        high = std::max(high, p.Row_Int);
    }
    // Rows low .. high - 1; only those inside the face and from first_row on are kept.
    int from = std::max({low, first_row, 0});
    int to = std::min(high, kHemicube_Size);
    if (from >= to)
        return;
    for (int r = from; r < to; ++r)
        m_Edges[size_t(r)].Filled = 0;
    for (int k = 0; k < n; ++k)
    {
        const Point* a = &points[k];
        const Point* b = &points[(k + 1) % n];
        if (a->Row_Int == b->Row_Int)
            continue;
        // Each edge is walked from its lower row upwards, so two polygons listing the same edge in
        // opposite directions get the same crossings.
        if (a->Row_Int > b->Row_Int)
            std::swap(a, b);
        double rows = double(b->Row_Int - a->Row_Int);
        double column_step = (b->Column - a->Column) / rows;
        double depth_step = (b->Depth - a->Depth) / rows;
        double column = a->Column, depth = a->Depth;
        for (int r = a->Row_Int; r < b->Row_Int; ++r, column += column_step, depth += depth_step)
        {
            // Skipped rows still pass through the loop's increment, so column and depth are right
            // when the first kept row is reached.
            if (r < from || r >= to)
                continue;
            Edge_Row& row = m_Edges[size_t(r)];
            // A convex outline crosses a row twice, so two slots are enough.
            if (row.Filled < 2)
                row.Crossings[row.Filled++] = {column, depth};
        }
    }
    m_Item = polygon.Item;
    Fill_Spans(from, to);
}

void RadiosityHemicube::Fill_Spans(int first_row, int last_row)
{
    for (int r = first_row; r < last_row; ++r)
    {
        const Edge_Row& row = m_Edges[size_t(r)];
        if (row.Filled < 2)
            continue;
        Crossing left = row.Crossings[0], right = row.Crossings[1];
        if (right.Column < left.Column)
            std::swap(left, right);
        // The left pixel is included and the right one is not: crossings at 10.7 and 13.2 fill
        // columns 10, 11 and 12. Spans that pass the next test have different columns, so the
        // depth step never divides by zero.
        int begin = int(left.Column), end = int(right.Column);
        if (begin >= end)
            continue;
        double step = (right.Depth - left.Depth) / (right.Column - left.Column);
        double depth = left.Depth;
        // Columns outside the face only advance the depth.
        if (begin < 0)
        {
            depth += step * double(-begin);
            begin = 0;
        }
        end = std::min(end, kHemicube_Size);
        float* depths = &m_Depth[size_t(r) * kHemicube_Size];
        int32_t* items = &m_Items[size_t(r) * kHemicube_Size];
        for (int c = begin; c < end; ++c, depth += step)
        {
            float d = float(depth);
            // On equal depth the pixel keeps the element drawn first, so the order of the patches
            // decides ties.
            if (d < depths[c])
            {
                depths[c] = d;
                items[c] = m_Item;
            }
        }
    }
}

// Adds to whatever form_factors already holds, so Compute zeroes the array beforehand. An
// element's form factor is the sum of the table entries of the pixels it won.
void RadiosityHemicube::Accumulate(float* form_factors, int face) const
{
    const HemicubeTables& tables = Hemicube_Tables();
    if (face == 0)
    {
        for (int r = 0; r < kHemicube_Size; ++r)
        {
            const int32_t* items = &m_Items[size_t(r) * kHemicube_Size];
            const float* table = tables.Top[Fold(r)];
            for (int k = 0; k < kHemicube_Size; ++k)
                if (items[k] != 0)
                    form_factors[items[k] - 1] += table[Fold(k)];
        }
        return;
    }
    // Starts at the base plane, where row 256 is height 0 in the side table. One table serves all
    // four sides because they differ only by a quarter turn about the normal.
    for (int r = kHemicube_Half; r < kHemicube_Size; ++r)
    {
        const int32_t* items = &m_Items[size_t(r) * kHemicube_Size];
        const float* table = tables.Side[r - kHemicube_Half];
        for (int k = 0; k < kHemicube_Size; ++k)
            if (items[k] != 0)
                form_factors[items[k] - 1] += table[Fold(k)];
    }
}

// --- Calculator -------------------------------------------------------------------------------------------

FormFactorCalculator::FormFactorCalculator() : m_Faces(kHemicube_Faces) {}

bool FormFactorCalculator::Ready() const
{
    return std::all_of(m_Faces.begin(), m_Faces.end(), [](const Face_Work& f) { return f.Cube.Ready(); });
}

size_t FormFactorCalculator::Memory_Bytes() const
{
    // Counts the depth and item buffers only: 8 bytes for each of 512 x 512 pixels, 2 MiB a face
    // and 10 MiB for five.
    return m_Faces.size() * (sizeof(float) + sizeof(int32_t)) * size_t(kHemicube_Size) * kHemicube_Size;
}

// Touches only this face's own view, buffers and polygon and reads the shared frame and database,
// so different faces can be drawn at the same time.
void FormFactorCalculator::Draw_Face(int face, int32_t shooter, const RadiosityDatabase& database,
                                     const HemicubeView& frame, bool back_face_culling)
{
    Face_Work& work = m_Faces[size_t(face)];
    // Side faces count only their upper half (above the base plane): the lower rows are neither cleared nor
    // drawn, which changes nothing in what is accumulated.
    int first_row = face == 0 ? 0 : kHemicube_Half;
    work.Cube.Clear(first_row);
    for (int k = 0; k < 3; ++k)
    {
        work.View.U[k] = frame.U[k];
        work.View.V[k] = frame.V[k];
        work.View.N[k] = frame.N[k];
        work.View.O[k] = frame.O[k];
    }
    work.View.Set_Face(face);
    const float* o = frame.O;
    int32_t count = int32_t(database.Patches.size());
    for (int32_t p = 0; p < count; ++p)
    {
        if (p == shooter)
            continue;
        const RadiosityPatch& patch = database.Patches[size_t(p)];
        if (back_face_culling)
        {
            // Any corner will do to tell which side of the patch's plane the shooter's centre is
            // on. A centre behind the plane or in it sees no front face, and a patch with a zero
            // normal gives 0 and is skipped too.
            const float* p0 = database.Vertices[size_t(patch.Corners[0])].Position;
            float facing =
                (o[0] - p0[0]) * patch.Normal[0] + (o[1] - p0[1]) * patch.Normal[1] + (o[2] - p0[2]) * patch.Normal[2];
            if (facing < 1e-10f)
                continue;
        }
        if (work.View.Project_Element(database, patch.Element, &work.Polygon) > 0)
            work.Cube.Draw_Polygon(work.Polygon, first_row);
    }
}

bool FormFactorCalculator::Compute(int32_t shooter, const RadiosityDatabase& database, float* form_factors,
                                   int32_t element_count, bool back_face_culling, platform::CrtRandGenerator& random,
                                   RadiosityWorkers* workers)
{
    // Zeroed before any check, so a refused shooter leaves no values from an earlier shot. The
    // array needs one entry per element.
    std::fill(form_factors, form_factors + element_count, 0.0f);
    HemicubeView frame;
    // The order of the tests matters: the frame comes last, so a bad index or missing buffers take
    // no random numbers. It is placed once, before the faces are handed out, so all five share it
    // and the generator is used by this thread alone.
    if (shooter < 0 || size_t(shooter) >= database.Patches.size() || !Ready() ||
        !frame.Place(database.Patches[size_t(shooter)], random))
        return false;
    auto draw = [&](int face) { Draw_Face(face, shooter, database, frame, back_face_culling); };
    if (workers != nullptr)
        workers->Run(kHemicube_Faces, draw);
    else
        for (int face = 0; face < kHemicube_Faces; ++face)
            draw(face);
    // Done after the drawing and on one thread, because float sums depend on the order in which
    // they are added.
    for (int face = 0; face < kHemicube_Faces; ++face)
        m_Faces[size_t(face)].Cube.Accumulate(form_factors, face);
    return true;
}

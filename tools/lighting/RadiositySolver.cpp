// Progressive refinement over the database's patches.
#include "lighting/RadiositySolver.h"

#include <cmath>
#include <new>

RadiositySolver::RadiositySolver(int threads) : m_Workers(threads) {}

RadiositySolver::~RadiositySolver()
{
    // An open solver still writes into the database here, since Close gathers the vertices, so the
    // database must outlive the solver unless Close was called first.
    if (m_Open)
        Close();
}

size_t RadiositySolver::Memory_Bytes() const
{
    // Counts capacity rather than size, because that is the storage really held; after Close both
    // terms are 0.
    return m_Form_Factors.capacity() * sizeof(float) + (m_Calculator ? m_Calculator->Memory_Bytes() : 0);
}

bool RadiositySolver::Open(RadiosityDatabase* database)
{
    Unshot_Ratio = 1.0;
    Steps_Done = 0;
    Shooter = -1;
    m_Database = database;
    Emitted_Power = 0.0;
    for (RadiosityPatch& patch : database->Patches)
    {
        const RadiositySurface& surface = database->Surfaces[size_t(patch.Surface)];
        for (int c = 0; c < 3; ++c)
            patch.Unshot[c] = surface.Emission[c];
        // This sum is the fixed denominator of Unshot_Ratio in every later step. A patch of area 2
        // with emission 1, 2, 3 adds 12.
        Emitted_Power += double((patch.Unshot[0] + patch.Unshot[1] + patch.Unshot[2]) * patch.Area);
        RadiosityElement& element = database->Elements[size_t(patch.Element)];
        for (float& r : element.Radiosity)
            r = 0.0f;
        for (int32_t corner : element.Corners)
            for (float& l : database->Vertices[size_t(corner)].Light)
                l = 0.0f;
    }
    try
    {
        m_Form_Factors.assign(size_t(database->Element_Count), 0.0f);
        if (!m_Calculator)
            m_Calculator = std::make_unique<FormFactorCalculator>();
    }
    catch (const std::bad_alloc&)
    {
        // Swapping with an empty vector gives the storage back; clear() would keep the capacity,
        // and Memory_Bytes would still count it.
        std::vector<float>().swap(m_Form_Factors);
        return false;
    }
    if (!m_Calculator->Ready())
    {
        m_Calculator.reset();
        std::vector<float>().swap(m_Form_Factors);
        return false;
    }
    m_Open = true;
    return true;
}

int RadiositySolver::Step()
{
    // Returning before the search leaves Unshot_Ratio and Shooter as the previous step set them.
    if (Steps_Done >= Maximum_Steps || m_Database == nullptr)
        return 1;
    RadiosityDatabase& db = *m_Database;
    // The shooter: the first patch of greatest power above 0.
    Unshot_Power = 0.0;
    Shooter = -1;
    float best = 0.0f;
    for (size_t p = 0; p < db.Patches.size(); ++p)
    {
        const RadiosityPatch& patch = db.Patches[p];
        float power = (patch.Unshot[0] + patch.Unshot[1] + patch.Unshot[2]) * patch.Area;
        Unshot_Power += double(power);
        // The strict comparison lets the lowest index win a tie and leaves Shooter at -1 when no
        // patch has power above 0.
        if (power > best)
        {
            best = power;
            Shooter = int32_t(p);
        }
    }
    // A scene that emits nothing gets ratio 0 instead of a division by zero, and so ends at the
    // test below.
    Unshot_Ratio = Emitted_Power > 1e-10 ? std::fabs(Unshot_Power) / Emitted_Power : 0.0;
    if (Unshot_Ratio > 1.0)
        Unshot_Ratio = 1.0;
    if (Unshot_Ratio < Target_Ratio || Shooter < 0)
        return 1;

    RadiosityPatch& shooter = db.Patches[size_t(Shooter)];
    float* factors = m_Form_Factors.data();
    // A shooter without a hemicube frame has nothing to give: its light is dropped as shot.
    (void)m_Calculator->Compute(Shooter, db, factors, db.Element_Count, Back_Face_Culling != 0, m_Random, &m_Workers);
    const float shooter_area = shooter.Area;
    // All receivers read this one copy; the patch's own Unshot is cleared only after the loop.
    const float unshot[3] = {shooter.Unshot[0], shooter.Unshot[1], shooter.Unshot[2]};
    const int32_t shooter_index = Shooter;
    // Each element belongs to its own patch, so the receivers are independent of one another.
    m_Workers.Run_Ranges(int64_t(db.Elements.size()),
                         [&](int64_t begin, int64_t end)
                         {
                             for (int64_t e = begin; e < end; ++e)
                             {
                                 RadiosityElement& element = db.Elements[size_t(e)];
                                 float f = factors[e];
                                 // The negated test also drops a NaN factor, which f <= 0 would
                                 // let through.
                                 if (element.Patch == shooter_index || !(f > 0.0f))
                                     continue;
                                 RadiosityPatch& patch = db.Patches[size_t(element.Patch)];
                                 const RadiositySurface& surface = db.Surfaces[size_t(patch.Surface)];
                                 // Scaling by the two areas turns the shooter's factor into the
                                 // part each unit of element area receives. Shooter area 4, factor
                                 // 0.1 and element area 0.5 give 0.8; a very small element could
                                 // exceed 1 and is capped.
                                 float d = shooter_area * f / element.Area;
                                 if (d >= 1.0f)
                                     d = 1.0f;
                                 // The patch gets the element's gain weighted by area. With d 0.8,
                                 // reflectance 0.5 and unshot 1, the element gains 0.4; if it
                                 // covers a quarter of its patch, the patch's Unshot gains 0.1.
                                 float share = element.Area / patch.Area;
                                 for (int c = 0; c < 3; ++c)
                                 {
                                     float delta = d * (surface.Reflectance[c] * unshot[c]);
                                     element.Radiosity[c] += delta;
                                     patch.Unshot[c] += share * delta;
                                 }
                             }
                         });
    for (float& u : shooter.Unshot)
        u = 0.0f;
    ++Steps_Done;
    return 0;
}

void RadiositySolver::Gather_Vertices()
{
    if (m_Database == nullptr)
        return;
    RadiosityDatabase& db = *m_Database;
    m_Workers.Run_Ranges(
        int64_t(db.Vertices.size()),
        [&](int64_t begin, int64_t end)
        {
            // Each pass writes only its own vertex and just reads elements, so the ranges can run
            // in parallel.
            for (int64_t v = begin; v < end; ++v)
            {
                RadiosityVertex& vertex = db.Vertices[size_t(v)];
                float light[3] = {0, 0, 0};
                // A vertex of a triangle kept out of the solution lists no element.
                if (vertex.Entry_Count > 0)
                {
                    for (int32_t i = 0; i < vertex.Entry_Count; ++i)
                    {
                        const RadiosityElement& e = db.Elements[size_t(db.Entries[size_t(vertex.First_Entry + i)])];
                        for (int c = 0; c < 3; ++c)
                            light[c] += e.Radiosity[c];
                    }
                    // The emission is taken from the first listed element's surface and stands for
                    // all the elements of the vertex.
                    const RadiosityElement& first = db.Elements[size_t(db.Entries[size_t(vertex.First_Entry)])];
                    const RadiositySurface& surface = db.Surfaces[size_t(db.Patches[size_t(first.Patch)].Surface)];
                    // Radiosity starts at 0 in Open and collects only reflected light, so emission
                    // is added here. Elements of 0.2 and 0.4 with emission 0.1 give 0.4.
                    for (int c = 0; c < 3; ++c)
                        light[c] = light[c] / float(vertex.Entry_Count) + surface.Emission[c];
                }
                for (int c = 0; c < 3; ++c)
                    vertex.Light[c] = light[c];
            }
        });
}

void RadiositySolver::Close()
{
    // The factors can go before the gathering, which reads only the database.
    std::vector<float>().swap(m_Form_Factors);
    m_Calculator.reset();
    Gather_Vertices();
    m_Open = false;
}

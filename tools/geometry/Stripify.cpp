// Triangle strips over one mesh: the workspace, the input checks and the steps in order (load, adjacency,
// cleaning, groups, then per group quads, cover, quad split and output, each in its own Stripify_*.cpp).
#include "geometry/StripifyParts.h"

#include <cmath>
#include <new>

namespace zpx_geometry
{
STRIP_WORKSPACE::STRIP_WORKSPACE() : State(new STATE()) {}
STRIP_WORKSPACE::~STRIP_WORKSPACE()
{
    delete State;
}

void STRIP_OUTPUT::Clear()
{
    Groups.clear();
    Strips.clear();
    Entries.clear();
    Faces.clear();
    Removed_Faces = 0;
    Error_Face = 0;
}

// The remainder w of d is the smaller of its two representatives in (-1, 1) (the negative one on a tie at one
// half), and the shift d - w: that is d rounded half up.
double Whole_Shift(double d)
{
    return std::floor(d + 0.5);
}

namespace strip_parts
{
int STRIPPER::Check()
{
    const STRIP_SOURCE& s = m_Source;
    if ((s.Face_Count > 0 && s.Indices == nullptr) || s.Channel_Count < 0 || s.Channel_Count > 15 ||
        (s.Channel_Count > 0 && s.Channels == nullptr) || s.Face_Count > 0x3fffffff ||
        (s.Positions != nullptr && s.Position_Stride < 3))
        return STRIP_BAD_ARGUMENT;
    for (int c = 0; c < s.Channel_Count; ++c)
        if (s.Face_Count > 0 &&
            (s.Channels[c].Corner_Index == nullptr || (s.Channels[c].Uv == nullptr && s.Channels[c].Count > 0)))
            return STRIP_BAD_ARGUMENT;
    for (size_t f = 0; f < s.Face_Count; ++f)
    {
        bool bad = false;
        for (int k = 0; k < 3; ++k)
        {
            bad |= s.Indices[3 * f + k] >= s.Vertex_Count;
            for (int c = 0; c < s.Channel_Count; ++c)
                bad |= s.Channels[c].Corner_Index[3 * f + k] >= s.Channels[c].Count;
        }
        if (bad)
        {
            m_Output.Error_Face = f;
            return STRIP_BAD_INDEX;
        }
    }
    return STRIP_OK;
}

int STRIPPER::Run()
{
    m_Output.Clear();
    int result = Check();
    if (result != STRIP_OK)
        return result;
    Load();
    Link_Adjacency();
    if (!m_Plain_Links)
        Make_Symmetric();
    Clean();
    for (const RECORD& r : m_State.All)
        m_Output.Removed_Faces += r.Removed;
    Build_Groups();
    for (const GROUP& group : m_State.Groups)
    {
        if (!m_Settings.No_Edge_Flip)
            Pair_Quads(group);
        Cover(group);
        Emit(group);
    }
    return STRIP_OK;
}
} // namespace strip_parts

int Stripify(const STRIP_SOURCE& source, const STRIP_SETTINGS& settings, STRIP_WORKSPACE& workspace,
             STRIP_OUTPUT& output)
{
    if (workspace.State == nullptr)
        return STRIP_NO_MEMORY;
    try
    {
        strip_parts::STRIPPER stripper(source, settings, *workspace.State, output);
        return stripper.Run();
    }
    catch (const std::bad_alloc&)
    {
        output.Clear();
        return STRIP_NO_MEMORY;
    }
}
} // namespace zpx_geometry

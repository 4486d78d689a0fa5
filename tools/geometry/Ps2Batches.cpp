// PlayStation 2 batches: draw commands cut to the batch size, coordinates fitted into the texture window.
#include "geometry/Ps2Batches.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

namespace zpx_geometry
{
// Clearing keeps the capacity of the three vectors, so one output can be reused for many
// primitives. Ps2_Batches calls it before its argument checks, so a refused call leaves no steps
// from an earlier primitive.
void PS2_OUTPUT::Clear()
{
    Steps.clear();
    Entries.clear();
    Uv.clear();
}

namespace
{
constexpr int32_t kTriangles = 4;
constexpr int32_t kStrips = 5;
constexpr int32_t kQuads = 0x10;
constexpr int32_t kTexture = 0x80;
constexpr int32_t kMaterial = 0x90;
constexpr int32_t kBlend = 0x1000;
constexpr int32_t kParamA = 0x2000;
constexpr int32_t kParamB = 0x4000;
// An entry has 16 bits for its coordinate index, so the last index that can be appended is 65535.
constexpr uint32_t kMaxCoordinates = 65536;

// Half away from zero, then truncated.
double Round_Away(double value)
{
    // For example 2.5 gives 3, -2.5 gives -3 and 0.4 gives 0. The result is a whole number, which
    // a shift has to be if a repeating texture is to look the same.
    return std::trunc(value > 0 ? value + 0.5 : value - 0.5);
}

// Walks the source index stream once, front to back. Texture and Untextured set the state that the
// next Strips or List works under, and both draw methods go on reading where the last one stopped,
// so commands must be fed in their source order. Settings and output are held by reference and
// must outlive the converter.
class CONVERTER
{
public:
    CONVERTER(const uint32_t* indices, size_t index_count, const PS2_SETTINGS& settings, PS2_OUTPUT& output)
        : m_Indices(indices), m_Index_Count(index_count), m_Settings(settings), m_Out(output)
    {
    }
    int Texture(const PS2_TEXTURE& texture);
    void Untextured() { m_Textured = false; }
    int Strips(intptr_t strips);
    int List(int32_t op, intptr_t entries);

private:
    // The coordinate of an entry (its high 16 bits); false when outside the coordinates.
    bool Coordinate(uint32_t entry, float& u, float& v) const
    {
        // The entry 0x00030007 names vertex 7 and coordinate 3, which is read from Uv[6] and
        // Uv[7]. The lookup goes to the output's coordinates, so appended pairs are found as well
        // as the source's.
        uint32_t index = entry >> 16;
        if (size_t(index) * 2 + 1 >= m_Out.Uv.size())
            return false;
        u = m_Out.Uv[2 * size_t(index)];
        v = m_Out.Uv[2 * size_t(index) + 1];
        return true;
    }
    // Chooses how many of the n entries go into the batch and by how much to shift them; it
    // changes neither the entries nor the coordinates.
    int Fit(const uint32_t* entries, int n, int& size, double& su, double& sv) const;
    int Shift(uint32_t* entries, size_t n, double su, double sv);
    uint64_t Key(float u, float v) const
    {
        // Exact equality: -0 equals 0; a NaN equals nothing and never enters the table.
        if (u == 0.0f)
            u = 0.0f;
        if (v == 0.0f)
            v = 0.0f;
        uint32_t a, b;
        std::memcpy(&a, &u, 4);
        std::memcpy(&b, &v, 4);
        return uint64_t(a) << 32 | b;
    }
    void Add_Step(int32_t op, intptr_t value, bool begin, bool add) { m_Out.Steps.push_back({op, value, begin, add}); }

    const uint32_t* m_Indices;
    size_t m_Index_Count;
    // Next unread value of m_Indices. It stays at or below m_Index_Count, which is why the
    // subtractions in the range checks cannot wrap.
    size_t m_Read = 0;
    const PS2_SETTINGS& m_Settings;
    PS2_OUTPUT& m_Out;
    bool m_Textured = false;
    bool m_Clamp_U = false, m_Clamp_V = false;
    // The window in coordinate units. These values and the clamp flags mean something only while
    // m_Textured is true.
    double m_U_Min = 0, m_U_Max = 0, m_V_Min = 0, m_V_Max = 0;
    std::unordered_map<uint64_t, uint32_t> m_Lookup; // coordinate -> first index holding it
    size_t m_Lookup_Filled = 0;                      // coordinates entered so far
};

// Sets the window for the draws that follow. Width and Height must be above 0 for a bound texture,
// which Ps2_Batches checks before the call.
int CONVERTER::Texture(const PS2_TEXTURE& texture)
{
    // Without coordinates there is nothing to fit: the commands are only cut.
    m_Textured = texture.Bound && !m_Out.Uv.empty();
    if (!m_Textured)
        return PS2_OK;
    const double x = m_Settings.Max_Uv;
    // With X 2048 and a width of 256 the window runs from -8 to 2047 / 256, about 7.996: the upper
    // end stops one texel short of the half-width.
    m_U_Min = -(x / texture.Width);
    m_U_Max = (x - 1) / texture.Width;
    m_V_Min = -(x / texture.Height);
    m_V_Max = (x - 1) / texture.Height;
    m_Clamp_U = texture.Clamp_U;
    m_Clamp_V = texture.Clamp_V;
    return PS2_OK;
}

// The longest leading run of entries (n, then even sizes down to 4) whose coordinates fit the window, and the
// whole-number shift that centres it.
int CONVERTER::Fit(const uint32_t* entries, int n, int& size, double& su, double& sv) const
{
    // One unit is held back because a whole-number shift can leave the centre up to half a unit
    // off on either side. A width of 256 with X 2048 leaves room for an extent of about 14.996.
    // For a width of 4096 the room is slightly negative, so no extent fits and runs are cut down
    // to 4.
    const double room_u = m_U_Max - m_U_Min - 1, room_v = m_V_Max - m_V_Min - 1;
    double min_u = 0, max_u = 0, min_v = 0, max_v = 0;
    int s = n;
    for (;;)
    {
        // The bounds are taken afresh for each shorter run, since dropping entries can shrink
        // them; the first entry seeds all four.
        for (int i = 0; i < s; ++i)
        {
            float u, v;
            if (!Coordinate(entries[i], u, v))
                return PS2_BAD_STREAM;
            if (i == 0 || u < min_u)
                min_u = u;
            if (i == 0 || u > max_u)
                max_u = u;
            if (i == 0 || v < min_v)
                min_v = v;
            if (i == 0 || v > max_v)
                max_v = v;
        }
        // Both axes must fit at once. A run of 4 or fewer is accepted whatever its extent, which
        // ends the loop.
        if (s <= 4 || (room_u >= max_u - min_u && room_v >= max_v - min_v))
            break;
        // An odd run loses one entry first and then two at a time: 7, 6, 4. Any shortened run is
        // therefore even, which keeps the winding of the strip batch after it.
        s = s == n && (n & 1) ? n - 1 : s - 2;
    }
    size = s;
    // For u from 3.2 to 5.4 the centre is 4.3, so the shift is -4 and the run moves to -0.8 to
    // 1.4. A clamped axis gets 0, because there a whole-number move would change the picture.
    su = m_Clamp_U ? 0.0 : Round_Away(-(min_u + max_u) / 2);
    sv = m_Clamp_V ? 0.0 : Round_Away(-(min_v + max_v) / 2);
    return PS2_OK;
}

// Moves the coordinates of n output entries by pointing each entry at another pair. Existing pairs
// are not edited, since other entries may use them too.
int CONVERTER::Shift(uint32_t* entries, size_t n, double su, double sv)
{
    // The table covers every coordinate there is; new ones enter as they are appended.
    for (; m_Lookup_Filled * 2 < m_Out.Uv.size(); ++m_Lookup_Filled)
    {
        float u = m_Out.Uv[2 * m_Lookup_Filled], v = m_Out.Uv[2 * m_Lookup_Filled + 1];
        // emplace does not replace a key already present, so of several equal coordinates the
        // lowest index is kept.
        if (u == u && v == v)
            m_Lookup.emplace(Key(u, v), uint32_t(m_Lookup_Filled));
    }
    for (size_t i = 0; i < n; ++i)
    {
        float u, v;
        if (!Coordinate(entries[i], u, v))
            return PS2_BAD_STREAM;
        // The sum is formed in double and rounded to float once, so the value looked up is exactly
        // the value that would be stored.
        const float moved_u = float(u + su), moved_v = float(v + sv);
        uint32_t index;
        auto found = moved_u == moved_u && moved_v == moved_v ? m_Lookup.find(Key(moved_u, moved_v)) : m_Lookup.end();
        if (found != m_Lookup.end())
            index = found->second;
        else
        {
            const size_t count = m_Out.Uv.size() / 2;
            // Only a coordinate that has to be appended can fail here; one already in the table
            // costs no new index.
            if (count >= kMaxCoordinates)
                return PS2_BEYOND_FORMAT;
            index = uint32_t(count);
            m_Out.Uv.push_back(moved_u);
            m_Out.Uv.push_back(moved_v);
            if (moved_u == moved_u && moved_v == moved_v)
                m_Lookup.emplace(Key(moved_u, moved_v), index);
            // The new pair was dealt with just above, so the catch-up loop of the next call must
            // not visit it again.
            m_Lookup_Filled = count + 1;
        }
        // Only the high half changes: 0x00030007 with index 12 becomes 0x000C0007, still vertex 7.
        entries[i] = (entries[i] & 0xffffu) | index << 16;
    }
    return PS2_OK;
}

// The stream holds, for each strip, its length and then that many entries. One Begin step is
// written for the whole command, and each batch adds one Add step under it.
int CONVERTER::Strips(intptr_t strips)
{
    if (strips < 0)
        return PS2_BAD_STREAM;
    const int m = m_Settings.Max_Entries;
    // A batch that another batch follows must have an even length, or the next one would start on
    // the opposite winding.
    const int even = m - (m & 1);
    Add_Step(kStrips, 0, true, false);
    for (intptr_t k = 0; k < strips; ++k)
    {
        if (m_Read >= m_Index_Count)
            return PS2_BAD_STREAM;
        const size_t n = m_Indices[m_Read++];
        // Comparing with what is left, rather than adding n to the position, cannot overflow for a
        // huge length. A length of 0 passes and adds no batch.
        if (n > m_Index_Count - m_Read)
            return PS2_BAD_STREAM;
        size_t remaining = n;
        bool first = true;
        while (remaining > 0)
        {
            size_t batch;
            double su = 0, sv = 0;
            // Kept as an index, because the insert below may reallocate Entries.
            const size_t out = m_Out.Entries.size();
            if (first)
            {
                batch = remaining <= size_t(m) ? remaining : size_t(even);
                if (m_Textured)
                {
                    int size = 0;
                    if (int code = Fit(m_Indices + m_Read, int(batch), size, su, sv))
                        return code;
                    batch = size_t(size);
                }
                m_Out.Entries.insert(m_Out.Entries.end(), m_Indices + m_Read, m_Indices + m_Read + batch);
                Add_Step(kStrips, intptr_t(batch), false, true);
            }
            else
            {
                // The two repeated entries count towards the batch. Taking the rest whole whenever it is at most M
                // entries would end a strip with a command of up to M + 2 entries (a strip of 111 with M 56: 56,
                // then 57), more than the console draws in one command, the very limit these batches keep.
                batch = remaining + 2 <= size_t(m) ? remaining : size_t(even - 2);
                if (m_Textured)
                {
                    int size = 0;
                    // Fitting starts two entries back, so the repeated pair counts in the extent.
                    // It is read from the source again, not from the shifted output, so each batch
                    // gets a shift of its own from the original coordinates.
                    if (int code = Fit(m_Indices + m_Read - 2, int(batch + 2), size, su, sv))
                        return code;
                    // Fit was given at least 3 entries and returns at least 3, so one or more new
                    // entries are taken and the loop advances.
                    batch = size_t(size - 2);
                }
                m_Out.Entries.insert(m_Out.Entries.end(), m_Indices + m_Read - 2, m_Indices + m_Read + batch);
                Add_Step(kStrips, intptr_t(batch + 2), false, true);
            }
            if (su != 0 || sv != 0)
                if (int code = Shift(m_Out.Entries.data() + out, m_Out.Entries.size() - out, su, sv))
                    return code;
            m_Read += batch;
            remaining -= batch;
            first = false;
        }
    }
    return PS2_OK;
}

// Unlike Strips, the command's value is the entry count itself, with no length in the stream. Each
// batch becomes a draw command with its own Begin step.
int CONVERTER::List(int32_t op, intptr_t entries)
{
    if (entries < 0 || size_t(entries) > m_Index_Count - m_Read)
        return PS2_BAD_STREAM;
    const size_t per = op == kQuads ? 4 : 3;
    const size_t m = size_t(m_Settings.Max_Entries);
    size_t remaining = size_t(entries);
    while (remaining > 0)
    {
        // With M 56 a full batch has 54 entries for triangles (56 - 56 % 3) and 56 for quads, so
        // no face is split between batches.
        const size_t batch = remaining <= m ? remaining : m - m % per;
        const size_t out = m_Out.Entries.size();
        Add_Step(op, 0, true, false);
        Add_Step(op, intptr_t(batch), false, true);
        m_Out.Entries.insert(m_Out.Entries.end(), m_Indices + m_Read, m_Indices + m_Read + batch);
        if (m_Textured)
            for (size_t first = 0; first < batch; first += per)
            {
                // An entry count that is not a multiple of the face size leaves a shorter last
                // group, which is fitted as it stands.
                const size_t size = batch - first < per ? batch - first : per;
                int kept = 0;
                double su = 0, sv = 0;
                // A group has at most 4 entries, so Fit does not shorten it and kept equals size;
                // only the shift is used.
                if (int code = Fit(m_Indices + m_Read + first, int(size), kept, su, sv))
                    return code;
                if (su != 0 || sv != 0)
                    if (int code = Shift(m_Out.Entries.data() + out + first, size, su, sv))
                        return code;
            }
        m_Read += batch;
        remaining -= batch;
    }
    return PS2_OK;
}
} // namespace

// Runs the commands in order through one CONVERTER and stops at the first code that is not PS2_OK,
// leaving output partly filled.
int Ps2_Batches(const PS2_COMMAND* commands, size_t command_count, const uint32_t* indices, size_t index_count,
                const float* uv, size_t uv_count, const PS2_SETTINGS& settings, PS2_TEXTURE_QUERY query, void* context,
                PS2_OUTPUT& output)
{
    output.Clear();
    // The negated comparison also refuses a NaN, which a plain test for <= 0 would let through.
    if (settings.Max_Entries < 4 || !(settings.Max_Uv > 0.0f) || std::isinf(settings.Max_Uv))
        return PS2_BAD_SETTING;
    if ((command_count > 0 && commands == nullptr) || (index_count > 0 && indices == nullptr) ||
        (uv_count > 0 && uv == nullptr))
        return PS2_BAD_STREAM;
    try
    {
        // The source pairs come first and keep their indices, so entries that are not shifted stay
        // valid unchanged.
        output.Uv.assign(uv, uv + 2 * uv_count);
        CONVERTER converter(indices, index_count, settings, output);
        for (size_t i = 0; i < command_count; ++i)
        {
            const PS2_COMMAND& command = commands[i];
            int code = PS2_OK;
            switch (command.Op)
            {
            case kTexture:
            {
                output.Steps.push_back({command.Op, command.Value, false, false});
                // Starts zeroed, so a value of 0 or a missing query counts as unbound and turns
                // fitting off.
                PS2_TEXTURE texture = {};
                if (command.Value != 0 && query != nullptr)
                {
                    code = query(context, command.Value, &texture);
                    // The sizes are divisors in CONVERTER::Texture, so a bound texture without a
                    // positive size is refused before that call.
                    if (code == PS2_OK && texture.Bound && (texture.Width <= 0 || texture.Height <= 0))
                        code = PS2_BAD_STREAM;
                }
                if (code == PS2_OK)
                    code = converter.Texture(texture);
                break;
            }
            case kMaterial:
                // Draws after a material command are only cut, not fitted, until the next texture
                // command.
                converter.Untextured();
                output.Steps.push_back({command.Op, command.Value, false, false});
                break;
            case kBlend:
            case kParamA:
            case kParamB:
                output.Steps.push_back({command.Op, command.Value, false, false});
                break;
            case kStrips:
                code = converter.Strips(command.Value);
                break;
            case kTriangles:
            case kQuads:
                code = converter.List(command.Op, command.Value);
                break;
            default:
                break; // not carried over
            }
            if (code != PS2_OK)
                return code;
        }
    }
    catch (const std::bad_alloc&)
    {
        return PS2_NO_MEMORY;
    }
    return PS2_OK;
}
} // namespace zpx_geometry

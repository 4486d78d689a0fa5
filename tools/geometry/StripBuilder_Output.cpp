// STRIP_BUILDER: the strips written as primitives. Groups with the same render state follow each other; a run of
// groups whose materials agree on the flag bits 0x0F11 shares one primitive, with material, texture and blend
// changes recorded inside it; each strip is one draw command.
#include "frame/ToolContext.h"
#include "geometry/StripBuilder.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
constexpr uint32_t kShared_Bits = 0x0F11; // materials that differ here never share a primitive
constexpr size_t kMax_Index = 65536;      // entries hold 16-bit vertex and coordinate indices

// Disposes of a result that has no holder yet: taking one reference and giving it back brings the
// count to zero. An object that somebody else holds survives, and null is accepted, so failure
// paths can pass whatever they have.
void Output_Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

// A float as an integer that sorts the same way (a total order, NaNs included).
int64_t Float_Order(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    // Negative floats grow in magnitude as their bits grow, so their order is reversed here. 1.0
    // gives 1065353216, -1.0 gives -1065353217 and -2.0 gives -1073741825. The extra -1 puts -0.0
    // at -1, just below +0.0 at 0.
    return bits < 0 ? -int64_t(bits & 0x7fffffff) - 1 : int64_t(bits);
}

// The sort key of a group: groups with equal render state compare equal up to the identity ranks, which keep
// the materials and texture units apart in order of first appearance. A total order: no address takes part.
struct GROUP_KEY
{
    // Compared from slot 0 upwards, so the earlier a value stands, the more it keeps groups
    // together: flags and mode first, material identity in slot 8, textures in 9 to 16. The slots
    // after that stay zero.
    int64_t Values[20];
    uint32_t Group;
    bool operator<(const GROUP_KEY& other) const
    {
        for (int i = 0; i < 20; ++i)
            if (Values[i] != other.Values[i])
                return Values[i] < other.Values[i];
        // The group number settles ties, so groups with equal state keep their stripping order
        // although std::sort is not stable.
        return Group < other.Group;
    }
};

bool Plugged(ZPX_MATERIAL* material)
{
    return material->Plug_Count() != 0;
}

// Materials m and p differ in what is drawn: flag word, mode word, identity when animated, diffuse colour without
// layers, opacity with per-face blending.
bool State_Differs(ZPX_MATERIAL* m, ZPX_MATERIAL* p)
{
    const ZPX_MATERIAL_PARAMETERS* a = m->Get_Parameters();
    const ZPX_MATERIAL_PARAMETERS* b = p->Get_Parameters();
    if (a->Flags != b->Flags || a->Mode != b->Mode)
        return true;
    // Two materials with plugs may hold equal parameters now and still not be interchangeable, so
    // here the objects themselves are compared.
    if ((Plugged(m) || Plugged(p)) && m != p)
        return true;
    // Must look at the same properties as slots 0 to 7 of the sort key. A property tested here but
    // absent from the key would scatter equal states and record more material changes.
    if ((a->Flags & ZPX_MATERIAL_LAYER_MASK) == 0 && (a->Diffuse.r != b->Diffuse.r || a->Diffuse.g != b->Diffuse.g ||
                                                      a->Diffuse.b != b->Diffuse.b || a->Diffuse.a != b->Diffuse.a))
        return true;
    return (a->Flags & ZPX_MATERIAL_FACE_BLEND) != 0 && a->Opacity != b->Opacity;
}
} // namespace

ZPX_GEOMETRY* STRIP_BUILDER::Write_Primitives(ZPX_COMPLEX_GEOM* source)
{
    using namespace zpx_geometry;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    const ZPX_VERTEX_DATA* data = source->Get_Vertex_Data();
    ZPX_FACE* faces = source->Get_Faces();
    const std::vector<STRIP_GROUP_RANGE>& groups = m_Output.Groups;
    const size_t vertex_count = size_t(data->Position_Count);
    const bool has_channel = ((data->Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT) > 0;
    const bool positions = (data->Components & ZPX_VERTEX_POSITIONS) == ZPX_VERTEX_POSITIONS;
    const bool normals = (data->Components & ZPX_VERTEX_NORMALS) != 0;
    const bool colours = (data->Components & ZPX_VERTEX_COLORS) != 0;
    // Checked before anything is created, because the copy loop below indexes normals and colours
    // with position indices.
    if ((normals && (data->Normals == nullptr || size_t(data->Normal_Count) < vertex_count)) ||
        (colours && (data->Colors == nullptr || size_t(data->Color_Count) < vertex_count)))
    {
        Fail(ZPX_ERROR_BAD_DATA, "%d normals and %d colours for %zu vertices", data->Normal_Count, data->Color_Count,
             vertex_count);
        return nullptr;
    }

    // Identity ranks in order of first appearance.
    std::unordered_map<const void*, int64_t> rank;
    // The size is read before the insertion, so the first object gets 0, the next new one 1, and a
    // known object keeps its number. Null is -1 and sorts ahead of every object. Materials and
    // textures draw from the same numbering.
    auto rank_of = [&](const void* object) -> int64_t
    {
        if (object == nullptr)
            return -1;
        return rank.emplace(object, int64_t(rank.size())).first->second;
    };
    std::vector<GROUP_KEY> keys(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        // The first source face stands for the whole group, here and in the output loop. Its
        // material is used unchecked, so it must not be null.
        const ZPX_FACE& face = faces[groups[g].First_Source_Face];
        ZPX_MATERIAL* m = face.Material;
        const ZPX_MATERIAL_PARAMETERS* p = m->Get_Parameters();
        GROUP_KEY& key = keys[g];
        std::fill(std::begin(key.Values), std::end(key.Values), 0);
        key.Group = uint32_t(g);
        key.Values[0] = p->Flags;
        key.Values[1] = p->Mode;
        // A material with plugs is set apart before its colours are compared; the others share -1
        // here and are separated by identity only in slot 8.
        key.Values[2] = Plugged(m) ? rank_of(m) : -1;
        if ((p->Flags & ZPX_MATERIAL_LAYER_MASK) == 0)
        {
            key.Values[3] = Float_Order(p->Diffuse.r);
            key.Values[4] = Float_Order(p->Diffuse.g);
            key.Values[5] = Float_Order(p->Diffuse.b);
            key.Values[6] = Float_Order(p->Diffuse.a);
        }
        if (p->Flags & ZPX_MATERIAL_FACE_BLEND)
            key.Values[7] = Float_Order(p->Opacity);
        key.Values[8] = rank_of(m);
        for (int k = 0; k < 8; ++k)
            key.Values[9 + k] = rank_of(face.Textures[k]);
    }
    std::sort(keys.begin(), keys.end());

    ZPX_PRIMITIVE* primitive = nullptr;
    ZPX_MULTI_GEOM* multi = nullptr;
    ZPX_MATERIAL* previous = nullptr;
    // Maps a source vertex to its number in the current primitive; -1 means the current run does
    // not use it.
    std::vector<int32_t> new_index(vertex_count, -1);
    std::vector<ZPX_UV> coordinates;
    std::unordered_map<uint64_t, uint32_t> coordinate_index;
    ZPX_TEXTURE_UNIT* layer_cache[8] = {};
    int alpha_class = -1;
    uint32_t blend_pair[2] = {0xffffffffu, 0xffffffffu};

    // Once a multi geometry exists the primitives are its parts, so dropping it is enough; before
    // that the single primitive is dropped by itself. The null result lets callers return the call
    // directly.
    auto fail = [&](int code, const char* what) -> ZPX_GEOMETRY*
    {
        Fail(code, "%s", what);
        if (multi != nullptr)
            Output_Drop(multi);
        else
            Output_Drop(primitive);
        return nullptr;
    };
    // Completes the current primitive. The coordinate array is sized only now because its length
    // is known only after the last strip of the run. It must be called before primitive is
    // replaced and coordinates is cleared, since it works on both.
    auto close = [&]() -> bool
    {
        primitive->Finish();
        if (!coordinates.empty())
        {
            if (primitive->Set_Vertex_Format(0x100, int(coordinates.size())) != ZPX_OK)
                return false;
            std::memcpy(primitive->Get_Vertex_Data()->Uv[0].Items, coordinates.data(),
                        sizeof(ZPX_UV) * coordinates.size());
        }
        return true;
    };
    // Finds or adds a texture coordinate of the current primitive, so that equal pairs share one
    // index. False means the pair is new and the 16-bit range is used up; a pair already present
    // is still found when the table is full.
    auto coordinate = [&](float u, float v, uint32_t& index) -> bool
    {
        uint32_t bits[2];
        std::memcpy(&bits[0], &u, 4);
        std::memcpy(&bits[1], &v, 4);
        // Both zeros compare equal but differ in bits, so the key uses +0.0 for either: (-0.0,
        // 1.0) and (0.0, 1.0) both give 0x000000003F800000. The stored pair keeps the sign it
        // first came with.
        if (u == 0.0f)
            bits[0] = 0;
        if (v == 0.0f)
            bits[1] = 0;
        // False when u or v is a NaN. Such a pair is appended each time and never looked up.
        const bool comparable = u == u && v == v;
        const uint64_t key = uint64_t(bits[0]) << 32 | bits[1];
        if (comparable)
        {
            auto found = coordinate_index.find(key);
            if (found != coordinate_index.end())
            {
                index = found->second;
                return true;
            }
        }
        if (coordinates.size() >= kMax_Index)
            return false;
        index = uint32_t(coordinates.size());
        coordinates.push_back({u, v});
        if (comparable)
            coordinate_index.emplace(key, index);
        return true;
    };

    for (size_t position = 0; position < keys.size(); ++position)
    {
        const STRIP_GROUP_RANGE& group = groups[keys[position].Group];
        const ZPX_FACE& face = faces[group.First_Source_Face];
        ZPX_MATERIAL* m = face.Material;
        // Neighbours in sorted order are compared, not all groups: flag words 0, 1 and 2 make
        // three primitives, although 0 and 2 agree on the shared bits.
        if (previous == nullptr || ((m->Get_Flags() ^ previous->Get_Flags()) & kShared_Bits) != 0)
        {
            if (primitive != nullptr)
            {
                // The multi geometry is made only when a second primitive turns out to be needed,
                // and takes in the first one at that point. A single run therefore returns a bare
                // primitive.
                if (multi == nullptr)
                {
                    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MTGM) : nullptr;
                    if (made == nullptr || !made->Is_Kind_Of(zpx_id::MTGM))
                    {
                        Output_Drop(made);
                        return fail(ZPX_ERROR_NO_MEMORY, "no multi geometry can be made");
                    }
                    multi = static_cast<ZPX_MULTI_GEOM*>(made);
                    multi->Add_Part(primitive);
                }
                if (!close())
                    return fail(ZPX_ERROR_NO_MEMORY, "no room for the texture coordinates");
            }
            previous = m;
            ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::PRIM) : nullptr;
            if (made == nullptr || !made->Is_Kind_Of(zpx_id::PRIM))
            {
                Output_Drop(made);
                primitive = nullptr;
                return fail(ZPX_ERROR_NO_MEMORY, "no primitive can be made");
            }
            primitive = static_cast<ZPX_PRIMITIVE*>(made);
            primitive->Set_Material(m);
            if (multi != nullptr)
                multi->Add_Part(primitive);
            // The vertices used by this run of groups, numbered in source order.
            std::fill(new_index.begin(), new_index.end(), -1);
            // Looks ahead over the run to mark its vertices with 0 before any strip is written. It
            // has to end where the outer loop starts the next primitive; otherwise a strip could
            // refer to a vertex still at -1.
            for (size_t run = position; run < keys.size(); ++run)
            {
                const STRIP_GROUP_RANGE& member = groups[keys[run].Group];
                if (run > position &&
                    ((faces[member.First_Source_Face].Material->Get_Flags() ^ m->Get_Flags()) & kShared_Bits) != 0)
                    break;
                for (uint32_t s = 0; s < member.Strip_Count; ++s)
                {
                    const STRIP_RANGE& strip = m_Output.Strips[member.First_Strip + s];
                    for (uint32_t e = 0; e < strip.Entry_Count; ++e)
                        new_index[m_Output.Entries[strip.First_Entry + e].Vertex] = 0;
                }
            }
            std::vector<uint32_t> used;
            // Turns the marks into numbers: if the strips use vertices 7, 2 and 7, used becomes
            // {2, 7}, vertex 2 gets 0 and vertex 7 gets 1. Each vertex is visited once, so a
            // number 0 just given is not mistaken for a mark.
            for (size_t v = 0; v < vertex_count; ++v)
                if (new_index[v] == 0)
                {
                    new_index[v] = int32_t(used.size());
                    used.push_back(uint32_t(v));
                }
            if (used.size() > kMax_Index)
                return fail(6, "a primitive would need more than 65536 vertices");
            const uint32_t format = data->Components & ZPX_VERTEX_PER_VERTEX;
            if (primitive->Set_Vertex_Format(format, int(used.size())) != ZPX_OK)
                return fail(ZPX_ERROR_NO_MEMORY, "no room for the vertices");
            ZPX_VERTEX_DATA* out = primitive->Get_Vertex_Data();
            for (size_t i = 0; i < used.size(); ++i)
            {
                if (positions && out->Positions != nullptr)
                    out->Positions[i] = data->Positions[used[i]];
                if (normals && out->Normals != nullptr)
                    out->Normals[i] = data->Normals[used[i]];
                if (colours && out->Colors != nullptr)
                    out->Colors[i] = data->Colors[used[i]];
            }
            out->Last_Word = data->Last_Word;
            coordinates.clear();
            coordinate_index.clear();
            // A new primitive starts with no recorded state, so the caches are reset with it. The
            // impossible class and pair make the first group record its blend; empty texture units
            // are not recorded until a texture has been set there.
            std::fill(std::begin(layer_cache), std::end(layer_cache), nullptr);
            alpha_class = -1;
            blend_pair[0] = blend_pair[1] = 0xffffffffu;
        }
        else if (State_Differs(m, previous))
        {
            // Same primitive, but the material draws differently, so the change is recorded ahead
            // of the strips that need it.
            primitive->Set_Material(m);
            previous = m;
        }
        else if (m != previous)
        {
            // Another material object that draws the same: the primitive keeps the earlier one. As
            // previous stays unchanged, the line is written for each further group with such a
            // material.
            const char* p_name = previous->Get_Name();
            const char* m_name = m->Get_Name();
            Log_Line(std::string("STRIP_BUILDER Warning : redundant materials (") + (p_name ? p_name : "") + "," +
                     (m_name ? m_name : "") + ") : you should use MERGE_MATERIALS");
        }

        // The group's state, from its first face.
        for (int k = 0; k < 8; ++k)
            if (face.Textures[k] != layer_cache[k])
            {
                // Records changes only. A group without a texture after a textured one records
                // null, which clears the unit.
                primitive->Set_Texture(face.Textures[k], k);
                layer_cache[k] = face.Textures[k];
            }
        const uint32_t flags = m->Get_Flags();
        const int face_class = (flags & ZPX_MATERIAL_FACE_BLEND) ? 2 : (flags & ZPX_MATERIAL_ALPHA) ? 1 : 0;
        // Per-face blending takes precedence over alpha. Its factors come from the face, so they
        // are read again for each group even when the class stays 2; the other classes have fixed
        // pairs.
        if (face_class != alpha_class || face_class == 2)
        {
            alpha_class = face_class;
            uint32_t pair[2] = {2, 1};
            if (face_class == 2)
            {
                pair[0] = face.Blend_A[0];
                pair[1] = face.Blend_B[0];
            }
            else if (face_class == 1)
            {
                pair[0] = 5;
                pair[1] = 6;
            }
            if (pair[0] != blend_pair[0] || pair[1] != blend_pair[1])
            {
                primitive->Set_Blend(pair[0], pair[1], 0);
                blend_pair[0] = pair[0];
                blend_pair[1] = pair[1];
            }
        }
        // Coordinates are written only if some unit has a texture and the source has a UV channel.
        // The cache now equals the face's textures, so it can be tested instead.
        bool textured = false;
        for (ZPX_TEXTURE_UNIT* unit : layer_cache)
            textured |= unit != nullptr;
        textured &= has_channel;

        for (uint32_t s = 0; s < group.Strip_Count; ++s)
        {
            const STRIP_RANGE& strip = m_Output.Strips[group.First_Strip + s];
            // A strip of three entries is one triangle and is written as a triangle command;
            // longer ones become strip commands.
            if (primitive->Begin_Command(strip.Entry_Count == 3 ? ZPX_PRIM_TRIANGLES : ZPX_PRIM_STRIPS) != ZPX_OK)
                return fail(ZPX_ERROR_NO_MEMORY, "no room for a command");
            uint32_t* entries = primitive->Add_Indices(int(strip.Entry_Count));
            if (entries == nullptr)
                return fail(ZPX_ERROR_NO_MEMORY, "no room for the index entries");
            for (uint32_t e = 0; e < strip.Entry_Count; ++e)
            {
                const STRIP_ENTRY& entry = m_Output.Entries[strip.First_Entry + e];
                uint32_t value = uint32_t(new_index[entry.Vertex]);
                if (textured)
                {
                    uint32_t index = 0;
                    if (!coordinate(entry.U, entry.V, index))
                        return fail(6, "a primitive would need more than 65536 texture coordinates");
                    // The vertex number takes the low 16 bits and the coordinate index the high
                    // 16: vertex 5 with coordinate 3 gives 0x00030005. Both limits of 65536 come
                    // from this packing. Without texture the high half stays 0.
                    value |= index << 16;
                }
                entries[e] = value;
            }
        }
    }
    // No groups means nothing to draw: null is returned without calling Fail.
    if (primitive == nullptr)
        return nullptr;
    // The loop closes a primitive only when the next one starts, so the last is closed here.
    if (!close())
        return fail(ZPX_ERROR_NO_MEMORY, "no room for the texture coordinates");
    if (multi != nullptr)
    {
        multi->Finish();
        return multi;
    }
    return primitive;
}

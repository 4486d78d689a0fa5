// PROGRESSIVE_MODEL, output: the progressive geometry written from the collapse history.
#include "frame/ToolContext.h"
#include "geometry/Complexify.h"
#include "geometry/ProgressiveModel.h"
#include "geometry/ProgressiveModelMath.h"
#include "zpx/kernel.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

using namespace progressive;
using namespace progressive_math;

// Each face around the vertex adds the cross product of its two sides leaving that vertex. That
// product is as long as twice the face's area, so large faces pull the normal harder than small
// ones: sides (2,0,0) and (0,3,0) add (0,0,6).
ZPX_VECTOR PROGRESSIVE_MODEL::Vertex_Normal(int vertex) const
{
    V3 sum;
    const V3 p = To_V3(m_Vertices[size_t(vertex)].Position);
    for (int f : m_Vertices[size_t(vertex)].Faces)
    {
        const FACE& face = m_Faces[size_t(f)];
        int c = Corner_Of(face, vertex);
        // Corner_Of answers below zero when the face does not hold the vertex; going on would make
        // a wrong corner index.
        if (c < 0)
            continue;
        V3 next = To_V3(m_Vertices[size_t(face.Vertex[(c + 1) % 3])].Position);
        V3 prev = To_V3(m_Vertices[size_t(face.Vertex[(c + 2) % 3])].Position);
        sum = sum + Cross(next - p, prev - p);
    }
    double len = Length(sum);
    // A vertex without faces, or whose faces cancel out or have no area, keeps its zero sum
    // instead of dividing by zero.
    if (len != 0)
        sum = sum * (1.0 / len);
    return To_Vector(sum, 1.0f);
}

// Numbers vertices, faces and texture entries first, checks that they fit, and only then creates
// the object, so a model refused by those checks leaves nothing to delete. Null is returned with
// code 5 for a refused model, 4 for no kernel or an object of the wrong kind, 10 for a failed
// append or corner array, or else the code of the setter that failed. On success the code stays 0.
ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_MODEL::Write_Progressive(ZPX_KERNEL* kernel, int* code)
{
    int dummy = 0;
    if (code == nullptr)
        code = &dummy;
    *code = 0;
    if (m_Alive_Faces <= 0)
    {
        // A geometry without faces is refused and its node stays: the material, blends and texture are taken
        // from face 0, which would be read past the end of an empty face list.
        Error("no face to write");
        *code = 5;
        return nullptr;
    }
    // Only one material: with texture channels every face (alive or not) must use face 0's. A textured
    // geometry that holds several is refused after the error line, and its node stays as it was: written with
    // face 0's material alone, the faces of the other materials would be drawn in the wrong material and
    // texture, their texture coordinates read against a texture they were never made for. Without texture
    // channels the geometry is written with one plain material, whatever its faces held.
    for (const FACE& face : m_Faces)
        if (m_Channels > 0 && face.Material != m_Faces[0].Material)
        {
            Error("only one material by object allowed");
            *code = 5;
            return nullptr;
        }
    const size_t vertex_count = m_Vertices.size(), face_count = m_Faces.size();
    std::vector<int32_t> vertex_order(vertex_count, -1), face_order(face_count, -1), uv_order(m_Uvs.size(), -1);
    int n = 0;
    // Living vertices must take the lowest numbers, because the output's vertex arrays hold just
    // those. With vertices 0 to 4, a collapse of 0 and 1 into 5 and then of 5 and 2 into 6, vertex
    // 6 becomes 0 and the untouched 3 and 4 become 1 and 2.
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
        if (m_Vertices[(*it)->Vertex_New].Alive)
            vertex_order[(*it)->Vertex_New] = n++;
    for (size_t v = 0; v < vertex_count; ++v)
        if (m_Vertices[v].Alive && vertex_order[v] < 0)
            vertex_order[v] = n++;
    const int alive_vertices = n;
    // The pairs follow in the order the splits bring them back, newest collapse first, so split i
    // owns numbers alive_vertices + 2i and the one after. In the same example 5 and 2 become 3 and
    // 4, then 0 and 1 become 5 and 6.
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
    {
        vertex_order[(*it)->Vertex_A] = n++;
        vertex_order[(*it)->Vertex_B] = n++;
    }
    const int total_vertices = n;
    n = 0;
    for (size_t f = 0; f < face_count; ++f)
        if (m_Faces[f].Alive)
            face_order[f] = n++;
    const int alive_faces = n;
    // Removed faces are numbered behind the living ones in split order, one or two per split. With
    // 10 living faces, a newest collapse that removed two gives them 10 and 11, and an older one
    // that removed a single face gives it 12.
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
    {
        face_order[(*it)->Face_0] = n++;
        if ((*it)->Face_1 != ZPX_NO_FACE)
            face_order[(*it)->Face_1] = n++;
    }
    const int total_faces = n;
    int uv_count = 0;
    if (m_Channels > 0)
    {
        // The first call for an entry fixes its number and later calls change nothing, so the
        // order of the calls below decides the numbering.
        auto number = [&](int index)
        {
            if (index >= 0 && size_t(index) < uv_order.size() && uv_order[size_t(index)] < 0)
                uv_order[size_t(index)] = uv_count++;
        };
        // Entries of living faces come first, which makes them one unbroken range from 0 that can
        // be stored as the starting texture array.
        for (const FACE& face : m_Faces)
            if (face.Alive)
                for (int c = 0; c < 3; ++c)
                    number(face.Uv[0][c]);
        for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
        {
            ZPX_PROGRESSIVE_SPLIT& split = **it;
            // Only the odd places of a run list hold texture entries, so the loop starts at 1 and
            // steps by 2; the even places are left alone.
            for (int32_t k = 1; k < split.Old_Runs.Count; k += 2)
                number(split.Old_Runs.Items[k]);
            for (int32_t k = 1; k < split.New_Runs.Count; k += 2)
                number(split.New_Runs.Items[k]);
            for (int j = 0; j < 2; ++j)
            {
                int f = j == 0 ? split.Face_0 : (split.Face_1 == ZPX_NO_FACE ? -1 : split.Face_1);
                if (f < 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                {
                    int index = m_Faces[size_t(f)].Uv[0][c];
                    // An entry still without a number here is first needed by this split's own
                    // faces, so its index and value are recorded with the split. The record goes
                    // into the history itself and still holds the old index; the copy loop at the
                    // end carries it over and renumbers it.
                    if (uv_order[size_t(index)] < 0)
                    {
                        Zpx_Record_Append(split.Replaced, uint16_t(index));
                        Zpx_Record_Append(split.Replaced_Uvs, m_Uvs[size_t(index)]);
                        number(index);
                    }
                }
            }
        }
    }
    // The totals are tested, not the living counts, since splits name removed elements too. 65536
    // vertices still fit as 0 to 65535, but faces stop at 65534 because 0xFFFF means no face.
    if (total_vertices > 0x10000 || total_faces >= 0xffff || m_Uvs.size() > 0x10000)
    {
        Error("%d vertices, %d faces and %zu texture entries do not fit 16-bit numbers", total_vertices, total_faces,
              m_Uvs.size());
        *code = 5;
        return nullptr;
    }
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(m_Skin ? zpx_id::PSKM : zpx_id::PRGM) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::PRGM))
    {
        if (made != nullptr)
        {
            made->Add_Ref();
            made->Release();
        }
        *code = 4;
        return nullptr;
    }
    // The object stays unheld for the caller; a failure deletes it through one hold and release.
    auto* out = static_cast<ZPX_PROGRESSIVE_GEOM*>(made);
    auto fail = [&](int result) -> ZPX_PROGRESSIVE_GEOM*
    {
        out->Add_Ref();
        out->Release();
        *code = result;
        return nullptr;
    };
    int result = out->Set_Texture_Entry_Count(int(m_Uvs.size()));
    // Room is made for the living vertices only, although vertex_order also holds numbers beyond
    // that for the removed ones. Those must not be used as an index into these arrays.
    if (result == 0)
        result = out->Set_Vertex_Format(m_Format, alive_vertices);
    if (result != 0)
        return fail(result);
    ZPX_VERTEX_DATA* data = out->Get_Vertex_Data();
    *out->Get_Bounding_Sphere() = m_Source->Get_Vertex_Data()->Sphere;
    for (size_t v = 0; v < vertex_count; ++v)
    {
        if (!m_Vertices[v].Alive)
            continue;
        const int at = vertex_order[v];
        data->Positions[at] = m_Vertices[v].Position;
        if (data->Normals != nullptr)
            data->Normals[at] = Vertex_Normal(int(v));
        if (data->Colors != nullptr)
        {
            const VERTEX& x = m_Vertices[v];
            // Packs alpha, red, green and blue from the top byte down, the same layout
            // Read_Geometry unpacks. Bytes of alpha FF, red 80, green 40 and blue 20 give
            // 0xFF804020.
            data->Colors[at].Color = Color_Byte(x.Color[3]) << 24 | Color_Byte(x.Color[0]) << 16 |
                                     Color_Byte(x.Color[1]) << 8 | Color_Byte(x.Color[2]);
            data->Colors[at].Second = Color_Byte(x.Second[3]) << 24 | Color_Byte(x.Second[0]) << 16 |
                                      Color_Byte(x.Second[1]) << 8 | Color_Byte(x.Second[2]);
        }
    }
    if (m_Skin)
    {
        // The whole vertex_order is passed, so the bone ranges and weights also cover the vertices
        // that the splits bring back. It has to be complete by now.
        result = Write_Skin_Bones(out, vertex_order);
        if (result != 0)
            return fail(result);
    }
    uint16_t* corners = out->Set_Corner_Count(3 * alive_faces);
    if (corners == nullptr)
        return fail(10);
    ZPX_PROGRESSIVE_LEVEL_STATE* level = out->Get_Level();
    const ZPX_FACE& first = m_Source_Faces[0];
    if (m_Channels > 0)
    {
        result = out->Set_Material(first.Material);
        if (result == 0)
            result = out->Set_Source_Blend(first.Blend_A[0]);
        if (result == 0)
            result = out->Set_Destination_Blend(first.Blend_B[0]);
        if (result == 0)
            result = out->Set_Texture(first.Textures[0]);
        int k = 0;
        // Living faces' entries were numbered first, so the highest of their numbers plus one is
        // also how many there are: entries 7, 3, 7 became 0, 1, 0 and give k = 2.
        for (const FACE& face : m_Faces)
            if (face.Alive)
                for (int c = 0; c < 3; ++c)
                    k = std::max(k, uv_order[size_t(face.Uv[0][c])] + 1);
        if (result == 0)
            result = out->Set_Vertex_Format(uint32_t(m_Channels) << ZPX_VERTEX_UV_SHIFT, k);
        if (result != 0)
            return fail(result);
        // Entries numbered k or higher are used by splits alone and have no place in this array,
        // so they are passed over.
        for (size_t i = 0; i < m_Uvs.size(); ++i)
            if (uv_order[i] >= 0 && uv_order[i] < k)
                data->Uv[0].Items[uv_order[i]] = m_Uvs[i];
    }
    else
    {
        ZPX_REFERENCE* material = kernel->Create_Object(zpx_id::MATL);
        if (material != nullptr)
        {
            // The hold keeps the new material alive while it is handed over; after the release it
            // lasts only as long as something else holds it.
            material->Add_Ref();
            static_cast<ZPX_MATERIAL*>(material)->Set_Flags(1);
            result = out->Set_Material(static_cast<ZPX_MATERIAL*>(material));
            material->Release();
            if (result != 0)
                return fail(result);
        }
    }
    for (size_t f = 0; f < face_count; ++f)
    {
        const FACE& face = m_Faces[f];
        if (!face.Alive)
            continue;
        const int at = face_order[f];
        for (int c = 0; c < 3; ++c)
        {
            // Each face takes six values, a vertex and a texture entry per corner, and three
            // neighbours. Corner 2 of face 4 writes its vertex at 28, its texture entry at 29 and
            // its neighbour at 14.
            level->Faces[at * 6 + c * 2] = uint16_t(vertex_order[size_t(face.Vertex[c])]);
            if (m_Channels > 0)
                level->Faces[at * 6 + c * 2 + 1] = uint16_t(uv_order[size_t(face.Uv[0][c])]);
            // Neighbour c lies across the side from corner c to the next corner, as Link_Topology
            // sets it; a border side is written as ZPX_NO_FACE.
            int nb = face.Neighbour[c];
            level->Adjacency[at * 3 + c] = nb < 0 ? ZPX_NO_FACE : uint16_t(face_order[size_t(nb)]);
        }
    }
    // Splits: the history newest first, renumbered.
    result = out->Set_Split_Count(int(m_History.size()));
    if (result != 0)
        return fail(result);
    ZPX_PROGRESSIVE_SPLIT** splits = out->Get_Splits();
    const int history = int(m_History.size());
    auto map_face = [&](uint16_t f) -> uint16_t
    { return f == ZPX_NO_FACE || f >= face_count ? ZPX_NO_FACE : uint16_t(face_order[f]); };
    // An index that is out of range or never got a number becomes entry 0, as there is no value
    // for "none" here.
    auto map_uv = [&](uint16_t index) -> uint16_t
    { return index < uv_order.size() && uv_order[index] >= 0 ? uint16_t(uv_order[index]) : uint16_t(0); };
    for (int i = 0; i < history; ++i)
    {
        // Reads the history backwards: of three collapses, split 0 is taken from the last one,
        // which has to be undone first.
        const ZPX_PROGRESSIVE_SPLIT& from = *m_History[size_t(history - 1 - i)];
        ZPX_PROGRESSIVE_SPLIT& to = *splits[i];
        // The assignment below overwrites every field, so the output split's own arrays are set
        // aside and put back, then filled entry by entry.
        ZPX_RECORD_ARRAY<uint16_t> old_runs = to.Old_Runs, new_runs = to.New_Runs, replaced = to.Replaced;
        ZPX_RECORD_ARRAY<ZPX_UV> values = to.Replaced_Uvs;
        to = from;
        to.Old_Runs = old_runs;
        to.New_Runs = new_runs;
        to.Replaced = replaced;
        to.Replaced_Uvs = values;
        // After the first failed append the remaining ones are skipped, and the unfinished object
        // is deleted through fail.
        bool ok = true;
        for (int32_t k = 0; k < from.Old_Runs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Old_Runs, from.Old_Runs.Items[k]);
        for (int32_t k = 0; k < from.New_Runs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.New_Runs, from.New_Runs.Items[k]);
        for (int32_t k = 0; k < from.Replaced.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Replaced, from.Replaced.Items[k]);
        for (int32_t k = 0; k < from.Replaced_Uvs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Replaced_Uvs, from.Replaced_Uvs.Items[k]);
        if (!ok)
            return fail(10);
        if (m_Channels > 0)
        {
            for (int j = 0; j < 2; ++j)
            {
                const uint16_t f = j == 0 ? from.Face_0 : from.Face_1;
                if (f == ZPX_NO_FACE)
                    continue;
                const uint16_t* triple = j == 0 ? from.Uv_Face_0 : from.Uv_Face_1;
                uint16_t* target = j == 0 ? to.Uv_Face_0 : to.Uv_Face_1;
                // The three entries are turned so that the first belongs to Vertex_A's corner,
                // keeping their order around the face. With Vertex_A at corner 2 the places read
                // are 2, 0, 1. The source is from, as writing over the copy in place would lose
                // values.
                int ca = Corner_Of(m_Faces[f], from.Vertex_A);
                for (int k = 0; k < 3; ++k)
                    target[k] = map_uv(triple[(ca + k) % 3]);
            }
            for (int32_t k = 1; k < to.Old_Runs.Count; k += 2)
                to.Old_Runs.Items[k] = map_uv(to.Old_Runs.Items[k]);
            for (int32_t k = 1; k < to.New_Runs.Count; k += 2)
                to.New_Runs.Items[k] = map_uv(to.New_Runs.Items[k]);
            for (int32_t k = 0; k < to.Replaced.Count; ++k)
                to.Replaced.Items[k] = map_uv(to.Replaced.Items[k]);
        }
        // A Vertex_New that a newer collapse removed has its number from being that collapse's
        // Vertex_A or Vertex_B, as vertex 5 does in the example above.
        to.Vertex_New = uint16_t(vertex_order[from.Vertex_New]);
        to.Vertex_A = uint16_t(vertex_order[from.Vertex_A]);
        to.Vertex_B = uint16_t(vertex_order[from.Vertex_B]);
        to.Face_0 = map_face(from.Face_0);
        to.Face_1 = map_face(from.Face_1);
        to.Fan_Start = map_face(from.Fan_Start);
        // In this case the field is written as a plain 0 and not renumbered, since mapping an old
        // face 0 could give another number.
        if ((from.Fan_B_1 == 0 || from.Fan_B_1 == -1) && from.Fan_A_Flag == 0)
            to.Fan_Start_2 = 0;
        else
            to.Fan_Start_2 = map_face(from.Fan_Start_2);
    }
    return out;
}

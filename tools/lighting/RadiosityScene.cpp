// The radiosity's engine side: import, corner links, colours, smoothing and emitter removal.
#include "lighting/RadiosityScene.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "platform/msgbox.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>

namespace
{
constexpr float kScene_Pi = 3.1415927f;
// The icons of the import's two boxes (they change nothing in the answer).
constexpr unsigned kRadiosity_Mb_Icon_Error = 0x10;
constexpr unsigned kRadiosity_Mb_Icon_Warning = 0x30;

void Log_Line(PROGRESS_LOG* log, const std::string& text)
{
    if (log != nullptr)
        log->Get_Stream() << text << "\r\n" << std::flush;
}

std::string Lower(const char* text)
{
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Whether a name contains a tag (both lower-cased); an absent name contains nothing.
bool Contains(const char* name, const std::string& lower_tag)
{
    return name != nullptr && Lower(name).find(lower_tag) != std::string::npos;
}

// The whole number after the first occurrence of the angle tag, in radians.
float Name_Angle(const char* name, const std::string& lower_tag)
{
    std::string lower = Lower(name);
    size_t at = lower.find(lower_tag);
    // Read as atoi reads it, but a number past the int limits stops there instead of overflowing.
    const long long read =
        at == std::string::npos ? 0 : std::strtoll(lower.c_str() + at + lower_tag.size(), nullptr, 10);
    const int degrees = int(std::clamp<long long>(read, INT_MIN, INT_MAX));
    return float(degrees) * (1.0f / 180.0f) * kScene_Pi;
}

// Calls visit(mesh) for every mesh of the tree: the node, its children last first, then a sector's members
// last first. Stops when visit returns false.
bool Walk_Meshes(ZPX_NODE* node, const std::function<bool(ZPX_MESH*)>& visit)
{
    if (node == nullptr)
        return true;
    if (node->Is_Kind_Of(zpx_id::MESH) && !visit(static_cast<ZPX_MESH*>(node)))
        return false;
    for (int i = node->Child_Count() - 1; i >= 0; --i)
        if (!Walk_Meshes(node->Get_Child(i), visit))
            return false;
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count() - 1; i >= 0; --i)
            if (!Walk_Meshes(sector->Get_Member(i), visit))
                return false;
    }
    return true;
}

ZPX_VECTOR World_Point(const ZPX_MATRIX& m, const ZPX_VECTOR& p)
{
    return ZPX_VECTOR(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                      p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                      p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14], 1.0f);
}

float Norm3(const ZPX_VECTOR& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit normal (p1 - p0) x (p2 - p0) of a face in its mesh's own positions; zero stays zero.
ZPX_VECTOR Face_Normal(const ZPX_VERTEX_DATA* data, const ZPX_FACE& face)
{
    const ZPX_VECTOR& p0 = data->Positions[face.Corners[0]];
    const ZPX_VECTOR& p1 = data->Positions[face.Corners[1]];
    const ZPX_VECTOR& p2 = data->Positions[face.Corners[2]];
    float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    ZPX_VECTOR n(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
    float length = Norm3(n);
    if (length > 0.0f)
        n = ZPX_VECTOR(n.x / length, n.y / length, n.z / length, 0.0f);
    return n;
}

const char* Name_Or_Empty(const ZPXC_NAMABLE* object)
{
    const char* name = object != nullptr ? object->Get_Name() : nullptr;
    return name != nullptr ? name : "";
}

// A new complex geometry with one vertex per face corner of source: corner k of face i is vertex 3i + k; the
// texture channels and face records are copied (the copies hold their materials and texture units). Null
// when memory runs out.
ZPX_COMPLEX_GEOM* Unweld_Geometry(ZPX_COMPLEX_GEOM* source)
{
    ZPX_REFERENCE* made = zpx_tools::Get_Kernel()->Create_Object(zpx_id::CXGM);
    if (made == nullptr)
        return nullptr;
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(made);
    geometry->Add_Ref();
    const int faces = source->Face_Count();
    const int vertices = 3 * faces;
    const ZPX_VERTEX_DATA* from = source->Get_Vertex_Data();
    bool ok = geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertices) == 0 &&
              geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, vertices) == 0 && geometry->Add_Faces(faces) == 0;
    for (int s = 0; ok && s < ZPX_VERTEX_MAX_UV_CHANNELS; ++s)
    {
        const ZPX_UV_CHANNEL& channel = from->Uv[s];
        if (channel.Count == 0 || channel.Items == nullptr)
            continue;
        ok = geometry->Set_Vertex_Components(uint32_t(s + 1) << ZPX_VERTEX_UV_SHIFT, channel.Count) == 0;
        if (ok)
            std::memcpy(geometry->Get_Vertex_Data()->Uv[s].Items, channel.Items,
                        sizeof(ZPX_UV) * size_t(channel.Count));
    }
    if (!ok)
    {
        geometry->Release();
        return nullptr;
    }
    ZPX_VERTEX_DATA* to = geometry->Get_Vertex_Data();
    ZPX_FACE* out = geometry->Get_Faces();
    const ZPX_FACE* in = source->Get_Faces();
    for (int i = 0; i < faces; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            int v = in[i].Corners[k];
            bool has_position = from->Positions != nullptr && v < from->Position_Count;
            bool has_normal = from->Normals != nullptr && v < from->Normal_Count;
            to->Positions[3 * i + k] = has_position ? from->Positions[v] : ZPX_VECTOR();
            to->Normals[3 * i + k] = has_normal ? from->Normals[v] : ZPX_VECTOR(0.0f, 0.0f, 0.0f, 0.0f);
        }
        std::memcpy(static_cast<void*>(&out[i]), &in[i], sizeof(ZPX_FACE));
        if (out[i].Material != nullptr)
            out[i].Material->Add_Ref();
        for (ZPX_TEXTURE_UNIT* texture : out[i].Textures)
            if (texture != nullptr)
                reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
        for (int k = 0; k < 3; ++k)
            out[i].Corners[k] = uint16_t(3 * i + k); // below 65536: the import refuses larger meshes
    }
    // The bounding sphere is derived data: a failure leaves the old one, which nothing here reads.
    (void)geometry->Refresh();
    return geometry;
}
} // namespace

void RadiosityScene::Clear()
{
    // Swapped with empty ones: the storage itself is given back, not only the contents.
    std::vector<RadiosityBinding>().swap(m_Bindings);
    std::vector<Mesh_Record>().swap(m_Meshes);
    std::vector<std::pair<ZPX_NODE*, ZPX_NODE*>>().swap(m_Emitters);
    std::vector<int32_t>().swap(m_Link_First);
    std::vector<int32_t>().swap(m_Link_Count);
    std::vector<Link>().swap(m_Links);
    m_Vertex_Total = m_Face_Total = 0;
    m_Imported = false;
    m_Database = nullptr;
    m_Scene = nullptr;
}

size_t RadiosityScene::Memory_Bytes() const
{
    return m_Bindings.capacity() * sizeof(RadiosityBinding) + m_Meshes.capacity() * sizeof(Mesh_Record) +
           m_Emitters.capacity() * sizeof(m_Emitters[0]) + m_Link_First.capacity() * sizeof(int32_t) +
           m_Link_Count.capacity() * sizeof(int32_t) + m_Links.capacity() * sizeof(Link);
}

RadiosityImportResult RadiosityScene::Import(ZPX_SCENE* scene, RadiosityDatabase* database,
                                             const RadiosityConfig& config, PROGRESS_LOG* log, bool interactive)
{
    Clear();
    if (scene == nullptr || database == nullptr)
        return RADIOSITY_IMPORT_NO_SCENE;
    database->Clear();
    bool warnings_on = true;
    m_Scene = scene;
    scene->Update();
    const std::string exclusion_tag = Lower(config.Exclusion_Tag.c_str());
    const std::string emitter_tag = Lower(config.Emitter_Tag.c_str());
    auto excluded = [&](ZPX_MESH* mesh)
    { return config.Exclusion_On != 0 && Contains(mesh->Get_Name(), exclusion_tag); };

    // Every mesh must carry an editable geometry small enough for one 16-bit vertex number per corner;
    // nothing in the scene changes before this holds.
    RadiosityImportResult refused = RADIOSITY_IMPORT_OK;
    Walk_Meshes(scene,
                [&](ZPX_MESH* mesh)
                {
                    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
                    if (geometry == nullptr)
                        return true;
                    if (!geometry->Is_Kind_Of(zpx_id::CXGM))
                    {
                        refused = RADIOSITY_IMPORT_NOT_COMPLEX;
                        return false;
                    }
                    int faces = static_cast<ZPX_COMPLEX_GEOM*>(geometry)->Face_Count();
                    if (faces > kRadiosity_Max_Mesh_Faces && !excluded(mesh))
                    {
                        Log_Line(log, "Error: the mesh \"" + std::string(Name_Or_Empty(mesh)) + "\" has " +
                                          std::to_string(faces) + " faces: at most " +
                                          std::to_string(kRadiosity_Max_Mesh_Faces) +
                                          " can be lit (one 16-bit vertex number per face corner)");
                        refused = RADIOSITY_IMPORT_TOO_MANY_FACES;
                        return false;
                    }
                    return true;
                });
    if (refused == RADIOSITY_IMPORT_NOT_COMPLEX)
    {
        Clear();
        const char* text = "Impossible de charger un mesh non complexe,\nvous devez exporter vos scene\nsans aucun "
                           "postprocess\n";
        if (interactive)
            (void)platform::MessageBox(text, "Erreur d'import",
                                       platform::kMbOk | kRadiosity_Mb_Icon_Error); // one button: OK
        else
            Log_Line(log, "Error: Erreur d'import: Impossible de charger un mesh non complexe, vous devez exporter "
                          "vos scene sans aucun postprocess");
        return refused;
    }
    if (refused != RADIOSITY_IMPORT_OK)
    {
        Clear();
        return refused;
    }

    // Collect: every mesh that is not excluded gets its one-vertex-per-corner geometry.
    RadiosityImportResult result = RADIOSITY_IMPORT_OK;
    Walk_Meshes(scene,
                [&](ZPX_MESH* mesh)
                {
                    if (excluded(mesh))
                    {
                        mesh->Hide();
                        mesh->Update();
                        return true;
                    }
                    auto* source = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
                    if (source == nullptr)
                        return true;
                    ZPX_MATRIX world = *mesh->Get_World_Matrix();
                    ZPX_COMPLEX_GEOM* unwelded = Unweld_Geometry(source);
                    if (unwelded == nullptr || mesh->Set_Geometry(unwelded) != 0)
                    {
                        if (unwelded != nullptr)
                            unwelded->Release();
                        result = RADIOSITY_IMPORT_NO_MEMORY;
                        return false;
                    }
                    unwelded->Release(); // the mesh holds it
                    Mesh_Record record{unwelded, mesh, world, m_Vertex_Total, m_Face_Total, unwelded->Face_Count(),
                                       false};
                    m_Vertex_Total += 3 * record.Face_Count;
                    m_Face_Total += record.Face_Count;
                    m_Meshes.push_back(record);
                    return true;
                });
    if (result != RADIOSITY_IMPORT_OK)
    {
        Log_Line(log, "Error: out of memory while the radiosity geometry was made");
        Clear();
        return result;
    }

    Build_Corner_Links(config);

    for (Mesh_Record& record : m_Meshes)
    {
        ZPX_COMPLEX_GEOM* geometry = record.Geometry;
        ZPX_MESH* mesh = record.Node;
        record.Emitter = Contains(mesh->Get_Name(), emitter_tag);
        const int faces = record.Face_Count;
        ZPX_FACE* face = geometry->Get_Faces();

        // Materials in order of first use; a mesh without any gets one of its last face's wire colour.
        std::vector<ZPX_MATERIAL*> materials;
        for (int i = 0; i < faces; ++i)
            if (face[i].Material != nullptr &&
                std::find(materials.begin(), materials.end(), face[i].Material) == materials.end())
                materials.push_back(face[i].Material);
        if (materials.empty())
        {
            ZPX_REFERENCE* made = zpx_tools::Get_Kernel()->Create_Object(zpx_id::MATL);
            if (made != nullptr)
            {
                auto* material = static_cast<ZPX_MATERIAL*>(made);
                material->Add_Ref();
                (void)material->Set_Flags(0); // a plain field store
                if (faces > 0)
                {
                    const float* wire = face[faces - 1].Wire_Color;
                    ZPX_COLOR colour(wire[0], wire[1], wire[2], wire[3]);
                    material->Get_Parameters()->Diffuse = colour;
                    material->Get_Parameters()->Ambient = colour;
                    (void)material->Set_Field_Value(zpx_field::Material_Specular, &colour); // a known field
                }
                for (int i = 0; i < faces; ++i)
                {
                    face[i].Material = material;
                    material->Add_Ref();
                }
                materials.push_back(material);
                material->Release(); // the faces hold it
            }
            if (warnings_on)
            {
                std::string name = Name_Or_Empty(mesh);
                if (interactive)
                {
                    char text[512];
                    std::snprintf(text, sizeof text,
                                  "L'objet %s ne contient pas de mat\xE9riau assign\xE9.\nContinuer \xE0 afficher les "
                                  "avertissements ?",
                                  name.c_str());
                    if (platform::MessageBox(text, "Avertissement", platform::kMbYesNo | kRadiosity_Mb_Icon_Warning) !=
                        platform::kIdYes)
                        warnings_on = false;
                }
                else // a batch build: the line, and the default answer Yes (warnings stay on)
                    Log_Line(log, "Warning : L'objet " + name + " ne contient pas de mat\xE9riau assign\xE9.");
            }
        }

        // Surfaces: reflectance 1 and no emission, or for an emitter reflectance 0 and its material's colour.
        std::vector<RadiositySurface> surfaces;
        for (ZPX_MATERIAL* material : materials)
        {
            (void)material->Set_Flags(material->Get_Flags() | 1u); // a plain field store
            RadiositySurface surface{};
            const ZPX_COLOR& colour = material->Get_Parameters()->Diffuse;
            for (int c = 0; c < 3; ++c)
            {
                surface.Reflectance[c] = record.Emitter ? 0.0f : 1.0f;
                surface.Emission[c] = record.Emitter ? (&colour.r)[c] : 0.0f;
            }
            surfaces.push_back(surface);
        }
        std::vector<RadiosityTriangle> triangles(static_cast<size_t>(faces));
        for (int i = 0; i < faces; ++i)
        {
            auto at = std::find(materials.begin(), materials.end(), face[i].Material);
            triangles[size_t(i)].Surface = at == materials.end() ? 0 : int32_t(at - materials.begin());
            for (int k = 0; k < 3; ++k)
                triangles[size_t(i)].Corners[k] = 3 * i + k;
        }
        if (surfaces.empty())
            surfaces.push_back(RadiositySurface{{1, 1, 1}, {0, 0, 0}}); // no material could be made
        // Scaled world positions.
        const int vertex_count = 3 * faces;
        const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        std::vector<float> positions(size_t(vertex_count) * 3);
        for (int v = 0; v < vertex_count; ++v)
        {
            ZPX_VECTOR w = World_Point(record.World, data->Positions[v]);
            positions[size_t(3 * v)] = w.x * config.Position_Scale;
            positions[size_t(3 * v + 1)] = w.y * config.Position_Scale;
            positions[size_t(3 * v + 2)] = w.z * config.Position_Scale;
        }
        int32_t dropped = 0;
        int32_t first = database->Add_Object(positions.data(), vertex_count, surfaces.data(), int32_t(surfaces.size()),
                                             triangles.data(), faces, &dropped);
        if (dropped > 0)
            Log_Line(log, "Warning : " + std::to_string(dropped) + " face" + (dropped > 1 ? "s" : "") +
                              " without finite corners" + " of \"" + Name_Or_Empty(mesh) +
                              "\" left out of the radiosity");

        RadiosityBinding binding;
        binding.Node = mesh;
        binding.First_Vertex = first;
        binding.Vertex_Count = vertex_count;
        if (data->Color_Count == 0 && geometry->Set_Vertex_Components(ZPX_VERTEX_COLORS, vertex_count) != 0)
        {
            Log_Line(log, "Error: out of memory while the radiosity geometry was made");
            Clear();
            database->Clear();
            return RADIOSITY_IMPORT_NO_MEMORY;
        }
        ZPX_VERTEX_DATA* colored = geometry->Get_Vertex_Data();
        for (int v = 0; v < colored->Color_Count; ++v)
            colored->Colors[v] = {0xFFFFFFFFu, 0xFF000000u};
        if (record.Emitter)
        {
            ZPX_NODE* parent = mesh->Get_Parent();
            m_Emitters.emplace_back(mesh, parent != nullptr ? parent : static_cast<ZPX_NODE*>(scene));
        }
        else
        {
            binding.Geometry = geometry;
            binding.Colors = colored->Colors;
        }
        m_Bindings.push_back(binding);
    }
    database->Finish();
    scene->Update();
    m_Database = database;
    m_Intensity = 1.0;
    m_Imported = true;
    return RADIOSITY_IMPORT_OK;
}

void RadiosityScene::Build_Corner_Links(const RadiosityConfig& config)
{
    const size_t total = size_t(m_Vertex_Total);
    std::vector<ZPX_VECTOR> world(total);
    std::vector<int32_t> mesh_of(total);
    float largest = 0.0f;
    for (size_t m = 0; m < m_Meshes.size(); ++m)
    {
        const Mesh_Record& record = m_Meshes[m];
        const ZPX_VERTEX_DATA* data = record.Geometry->Get_Vertex_Data();
        for (int v = 0; v < 3 * record.Face_Count; ++v)
        {
            size_t g = size_t(record.First_Vertex + v);
            world[g] = World_Point(record.World, data->Positions[v]);
            mesh_of[g] = int32_t(m);
            largest = std::max(largest, Norm3(world[g]));
        }
    }
    // Which corners are linked is the rule of the distance hash: two corners of one bucket (the distance
    // from the origin over the largest, in 65536 steps) closer than the weld distance. The links are found
    // here with flat arrays (the buckets counted and filled, each sorted along x and searched within a
    // window of the weld distance) rather than with pooled lists and chains; the window only skips pairs
    // too far apart in x, so every pair of a bucket that the chains would link is linked, and no other.
    // The links of a corner come in another order than the chains' (by x, not last inserted first); the
    // colours come out the same: smoothing adds the linked corners' bytes (whole numbers, exact in a float
    // whatever the order) and writes the one average to every member of a group, so the order changes
    // neither the sums nor which corners are written.
    // Buckets by distance from the origin; each bucket lists its vertices last inserted first.
    constexpr size_t kBuckets = 65536;
    std::vector<int32_t> bucket_of(total);
    std::vector<int32_t> bucket_count(kBuckets + 1, 0);
    for (size_t g = 0; g < total; ++g)
    {
        float key = largest > 0.0f ? Norm3(world[g]) / largest * 65535.0f : 0.0f;
        bucket_of[g] = std::clamp(int32_t(key), 0, int32_t(kBuckets - 1));
        ++bucket_count[size_t(bucket_of[g]) + 1];
    }
    for (size_t b = 0; b < kBuckets; ++b)
        bucket_count[b + 1] += bucket_count[b];
    std::vector<int32_t> order(total);
    {
        std::vector<int32_t> fill(bucket_count.begin(), bucket_count.end() - 1);
        for (size_t g = total; g-- > 0;)
            order[size_t(fill[size_t(bucket_of[g])]++)] = int32_t(g);
    }
    // Face normals in each mesh's own positions.
    std::vector<ZPX_VECTOR> normal(static_cast<size_t>(m_Face_Total));
    for (const Mesh_Record& record : m_Meshes)
    {
        const ZPX_VERTEX_DATA* data = record.Geometry->Get_Vertex_Data();
        const ZPX_FACE* faces = record.Geometry->Get_Faces();
        for (int f = 0; f < record.Face_Count; ++f)
            normal[size_t(record.First_Face + f)] = Face_Normal(data, faces[f]);
    }
    m_Link_First.assign(total, 0);
    m_Link_Count.assign(total, 0);
    m_Links.clear();
    const float weld = config.Weld_Distance;
    // Within a bucket only corners closer than the weld distance are linked; sorted along x, a corner needs
    // comparing only with those whose x lies within that distance of its own (a little more, for rounding).
    const float window = weld * 1.0001f + 1e-30f;
    std::vector<int32_t> sorted;
    for (size_t b = 0; weld > 0.0f && b < kBuckets; ++b)
    {
        int32_t begin = bucket_count[b], end = bucket_count[b + 1];
        if (end - begin < 2)
            continue;
        sorted.assign(order.begin() + begin, order.begin() + end);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int32_t x, int32_t y) { return world[size_t(x)].x < world[size_t(y)].x; });
        const int32_t n = int32_t(sorted.size());
        int32_t low = 0;
        for (int32_t ia = 0; ia < n; ++ia)
        {
            int32_t a = sorted[size_t(ia)];
            const ZPX_VECTOR& pa = world[size_t(a)];
            while (pa.x - world[size_t(sorted[size_t(low)])].x > window)
                ++low;
            const Mesh_Record& ma = m_Meshes[size_t(mesh_of[size_t(a)])];
            int32_t face_a = ma.First_Face + (a - ma.First_Vertex) / 3;
            m_Link_First[size_t(a)] = int32_t(m_Links.size());
            for (int32_t ib = low; ib < n; ++ib)
            {
                int32_t b_vertex = sorted[size_t(ib)];
                const ZPX_VECTOR& pb = world[size_t(b_vertex)];
                if (pb.x - pa.x > window)
                    break;
                if (b_vertex == a)
                    continue;
                float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
                if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < weld))
                    continue;
                int32_t mesh_b = mesh_of[size_t(b_vertex)];
                const Mesh_Record& mb = m_Meshes[size_t(mesh_b)];
                int32_t local = b_vertex - mb.First_Vertex;
                int32_t face_b = mb.First_Face + local / 3;
                float value = 0.0f;
                if (face_b != face_a)
                {
                    const ZPX_VECTOR& nf = normal[size_t(face_a)];
                    const ZPX_VECTOR& ng = normal[size_t(face_b)];
                    float dot = std::min(1.0f, nf.x * ng.x + nf.y * ng.y + nf.z * ng.z);
                    value = kScene_Pi - std::acos(std::max(-1.0f, dot));
                }
                m_Links.push_back({mesh_b, local / 3, local % 3, value});
            }
            m_Link_Count[size_t(a)] = int32_t(m_Links.size()) - m_Link_First[size_t(a)];
        }
    }
}

float RadiosityScene::Smoothing_Threshold(int32_t mesh_a, int32_t face_f, int32_t mesh_b, int32_t face_g,
                                          const std::string& hard_tag, const std::string& angle_tag,
                                          const RadiosityConfig& config) const
{
    float t = config.Smoothing_Threshold;
    if (config.Uniform_Smoothing == 0)
    {
        if (config.Object_Tags_On != 0)
        {
            const char* a = m_Meshes[size_t(mesh_a)].Node->Get_Name();
            if (Contains(a, hard_tag))
                t = kScene_Pi;
            else if (Contains(a, angle_tag))
                t = Name_Angle(a, angle_tag);
            if (mesh_b != mesh_a)
            {
                const char* b = m_Meshes[size_t(mesh_b)].Node->Get_Name();
                if (Contains(b, hard_tag))
                    t = kScene_Pi;
                else if (Contains(b, angle_tag) && Name_Angle(b, angle_tag) > t)
                    t = Name_Angle(b, angle_tag);
            }
        }
        if (config.Material_Tags_On != 0)
        {
            if (t == kScene_Pi)
                return kScene_Pi - 0.01f;
            const ZPX_MATERIAL* ma = m_Meshes[size_t(mesh_a)].Geometry->Get_Faces()[face_f].Material;
            const ZPX_MATERIAL* mb = m_Meshes[size_t(mesh_b)].Geometry->Get_Faces()[face_g].Material;
            const char* name_a = ma != nullptr ? ma->Get_Name() : nullptr;
            const char* name_b = mb != nullptr ? mb->Get_Name() : nullptr;
            if (Contains(name_a, hard_tag))
                return kScene_Pi - 0.01f;
            float ta = Contains(name_a, angle_tag) ? Name_Angle(name_a, angle_tag) : t;
            float tb = Contains(name_b, hard_tag)    ? kScene_Pi
                       : Contains(name_b, angle_tag) ? Name_Angle(name_b, angle_tag)
                                                     : t;
            t = std::max(ta, tb);
        }
    }
    return t == kScene_Pi ? kScene_Pi - 0.01f : t;
}

ZPX_VERTEX_COLOR* RadiosityScene::Colour_Of(int32_t mesh, int32_t vertex) const
{
    const RadiosityBinding& binding = m_Bindings[size_t(mesh)];
    return binding.Colors != nullptr ? &binding.Colors[vertex] : nullptr;
}

void RadiosityScene::Smooth_Colours(const RadiosityConfig& config, const std::string& hard_tag,
                                    const std::string& angle_tag)
{
    std::vector<uint8_t> written(size_t(m_Vertex_Total), 0);
    auto channels = [](const ZPX_VERTEX_COLOR& c, float* out)
    {
        out[0] += float((c.Color >> 16) & 255), out[1] += float((c.Color >> 8) & 255), out[2] += float(c.Color & 255);
        out[3] += float((c.Second >> 16) & 255), out[4] += float((c.Second >> 8) & 255),
            out[5] += float(c.Second & 255);
    };
    std::vector<std::pair<int32_t, int32_t>> group;
    for (size_t m = 0; m < m_Bindings.size(); ++m)
    {
        const RadiosityBinding& binding = m_Bindings[m];
        if (binding.Colors == nullptr || binding.Geometry == nullptr)
            continue;
        const Mesh_Record& record = m_Meshes[m];
        for (int32_t i = 0; i < binding.Vertex_Count; ++i)
        {
            size_t global = size_t(record.First_Vertex + i);
            if (written[global])
                continue;
            float sums[6] = {0, 0, 0, 0, 0, 0};
            channels(binding.Colors[i], sums);
            float count = 1.0f;
            group.assign(1, {i, int32_t(m)});
            int32_t face = i / 3;
            for (int32_t l = 0; l < m_Link_Count[global]; ++l)
            {
                const Link& link = m_Links[size_t(m_Link_First[global] + l)];
                if (m_Bindings[size_t(link.Mesh)].Colors == nullptr)
                    continue;
                if (!(Smoothing_Threshold(int32_t(m), face, link.Mesh, link.Face, hard_tag, angle_tag, config) <
                      link.Value))
                    continue;
                int32_t vertex = m_Meshes[size_t(link.Mesh)].Geometry->Get_Faces()[link.Face].Corners[link.Corner];
                channels(*Colour_Of(link.Mesh, vertex), sums);
                count += 1.0f;
                group.emplace_back(vertex, link.Mesh);
            }
            uint32_t bytes[6];
            for (int c = 0; c < 6; ++c)
                bytes[c] = uint32_t(sums[c] / count);
            for (const auto& [vertex, mesh] : group)
            {
                size_t g = size_t(m_Meshes[size_t(mesh)].First_Vertex + vertex);
                if (written[g])
                    continue;
                written[g] = 1;
                ZPX_VERTEX_COLOR* colour = Colour_Of(mesh, vertex);
                colour->Color = (colour->Color & 0xFF000000u) | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
                colour->Second = (colour->Second & 0xFF000000u) | bytes[3] << 16 | bytes[4] << 8 | bytes[5];
                Apply_Gamma(colour);
            }
        }
    }
}

void RadiosityScene::Build_Gamma_Table(float gamma)
{
    double exponent = 1.0 / double(gamma);
    // Entries are held to 0 .. 255: a negative gamma raised them past 255, which a byte wraps round to a dark
    // value, and a gamma of 0 or a value that is not a number gave no number at all.
    auto entry = [&](double x)
    {
        double value = std::trunc(256.0 * std::pow(x, exponent));
        return uint8_t(std::isfinite(value) ? std::clamp(value, 0.0, 255.0) : 0.0);
    };
    for (int i = 1; i < 256; ++i)
        m_Gamma[i] = entry(double(i) / 256.0);
    m_Gamma[0] = entry(1.0 / 512.0);
}

void RadiosityScene::Apply_Gamma(ZPX_VERTEX_COLOR* color) const
{
    uint32_t c = color->Color;
    color->Color = (c & 0xFF000000u) | uint32_t(m_Gamma[(c >> 16) & 255]) << 16 |
                   uint32_t(m_Gamma[(c >> 8) & 255]) << 8 | uint32_t(m_Gamma[c & 255]);
}

void RadiosityScene::Apply_Results(float brightness, float overflow, float gamma, const RadiosityConfig& config)
{
    if (m_Database == nullptr || !m_Imported)
        return;
    m_Intensity = double(config.Intensity) * 10.0;
    Build_Gamma_Table(gamma);
    const std::string hard_tag = Lower(config.Hard_Edge_Tag.c_str());
    const std::string angle_tag = Lower(config.Angle_Tag.c_str());
    const float f = brightness * float(m_Intensity);
    const float ambient[3] = {float(config.Ambient[0]) * 0.003921569f, float(config.Ambient[1]) * 0.003921569f,
                              float(config.Ambient[2]) * 0.003921569f};
    // A byte of a channel: trunc(255 x value); values outside 0 .. 1 (negative ambient) are held to it.
    auto byte = [](float value) { return uint32_t(std::clamp(255.0f * value, 0.0f, 255.0f)); };
    for (const RadiosityBinding& binding : m_Bindings)
    {
        if (binding.Colors == nullptr)
            continue;
        for (int32_t i = 0; i < binding.Vertex_Count; ++i)
        {
            const float* light = m_Database->Vertices[size_t(binding.First_Vertex + i)].Light;
            float c[3], n[3], over[3] = {0, 0, 0};
            float m = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                c[k] = light[k] * f + ambient[k];
                m = std::max(m, c[k]);
            }
            for (int k = 0; k < 3; ++k)
            {
                n[k] = m > 1.0f ? c[k] / m : c[k];
                if (m > 1.0f)
                    over[k] = c[k] - n[k];
            }
            uint32_t second[3];
            for (int k = 0; k < 3; ++k)
            {
                float e = overflow * over[k];
                second[k] = byte(e > 1.0f ? 1.0f : e);
            }
            binding.Colors[i].Color = 0xFF000000u | byte(n[0]) << 16 | byte(n[1]) << 8 | byte(n[2]);
            binding.Colors[i].Second = 0xFF000000u | second[0] << 16 | second[1] << 8 | second[2];
        }
    }
    Smooth_Colours(config, hard_tag, angle_tag);
}

void RadiosityScene::Remove_Emitters()
{
    for (auto& [mesh, parent] : m_Emitters)
    {
        // The reference keeps the mesh alive through its removal and is given back afterwards: kept, it leaked
        // every removed emitter with its geometry and materials for the life of the process.
        mesh->Add_Ref();
        (void)parent->Remove_Child_Node(mesh); // 4 only when it is no longer in the tree: nothing to remove
        mesh->Release();
    }
    m_Emitters.clear();
    if (m_Scene != nullptr)
        m_Scene->Update();
}

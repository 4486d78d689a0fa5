/*
 * Works out mipmap coefficients for a scene's textures from how far they stretch over the meshes
 * that draw them. Process runs the scene in up to 20 passes; Process_Node sends meshes through
 * Tune_Geometry, which converts other geometry kinds to faces, and Tune_Faces sums the world
 * length per texture length of their edges. During a pass the texture's own coefficient holds that
 * sum and m_Counts the number of edges, and Process then turns the two into the final value. The
 * state arrays share the index of the device's texture list. Textures with only unusable edges get
 * another pass with a lower threshold.
 */
#include "texture/Ps2MipmapTune.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/SceneComplexify.h"
#include "zpx/fx.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

namespace
{
constexpr int32_t kTune_False = 0;
// The threshold halves after each failed pass, so the last pass works with 0.000001 / 2^19, about
// 1.9e-12.
constexpr int kLast_Pass = 20;
constexpr float kScreen = 640.0f;

const char* Name_Of(const ZPXC_NAMABLE* object)
{
    // A null object and a null name both become "", since the callers build strings and print with
    // the result.
    const char* name = object != nullptr ? object->Get_Name() : nullptr;
    return name != nullptr ? name : "";
}

// Releases an object that arrived unheld.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        // Taking a reference and giving it back lets the count fall to zero through Release, which
        // frees an object nobody else holds.
        object->Add_Ref();
        object->Release();
    }
}
} // namespace

// The entry keeps the address of its default value, so that value has to be a constant that lives
// as long as the program.
ZPX_FIELD_INFO PS2_MIPMAP_TUNE::Fields[1] = {
    {ZPX_FIELD_OFFSET(PS2_MIPMAP_TUNE, m_Unprocessed_Only), zpx_tools_field::Tune_Unprocessed_Only,
     "tune unprocessed textures only", &kTune_False},
};

ZPX_LABEL_CLASS(PS2_MIPMAP_TUNE, zpx_tools_id::PSMT, zpx_tools_id::SCEP, Fields, "Ps2 mipmapping tune");

PS2_MIPMAP_TUNE::PS2_MIPMAP_TUNE()
{
    Reset_Fields();
}

// Linear search that gives the index shared by m_Counts, m_Seen, m_Ever_Seen and m_Original. The
// result is -1 for a null texture or one outside the device's list, and callers must test for it
// before indexing.
int PS2_MIPMAP_TUNE::Find_Texture(ZPX_TEXTURE_UNIT* texture) const
{
    if (m_Device == nullptr || texture == nullptr)
        return -1;
    for (int i = 0; i < m_Device->Texture_Count(); ++i)
        if (m_Device->Get_Texture(i) == texture)
            return i;
    return -1;
}

ZPX_SCENE* PS2_MIPMAP_TUNE::Process(ZPX_SCENE* scene)
{
    PROGRESS_LOG* log = Get_Log();
    auto line = [&](const std::string& text)
    {
        if (log != nullptr)
            log->Get_Stream() << text << std::endl;
    };
    line("Tuning mipmaps coefficients for Playstation 2 target");
    if (scene == nullptr)
        return nullptr;
    m_Device = scene->Get_Gfx();
    int count = m_Device != nullptr ? m_Device->Texture_Count() : 0;
    // A count of 0 means no usable edge yet, a positive one is the number of edges summed in this
    // pass, and -1 means the texture is finished or left out.
    m_Counts.assign(size_t(count), 0);
    m_Seen.assign(size_t(count), 0);
    m_Ever_Seen.assign(size_t(count), 0);
    m_Original.assign(size_t(count), kUnset);
    // Compared with squared texture lengths: 0.000001 stands for an edge covering 0.001 of the
    // texture, about a quarter of a texel at a size of 256.
    m_Uv_Threshold = 0.000001f;
    for (int i = 0; i < count; ++i)
    {
        ZPX_TEXTURE_UNIT* texture = m_Device->Get_Texture(i);
        // A null entry of the device's list is left out (reading its coefficient would crash the job).
        if (texture == nullptr || (m_Unprocessed_Only && texture->Get_Mipmap_Coefficient() != kUnset))
        {
            // The count of -1 keeps later steps away from this texture, so its coefficient stays
            // as it is and a null entry is never dereferenced.
            m_Seen[size_t(i)] = m_Ever_Seen[size_t(i)] = 1;
            m_Counts[size_t(i)] = -1;
            continue;
        }
        // Saved before the coefficient is cleared to serve as the running sum; Process_Node puts
        // it back for effect textures.
        m_Original[size_t(i)] = texture->Get_Mipmap_Coefficient();
        texture->Set_Mipmap_Coefficient(0.0f);
    }
    ZPX_SCENE* result = nullptr;
    bool ok = true;
    for (int pass = 1; pass <= kLast_Pass; ++pass)
    {
        ok = true;
        scene->Update();
        result = SCENE_PROCESSOR::Process(scene);
        for (int i = 0; i < count; ++i)
        {
            int32_t& edges = m_Counts[size_t(i)];
            ZPX_TEXTURE_UNIT* texture = m_Device->Get_Texture(i);
            // Faces drew this texture, but none of their edges could be used. The mark is cleared
            // so that the next pass decides afresh, and ok = false asks for that pass.
            if (edges == 0 && m_Seen[size_t(i)] != 0)
            {
                ok = false;
                m_Seen[size_t(i)] = 0;
            }
            else if (edges > 0)
            {
                // Mean world length covered by one full texture width or height. A mean of 20
                // gives log2(640 / 20) = 5.
                float mean = texture->Get_Mipmap_Coefficient() / float(edges);
                texture->Set_Mipmap_Coefficient(std::log2(kScreen / mean));
                // Closes the texture: later passes skip it, so the finished value is not taken for
                // a sum and added to.
                edges = -1;
            }
        }
        if (!ok)
            m_Uv_Threshold *= 0.5f;
        // Without this the next pass would find every geometry already processed and measure
        // nothing.
        m_Processed.clear();
        if (ok)
            break;
    }
    if (!ok)
    {
        line("Warning: Possibly bad tuning for texture(s):");
        for (int i = 0; i < count; ++i)
            if (m_Counts[size_t(i)] == 0)
                line(std::string("Tex  : ") + Name_Of(m_Device->Get_Texture(i)));
    }
    // Textures that nothing drew keep no made-up value: they read as not tuned.
    for (int i = 0; i < count; ++i)
        if (m_Counts[size_t(i)] == 0 && m_Ever_Seen[size_t(i)] == 0)
            m_Device->Get_Texture(i)->Set_Mipmap_Coefficient(kUnset);
    return result;
}

int PS2_MIPMAP_TUNE::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        // A geometry shared by several nodes is measured once per pass, with the world matrix of
        // the first node that reaches it.
        if (geometry == nullptr || std::find(m_Processed.begin(), m_Processed.end(), geometry) != m_Processed.end())
            return 0;
        m_Processed.push_back(geometry);
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* complexify = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::SCCY) : nullptr;
        if (complexify == nullptr || !complexify->Is_Kind_Of(zpx_tools_id::SCCY))
        {
            Drop(complexify);
            return 0;
        }
        // The created object arrives unheld; this reference keeps it alive until the Release after
        // tuning.
        complexify->Add_Ref();
        m_Complexify = static_cast<SCENE_PROCESSOR*>(complexify);
        m_Complexify->Set_Log(Get_Log());
        Tune_Geometry(node, geometry);
        // Cleared before the Release so that no pointer to the released object remains;
        // Tune_Geometry does nothing while it is null.
        m_Complexify = nullptr;
        complexify->Release();
    }
    else if (node->Is_Kind_Of(zpx_id::FXQP) || node->Is_Kind_Of(zpx_id::FXLT))
    {
        // Particle (and projector) and light-effect textures are never tuned: they get their coefficient from
        // before the run back. Leaving the value the pass holds would leave 0, or a raw sum of the edge ratios
        // of faces met before this node, as the texture's coefficient: a wrong mipmap choice on the console.
        // A texture outside the device's list has no index, and marking index -1 would write before the arrays.
        int i = Find_Texture(node->Is_Kind_Of(zpx_id::FXLT) ? static_cast<ZPX_LIGHT_EFFECT*>(node)->Get_Texture()
                                                            : static_cast<ZPX_PARTICLE_SYSTEM*>(node)->Get_Texture());
        if (i >= 0 && m_Counts[size_t(i)] != -1)
        {
            // Also discards whatever sum mesh faces have added in this pass. The count of -1 below
            // then stops faces met later from adding to the restored value.
            m_Device->Get_Texture(i)->Set_Mipmap_Coefficient(m_Original[size_t(i)]);
            m_Seen[size_t(i)] = m_Ever_Seen[size_t(i)] = 1;
            m_Counts[size_t(i)] = -1;
        }
    }
    return 0;
}

void PS2_MIPMAP_TUNE::Tune_Geometry(ZPX_NODE* node, ZPX_GEOMETRY* geometry)
{
    if (geometry == nullptr || m_Complexify == nullptr)
        return;
    auto* complexify = static_cast<SCENE_COMPLEXIFY*>(m_Complexify);
    const ZPX_CLASS_INFO* info = geometry->Get_Class_Info();
    ZPX_ID id = info->Id;
    // A class registered as the substitute of its parent is handled under the parent's id. A
    // substitute for PRIM, for example, takes the PRIM branch although its own id differs.
    if (info->Parent != nullptr && info->Parent->Substitute != nullptr && info->Parent->Substitute->Id == id)
        id = info->Parent->Id;
    auto tune_converted = [this, node](ZPX_COMPLEX_GEOM* faces)
    {
        if (faces == nullptr)
            return; // a null conversion is skipped
        // The conversion is held only while its faces are measured; the Release below lets it go.
        faces->Add_Ref();
        Tune_Faces(node, faces);
        faces->Release();
    };
    if (id == zpx_id::CXGM)
        Tune_Faces(node, static_cast<ZPX_COMPLEX_GEOM*>(geometry));
    else if (id == zpx_id::PRIM)
        tune_converted(complexify->Convert_Primitive(static_cast<ZPX_PRIMITIVE*>(geometry)));
    else if (id == zpx_id::SKIM)
        tune_converted(complexify->Convert_Primitive_Skin(static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry), node));
    else if (id == zpx_id::PRGM)
        tune_converted(complexify->Convert_Progressive(static_cast<ZPX_PROGRESSIVE_GEOM*>(geometry)));
    else if (id == zpx_id::PSKM)
        tune_converted(complexify->Convert_Progressive_Skin(static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(geometry), node));
    else if (id == zpx_id::MTGM || id == zpx_id::STGM)
    {
        ZPX_LIGHT_SET* lights = nullptr;
        ZPX_MULTI_GEOM* parts = id == zpx_id::MTGM
                                    ? complexify->Convert_Multi(static_cast<ZPX_MULTI_GEOM*>(geometry))
                                    : complexify->Convert_Static(static_cast<ZPX_STATIC_GEOM*>(geometry), &lights);
        // Only the parts matter for tuning, so a light set handed back by the static conversion is
        // released at once.
        if (lights != nullptr)
            lights->Release();
        if (parts != nullptr)
        {
            parts->Add_Ref();
            for (int i = 0; i < parts->Part_Count(); ++i)
                if (parts->Get_Part(i) != geometry) // a part that is the geometry itself would recurse forever
                    Tune_Geometry(node, parts->Get_Part(i));
            parts->Release();
        }
    }
    else if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << "Unknown geom type '" << Name_Of(node) << "'" << std::endl;
}

void PS2_MIPMAP_TUNE::Tune_Faces(ZPX_NODE* node, ZPX_COMPLEX_GEOM* geometry)
{
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        log->Printf("Tuning texture mipmaps for mesh %s", Name_Of(node));
    const ZPX_MATRIX matrix = *node->Get_World_Matrix();
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    const ZPX_FACE* faces = geometry->Get_Faces();
    ZPX_TEXTURE_UNIT* previous = nullptr;
    int index = -1;
    for (int f = 0; f < geometry->Face_Count(); ++f)
    {
        // Only faces with a material that has flag 0x100 and a texture in the first slot are
        // measured; other texture slots play no part.
        const ZPX_FACE& face = faces[f];
        ZPX_TEXTURE_UNIT* texture = face.Textures[0];
        if (face.Material == nullptr || (face.Material->Get_Parameters()->Flags & 0x100u) == 0 || texture == nullptr)
            continue;
        ZPX_IMAGE* image = texture->Get_Image();
        int width = 0, height = 0;
        if (image != nullptr)
        {
            width = image->Get_Header()->Width;
            height = image->Get_Header()->Height;
        }
        // An image of no texels is skipped as a missing one: dividing the coordinates by 0 would add infinite
        // ratios and end in a coefficient of minus infinity.
        if (image == nullptr || width <= 0 || height <= 0)
        {
            if (log != nullptr)
                log->Get_Stream() << "Warning: texture " << Name_Of(texture)
                                  << " has no associated image, spipping face ..." << std::endl;
            continue;
        }
        // Runs of faces with the same texture reuse the index instead of searching the list again.
        // previous and index must change together, or faces would count for the wrong texture.
        if (texture != previous || f == 0)
            index = Find_Texture(texture);
        previous = texture;
        // Leaves out textures outside the device's list, and those finished or excluded, whose
        // coefficient is no longer a running sum.
        if (index < 0 || m_Counts[size_t(index)] < 0)
            continue;
        // A corner or coordinate index past its array (a damaged scene file) would read outside the vertex
        // data: the face is skipped.
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside =
                inside && int32_t(face.Corners[k]) < data->Position_Count && int32_t(face.Uv[0][k]) < data->Uv[0].Count;
        if (!inside)
            continue;
        // Marked before any edge is tested: a texture seen with a count still at 0 is how Process
        // knows that it needs a lower threshold.
        m_Seen[size_t(index)] = m_Ever_Seen[size_t(index)] = 1;
        float w = float(width), h = float(height);
        ZPX_VECTOR p[3];
        float s[3], t[3];
        for (int k = 0; k < 3; ++k)
        {
            // Positions go to world space, so the node's scale counts. Texture coordinates are
            // divided by the image size, so 128 on a width of 256 becomes 0.5.
            p[k] = data->Positions[face.Corners[k]] * matrix;
            s[k] = data->Uv[0].Items[face.Uv[0][k]].u / w;
            t[k] = data->Uv[0].Items[face.Uv[0][k]].v / h;
        }
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            // Pairs the corners 0-1, 1-2 and 2-0, so each edge of the triangle is measured once.
            int j = (k + 1) % 3;
            float ds = s[j] - s[k], dt = t[j] - t[k];
            float dx = p[j].x - p[k].x, dy = p[j].y - p[k].y, dz = p[j].z - p[k].z;
            float uv2 = ds * ds + dt * dt;
            float w2 = dx * dx + dy * dy + dz * dz;
            // Edges with almost no texture length would give huge ratios and spoil the mean, and
            // edges of no world length would divide by zero.
            if (uv2 >= m_Uv_Threshold && w2 != 0.0f)
            {
                ++m_Counts[size_t(index)];
                // World length divided by texture length: a world length of 10 over half the
                // texture gives 1 / sqrt(0.25 / 100) = 20. Count and sum grow together, as the
                // mean needs both.
                sum += 1.0f / std::sqrt(uv2 / w2);
            }
        }
        // Adds to what earlier faces and meshes left in this pass, starting from the 0 that
        // Process set.
        texture->Set_Mipmap_Coefficient(texture->Get_Mipmap_Coefficient() + sum);
    }
}

// Settings page, dialog 2021: its one field.
const FIELD_PAGE::LAYOUT& PS2_MIPMAP_TUNE::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {1125, platform::ControlKind::CheckBox, "Tune unprocessed textures only"},
        },
    };
    // Keeps the address of the template, so both are static. The control number 1125 must be the
    // same in both, as it ties the check box to the field.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1125, zpx_tools_field::Tune_Unprocessed_Only, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int PS2_MIPMAP_TUNE::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "PS2_MIPMAP_TUNE::Create_Dialog");
}

int PS2_MIPMAP_TUNE::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

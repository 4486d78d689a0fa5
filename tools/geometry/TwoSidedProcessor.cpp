#include "geometry/TwoSidedProcessor.h"

#include "frame/ProgressLog.h"
#include "frame/ToolIds.h"
#include "geometry/TwoSided.h"
#include "zpx/keys.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <new>
#include <ostream>
#include <vector>

ZPX_LABEL_CLASS(TWO_SIDED, zpx_tools_id::TWSD, zpx_tools_id::SCEP, ZPX_NO_FIELDS, "Two Sided");

TWO_SIDED::TWO_SIDED()
{
    Reset_Fields();
}

ZPX_SCENE* TWO_SIDED::Process(ZPX_SCENE* scene)
{
    ZPX_SCENE* result = SCENE_PROCESSOR::Process(scene);
    if (result == nullptr)
        return nullptr;
    auto clear = [](ZPX_MATERIAL* material)
    {
        if (material != nullptr && (material->Get_Flags() & zpx_geometry::MATERIAL_TWO_SIDED) != 0)
            material->Set_Flags(material->Get_Flags() & ~zpx_geometry::MATERIAL_TWO_SIDED);
    };
    for (int i = 0; i < result->Material_Count(); ++i)
        clear(result->Get_Material(i));
    // The scene's material list is filled by the exporter; a scene made by our own makers (the level and sample
    // scenes) has none until the material merge rebuilds it. Clearing the list alone left the flag on the faces
    // just doubled: the renderer then drew both twins without culling (the walls z-fought), and a second run
    // doubled them again. The materials of the faces the walk met lose the flag as well.
    for (int32_t i = 0; i < m_Met_Materials.Count; ++i)
        clear(m_Met_Materials[i]);
    return result;
}

int TWO_SIDED::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    // A morph: the ' vtx' plug holds an interpolator of morph keys, whose targets grow with the mesh.
    ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Morph);
    ZPX_MORPH_KEYS* morph = plug != nullptr ? Zpx_Morph_Keys_Of(plug->Object) : nullptr;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
        return 0;
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    for (int32_t i = m_Handled.Count; i-- > 0;)
        if (m_Handled[i] == complex)
            return 0;
    (void)m_Handled.Push(complex); // a failed growth only leaves it out of the list
    for (int f = 0; f < complex->Face_Count(); ++f)
        if (zpx_geometry::Is_Two_Sided(*complex->Get_Face(f)))
        {
            ZPX_MATERIAL* material = complex->Get_Face(f)->Material;
            bool known = false;
            for (int32_t i = m_Met_Materials.Count; i-- > 0 && !known;)
                known = m_Met_Materials[i] == material;
            if (!known)
                (void)m_Met_Materials.Push(material); // a failed growth leaves the flag on that material
        }
    int result = zpx_geometry::GEOMETRY_OK;
    // Morph keys without targets move no vertex: the plain doubling serves them wherever they start (they were
    // refused for their first vertex before the target count was looked at).
    if (morph == nullptr || morph->Target_Count() == 0)
        result = zpx_geometry::Double_Faces(complex);
    else if (morph->Get_First_Vertex() != 0)
    {
        // The doubling keeps the morphed vertices first; targets that start further in would be misplaced.
        Note_Logged_Failure(ZPX_ERROR_FAILED);
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Error : the morph of the mesh \""
                              << (node->Get_Name() != nullptr ? node->Get_Name() : "") << "\" starts at vertex "
                              << morph->Get_First_Vertex() << "; its two-sided faces are not doubled\r\n"
                              << std::flush;
        return 0;
    }
    else
    {
        std::vector<ZPX_GEOMETRY*> targets;
        for (int i = 0; i < morph->Target_Count(); ++i)
            targets.push_back(morph->Get_Target(i));
        result = zpx_geometry::Double_Faces_Morph(complex, targets.data(), int(targets.size()));
    }
    if (result != zpx_geometry::GEOMETRY_OK)
        Note_Logged_Failure(ZPX_ERROR_FAILED);
    if (result != zpx_geometry::GEOMETRY_OK)
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << "Error : the two-sided faces of the mesh \""
                              << (node->Get_Name() != nullptr ? node->Get_Name() : "")
                              << "\" are not doubled: " << zpx_geometry::Geometry_Result_Text(result) << "\r\n"
                              << std::flush;
    return 0;
}

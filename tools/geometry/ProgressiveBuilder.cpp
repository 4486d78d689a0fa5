// PROGRESSIVE_BUILDER: the scene walk, the node swap and the export as a fixed mesh.
#include "geometry/ProgressiveBuilder.h"

#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/CollisionBuilder.h"
#include "geometry/ProgressiveBuilderPage.h"
#include "geometry/SceneComplexify.h"
#include "geometry/StripBuilder.h"
#include "geometry/UserText.h"
#include "zpx/kernel.h"
#include "zpx/keys.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>
#include <ostream>
#include <vector>

namespace
{
const float kColor_Influence = 1.0f;
const float kUv_Threshold = 0.005f;
const float kVisual_Error = 1.0f;
const int32_t kZero = 0;
const int32_t kFace_Count = 100;

ZPX_REFERENCE* Create_Progressive_Builder()
{
    return new (std::nothrow) PROGRESSIVE_BUILDER();
}

// A new held object of a class, or null.
template <class T> T* Make(ZPX_ID id, ZPX_ID kind)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (made == nullptr)
        return nullptr;
    made->Add_Ref();
    if (!made->Is_Kind_Of(kind))
    {
        made->Release();
        return nullptr;
    }
    return static_cast<T*>(made);
}

// Deletes an unheld object.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        object->Add_Ref();
        object->Release();
    }
}

// Looks for keyword in the node's user text, plugs and lines from the last to the first, in an upper-case
// copy of each line. With remove, each line holding it is emptied, and a text plug left with no line is
// removed; lines and plugs of other tags or other text stay for their own readers.
bool Find_Tag(ZPX_NODE* node, const char* keyword, bool remove)
{
    if (node == nullptr)
        return false;
    bool found = false;
    for (int p = node->Plug_Count(); p-- > 0;)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        if (plug == nullptr || plug->Id != zpx_plug::UserText || plug->Object == nullptr)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        if (text == nullptr)
            continue;
        bool here = false;
        for (int l = text->Line_Count(); l-- > 0;)
        {
            ZPX_TEXT_KEY* line = text->Get_Line(l);
            if (line != nullptr && zpx_geometry::Upper_Line_Contains(line->Line, keyword))
            {
                here = true;
                if (remove)
                    line->Line[0] = 0;
            }
        }
        found = found || here;
        if (here && remove && zpx_geometry::All_Lines_Empty(text))
            (void)node->Remove_Plug(p); // p was just read, so it is in range
    }
    return found;
}
} // namespace

ZPX_FIELD_INFO PROGRESSIVE_BUILDER::Fields[6] = {
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Color_Influence), zpx_tools_field::Color_Influence, "color_influence",
     &kColor_Influence},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Uv_Threshold), zpx_tools_field::Uv_Threshold, "uv_threshold",
     &kUv_Threshold},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Visual_Error), zpx_tools_field::Visual_Error, "visual_error",
     &kVisual_Error},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Selective), zpx_tools_field::Selective_Process, "selective process",
     &kZero},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Export_As_Mesh), zpx_tools_field::Export_As_Mesh, "export as mesh",
     &kZero},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_BUILDER, m_Export_Face_Count), zpx_tools_field::Export_Face_Count,
     "export mesh face count", &kFace_Count},
};

ZPX_LABEL_CLASS_INFO PROGRESSIVE_BUILDER::Class_Info = {{zpx_tools_id::PROB, nullptr, Create_Progressive_Builder,
                                                         "PROGRESSIVE_BUILDER", 6, Fields, nullptr, zpx_tools_id::SCEP,
                                                         0},
                                                        "Progressive Mesh"};

PROGRESSIVE_BUILDER::PROGRESSIVE_BUILDER()
{
    Reset_Fields();
}

PROGRESSIVE_BUILDER::~PROGRESSIVE_BUILDER()
{
    delete m_Page;
}

const ZPX_CLASS_INFO* PROGRESSIVE_BUILDER::Get_Class_Info() const
{
    return &Class_Info;
}

int PROGRESSIVE_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "PROGRESSIVE_BUILDER::Create_Dialog", this);
}

int PROGRESSIVE_BUILDER::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

ZPX_SCENE* PROGRESSIVE_BUILDER::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    m_Cancelled = false;
    if (scene == nullptr)
        return nullptr;
    if (auto* merger = Make<SCENE_PROCESSOR>(zpx_tools_id::MTLM, zpx_tools_id::SCEP))
    {
        merger->Set_Parent(this);
        (void)merger->Process(scene); // equal materials merged; its result is not needed
        merger->Release();
    }
    scene->Update();
    if (Process_Object(scene) != 0)
    {
        m_Stop_Code = 9;
        return nullptr;
    }
    return scene;
}

int PROGRESSIVE_BUILDER::Process_Object(ZPX_NODE* node)
{
    if (node == nullptr || m_Cancelled)
        return m_Cancelled ? 9 : 0;
    (void)Set_Name(node->Get_Name());
    ZPX_NODE* r = Convert_Node(node);
    if (m_Cancelled)
        return 9;
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < r->Child_Count(); ++i)
        children.push_back(r->Get_Child(i));
    for (ZPX_NODE* child : children)
        if (Process_Object(child) != 0)
            return 9;
    if (r->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(r);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (Process_Object(sector->Get_Member(i)) != 0)
                return 9;
    }
    return 0;
}

int PROGRESSIVE_BUILDER::Read_Process_Tag(ZPX_NODE* node)
{
    int result = -1;
    if (Find_Tag(node, "PROGRESSIVE_MESH_EXCLUDE", true))
        result = 1;
    if (Find_Tag(node, "PROGRESSIVE_MESH_INCLUDE", true))
        result = 0;
    return result;
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_BUILDER::Build_Progressive(ZPX_GEOMETRY* geometry)
{
    return Build_Progressive(geometry, nullptr, 0);
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_BUILDER::Build_Progressive(ZPX_GEOMETRY* geometry, ZPX_NODE* const* volumes,
                                                             int count)
{
    PROGRESSIVE_MODEL model;
    model.Color_Influence = m_Color_Influence;
    model.Uv_Threshold = m_Uv_Threshold;
    model.Node_Name = m_Node_Name;
    PROGRESS_LOG* log = Get_Log();
    model.Report = [log](const char* line)
    {
        if (log != nullptr)
            log->Get_Stream() << line << "\r\n" << std::flush;
    };
    model.Progress = [log](float fraction) { return log != nullptr ? log->Set_Progress(fraction) : 0; };
    m_Last_Code = model.Read_Geometry(geometry);
    if (m_Last_Code != 0)
        return nullptr;
    if (count > 0 && volumes != nullptr)
        model.Freeze(
            [&](const ZPX_VECTOR& position)
            {
                ZPX_VECTOR world = position * m_Object_Matrix;
                for (int i = 0; i < count; ++i)
                    if (volumes[i] != nullptr && volumes[i]->Is_Point_Inside(&world) != 0)
                        return true;
                return false;
            });
    if (log != nullptr)
    {
        (void)log->Set_Status(nullptr);
        log->Printf("Processing : %s", m_Node_Name != nullptr ? m_Node_Name : "");
    }
    m_Last_Code = model.Simplify();
    if (m_Last_Code == 9)
        m_Cancelled = true;
    if (m_Last_Code != 0)
        return nullptr;
    return model.Write_Progressive(zpx_tools::Get_Kernel(), &m_Last_Code);
}

ZPX_COMPLEX_GEOM* PROGRESSIVE_BUILDER::To_Complex_Geometry(ZPX_PROGRESSIVE_GEOM* g)
{
    auto* e = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, zpx_id::CXGM);
    if (e == nullptr || g == nullptr)
    {
        if (e != nullptr)
            e->Release();
        return nullptr;
    }
    ZPX_TEXTURE_UNIT* texture = g->Get_Texture();
    ZPX_MATERIAL* material = g->Get_Material();
    const uint32_t blend_a = g->Get_Source_Blend(), blend_b = g->Get_Destination_Blend();
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    int result = g->Set_Error_Level(level, 0.0f);
    // Splits are in refinement order: each step takes back the finest split still applied.
    for (int n = level->Applied_Splits; result == 0 && level->Face_Count > m_Export_Face_Count && n > 0;)
    {
        --n;
        result = g->Set_Error_Level(level, g->Get_Splits()[n]->Error);
    }
    const ZPX_VERTEX_DATA* from = g->Get_Vertex_Data();
    uint32_t flags = from->Components & (ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS | ZPX_VERTEX_COLORS);
    if (result == 0 && from->Position_Count > 0)
        result = e->Set_Vertex_Components(flags | ZPX_VERTEX_POSITIONS, from->Position_Count);
    if (result == 0 && from->Uv[0].Items != nullptr && from->Uv[0].Count > 0)
        result = e->Set_Vertex_Components(1u << ZPX_VERTEX_UV_SHIFT, from->Uv[0].Count);
    if (result == 0)
        result = e->Set_Face_Count(level->Face_Count);
    if (result != 0)
    {
        zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: the level of %d faces cannot be copied (%d)", level->Face_Count,
                            result);
        e->Release();
        return nullptr;
    }
    ZPX_VERTEX_DATA* to = e->Get_Vertex_Data();
    to->Update_Flags = from->Update_Flags;
    to->Core_Word = from->Core_Word;
    to->Sphere = from->Sphere;
    const int vertices = from->Position_Count;
    std::memcpy(to->Positions, from->Positions, sizeof(ZPX_VECTOR) * size_t(vertices));
    if (to->Normals != nullptr && from->Normals != nullptr && from->Normal_Count == vertices)
        std::memcpy(to->Normals, from->Normals, sizeof(ZPX_VECTOR) * size_t(vertices));
    if (to->Colors != nullptr && from->Colors != nullptr && from->Color_Count == vertices)
        std::memcpy(to->Colors, from->Colors, sizeof(ZPX_VERTEX_COLOR) * size_t(vertices));
    if (to->Uv[0].Items != nullptr)
        std::memcpy(to->Uv[0].Items, from->Uv[0].Items, sizeof(ZPX_UV) * size_t(from->Uv[0].Count));
    for (int i = 0; i < level->Face_Count; ++i)
    {
        ZPX_FACE* face = e->Get_Face(i);
        face->Material = material;
        if (material != nullptr)
            material->Add_Ref();
        face->Textures[0] = texture;
        if (texture != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
        face->Blend_A[0] = blend_a;
        face->Blend_B[0] = blend_b;
        for (int c = 0; c < 3; ++c)
        {
            face->Corners[c] = level->Faces[i * 6 + c * 2];
            face->Uv[0][c] = level->Faces[i * 6 + c * 2 + 1];
        }
    }
    return e;
}

ZPX_GEOMETRY* PROGRESSIVE_BUILDER::Export_Mesh(ZPX_PROGRESSIVE_GEOM* g)
{
    ZPX_COMPLEX_GEOM* e = To_Complex_Geometry(g);
    if (e == nullptr)
        return nullptr;
    ZPX_GEOMETRY* r = nullptr;
    if (auto* strips = Make<STRIP_BUILDER>(zpx_tools_id::STPB, zpx_tools_id::STPB))
    {
        strips->Set_Parent(this);
        r = strips->Build_Strips(e);
        strips->Release();
    }
    e->Release();
    return r;
}

ZPX_NODE* PROGRESSIVE_BUILDER::Convert_Node(ZPX_NODE* node)
{
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return node;
    const int tag = Read_Process_Tag(node);
    if (m_Selective == 0 ? tag == 1 : tag != 0)
        return node;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    if (geometry == nullptr)
        return node;
    if (geometry->Is_Kind_Of(zpx_id::SKIM))
    {
        zpx_tools::Tool_Log("PROGRESSIVE_BUILDER: \"%s\" is a skin; progressive skins are not built, it stays",
                            node->Get_Name() != nullptr ? node->Get_Name() : "");
        return node;
    }
    if (geometry->Is_Kind_Of(zpx_id::PRIM))
        if (auto* complexify = Make<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY, zpx_tools_id::SCCY))
        {
            ZPX_COMPLEX_GEOM* x = complexify->Convert_Primitive(static_cast<ZPX_PRIMITIVE*>(geometry));
            complexify->Release();
            if (x != nullptr && mesh->Set_Geometry(x) == 0)
                geometry = x;
            else
                Drop(x);
        }
    if (!geometry->Is_Kind_Of(zpx_id::CXGM))
        return node;
    m_Node_Name = node->Get_Name();
    m_Object_Matrix = *node->Get_Object_Matrix();

    // Freezing volumes: children tagged PROGRESSIVE_MESH_FREEZING_VOLUME.
    std::vector<ZPX_NODE*> volumes;
    for (int i = 0; i < node->Child_Count(); ++i)
        if (Find_Tag(node->Get_Child(i), "PROGRESSIVE_MESH_FREEZING_VOLUME", true))
            volumes.push_back(node->Get_Child(i));
    // A volume is tested through its collision object: those without one get it from a collision builder.
    if (!volumes.empty())
        if (auto* collisions = Make<COLLISION_BUILDER>(zpx_tools_id::COLB, zpx_tools_id::COLB))
        {
            collisions->Set_Parent(this);
            for (ZPX_NODE* volume : volumes)
                if (volume->Get_Collision() == nullptr)
                    collisions->Process_Tree(volume);
            collisions->Release();
        }
    ZPX_GEOMETRY* result = nullptr;
    bool built = false;
    if (ZPX_REFERENCE* found = Find_Mapping(geometry))
        result = static_cast<ZPX_GEOMETRY*>(found);
    else
    {
        result = Build_Progressive(geometry, volumes.data(), int(volumes.size()));
        built = result != nullptr;
        if (built && m_Export_As_Mesh == 0)
            Add_Mapping(geometry, result);
    }
    for (ZPX_NODE* volume : volumes)
        (void)node->Remove_Child(volume);
    if (result == nullptr)
        return node;
    if (m_Export_As_Mesh != 0 && result->Is_Kind_Of(zpx_id::PRGM))
    {
        // The progressive result is not kept: the mapping then names the exported mesh, so a second node with
        // the same geometry shares the export and never a released object.
        ZPX_GEOMETRY* exported = Export_Mesh(static_cast<ZPX_PROGRESSIVE_GEOM*>(result));
        if (built)
            Drop(result);
        result = exported;
        if (result == nullptr)
            return node;
        Add_Mapping(geometry, result);
    }
    const bool progressive = result->Is_Kind_Of(zpx_id::PRGM);
    auto* fresh = Make<ZPX_MESH>(progressive ? zpx_id::MESP : zpx_id::MESH, zpx_id::MESH);
    if (fresh == nullptr)
        return node; // the result stays named by the mapping list
    (void)fresh->Set_Geometry(result);
    if (progressive)
    {
        const float threshold = m_Visual_Error * 0.002f;
        (void)fresh->Set_Field_Value(zpx_field::Visual_Error_Square, &threshold);
    }
    *result->Get_Bounding_Sphere() = *geometry->Get_Bounding_Sphere();
    if (node->Has_Extra())
        (void)fresh->Set_Extra(node->Get_Extra());
    (void)fresh->Set_Local_Matrix(node->Get_Local_Matrix());
    if (const ZPX_MATRIX* pivot = node->Get_Pivot())
    {
        ZPX_MATRIX* target = fresh->Create_Pivot();
        if (target != nullptr)
        {
            *target = *pivot;
            (void)fresh->Pivot_Changed();
        }
    }
    (void)Set_Name(node->Get_Name());
    (void)fresh->Set_Name(node->Get_Name());
    if (node->Is_Visible())
        fresh->Show();
    else
        fresh->Hide();
    (void)fresh->Set_Mode(node->Get_Mode());
    (void)fresh->Set_Mesh_Option(mesh->Get_Mesh_Option());
    (void)fresh->Set_Material(mesh->Get_Material());
    (void)fresh->Set_Light_Set(mesh->Get_Light_Set());
    if (ZPX_REFERENCE* collision = node->Get_Collision())
        if (!collision->Is_Kind_Of(ZPX_ID_OF("CLMO")) && !collision->Is_Kind_Of(ZPX_ID_OF("CLMS")))
            (void)fresh->Set_Collision(collision);
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        children.push_back(node->Get_Child(i));
        children.back()->Add_Ref();
    }
    for (ZPX_NODE* child : children)
    {
        (void)node->Remove_Child(child);
        (void)fresh->Add_Child(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->Release();
    ZPX_NODE* parent = node->Get_Parent();
    if (parent == nullptr)
    {
        // A mesh at the top has no place to take: the new node is not kept.
        fresh->Release();
        return node;
    }
    int index = -1;
    for (int i = 0; i < parent->Child_Count(); ++i)
        if (parent->Get_Child(i) == node)
            index = i;
    Report_Internal_Error(index >= 0, "parent node not found");
    node->Add_Ref(); // kept alive until the walk has left it
    (void)parent->Insert_Child(index < 0 ? parent->Child_Count() : index, fresh);
    (void)parent->Remove_Child(node);
    node->Release();
    fresh->Release();
    return fresh;
}

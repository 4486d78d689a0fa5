/*
 * Gives mesh nodes a collision object built from their faces, or removes the one they have.
 * Process_Node settles the kind first, from a tag in the node's user text or else from the
 * m_Collision_Type field, then picks a Create method by the kind and the geometry's class and
 * hands the result to the node. The Create methods return an object that nobody holds yet, or null
 * after a failure, so whatever the node refuses has to go through Drop. Process_Tree runs the same
 * step over a whole subtree. Reading a tag uses it up, so a second pass over the same node sees
 * only the field.
 */
#include "geometry/CollisionBuilder.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/UserText.h"
#include "geometry/SceneComplexify.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/keys.h"
#include "zpx/scene.h"
#include "zpx/sector.h"
#include "zpx/skin.h"

#include <cmath>
#include <new>
#include <ostream>
#include <vector>

namespace
{
// The field table below points at this value, so it needs an address and the lifetime of the
// program.
const int32_t kDefault_Type = COLLISION_BUILDER::KIND_STANDARD;

// The tags in the order they are tried on each line; the first that a line holds gives its kind.
struct TAG
{
    const char* Text;
    int Kind;
};
// Longer names stand before the names they contain: COLLISION_MORPH is also found inside
// COLLISION_MORPH_SCALE, so trying it first would give such a line the wrong kind.
const TAG kTags[] = {
    {"COLLISION_STANDARD", COLLISION_BUILDER::KIND_STANDARD},
    {"COLLISION_MORPH_SCALE", COLLISION_BUILDER::KIND_MORPH_SCALE},
    {"COLLISION_MORPH", COLLISION_BUILDER::KIND_MORPH},
    {"COLLISION_SCALE", COLLISION_BUILDER::KIND_SCALE},
    {"COLLISION_NONE", COLLISION_BUILDER::KIND_NONE},
    {"COLLISION_SKIN", COLLISION_BUILDER::KIND_SKIN},
};

// Deletes an unheld object.
void Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        // An unheld object has no reference to give back. Taking one and releasing it brings the
        // count back to zero, and that is what deletes it.
        object->Add_Ref();
        object->Release();
    }
}

// True when the node's world transform scales: its local flag word says so, or an axis of the world matrix
// is not of unit length (a parent's scale).
bool Scales(ZPX_NODE* node)
{
    // A clear flag does not settle the matter, because a scale that comes from a parent shows only
    // in the world matrix.
    if (ZPX_TRANSFORM* transform = node->Get_Transform())
        if ((transform->flags & 0x2u) != 0)
            return true;
    const ZPX_MATRIX* world = node->Get_World_Matrix();
    for (int row = 0; row < 3; ++row)
    {
        float x = world->m[row * 4], y = world->m[row * 4 + 1], z = world->m[row * 4 + 2];
        // Compares the length of the axis with 1 and leaves a margin for rounding: an axis (0, 2,
        // 0) differs by 1 and counts as scaled, a length of 1.00005 does not. Mirroring keeps the
        // length at 1 and is not reported.
        if (std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0f) > 1e-4f)
            return true;
    }
    return false;
}

bool Morphs(ZPX_NODE* node)
{
    // A morph plug without an object has nothing to move the vertices, so it does not count.
    ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Morph);
    return plug != nullptr && plug->Object != nullptr;
}
} // namespace

ZPX_FIELD_INFO COLLISION_BUILDER::Fields[1] = {
    {ZPX_FIELD_OFFSET(COLLISION_BUILDER, m_Collision_Type), zpx_tools_field::Collision_Type, "collision_type",
     &kDefault_Type},
};

ZPX_LABEL_CLASS(COLLISION_BUILDER, zpx_tools_id::COLB, zpx_tools_id::SCEP, Fields, "Collision Builder");

COLLISION_BUILDER::COLLISION_BUILDER()
{
    Reset_Fields();
}

const FIELD_PAGE::LAYOUT& COLLISION_BUILDER::Page_Layout()
{
    using platform::ControlKind;
    // Static, as the layout below keeps its address and is itself returned by reference. KIND_SKIN
    // has no button here, so the dialog offers five of the six kinds.
    static const platform::DialogTemplate dialog_template = {
        "",
        120,
        96,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::GroupBox, "Collision type"},
            {1080, ControlKind::RadioButton, "Standard", true, true, true},
            {1081, ControlKind::RadioButton, "Morph"},
            {1082, ControlKind::RadioButton, "Scale"},
            {1083, ControlKind::RadioButton, "Morph+Scale"},
            {1084, ControlKind::RadioButton, "None (remove)"},
        },
    };
    // The five radio buttons share one field, which is bound through the first of them, 1080.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {{1080, zpx_tools_field::Collision_Type, FIELD_PAGE::VALUE::Radio}},
        0,
        {},
    };
    return layout;
}

int COLLISION_BUILDER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "COLLISION_BUILDER::Create_Dialog");
}

int COLLISION_BUILDER::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

void COLLISION_BUILDER::Warn(const char* what, const char* name)
{
    // The warning is advice only: Process_Node goes on to build the kind it was given, and without
    // a log nothing is said.
    PROGRESS_LOG* log = Get_Log();
    if (log == nullptr)
        return;
    log->Get_Stream() << "Warning : Mesh " << (name != nullptr ? name : "") << " has " << what << " and not " << what
                      << " collisions.\r\n"
                      << std::flush;
    log->Get_Stream() << "You should use " << what
                      << " collisions for better accuracy (knowing that performance is weaker)\r\n"
                      << std::flush;
}

int COLLISION_BUILDER::Read_Kind(ZPX_NODE* node, int fallback)
{
    // Stays in force when no user text carries a tag. Otherwise the last tagged line of the first
    // tagged text decides.
    int kind = fallback;
    for (int p = 0; p < node->Plug_Count(); ++p)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        // Other plugs and empty ones are passed over, so the text lookup below gets a real object.
        if (plug == nullptr || plug->Id != zpx_plug::UserText || plug->Object == nullptr)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        if (text == nullptr)
            continue;
        bool tagged = false;
        for (int l = 0; l < text->Line_Count(); ++l)
        {
            ZPX_TEXT_KEY* line = text->Get_Line(l);
            for (const TAG& tag : kTags)
                if (line != nullptr && zpx_tools::Upper_Line_Contains(line->Line, tag.Text))
                {
                    kind = tag.Kind;
                    line->Line[0] = 0; // no later tag matches this line
                    tagged = true;
                }
        }
        if (tagged)
        {
            // Only a text left without any line goes: other tags and other text stay for their readers.
            if (zpx_tools::All_Lines_Empty(text))
                (void)node->Remove_Plug(p); // the index was just read, so it is in range
            // Leaving the loop here matters twice: the removal may have shifted the plugs behind
            // p, and tags in later user texts stay unread.
            break;
        }
    }
    return kind;
}

int COLLISION_BUILDER::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    // Done before any test of the node's class, so tags are also used up on nodes that are not
    // meshes.
    int kind = Read_Kind(node, m_Collision_Type);
    const char* name = node->Get_Name();
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM))
        {
            auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
            // The two scale kinds need no warning; the others tested here take the node for
            // unscaled.
            if ((kind == KIND_STANDARD || kind == KIND_MORPH) && Scales(node))
                Warn("scale", name);
            if (kind != KIND_MORPH && kind != KIND_MORPH_SCALE && Morphs(node))
                Warn("morph", name);
            // Stays null for KIND_NONE, KIND_SKIN and after a failed build. Set_Collision then
            // clears the node, so a failed build also costs it the collision it had.
            ZPX_COLLISION* made = nullptr;
            switch (kind)
            {
            case KIND_STANDARD:
                made = Create_Standard(complex);
                break;
            case KIND_MORPH:
                made = Create_Morph(complex);
                break;
            case KIND_SCALE:
                made = Create_Scale(complex);
                break;
            case KIND_MORPH_SCALE:
                made = Create_Morph_Scale(complex);
                break;
            default:
                break;
            }
            // A nonzero code means that the node did not take the object, which would otherwise be
            // left without an owner.
            if (node->Set_Collision(made) != 0)
                Drop(made);
        }
        else if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::MTGM) && kind == KIND_STANDARD)
        {
            auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
            // One missing part, or one of another class, spoils the whole geometry, because the
            // builder needs the faces of each part. The test for null comes before the kind test
            // on purpose of order: the second call would use the pointer.
            bool complex = true;
            for (int i = 0; i < multi->Part_Count(); ++i)
                complex = complex && multi->Get_Part(i) != nullptr && multi->Get_Part(i)->Is_Kind_Of(zpx_id::CXGM);
            if (complex)
            {
                if (Scales(node))
                    Warn("scale", name);
                if (Morphs(node))
                    Warn("morph", name);
                // A multi geometry gets a collision only for the standard kind; KIND_NONE reaches
                // the clearing step at the end.
                ZPX_COLLISION* made = Create_Standard_Multi(multi);
                if (node->Set_Collision(made) != 0)
                    Drop(made);
            }
            else
                Log_Not_Editable("COLLISION_BUILDER", node);
        }
        // A stripped, static or progressive mesh has no faces to build from: it keeps the collision it has, and
        // the log says why it got none (it once passed in silence, as if its collision had been built).
        else if (geometry != nullptr && !geometry->Is_Kind_Of(zpx_id::MTGM) && kind != KIND_NONE &&
                 !(kind == KIND_SKIN && node->Is_Kind_Of(zpx_id::MESK)))
            Log_Not_Editable("COLLISION_BUILDER", node);
    }
    // Stands outside the mesh branch because the skin kind depends on the class of the node and
    // not on that of its geometry; Create_Skin checks the geometry itself. A null result clears
    // the collision here too.
    if (kind == KIND_SKIN && node->Is_Kind_Of(zpx_id::MESK))
    {
        ZPX_COLLISION* made = Create_Skin(static_cast<ZPX_SKIN_MESH*>(node));
        if (node->Set_Collision(made) != 0)
            Drop(made);
    }
    else if (kind == KIND_NONE)
        (void)node->Set_Collision(nullptr); // clearing always succeeds
    return 0;
}

void COLLISION_BUILDER::Process_Tree(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    (void)Process_Node(node); // 0 always
    // The children are listed first: nothing here moves them, but the list keeps the walk well defined.
    std::vector<ZPX_NODE*> children;
    for (int i = 0; i < node->Child_Count(); ++i)
        children.push_back(node->Get_Child(i));
    // Null children may be in the list; the test at the top of the call drops them.
    for (ZPX_NODE* child : children)
        Process_Tree(child);
    // Members of a sector are a second list besides its children and need a walk of their own.
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Process_Tree(sector->Get_Member(i));
    }
}

// Shared builder of the four kinds made from one complex geometry. With follow set, the object is
// tied to the geometry through Set_Geometry, otherwise it gets the vertex positions. The id must
// name a morph collision class when follow is true, since the cast below relies on it.
ZPX_COLLISION* COLLISION_BUILDER::Create_Kind(ZPX_ID id, ZPX_COMPLEX_GEOM* geometry, bool follow)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    // The geometry is tested only after the object was made, so a null geometry also has to drop
    // that object; Drop accepts null for the case that none was made.
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::COLL) || geometry == nullptr)
    {
        Drop(made);
        return nullptr;
    }
    auto* collision = static_cast<ZPX_COLLISION*>(made);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    int result = follow ? static_cast<ZPX_MORPH_COLLISION*>(collision)->Set_Geometry(geometry)
                        : collision->Set_Vertices(data->Positions, data->Position_Count);
    const ZPX_FACE* faces = geometry->Get_Faces();
    // Runs only if the vertices were accepted and stops at the first refused face, so result keeps
    // the code of the first failure.
    for (int i = 0; result == 0 && i < geometry->Face_Count(); ++i)
    {
        result = collision->Add_Face(faces[i].Corners);
        if (result != 0)
            zpx_tools::Tool_Log("COLLISION_BUILDER: face %d names a vertex past %d; no collision object", i,
                                data->Position_Count);
    }
    if (result != 0)
    {
        // An object with only part of the faces is never handed out: the caller gets a complete
        // one or null.
        Drop(collision);
        return nullptr;
    }
    return collision;
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Standard(ZPX_COMPLEX_GEOM* geometry)
{
    return Create_Kind(zpx_id::CLST, geometry, false);
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Scale(ZPX_COMPLEX_GEOM* geometry)
{
    return Create_Kind(zpx_id::CLSC, geometry, false);
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Morph(ZPX_COMPLEX_GEOM* geometry)
{
    // True, because this class follows the geometry; Create_Morph_Scale does the same, while the
    // standard and scale kinds pass false.
    return Create_Kind(zpx_id::CLMO, geometry, true);
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Morph_Scale(ZPX_COMPLEX_GEOM* geometry)
{
    return Create_Kind(zpx_id::CLMS, geometry, true);
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Standard_Multi(ZPX_MULTI_GEOM* geometry)
{
    if (geometry == nullptr)
        return nullptr;
    std::vector<ZPX_VECTOR> positions;
    // Parts are joined last to first. The face loop further down must use the same order, because
    // its offsets are counted along this list.
    for (int p = geometry->Part_Count(); p-- > 0;)
    {
        ZPX_GEOMETRY* part = geometry->Get_Part(p);
        // Also covers direct callers that have not checked the parts, and makes the unchecked cast
        // in the face loop valid.
        if (part == nullptr || !part->Is_Kind_Of(zpx_id::CXGM))
            return nullptr;
        const ZPX_VERTEX_DATA* data = part->Get_Vertex_Data();
        positions.insert(positions.end(), data->Positions, data->Positions + data->Position_Count);
    }
    // Vertex numbers are 16-bit: parts that need more are refused rather than wrapped onto wrong vertices.
    if (positions.size() > ZPX_MAX_FACE_VERTICES)
    {
        zpx_tools::Tool_Log("COLLISION_BUILDER: the parts have %zu vertices together, more than %d; no collision "
                            "object",
                            positions.size(), int(ZPX_MAX_FACE_VERTICES));
        return nullptr;
    }
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::CLST) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::COLL))
    {
        Drop(made);
        return nullptr;
    }
    auto* collision = static_cast<ZPX_COLLISION*>(made);
    int result = collision->Set_Vertices(positions.data(), int(positions.size()));
    // Number of the current part's first vertex in the joined list. With 4 vertices in part 0 and
    // 3 in part 1, part 1 comes first and has offset 0, and part 0 follows with offset 3.
    int offset = 0;
    for (int p = geometry->Part_Count(); result == 0 && p-- > 0;)
    {
        auto* part = static_cast<ZPX_COMPLEX_GEOM*>(geometry->Get_Part(p));
        const int count = part->Get_Vertex_Data()->Position_Count;
        const ZPX_FACE* faces = part->Get_Faces();
        for (int f = part->Face_Count(); result == 0 && f-- > 0;)
        {
            uint16_t corners[3];
            for (int c = 0; c < 3; ++c)
            {
                // A corner past its own part would land on another part's vertex: refused.
                if (faces[f].Corners[c] >= count)
                    result = 4;
                // Moves the corner into the joined numbering: corner 2 of a part with offset 3
                // becomes 5. For a corner inside its part the sum stays below the size checked
                // above, so it fits 16 bits.
                corners[c] = uint16_t(faces[f].Corners[c] + offset);
            }
            // All three corners are looked at before this test, so a face with one bad corner is
            // not added, and the loops end through result.
            if (result == 0)
                result = collision->Add_Face(corners);
        }
        // Advanced only after all faces of the part are done, since they share one offset.
        offset += count;
    }
    if (result != 0)
    {
        zpx_tools::Tool_Log("COLLISION_BUILDER: a face of the multi geometry names a vertex outside its part");
        Drop(collision);
        return nullptr;
    }
    return collision;
}

ZPX_COLLISION* COLLISION_BUILDER::Create_Skin(ZPX_SKIN_MESH* mesh)
{
    if (mesh == nullptr)
        return nullptr;
    // The name goes into log lines as a string argument, so a null name is replaced by an empty
    // one.
    const char* name = mesh->Get_Name() != nullptr ? mesh->Get_Name() : "";
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    // The cast below depends on this: a skin mesh may at the moment show a geometry of another
    // class.
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::SKIM))
    {
        zpx_tools::Tool_Log("COLLISION_BUILDER: \"%s\" shows no skinned primitive; no skin collision", name);
        return nullptr;
    }
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry);
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::CLSK) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::CLSK))
    {
        Drop(made);
        return nullptr;
    }
    auto* collision = static_cast<ZPX_SKIN_COLLISION*>(made);
    // A chain of steps in which each runs only if the one before returned 0; result then holds the
    // code of the first failure for the log line at the end.
    int result = collision->Set_Geometry(skin);
    if (result == 0)
        result = collision->Set_Bones(mesh->Get_Bones(), mesh->Bone_Count());
    if (result == 0)
        result = collision->Set_Segments(skin->Get_Segments(), skin->Segment_Count());
    if (result == 0)
        result = collision->Set_Matrix(mesh->Get_Object_Matrix());
    // The faces are those of the skin as the complexify conversion sees it in the current pose.
    ZPX_COMPLEX_GEOM* posed = nullptr;
    if (result == 0)
    {
        ZPX_REFERENCE* converter = kernel->Create_Object(zpx_tools_id::SCCY);
        if (converter != nullptr && converter->Is_Kind_Of(zpx_tools_id::SCCY))
        {
            // Held during the conversion and released right after it; the posed geometry is used
            // beyond that point and is held separately below.
            converter->Add_Ref();
            auto* complexify = static_cast<SCENE_COMPLEXIFY*>(converter);
            (void)complexify->Set_Parent(this); // its error lines go to this processor's log
            posed = complexify->Convert_Primitive_Skin(skin, mesh);
            converter->Release();
        }
        else
            Drop(converter);
        // A conversion without a result has no code of its own, so 1 stands in for one and leads
        // into the common failure path.
        result = posed != nullptr ? 0 : 1;
    }
    if (posed != nullptr)
    {
        // The converted geometry is needed only for its face list. Taking and giving back a
        // reference around the loop deletes it afterwards if nobody else holds it, so faces must
        // not be used past the Release.
        posed->Add_Ref();
        const ZPX_FACE* faces = posed->Get_Faces();
        // Only the corner numbers come from the posed copy; the collision itself was given the
        // skin, bones, segments and matrix above.
        for (int i = 0; result == 0 && i < posed->Face_Count(); ++i)
            result = collision->Add_Face(faces[i].Corners);
        posed->Release();
    }
    if (result != 0)
    {
        zpx_tools::Tool_Log("COLLISION_BUILDER: the skin of \"%s\" cannot be made a collision object (%d)", name,
                            result);
        Drop(collision);
        return nullptr;
    }
    return collision;
}

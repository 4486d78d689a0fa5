// External objects of a level: the "Ecr_" anchors whose files are merged into the level (static objects
// taken apart into sectors, collision, sprites and lights; dynamic objects hung whole into the level to be
// lit), and the lit copies of the dynamic objects written back into the level folder with their object
// texts (".obj") patched to load them.
#include "level/LevelXrefs.h"

#include "frame/FilePaths.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "level/Kestrane.h"
#include "level/LevelNodes.h"
#include "level/LevelText.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

using namespace zpx_level;

namespace
{
// An unheld object made by the kernel, held here; null when the kernel makes none of that kind.
template <class T> T* Make_Held(ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object == nullptr)
        return nullptr;
    object->Add_Ref();
    if (!object->Is_Kind_Of(id))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}

std::string Name_Of(ZPX_NODE* node)
{
    const char* name = node->Get_Name();
    return name != nullptr ? name : "";
}

// Remove_Collision_Nodes: every node of the subtree that holds a collision object is detached, children
// before their parent, children from the last index down.
void Remove_Collision_Nodes(ZPX_NODE* node)
{
    for (int i = node->Child_Count(); i-- > 0;)
        Remove_Collision_Nodes(node->Get_Child(i));
    if (node->Get_Collision() != nullptr)
        (void)node->Detach();
}

ZPX_NODE* Find_Collision_Node(ZPX_NODE* node)
{
    if (node->Get_Collision() != nullptr)
        return node;
    for (int i = node->Child_Count(); i-- > 0;)
        if (ZPX_NODE* found = Find_Collision_Node(node->Get_Child(i)))
            return found;
    return nullptr;
}

bool Merge_Xref_Collision(ZPX_SCENE* file, ZPX_SCENE* collision, const ZPX_MATRIX& placement)
{
    ZPX_NODE* node = Find_Collision_Node(file);
    if (node == nullptr || node == file)
        return false;
    (void)node->Set_Collision(nullptr);
    Place_Node(node, collision, &placement);
    node->Show();
    return true;
}

void Give_Empty_Light_Set(ZPX_NODE* mesh)
{
    if (ZPX_LIGHT_SET* set = Make_Held<ZPX_LIGHT_SET>(zpx_id::LSET))
    {
        (void)static_cast<ZPX_MESH*>(mesh)->Set_Light_Set(set);
        set->Release();
    }
}

struct MERGE_TARGETS
{
    ZPX_SCENE* Level;
    ZPX_SCENE* Light_Static;
    ZPX_SCENE* Light_Dynamic;
    ZPX_SCENE* Sprite;
    int Light_Kind;
};

bool Merge_Xref_Nodes(ZPX_NODE* node, const ZPX_MATRIX& placement, const MERGE_TARGETS& to)
{
    for (int i = node->Child_Count(); i-- > 0;)
        if (!Merge_Xref_Nodes(node->Get_Child(i), placement, to))
            return false;
    if (node->Is_Kind_Of(zpx_id::SCEN))
        return true; // the file scene's root stays: it is released with what is left in it
    if (node->Is_Kind_Of(zpx_id::MESH) && node->Get_Collision() == nullptr)
    {
        const bool sprite = (node->Get_Flags() & 0xFC00u) != 0;
        Place_Node(node, sprite ? to.Sprite : to.Level, &placement);
        Give_Empty_Light_Set(node);
        node->Update();
        return sprite || KESTRANE::Put_In_Sector(node);
    }
    if (node->Is_Kind_Of(zpx_id::LOMN))
    {
        if (to.Light_Kind == -1)
            return false;
        Place_Node(node, to.Light_Kind == 1 ? to.Light_Dynamic : to.Light_Static, &placement);
        return true;
    }
    (void)node->Detach();
    return true;
}

// The file scene of an external object, loaded and updated; null after the warning when it cannot be read.
// With fail, the warning is also the run's failure (Kestrane::Fail).
ZPX_SCENE* Load_Xref_File(KESTRANE& build, const std::string& path, const std::string& display, ZPX_NODE* anchor,
                          ZPX_GFX* gfx, bool fail = false)
{
    ZPX_SCENE* file = Make_Held<ZPX_SCENE>(zpx_id::SCEN);
    if (file == nullptr)
        return nullptr;
    if (gfx != nullptr)
        (void)file->Set_Gfx(gfx);
    if (path.empty() || file->Load_File(path.c_str()) != 0)
    {
        const std::string line = "Warning : Can't load " + display + " for Xref " + Name_Of(anchor) + "...";
        if (fail)
            build.Fail(ZPX_ERROR_FILE, line);
        else
            build.Log_Line(line);
        file->Release();
        return nullptr;
    }
    file->Update();
    return file;
}

bool Link_Of(KESTRANE& build, ZPX_NODE* anchor, std::string& link)
{
    if (Get_Xref_Link(anchor, &link))
        return true;
    build.Log_Line("Warning : Xref " + Name_Of(anchor) + " don't have link info...");
    return false;
}
} // namespace

namespace zpx_level
{
ZPX_NODE* Find_Ecr_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return nullptr;
    if (Is_Ecr_Node(node))
        return node;
    for (int i = node->Child_Count(); i-- > 0;)
        if (ZPX_NODE* found = Find_Ecr_Node(node->Get_Child(i)))
            return found;
    return nullptr;
}

bool Get_Xref_Placement(ZPX_SCENE* file, ZPX_NODE* level_anchor, ZPX_MATRIX& placement)
{
    ZPX_NODE* file_anchor = Find_Ecr_Node(file);
    if (file_anchor == nullptr)
        return false;
    placement = file_anchor->Get_World_Matrix()->Get_Inverse() * *level_anchor->Get_World_Matrix();
    return true;
}

ZPX_VERTEX_COLOR Nearest_Vertex_Color(const ZPX_VECTOR& point, ZPX_GEOMETRY* lit)
{
    return Nearest_Vertex_Color(point, nullptr, lit);
}

ZPX_VERTEX_COLOR Nearest_Vertex_Color(const ZPX_VECTOR& point, const ZPX_VECTOR* normal, ZPX_GEOMETRY* lit)
{
    ZPX_VERTEX_COLOR best_color{0, 0};
    ZPX_VERTEX_DATA* data = lit->Get_Vertex_Data();
    const int count = std::min(data->Position_Count, data->Color_Count);
    float best = 0.0f;
    int nearest = -1;
    for (int k = 0; k < count; ++k)
    {
        const ZPX_VECTOR& p = data->Positions[k];
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (nearest < 0 || distance < best)
        {
            best = distance;
            nearest = k;
        }
    }
    if (nearest < 0)
        return best_color;
    // Among the lit vertices standing where the nearest one stands, the one whose normal is closest to the
    // vertex's own wins (the lowest index among equals). Taking the lowest index by position alone gave a
    // flat-shaded object (several vertices at each corner, one per face) the colour of one face on every
    // face: a lamp's crate came out flat and dark on the side facing its lamp.
    if (normal != nullptr && data->Normals != nullptr && data->Normal_Count >= count)
    {
        const ZPX_VECTOR& at = data->Positions[nearest];
        const ZPX_VECTOR* normals = data->Normals;
        auto dot = [&](int k)
        { return normals[k].x * normal->x + normals[k].y * normal->y + normals[k].z * normal->z; };
        float best_dot = dot(nearest);
        for (int k = nearest + 1; k < count; ++k)
        {
            const ZPX_VECTOR& p = data->Positions[k];
            if (p.x != at.x || p.y != at.y || p.z != at.z)
                continue;
            const float d = dot(k);
            if (d > best_dot)
            {
                best_dot = d;
                nearest = k;
            }
        }
    }
    return data->Colors[nearest];
}

bool Copy_Vertex_Colors(ZPX_NODE* node, ZPX_NODE* lit_anchor)
{
    if (node->Is_Kind_Of(zpx_id::MESH) && node->Get_Collision() == nullptr)
    {
        const char* name = node->Get_Name();
        ZPX_NODE* match = name != nullptr ? lit_anchor->Find_Child(name) : nullptr;
        if (match == nullptr || !match->Is_Kind_Of(zpx_id::MESH))
            return false;
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        ZPX_GEOMETRY* lit = static_cast<ZPX_MESH*>(match)->Get_Geometry();
        if (geometry == nullptr || lit == nullptr)
            return false;
        ZPX_VERTEX_DATA* lit_data = lit->Get_Vertex_Data();
        // A lit copy without coloured vertices has nothing to give.
        if (lit_data->Position_Count <= 0 || lit_data->Color_Count <= 0)
            return false;
        if (geometry->Set_Vertex_Components(0x100C0, geometry->Get_Vertex_Data()->Position_Count) != 0)
            return false;
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        const bool has_normals = data->Normals != nullptr && data->Normal_Count >= data->Position_Count;
        for (int j = 0; j < data->Color_Count && j < data->Position_Count; ++j)
            data->Colors[j] = Nearest_Vertex_Color(data->Positions[j], has_normals ? &data->Normals[j] : nullptr, lit);
    }
    for (int i = node->Child_Count(); i-- > 0;)
        if (!Copy_Vertex_Colors(node->Get_Child(i), lit_anchor))
            return false;
    return true;
}

/// An object's text is a few lines of keys; a file past this size is not one.
constexpr size_t kObject_Text_Largest = size_t(16) << 20;

const char kObject_Text_Keys[] = "[RECEIVE_OCTREE]\r\nfalse\r\n\r\n[RECEIVE_SHADOW]\r\ntrue\r\n\r\n";

bool Patched_Object_Text(const std::string& path, const std::string& old_reference, const std::string& new_reference,
                         std::string& text, bool& changed)
{
    changed = false;
    text.clear();
    // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
    if (platform::ReadRegularFile(path, kObject_Text_Largest, text) != platform::ReadFileResult::Ok)
        return false;
    // The build updates this text in place: the run's record lets it write back the file it read.
    platform::AllowFileUpdate(path);
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    if (old_reference.empty())
        return false;
    // The old reference first; without it, a text that names the new reference was patched by an earlier
    // build and is left alone.
    const size_t at = text.find(old_reference);
    if (at == std::string::npos)
        return !new_reference.empty() && text.find(new_reference) != std::string::npos;
    text.replace(at, old_reference.size(), new_reference);
    text.append(kObject_Text_Keys, sizeof kObject_Text_Keys - 1);
    changed = true;
    return true;
}

bool Patch_Object_Text(const std::string& path, const std::string& old_reference, const std::string& new_reference)
{
    std::string text;
    bool changed = false;
    if (!Patched_Object_Text(path, old_reference, new_reference, text, changed))
        return false;
    // A temporary file renamed into place: an interrupted build leaves the old text or the whole new one.
    return !changed || platform::WriteFileAtomically(path, text.data(), text.size());
}

std::string Generated_Scene_Name(const std::string& link, int index)
{
    const char* extension = zpx_tools::Get_File_Extension(link.c_str());
    const char* title = zpx_tools::Get_File_Title(link.c_str());
    const std::string stem(title, size_t(extension - title));
    char number[16];
    std::snprintf(number, sizeof number, "%4.4d", index);
    return "generated_" + stem + number + extension;
}
} // namespace zpx_level

int KESTRANE::Get_Xref_Light_Kind(ZPX_NODE* anchor)
{
    struct FIND
    {
        static ZPX_NODE* Light(ZPX_NODE* node)
        {
            if (node->Is_Kind_Of(zpx_id::LIGH))
                return node;
            for (int i = node->Child_Count(); i-- > 0;)
                if (ZPX_NODE* found = Light(node->Get_Child(i)))
                    return found;
            return nullptr;
        }
    };
    ZPX_NODE* light = FIND::Light(anchor);
    if (light == nullptr)
        return -1;
    return Get_Node_Type(light, true) == LEVEL_LIGHT_D ? 1 : 0;
}

void KESTRANE::Merge_Static_Xrefs(ZPX_SCENE* level, const LEVEL_SCENES& scenes)
{
    if (m_Reference_Path == nullptr)
        return;
    for (int i = scenes.Static_Xref->Child_Count(); i-- > 0;)
    {
        ZPX_NODE* anchor = scenes.Static_Xref->Get_Child(i);
        std::string link;
        if (!Link_Of(*this, anchor, link))
            continue;
        const std::string display = std::string(m_Reference_Path) + link;
        const int collision = Get_Xref_Collision(anchor);
        if (collision == -1)
        {
            Log_Line("Warning : Xref " + Name_Of(anchor) + " don't have collision info...");
            continue;
        }
        ZPX_SCENE* file = Load_Xref_File(*this, Xref_File_Path(link, true, nullptr), display, anchor, level->Get_Gfx());
        if (file == nullptr)
            continue;
        Run_Processor(zpx_tools_id::SCCY, file);
        ZPX_MATRIX placement;
        if (!Get_Xref_Placement(file, anchor, placement))
            Log_Line("Warning : Can't find [Ecr] node in file " + display + " for Xref " + Name_Of(anchor) + "...");
        else if (collision == 1 && !Merge_Xref_Collision(file, scenes.Collision, placement))
            Log_Line("Warning : Can't find collision info in file " + display + " for Xref " + Name_Of(anchor) + "...");
        else
        {
            const MERGE_TARGETS targets{level, scenes.Light_Static, scenes.Light_Dynamic, scenes.Sprite,
                                        Get_Xref_Light_Kind(anchor)};
            if (!Merge_Xref_Nodes(file, placement, targets))
                Log_Line("Warning : Can't merge object in file " + display + " for Xref " + Name_Of(anchor) + "...");
        }
        file->Release();
    }
}

void KESTRANE::Merge_Dynamic_Xrefs(ZPX_SCENE* level, ZPX_SCENE* dynamic_xrefs)
{
    if (m_Reference_Path == nullptr)
        return;
    for (int i = dynamic_xrefs->Child_Count(); i-- > 0;)
    {
        ZPX_NODE* anchor = dynamic_xrefs->Get_Child(i);
        std::string link;
        if (!Link_Of(*this, anchor, link))
            continue;
        const std::string display = std::string(m_Reference_Path) + link;
        ZPX_SCENE* file = Load_Xref_File(*this, Xref_File_Path(link, true, nullptr), display, anchor, level->Get_Gfx());
        if (file == nullptr)
            continue;
        Run_Processor(zpx_tools_id::SCCY, file);
        ZPX_MATRIX placement;
        ZPX_NODE* file_anchor = Find_Ecr_Node(file);
        if (!Get_Xref_Placement(file, anchor, placement) || file_anchor == nullptr || file_anchor == file)
        {
            Log_Line("Warning : Can't find [Ecr] node in file " + display + " for Xref " + Name_Of(anchor) + "...");
            file->Release();
            continue;
        }
        // Held while its collision nodes go: an anchor that holds a collision object itself is detached with
        // them, and is placed all the same.
        file_anchor->Add_Ref();
        const ZPX_MATRIX anchor_world = *file_anchor->Get_World_Matrix();
        Remove_Collision_Nodes(file_anchor);
        if (file_anchor->Get_Parent() == nullptr)
        {
            // Detached, it keeps the place it had in its file.
            (void)file_anchor->Set_Local_Matrix(&anchor_world);
            (void)file_anchor->Update_Transform();
        }
        Place_Node(file_anchor, level, &placement);
        file_anchor->Release();
        if (ZPX_LIGHT_SET* set = Make_Held<ZPX_LIGHT_SET>(zpx_id::LSET))
        {
            (void)set->Apply(file_anchor);
            set->Release();
        }
        file_anchor->Update();
        m_Merged_Anchors.push_back({anchor, file_anchor});
        file->Release();
    }
}

void KESTRANE::Generate_Dynamic_Xrefs(ZPX_SCENE* level, ZPX_SCENE* dynamic_xrefs)
{
    (void)level;
    if (m_Reference_Path == nullptr)
        return;
    const std::string folder = Level_Folder();
    for (int i = dynamic_xrefs->Child_Count(); i-- > 0;)
    {
        ZPX_NODE* anchor = dynamic_xrefs->Get_Child(i);
        std::string link;
        if (!Link_Of(*this, anchor, link))
            continue;
        // An object whose lit copy was merged and that fails below keeps that copy baked into the level
        // while its object text still loads it from its own file: the game shows it twice. Each such
        // failure is the run's failure (the build goes on): reported only in the log, the job said "done".
        ZPX_NODE* lit = nullptr;
        for (const MERGED_ANCHOR& entry : m_Merged_Anchors)
            if (entry.Level_Anchor == anchor)
                lit = entry.File_Anchor;
        auto failed = [&](int code, const std::string& line)
        {
            if (lit != nullptr)
                Fail(code, line);
            else
                Log_Line(line);
        };
        const std::string display = std::string(m_Reference_Path) + link;
        ZPX_GFX* own_gfx = Make_Held<ZPX_GFX>(zpx_id::GFX_);
        ZPX_SCENE* file =
            Load_Xref_File(*this, Xref_File_Path(link, true, nullptr), display, anchor, own_gfx, lit != nullptr);
        if (own_gfx != nullptr)
            own_gfx->Release();
        if (file == nullptr)
            continue;
        if (lit == nullptr || !Copy_Vertex_Colors(file, lit))
        {
            failed(ZPX_ERROR_FAILED, "Warning : Can't replace vertex color for Xref " + Name_Of(anchor) + "...");
            file->Release();
            continue;
        }
        const std::string name = Generated_Scene_Name(link, i);
        const std::string scene_path = folder.empty() ? std::string() : folder + "/" + name;
        const std::string display_scene = m_Root_Path + m_Level_Path + name;
        // Written to a scratch file beside its place. In a whole build it takes its place when the build ends
        // uncancelled (Commit_Dynamic_Xrefs), as the octree does: put in place here, a cancel in a later stage
        // left the generated scenes and the patched object texts of a build that said it wrote no file.
        std::string scratch;
        bool saved = false;
        if (!scene_path.empty() && platform::IsSafeFileName(name))
        {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            const int descriptor = platform::CreateScratch(scene_path, scratch);
            if (descriptor >= 0)
                ::close(descriptor);
            ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
            saved = descriptor >= 0 && kernel != nullptr && kernel->Save_Object(file, scratch.c_str()) == 0;
            if (!saved && !scratch.empty())
                platform::RemoveScratch(scratch);
        }
        if (!saved)
        {
            failed(ZPX_ERROR_FILE, "Warning : Unable to save " + display_scene + "...");
            file->Release();
            continue;
        }
        // The object text is named after the anchor; the name stays one file of the level folder.
        // An anchor named with fewer than four characters has nothing left once they go: cutting past its end
        // threw and stopped the whole build; its text is then ".obj", which no object has.
        const std::string anchor_name = Name_Of(anchor);
        const std::string object_name = (anchor_name.size() > 4 ? anchor_name.substr(4) : std::string()) + ".obj";
        const std::string display_object = m_Root_Path + m_Level_Path + object_name;
        PENDING_OBJECT pending{scratch, scene_path, display_scene, std::string(), display_object, std::string(), false};
        bool found = platform::IsSafeFileName(object_name) &&
                     platform::ResolvePathInside(folder, object_name, pending.Object_Path, true);
        if (found)
        {
            // A text that an object of this build already patched (two anchors of one name) is patched on from
            // that text, as it would be had the first been written.
            const PENDING_OBJECT* before = nullptr;
            for (const PENDING_OBJECT& other : m_Pending_Objects)
                if (other.Patch && other.Object_Path == pending.Object_Path)
                    before = &other;
            if (before != nullptr)
            {
                const std::string& text = before->Object_Text;
                const std::string reference = m_Level_Path + name;
                const size_t at = text.find(link);
                if (at != std::string::npos)
                {
                    pending.Object_Text = text;
                    pending.Object_Text.replace(at, link.size(), reference);
                    pending.Object_Text.append(kObject_Text_Keys, std::strlen(kObject_Text_Keys));
                    pending.Patch = true;
                }
                else
                    found = text.find(reference) != std::string::npos;
            }
            else
                found = Patched_Object_Text(pending.Object_Path, link, m_Level_Path + name, pending.Object_Text,
                                            pending.Patch);
        }
        if (!found)
        {
            pending.Patch = false;
            failed(ZPX_ERROR_FILE, "Warning : obj modification failed on " + display_object + "...");
        }
        else
            (void)lit->Detach();
        // The generated scene is kept even when the text cannot be patched.
        m_Pending_Objects.push_back(std::move(pending));
        file->Release();
        if (!m_Hold_Outputs)
            Commit_Dynamic_Xrefs(true);
    }
}

void KESTRANE::Commit_Dynamic_Xrefs(bool keep)
{
    std::vector<PENDING_OBJECT> pending;
    pending.swap(m_Pending_Objects);
    Commit_Objects(pending, keep, [this](int code, const std::string& line) { Fail(code, line); });
}

void KESTRANE::Commit_Objects(const std::vector<PENDING_OBJECT>& pending, bool keep, const LEVEL_FAIL& fail)
{
    for (const PENDING_OBJECT& object : pending)
    {
        if (!keep)
        {
            platform::RemoveScratch(object.Scratch);
            continue;
        }
        // The scene first: a text is never patched to name a scene that is not there. The lit copy has left
        // the level already; without either file the object loads from its own file, unlit, once.
        if (!platform::CommitScratch(object.Scratch, object.Scene_Path))
        {
            platform::RemoveScratch(object.Scratch);
            fail(ZPX_ERROR_FILE, "Warning : Unable to save " + object.Display_Scene + "...");
            continue;
        }
        // A temporary file renamed into place: an interrupted build leaves the old text or the whole new one.
        if (object.Patch &&
            !platform::WriteFileAtomically(object.Object_Path, object.Object_Text.data(), object.Object_Text.size()))
            fail(ZPX_ERROR_FILE, "Warning : obj modification failed on " + object.Display_Object + "...");
    }
}

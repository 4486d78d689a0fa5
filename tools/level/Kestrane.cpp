// KESTRANE: the class record, the level path, the checks made before anything is written, the pipeline
// and what its stages share (running processors, failures, debug copies).
#include "level/Kestrane.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "level/LevelText.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"

#include <cctype>
#include <filesystem>
#include <new>
#include <ostream>
#include <system_error>

namespace
{
const float kDefault_Octree_Size = 100.0f;
const int32_t kFalse = 0;

bool Same_Word(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

// The class record: identifier, fields and label, kept together here.
ZPX_FIELD_INFO KESTRANE::Fields[9] = {
    {ZPX_FIELD_OFFSET(KESTRANE, m_Reference_Path), zpx_level_field::Reference_Path, "object reference path", nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Radiosity_Path), zpx_level_field::Radiosity_Path, "radiosity configuration path",
     nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Octree_File), zpx_level_field::Octree_File, "octree output file", nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Octree_Size), zpx_level_field::Octree_Size, "octree size", &kDefault_Octree_Size},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Gamma_File), zpx_level_field::Gamma_File, "gammacorrector configuration file",
     nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Textures_Path), zpx_level_field::Textures_Path, "textures path", nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Sky_Scene), zpx_level_field::Sky_Scene, "sky to merge scene", nullptr},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Fast_Light), zpx_level_field::Fast_Light, "fast_light", &kFalse},
    {ZPX_FIELD_OFFSET(KESTRANE, m_Debug_Mode), zpx_level_field::Debug_Mode, "debug_mode", &kFalse},
};

ZPX_LABEL_CLASS(KESTRANE, zpx_tools_id::KSTU, zpx_tools_id::SCEP, Fields, "Kestrane");

KESTRANE::KESTRANE()
{
    Reset_Fields();
}

KESTRANE::~KESTRANE() = default;

// --- Level path -------------------------------------------------------------------------------------------

bool KESTRANE::Get_Level_Path()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return false;
    return Get_Level_Path_Of(folder.string());
}

bool KESTRANE::Get_Level_Path_Of(const std::string& folder)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : folder + "/")
    {
        if (c == '/' || c == '\\')
        {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        }
        else
            part += c;
    }
    for (size_t k = 0; k + 2 < parts.size(); ++k)
    {
        if (!Same_Word(parts[k], "datas") || !Same_Word(parts[k + 1], "decors"))
            continue;
        std::string root = !folder.empty() && (folder[0] == '/' || folder[0] == '\\') ? "/" : "";
        for (size_t i = 0; i < k; ++i)
            root += parts[i] + "/";
        if (root.empty())
            root = "./";
        std::string level = "datas\\levels\\";
        for (size_t i = k + 2; i < parts.size(); ++i)
            level += Lower(parts[i]) + "\\";
        m_Root_Path = root;
        m_Level_Path = level;
        return true;
    }
    return false;
}

std::string KESTRANE::Level_Folder() const
{
    std::string real;
    if (m_Root_Path.empty() || !platform::ResolvePathInside(m_Root_Path, m_Level_Path, real, false))
        return std::string();
    return real;
}

// --- Shared by the stages ---------------------------------------------------------------------------------

void KESTRANE::Log_Line(const std::string& line)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
}

void KESTRANE::Fail(int code, const std::string& text)
{
    Log_Line("Error : " + text);
    if (m_Failure == 0)
        m_Failure = code != 0 ? code : ZPX_ERROR_FAILED;
}

void KESTRANE::Run_Processor(ZPX_ID id, ZPX_SCENE* scene, std::initializer_list<LEVEL_FIELD_VALUE> fields)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    const std::string name(reinterpret_cast<const char*>(&id), 4);
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::SCEP))
    {
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        Fail(ZPX_ERROR_NOT_FOUND, "Can't create the processor '" + name + "'");
        return;
    }
    object->Add_Ref();
    auto* processor = static_cast<SCENE_PROCESSOR*>(object);
    processor->Set_Parent(this);
    for (const LEVEL_FIELD_VALUE& field : fields)
        if (processor->Set_Field_Value(field.Field, &field.Value) != 0)
            Log_Line("Warning : '" + name + "' has no field '" +
                     std::string(reinterpret_cast<const char*>(&field.Field) + 1, 3) + "'");
    if (processor->Process(scene) == nullptr)
    {
        const ZPX_CLASS_INFO* info = processor->Get_Class_Info();
        Fail(processor->Get_Stop_Code(), std::string(info != nullptr ? info->Name : "?") + " ('" + name +
                                             "') stopped with code " + std::to_string(processor->Get_Stop_Code()));
    }
    processor->Release();
}

void KESTRANE::Save_Debug_Scene(ZPX_SCENE* scene, const char* name)
{
    if (!Debug_Mode() || scene == nullptr)
        return;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    const std::string path = std::string("debug/") + name;
    const std::string temp = path + ".~tmp";
    std::error_code error;
    if (kernel == nullptr || kernel->Save_Object(scene, temp.c_str()) != 0)
    {
        std::filesystem::remove(temp, error);
        Log_Line(std::string("Warning : Can't save the debug copy ") + path);
        return;
    }
    std::filesystem::rename(temp, path, error);
    if (error)
    {
        std::filesystem::remove(temp, error);
        Log_Line(std::string("Warning : Can't save the debug copy ") + path);
    }
}

void KESTRANE::Walk_Progress(ZPX_NODE* node)
{
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
    {
        const char* name = node->Get_Name();
        log->Printf("%s", name != nullptr ? name : "");
        // The level build cannot be cancelled from the progress window: the answer is not looked at.
        (void)log->Set_Progress(m_Node_Total > 0 ? float(m_Nodes_Done) / float(m_Node_Total) : 0.0f);
    }
    ++m_Nodes_Done;
}

// --- Checks -----------------------------------------------------------------------------------------------

void KESTRANE::Collect_Type_Errors(ZPX_NODE* node, bool& ok)
{
    std::string line;
    if (zpx_level::Find_Line(node, "Type = ", &line) && zpx_level::Type_Of_Line(line.c_str()) < 0)
    {
        const char* name = node->Get_Name();
        Fail(ZPX_ERROR_BAD_DATA, std::string("Node ") + (name != nullptr ? name : "<NONAME>") +
                                     " has an unknown type \"" + zpx_level::Without_Line_End(line) + "\"");
        ok = false;
    }
    if (zpx_level::Is_Ecr_Node(node))
        Check_Xref_Anchor(node, ok);
    for (int i = node->Child_Count(); i-- > 0;)
        Collect_Type_Errors(node->Get_Child(i), ok);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
            Collect_Type_Errors(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), ok);
}

void KESTRANE::Check_Xref_Anchor(ZPX_NODE* anchor, bool& ok)
{
    // Only anchors that the build loads: a reference path, a first child typed OBJ_S or OBJ_DL, a link.
    if (m_Reference_Path == nullptr || anchor->Child_Count() == 0)
        return;
    std::string type;
    if (!zpx_level::Find_Line(anchor->Get_Child(0), "Type = ", &type))
        return;
    const int code = zpx_level::Type_Of_Line(type.c_str());
    if (code != LEVEL_OBJ_S && code != LEVEL_OBJ_DL)
        return;
    std::string link;
    if (!zpx_level::Get_Xref_Link(anchor, &link))
        return;
    std::string reason;
    if (Xref_File_Path(link, true, &reason).empty())
    {
        Fail(reason == "missing" ? ZPX_ERROR_NOT_FOUND : ZPX_ERROR_BAD_DATA,
             std::string("Xref ") + anchor->Get_Name() + ": the link \"" + link + "\" " +
                 (reason == "missing" ? "names no file in the object reference path " + std::string(m_Reference_Path)
                                      : reason));
        ok = false;
    }
}

bool KESTRANE::Check_Sources(ZPX_SCENE* level)
{
    bool ok = true;
    Collect_Type_Errors(level, ok);
    if (m_Sky_Scene != nullptr && !std::filesystem::is_regular_file(zpx_level::Native_Path(m_Sky_Scene)))
    {
        Fail(ZPX_ERROR_NOT_FOUND, std::string("Can't find the sky scene ") + m_Sky_Scene);
        ok = false;
    }
    return ok;
}

std::string KESTRANE::Xref_File_Path(const std::string& link, bool must_exist, std::string* reason) const
{
    auto refuse = [reason](const char* why)
    {
        if (reason != nullptr)
            *reason = why;
        return std::string();
    };
    if (m_Reference_Path == nullptr)
        return refuse("has no object reference path");
    // The reference path and the link together were bounded by 260 characters where they came from.
    if (std::string(m_Reference_Path).size() + link.size() >= zpx_level::kMax_Path)
        return refuse("is too long");
    if (!platform::IsSafeDataPath(link) || link.empty())
        return refuse("leads outside the object reference path");
    std::string real;
    if (!platform::ResolvePathInside(zpx_level::Native_Path(m_Reference_Path), link, real, false))
        return refuse("leads outside the object reference path");
    if (must_exist && !std::filesystem::is_regular_file(real))
        return refuse("missing");
    return real;
}

// --- The pipeline -----------------------------------------------------------------------------------------

ZPX_SCENE* KESTRANE::Process(ZPX_SCENE* level)
{
    m_Failure = 0;
    m_Stop_Code = 0;
    m_Merged_Anchors.clear();
    PROGRESS_LOG* log = Get_Log();
    if (level == nullptr)
        return nullptr;
    if (!Get_Level_Path())
    {
        Log_Line("Error : Can't get level path !");
        m_Stop_Code = ZPX_ERROR_NOT_FOUND;
        return nullptr;
    }
    // Everything that would stop the build is looked at before the first file is written.
    if (!Check_Sources(level))
    {
        m_Stop_Code = m_Failure;
        return nullptr;
    }
    level->Update();
    if (Debug_Mode())
    {
        std::error_code error;
        std::filesystem::create_directory("debug", error);
    }
    auto status = [log](const char* text)
    {
        if (log != nullptr)
            (void)log->Set_Status(text);
    };

    status("Cleaning scene");
    m_Node_Total = m_Nodes_Done = 0;
    Count_Nodes(level);
    Clean_Tree(level);
    Prepare_Scene(level);

    LEVEL_SCENES scenes;
    ZPX_SCENE** slots[] = {&scenes.Collision,    &scenes.Static_Xref,   &scenes.Dynamic_Xref, &scenes.Sprite,
                           &scenes.Light_Static, &scenes.Light_Dynamic, &scenes.Light_Shadow};
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    for (ZPX_SCENE** slot : slots)
    {
        ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_id::SCEN) : nullptr;
        if (object == nullptr)
            break;
        object->Add_Ref();
        *slot = static_cast<ZPX_SCENE*>(object);
        if ((*slot)->Set_Gfx(level->Get_Gfx()) != 0)
            Log_Line("Warning : Can't bind a working scene to the level's renderer");
    }
    if (scenes.Light_Shadow == nullptr)
    {
        Fail(ZPX_ERROR_NO_MEMORY, "Can't create the working scenes");
        for (ZPX_SCENE** slot : slots)
            if (*slot != nullptr)
                (*slot)->Release();
        m_Stop_Code = m_Failure;
        return nullptr;
    }

    status("Building scene");
    m_Node_Total = m_Nodes_Done = 0;
    Count_Nodes(level);
    Distribute_Tree(level, scenes);
    Save_Debug_Scene(scenes.Light_Static, "Light_Static.qs3");
    Save_Debug_Scene(scenes.Light_Dynamic, "Light_Dynamic.qs3");
    Save_Debug_Scene(scenes.Light_Shadow, "Light_Shadow.qs3");

    Merge_Static_Xrefs(level, scenes);
    Save_Debug_Scene(level, "Before_Ecr_Dynamic.qs3");

    status("Merging dynamic objects for light calculation");
    Merge_Dynamic_Xrefs(level, scenes.Dynamic_Xref);
    Merge_Materials_And_Textures(level);
    for (ZPX_SCENE* scene :
         {level, scenes.Collision, scenes.Light_Static, scenes.Light_Dynamic, scenes.Light_Shadow, scenes.Sprite})
        Remove_Text_Plugs(scene);
    Save_Debug_Scene(level, "Before_Radiosity.qs3");

    status("Calculating Radiosity");
    Calculate_Radiosity(level);
    Save_Debug_Scene(level, "Before_Light_Static.qs3");

    status("Calculating Light Static");
    Calculate_Light_Static(level, scenes.Light_Static);
    Save_Debug_Scene(level, "Before_GammaCorrection.qs3");

    status("Gamma Correction");
    Gamma_Correct(level);

    status("Generating Dynamics Xref");
    Generate_Dynamic_Xrefs(level, scenes.Dynamic_Xref);

    status("Building Octree");
    Build_Octree(level);
    Preprocess_Dynamic_Lights(level, scenes.Light_Dynamic);
    Save_Debug_Scene(level, "After_LightDynamic.qs3");

    status("Merging Sky");
    Merge_Sky(level);

    status("Post Process");
    Post_Process(level);

    status("Merging Sprites");
    Merge_Sprites(level, scenes.Sprite);

    status("Merging Collisions");
    Merge_Collisions(level, scenes.Collision);

    status("Merging Shadows");
    Merge_Shadows(level, scenes.Light_Shadow);
    Merge_Materials_And_Textures(level);
    Save_Debug_Scene(level, "Before_ImportTextures.qs3");

    for (ZPX_SCENE** slot : slots)
        (*slot)->Release();
    m_Merged_Anchors.clear();

    Merge_Materials_And_Textures(level);

    status("Importing Textures");
    Import_Textures(level);

    if (m_Failure != 0)
    {
        m_Stop_Code = m_Failure;
        return nullptr;
    }
    return level;
}

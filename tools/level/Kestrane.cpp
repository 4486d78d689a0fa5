// KESTRANE: the class record, the level path, the pipeline and what its stages share (running processors,
// failures, debug copies, the paths of external objects).
#include "level/Kestrane.h"

#include "frame/ClassLabel.h"
#include "frame/FilePaths.h"
#include "frame/ProgressLog.h"
#include "frame/SceneJob.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "level/KestranePage.h"
#include "level/LevelText.h"
#include "level/LevelXrefs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <new>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
const float kDefault_Octree_Size = 100.0f;
// The scenes a debug build saves below "debug", one per stage that ends.
const char* const kLevel_Debug_Copies[] = {
    "Light_Static.qs3",           "Light_Dynamic.qs3",      "Light_Shadow.qs3",
    "Before_Ecr_Dynamic.qs3",     "Before_Radiosity.qs3",   "Before_Light_Static.qs3",
    "Before_GammaCorrection.qs3", "After_LightDynamic.qs3", "Before_ImportTextures.qs3"};
const int32_t kFalse = 0;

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

KESTRANE::~KESTRANE()
{
    delete m_Page;
}

int KESTRANE::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "KESTRANE::Create_Dialog", this);
}

int KESTRANE::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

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
    // The folder as the system gives it: without a trailing separator (the decor folder itself,
    // ".../datas/decors", then holds no "datas\decors\" with its closing separator).
    std::string text = folder;
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    // The first "datas\decors\" anywhere in the lower-cased folder, either separator at each place.
    const std::string lower = Lower(text);
    const char kLevel_Decor_Key[] = "datas?decors?";
    const size_t key_size = sizeof kLevel_Decor_Key - 1;
    size_t at = std::string::npos;
    for (size_t i = 0; i + key_size <= lower.size() && at == std::string::npos; ++i)
    {
        size_t k = 0;
        for (; k < key_size; ++k)
        {
            const char c = lower[i + k];
            if (kLevel_Decor_Key[k] == '?' ? c != '/' && c != '\\' : c != kLevel_Decor_Key[k])
                break;
        }
        if (k == key_size)
            at = i;
    }
    if (at == std::string::npos)
        return false;
    // The game root as written (this file system tells letter cases apart), and the level path lower case in
    // the form of the game's data paths.
    std::string level = "datas\\levels\\" + lower.substr(at + key_size) + "\\";
    for (char& c : level)
        if (c == '/')
            c = '\\';
    m_Root_Path = text.substr(0, at);
    m_Level_Path = level;
    return true;
}

std::string KESTRANE::Level_Folder() const
{
    // Root path and level path join as text ("c:\old" + "datas\levels\town\"): the folder the root path
    // ends in holds the start of the level path.
    const std::string joined = m_Root_Path + m_Level_Path;
    const size_t cut = m_Root_Path.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? std::string(".") : m_Root_Path.substr(0, cut + 1);
    const std::string rest = cut == std::string::npos ? joined : joined.substr(cut + 1);
    std::string real;
    if (platform::CheckPathFrom(base, zpx_level::Native_Path(rest.c_str()), real, false) !=
        platform::DataPathResult::Ok)
        return std::string();
    return real;
}

// --- Shared by the stages ---------------------------------------------------------------------------------

void KESTRANE::Log_Line(const std::string& line)
{
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
}

void KESTRANE::Fail(int code, const std::string& line)
{
    Log_Line(line);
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
        Fail(ZPX_ERROR_NOT_FOUND, "Error : Can't create the processor '" + name + "'");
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
        Fail(processor->Get_Stop_Code(), "Error : " + std::string(info != nullptr ? info->Name : "?") + " ('" + name +
                                             "') stopped with code " + std::to_string(processor->Get_Stop_Code()));
    }
    else
        Take_Stage_Failure(processor);
    processor->Release();
}

void KESTRANE::Take_Stage_Failure(const SCENE_PROCESSOR* stage)
{
    // A stage that handed the level on after logging a failure of its own work (a mesh it could not weld, strip
    // or light) has said so in the log; the build keeps its code, as a job does for its processors. Dropped
    // here, a level built around a failed stage was reported as a clean build.
    const int code = stage->Get_Stop_Code() != 0 ? stage->Get_Stop_Code() : stage->Get_Logged_Failure();
    if (code != 0 && m_Failure == 0)
        m_Failure = code;
}

std::string KESTRANE::Cancelled_Line() const
{
    // The debug copies the user asked for are written as each stage ends, before the cancel is seen: they stay,
    // and the line says so rather than that nothing was written.
    if (Debug_Mode())
        return "Error : the level build was cancelled; no level file was written (the debug copies made before the "
               "cancel stay in \"debug\")";
    return "Error : the level build was cancelled; no file was written";
}

void KESTRANE::Save_Debug_Scene(ZPX_SCENE* scene, const char* name)
{
    if (!Debug_Mode() || scene == nullptr)
        return;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    const std::string path = std::string("debug/") + name;
    // Written to a scratch file beside its place and put in place only once complete, so a failed save never
    // leaves a cut copy that looks like the stage's scene; and a copy that cannot be written is warned about
    // rather than skipped in silence: whoever turned debug_mode on to compare the stages would otherwise read
    // an older run's copy as this run's. A copy that is a link is written through to the file it names (as
    // every save of the tools is), never replaced by a file of its own: renamed over, the link was lost and the
    // scene it named kept the older run's copy.
    std::string scratch;
    const int descriptor = platform::CreateScratch(path, scratch);
    if (descriptor >= 0)
        ::close(descriptor);
    if (descriptor < 0 || kernel == nullptr || kernel->Save_Object(scene, scratch.c_str()) != 0)
    {
        if (!scratch.empty())
            platform::RemoveScratch(scratch);
        Log_Line(std::string("Warning : Can't save the debug copy ") + path);
        return;
    }
    if (!platform::CommitScratch(scratch, path))
    {
        platform::RemoveScratch(scratch);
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

// --- External object files ------------------------------------------------------------------------------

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
    if (link.empty())
        return refuse("is empty");
    // The file is the reference path followed by the link, found as every file of the tools is ('\' a
    // separator, letter case ignored; ".." and linked folders taken where the file system takes them, so props
    // shared between levels are found beside the levels' folders). An absolute link is no exception: it is
    // appended to the reference path as any other.
    std::string real;
    if (!zpx_tools::Resolve_Tool_File(std::string(m_Reference_Path) + link, real, false))
        return refuse("missing");
    // Looked at without the exception form: a link of 5,000 characters ended the whole build (its "File name too
    // long" thrown out of the program) where a missing file only skips the object with its line.
    struct stat status;
    if (must_exist && ::stat(real.c_str(), &status) != 0)
        return refuse(errno == ENAMETOOLONG ? "has a name too long to open" : "missing");
    if (must_exist && !S_ISREG(status.st_mode))
        return refuse("missing");
    return real;
}

int KESTRANE::Set_Field_Value(ZPX_ID id, const void* value)
{
    static const char* const kNone = nullptr;
    if (value != nullptr && ZPX_FIELD_TYPE(id) == ZPX_FIELD_STRING)
    {
        const char* text = *static_cast<const char* const*>(value);
        if (text != nullptr && *text == '\0')
            value = &kNone;
    }
    return SCENE_PROCESSOR::Set_Field_Value(id, value);
}

// --- The files of a build ---------------------------------------------------------------------------------

void KESTRANE::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    Add_File(files, "radiosity configuration", m_Radiosity_Path, false);
    Add_File(files, "gammacorrector configuration file", m_Gamma_File, false);
    Add_File(files, "sky to merge scene", m_Sky_Scene, false);
    Add_File(files, "octree output file", m_Octree_File, true);
    if (Debug_Mode())
        for (const char* name : kLevel_Debug_Copies)
            Add_File(files, "debug copy", (std::string("debug/") + name).c_str(), true);
    if (scene != nullptr && m_Textures_Path != nullptr)
    {
        // The pictures the texture import stage loads again, named as it names them (the textures path and the
        // texture's title); only those there, as a missing one is never read.
        const std::string folder = zpx_level::Native_Path(m_Textures_Path);
        ZPX_GFX* gfx = scene->Get_Gfx();
        for (int i = gfx != nullptr ? gfx->Texture_Count() : 0; i-- > 0;)
        {
            ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
            const char* name = texture != nullptr ? texture->Get_Name() : nullptr;
            if (name == nullptr)
                continue;
            const char* title = zpx_tools::Get_File_Title(name);
            const char* extension = zpx_tools::Get_File_Extension(title);
            (void)Add_Picture_Input(files, "textures path picture",
                                    folder + std::string(title, size_t(extension - title)));
        }
    }
    if (scene == nullptr || m_Reference_Path == nullptr)
        return;
    struct WALK
    {
        const KESTRANE& Build;
        std::vector<ZPX_JOB_FILE>& Files;
        void Node(ZPX_NODE* node)
        {
            std::string link;
            if (zpx_level::Get_Xref_Link(node, &link) && !link.empty())
            {
                const std::string path = Build.Xref_File_Path(link, false, nullptr);
                if (!path.empty())
                    Files.push_back({"referenced object", path, false});
            }
            for (int i = 0; i < node->Child_Count(); ++i)
                Node(node->Get_Child(i));
        }
    };
    WALK walk{*this, files};
    walk.Node(scene);
    List_Dynamic_Xref_Files(scene, files);
}

void KESTRANE::List_Dynamic_Xref_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    // The dynamic external objects: the anchors whose first child is typed OBJ_DL, found as the distribution
    // pass finds them (it does not look inside an anchor), read without a warning in the log.
    struct ANCHOR
    {
        std::string Name;
        std::string Link;
    };
    std::vector<ANCHOR> anchors;
    struct WALK
    {
        std::vector<ANCHOR>& Anchors;
        void Node(ZPX_NODE* node)
        {
            if (zpx_level::Is_Ecr_Node(node))
            {
                std::string type, link;
                if (node->Child_Count() > 0 && zpx_level::Find_Line(node->Get_Child(0), "Type = ", &type) &&
                    zpx_level::Type_Of_Line(type.c_str()) == LEVEL_OBJ_DL && zpx_level::Get_Xref_Link(node, &link))
                    Anchors.push_back({node->Get_Name() != nullptr ? node->Get_Name() : "", link});
                return;
            }
            for (int i = 0; i < node->Child_Count(); ++i)
                Node(node->Get_Child(i));
            if (node->Is_Kind_Of(zpx_id::SECT))
                for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
                    Node(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
        }
    };
    WALK walk{anchors};
    walk.Node(scene);
    if (anchors.empty() || !Get_Level_Path())
        return;
    const std::string folder = Level_Folder();
    if (folder.empty())
        return;
    // A generated scene is named after its link and the anchor's place among the dynamic objects once the
    // cleaning pass has moved the typed nodes, which only the build itself knows: every place a link may take
    // is listed (a name of the build's own pattern in the level folder).
    // Links of one file title (their folders apart) give the same names: each title once.
    std::set<std::string> titles;
    for (const ANCHOR& anchor : anchors)
        titles.insert(zpx_tools::Get_File_Title(anchor.Link.c_str()));
    for (const std::string& title : titles)
        for (size_t index = 0; index < anchors.size(); ++index)
        {
            const std::string name = zpx_level::Generated_Scene_Name(title, int(index));
            if (!platform::IsSafeFileName(name))
                continue;
            std::string real;
            if (!zpx_tools::Resolve_Tool_Output(folder + "/" + name, real))
                real = folder + "/" + name;
            files.push_back({"generated object scene", real, true});
        }
    // The object texts the build patches: an existing text named after the anchor that names the link.
    for (const ANCHOR& anchor : anchors)
    {
        const std::string object_name = (anchor.Name.size() > 4 ? anchor.Name.substr(4) : std::string()) + ".obj";
        std::string path, text;
        bool changed = false;
        if (platform::IsSafeFileName(object_name) && platform::ResolvePathInside(folder, object_name, path, true) &&
            zpx_level::Patched_Object_Text(path, anchor.Link, std::string(), text, changed) && changed)
            Add_File(files, "object text", path.c_str(), true);
    }
}

void KESTRANE::Finish_Level_Files()
{
    SCENE_JOB* job =
        m_Parent != nullptr && m_Parent->Is_Kind_Of(zpx_tools_id::JOBS) ? static_cast<SCENE_JOB*>(m_Parent) : nullptr;
    if (job == nullptr)
    {
        Commit_Dynamic_Xrefs(true);
        Commit_Octree(true);
        return;
    }
    // Handed to the job, which outlives this build (a job runs a copy of each processor): in a job whose host
    // holds the outputs, put in place only once the whole job and its save ended uncancelled. Put in place here,
    // a Ctrl-C during a later processor or the save left the new octree and generated objects of a job that said
    // it wrote nothing. Any other job puts them in place at once.
    std::vector<PENDING_OBJECT> objects;
    objects.swap(m_Pending_Objects);
    const std::string scratch = m_Octree_Scratch;
    m_Octree_Scratch.clear();
    const std::string path = m_Octree_Path;
    const std::string name = m_Octree_File != nullptr ? m_Octree_File : "";
    const int code = job->Defer_Outputs(
        [objects, scratch, path, name](bool keep, PROGRESS_LOG* log)
        {
            int failure = 0;
            const LEVEL_FAIL fail = [&failure, log](int code, const std::string& line)
            {
                if (log != nullptr)
                    log->Get_Stream() << line << "\r\n" << std::flush;
                if (failure == 0)
                    failure = code != 0 ? code : ZPX_ERROR_FAILED;
            };
            Commit_Objects(objects, keep, fail);
            Commit_Octree_File(scratch, path, name, keep, fail);
            return failure;
        });
    if (code != 0 && m_Failure == 0)
        m_Failure = code;
}

// --- The pipeline -----------------------------------------------------------------------------------------

ZPX_SCENE* KESTRANE::Process(ZPX_SCENE* level)
{
    m_Failure = 0;
    m_Stop_Code = 0;
    m_Merged_Anchors.clear();
    m_Hold_Outputs = true;
    struct RELEASE_OUTPUTS
    {
        bool& Hold;
        ~RELEASE_OUTPUTS() { Hold = false; }
    } release_outputs{m_Hold_Outputs};
    PROGRESS_LOG* log = Get_Log();
    if (level == nullptr)
        return nullptr;
    if (!Get_Level_Path())
    {
        Log_Line("Error : Can't get level path !");
        m_Stop_Code = ZPX_ERROR_NOT_FOUND;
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
        Fail(ZPX_ERROR_NO_MEMORY, "Error : Can't create the working scenes");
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

    // A cancel (Ctrl-C, the window's Cancel) stops the build before it writes a file: the stages went on and
    // the octree of a half-lit level replaced the old one though the job said nothing was written. The level
    // build cannot be stopped inside a stage; the cancel is looked at between them. The files the stages
    // make (the octree, the generated objects and their texts) wait beside their places until the build
    // ends, and a cancel drops them.
    auto cancelled = [log]() { return log != nullptr && log->Get_Broken() != 0; };
    auto stop = [&]()
    {
        Commit_Octree(false);
        Commit_Dynamic_Xrefs(false);
        for (ZPX_SCENE** slot : slots)
            (*slot)->Release();
        m_Merged_Anchors.clear();
        Log_Line(Cancelled_Line());
        m_Stop_Code = ZPX_ERROR_CANCELLED;
        return nullptr;
    };
    if (cancelled())
        return stop();

    status("Generating Dynamics Xref");
    Generate_Dynamic_Xrefs(level, scenes.Dynamic_Xref);
    if (cancelled())
        return stop();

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
    if (cancelled())
    {
        Commit_Octree(false);
        Commit_Dynamic_Xrefs(false);
        Log_Line(Cancelled_Line());
        m_Stop_Code = ZPX_ERROR_CANCELLED;
        return nullptr;
    }
    Finish_Level_Files();

    // The game loads a decor only through its sectors: a level without one is refused as it starts ("Sector_Count
    // return 0", code 31). Built from meshes already stripped, static or progressive, the sector meshes give no
    // sector, and the build once ended as done with a level nobody can play. It is said here, as a failure.
    if (level->Sector_Count() == 0)
        Fail(ZPX_ERROR_FAILED, "Error : the level has no sector: the game cannot load it (a sector is built from a "
                               "mesh named Sector_<room> whose geometry is editable)");

    // The stages have said in the log what went wrong; the level is the result whatever they met. The first
    // failure is kept as the stop code beside the returned level: the job's host would otherwise report a
    // level build that met a failure (an octree not written, a gamma file refused) as a plain success.
    m_Stop_Code = m_Failure;
    return level;
}

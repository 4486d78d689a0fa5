// KESTRANE ('KSTU', "Kestrane"): the game's level build. A job runs it on the level scene the exporter
// wrote, with the working folder in the level's decor folder (a folder whose path holds "datas\decors\",
// any letter case, either separator). One Process turns that scene into the game's level scene:
//
//  1. the scene is cleaned, welded, merged and sectorized, and its nodes are sorted by the "Type = " tags
//     of their user text into seven working scenes (LevelNodes.cpp);
//  2. external objects ("Ecr_" anchors) are merged (LevelXrefs.cpp);
//  3. the level is lit (LevelLighting.cpp: radiosity, static lights, gamma correction);
//  4. lit copies of the dynamic external objects are written into the level folder and their object texts
//     (".obj") patched to load them (LevelXrefs.cpp);
//  5. the world colour octree is sampled and written (WorldColorOctree.cpp);
//  6. sky, sprites, collisions and shadow casters are merged back and the textures reloaded
//     (LevelStages.cpp).
//
// Every problem is reported in the log by the stage that meets it (a node of no known type is dropped, an
// external object that cannot be loaded is skipped, a processor that stops is named) and the pipeline goes
// on to its end: the result is the level scene. Only a working folder outside every decor folder stops the
// build before anything is done. With debug_mode the intermediate scenes are saved into "debug" below the
// working folder. The settings page of the nine fields is KESTRANE_PAGE (KestranePage.h).
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <functional>
#include <string>
#include <vector>

class KESTRANE_PAGE;
class PROGRESS_LOG;
class ZPX_LIGHT_SET;

namespace zpx_level_field
{
constexpr ZPX_ID Reference_Path = ZPX_MAKE_ID(0x40, 'p', 't', 'h'); // "object reference path"
constexpr ZPX_ID Radiosity_Path = ZPX_MAKE_ID(0x40, 'p', 't', '2'); // "radiosity configuration path"
constexpr ZPX_ID Octree_File = ZPX_MAKE_ID(0x40, 'p', 't', '3');    // "octree output file"
constexpr ZPX_ID Octree_Size = ZPX_MAKE_ID(0x41, 'i', 'q', '0');    // "octree size"
constexpr ZPX_ID Gamma_File = ZPX_MAKE_ID(0x40, 'p', 't', '4');     // "gammacorrector configuration file"
constexpr ZPX_ID Textures_Path = ZPX_MAKE_ID(0x40, 'p', 't', '5');  // "textures path"
constexpr ZPX_ID Sky_Scene = ZPX_MAKE_ID(0x40, 'p', 't', '6');      // "sky to merge scene"
constexpr ZPX_ID Fast_Light = ZPX_MAKE_ID(0x01, 'f', 'a', 's');     // "fast_light"
constexpr ZPX_ID Debug_Mode = ZPX_MAKE_ID(0x01, 'd', 'b', 'g');     // "debug_mode"
} // namespace zpx_level_field

/// Node type codes of the "Type = " tags.
enum LEVEL_NODE_TYPE : int
{
    LEVEL_UNTYPED = 0,
    LEVEL_OBJ_S = 1,
    LEVEL_OBJ_DL = 2,
    LEVEL_OBJ_C = 3,
    LEVEL_LIGHT_S = 4,
    LEVEL_LIGHT_D = 5,
    LEVEL_LIGHT_O = 6,
    LEVEL_OBJ_R = 7,
};

/// The seven working scenes of one run, in creation order (each held).
struct LEVEL_SCENES
{
    ZPX_SCENE* Collision = nullptr;
    ZPX_SCENE* Static_Xref = nullptr;
    ZPX_SCENE* Dynamic_Xref = nullptr;
    ZPX_SCENE* Sprite = nullptr;
    ZPX_SCENE* Light_Static = nullptr;
    ZPX_SCENE* Light_Dynamic = nullptr;
    ZPX_SCENE* Light_Shadow = nullptr;
};

/// One field value set on a processor run by a stage.
struct LEVEL_FIELD_VALUE
{
    ZPX_ID Field;
    int32_t Value;
};

class KESTRANE : public SCENE_PROCESSOR
{
public:
    KESTRANE();
    ~KESTRANE() override;

    /// The whole pipeline (see the top of this file). The level scene; null only when the level path cannot
    /// be found (or the working scenes cannot be made), with the line in the log.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The fields as the base stores them, but a path set to "" is null: an empty path names no file, as the
    /// settings page stores it. Kept as "", "radiosity configuration path=" failed the stage on a file named "".
    int Set_Field_Value(ZPX_ID id, const void* value) override;
    /// The level's files: the object reference files its anchors link to, the radiosity configuration, the
    /// gamma file and the sky scene it reads; the octree file, the debug copies, the generated scenes and the
    /// object texts it writes.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;
    /// The files the dynamic external objects' stage writes: their generated scenes and patched object texts in
    /// the level folder of the working folder.
    void List_Dynamic_Xref_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files);
    /// Shows the settings page (level/KestranePage.h); 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then destroys it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    KESTRANE_PAGE* Get_Page() const { return m_Page; }

    // --- Level path -------------------------------------------------------------------------------------
    /// From the working folder: the first "datas\decors\" in it (any letter case, '/' or '\' at each
    /// separator) splits it into the game root (the text before, as written: this file system tells letter
    /// cases apart) and the rest, which gives the level path "datas\levels\<rest>\" (lower case, '\': the
    /// form the game's data paths take). False, with nothing changed, when the folder holds none.
    bool Get_Level_Path();
    /// As Get_Level_Path, from the given folder.
    bool Get_Level_Path_Of(const std::string& folder);
    const std::string& Level_Path() const { return m_Level_Path; }
    const std::string& Root_Path() const { return m_Root_Path; }
    /// The real folder of the level: root path and level path joined, found ignoring letter case below the
    /// folder the root path ends in, the missing tail as written. Empty when it cannot be resolved.
    std::string Level_Folder() const;

    // --- Node classification and the two passes (LevelNodes.cpp) ----------------------------------------
    int Get_Node_Type(ZPX_NODE* node, bool warn);
    void Clean_Tree(ZPX_NODE* node);
    void Clean_Node(ZPX_NODE* node);
    void Distribute_Tree(ZPX_NODE* node, const LEVEL_SCENES& scenes);
    void Distribute_Node(ZPX_NODE* node, const LEVEL_SCENES& scenes);
    /// Hangs a mesh under the sector of its scene that holds the world centre of its bounding sphere; false
    /// for a node that is not a mesh and when no sector holds it (the scene itself does not count).
    static bool Put_In_Sector(ZPX_NODE* node);

    // --- External objects (LevelXrefs.cpp) --------------------------------------------------------------
    void Merge_Static_Xrefs(ZPX_SCENE* level, const LEVEL_SCENES& scenes);
    void Merge_Dynamic_Xrefs(ZPX_SCENE* level, ZPX_SCENE* dynamic_xrefs);
    /// Writes the lit copies of the dynamic external objects and patches their object texts; in a whole build
    /// the files wait for its end (Commit_Dynamic_Xrefs), else they are put in place at once.
    void Generate_Dynamic_Xrefs(ZPX_SCENE* level, ZPX_SCENE* dynamic_xrefs);
    /// Puts the generated scenes and patched object texts waiting for the build's end in place (keep), or
    /// removes them (a cancelled build writes none of its outputs).
    void Commit_Dynamic_Xrefs(bool keep);
    int Get_Xref_Light_Kind(ZPX_NODE* anchor);
    /// The real path of the external object file of a link: relative to the object reference path (an
    /// absolute link as it stands), ".." and linked folders followed, found ignoring letter case. Empty, with
    /// why in reason, when there is no reference path, the link is empty or, with must_exist, names no file.
    std::string Xref_File_Path(const std::string& link, bool must_exist, std::string* reason) const;

    // --- Lighting (LevelLighting.cpp) -------------------------------------------------------------------
    void Calculate_Radiosity(ZPX_SCENE* level);
    void Calculate_Light_Static(ZPX_SCENE* level, ZPX_SCENE* light_static);
    void Gamma_Correct(ZPX_SCENE* level);
    void Preprocess_Dynamic_Lights(ZPX_SCENE* level, ZPX_SCENE* light_dynamic);

    // --- Preparing and finishing stages (LevelStages.cpp) -----------------------------------------------
    void Prepare_Scene(ZPX_SCENE* level);
    void Merge_Materials_And_Textures(ZPX_SCENE* scene);
    static void Remove_Text_Plugs(ZPX_NODE* node);
    void Merge_Sky(ZPX_SCENE* level);
    void Post_Process(ZPX_SCENE* level);
    void Merge_Sprites(ZPX_SCENE* level, ZPX_SCENE* sprites);
    void Merge_Collisions(ZPX_SCENE* level, ZPX_SCENE* collisions);
    void Merge_Shadows(ZPX_SCENE* level, ZPX_SCENE* shadows);
    void Import_Textures(ZPX_SCENE* level);

    // --- Colour octree (WorldColorOctree.cpp) -----------------------------------------------------------
    void Build_Octree(ZPX_SCENE* level);
    /// Puts the octree Build_Octree wrote beside its file in its place (keep), or removes it (a cancelled build
    /// writes none of its outputs).
    void Commit_Octree(bool keep);

    // --- The files a whole build puts in place at its end ------------------------------------------------
    /// A generated scene written to its scratch file, and its object text's new content.
    struct PENDING_OBJECT
    {
        std::string Scratch;
        std::string Scene_Path;
        std::string Display_Scene;
        std::string Object_Path;
        std::string Display_Object;
        std::string Object_Text;
        bool Patch; // the text is to be written (clear when an earlier build patched it, or it cannot be)
    };
    /// Reports a line of the log with its failure code (the build's Fail, or the report of files a job held).
    using LEVEL_FAIL = std::function<void(int code, const std::string& line)>;
    /// The generated scenes, then their object texts, put in place (keep) or removed.
    static void Commit_Objects(const std::vector<PENDING_OBJECT>& pending, bool keep, const LEVEL_FAIL& fail);
    /// The octree's scratch file put in place at path (keep) or removed; name is the field as the user wrote it.
    static void Commit_Octree_File(const std::string& scratch, const std::string& path, const std::string& name,
                                   bool keep, const LEVEL_FAIL& fail);
    /// At the end of a whole build that was not cancelled: its files put in place now, or, in a job that holds
    /// its outputs for its host, handed to the job, which puts them in place once the job and its save ended
    /// uncancelled.
    void Finish_Level_Files();

    // --- Debug copies -----------------------------------------------------------------------------------
    /// With debug_mode, saves the scene as "debug/<name>" below the working folder (temporary file renamed
    /// into place); a copy that cannot be written is reported in the log.
    void Save_Debug_Scene(ZPX_SCENE* scene, const char* name);

    // --- Shared by the stages ---------------------------------------------------------------------------
    /// Creates the processor through the kernel, makes this its parent, sets the fields, runs it on the
    /// scene and releases it. A processor that stops (or cannot be made) is reported; the stage goes on.
    void Run_Processor(ZPX_ID id, ZPX_SCENE* scene, std::initializer_list<LEVEL_FIELD_VALUE> fields = {});
    /// Writes the line to the log and remembers code as the run's first failure; the run goes on.
    void Fail(int code, const std::string& line);
    /// Remembers as the run's first failure the one a stage processor logged while it handed the level on (its
    /// own line is in the log already).
    void Take_Stage_Failure(const SCENE_PROCESSOR* stage);
    /// Writes a whole line to the log.
    void Log_Line(const std::string& line);
    int Failure_Code() const { return m_Failure; }

    bool Debug_Mode() const { return m_Debug_Mode != 0; }
    /// The log line of a cancelled build: what it did not write, and in debug mode the copies it kept.
    std::string Cancelled_Line() const;
    const char* Reference_Path() const { return m_Reference_Path; }

    /// (level anchor, merged file anchor) of each dynamic external object merged by this run.
    struct MERGED_ANCHOR
    {
        ZPX_NODE* Level_Anchor;
        ZPX_NODE* File_Anchor;
    };
    const std::vector<MERGED_ANCHOR>& Merged_Anchors() const { return m_Merged_Anchors; }

    static ZPX_FIELD_INFO Fields[9];
    ZPX_LABEL_CLASS_RECORD;

protected:
    void Walk_Progress(ZPX_NODE* node);

    // Fields, in the order of the field table.
    char* m_Reference_Path = nullptr;
    char* m_Radiosity_Path = nullptr;
    char* m_Octree_File = nullptr;
    float m_Octree_Size = 100.0f;
    char* m_Gamma_File = nullptr;
    char* m_Textures_Path = nullptr;
    char* m_Sky_Scene = nullptr;
    int32_t m_Fast_Light = 0;
    int32_t m_Debug_Mode = 0;

    std::string m_Level_Path; // "datas\levels\<level>\", lower case
    std::string m_Root_Path;  // the working folder before its "datas\decors\", as written
    std::vector<MERGED_ANCHOR> m_Merged_Anchors;
    int m_Failure = 0;
    // While the whole build runs, its files wait for its end: the octree (Commit_Octree), the generated scenes
    // and object texts (Commit_Dynamic_Xrefs).
    bool m_Hold_Outputs = false;
    std::vector<PENDING_OBJECT> m_Pending_Objects;
    std::string m_Octree_Scratch; // the octree written, waiting for the build's end
    std::string m_Octree_Path;
    KESTRANE_PAGE* m_Page = nullptr; // the open settings page
};

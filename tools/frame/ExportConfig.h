// Export configurations: EXPORT_CONFIG ('ECFG') says what the exporter writes, where, which post-processing
// job runs on the result and which viewer shows it; EXPORT_MULTI_CONFIG ('EMCF') keeps the named
// configurations with the active one in a configuration file ("Zephrane3D_MAX.cfg") chosen per scene.
//
// The file is the 'EMCF' object as the kernel saves it: its fields (ActiveIndex) and name, then one stored
// 'ECFG' per configuration, each holding its fields and its stored 'JOBS'. An older single-configuration
// file (root class 'MAXX', with 'otyp' and 'filt' chunks) reads as one configuration "Standard".
//
// A file that cannot be read, or holds another class, is refused with its code and leaves the list in
// memory as it was; the refused file is then never overwritten by a save to the same path.
#pragma once

#include "frame/SceneJob.h"
#include "frame/WindowHandle.h"
#include "zpx/classdecl.h"

#include <string>
#include <vector>

class EXPORT_CONFIG;

/// The settings block of a configuration, edited in place by the configuration pages. Flags are 0 or 1.
struct EXPORT_SETTINGS
{
    int32_t Type; // 0 scene, 1 keys, 2 controls
    int32_t Name;
    int32_t Node;
    int32_t Control;
    int32_t Sound;
    int32_t Morph;
    int32_t Skin;
    int32_t Pivot;
    int32_t Geometry;
    int32_t Light;
    int32_t Camera;
    int32_t Material;
    int32_t Texture;
    int32_t Image;
    int32_t Lightset;
    int32_t OnlyVisible;
    int32_t OnlySelected;
    int32_t SamplePRS;
    SCENE_JOB* Job;       // held; never null once the configuration is built (unless memory ran out)
    char* ViewerExe;      // the viewer's program name (malloc'd)
    char* OutputFolder;   // may begin with %VARIABLE%; null when not set (malloc'd)
    EXPORT_CONFIG* Owner; // the configuration holding this block
};

class EXPORT_CONFIG : public ZPXC_NAMABLE
{
public:
    EXPORT_CONFIG();
    ~EXPORT_CONFIG() override;
    /// The fields, then the stored job.
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// 'otyp' and 'filt' of the older file form, a stored job, else the fields.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The fields, then the job as the cloning context's copy of the source's job (never shared).
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The settings block (lives as long as the configuration).
    virtual EXPORT_SETTINGS* Get_Settings();
    /// Starts the viewer program ViewerExe of the engine core's folder with the parameters (split at blanks;
    /// double quotes group) in directory (null or empty: the current one; %NAME% expanded). A ViewerExe with a
    /// folder part is not started. Always 0: a program that cannot be started is logged and told in a box.
    [[nodiscard]] virtual int Run_Viewer(const char* parameters, const char* directory);

    ZPX_CLASS_RECORD;

protected:
    EXPORT_SETTINGS m_Settings;
};

class EXPORT_MULTI_CONFIG : public ZPXC_NAMABLE
{
public:
    EXPORT_MULTI_CONFIG();
    ~EXPORT_MULTI_CONFIG() override;
    /// The fields, then each configuration as a stored object, in list order.
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// A stored configuration is appended; anything else goes to the fields.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The fields, then the cloning context's copy of each configuration of the source, appended.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The active configuration (no reference added); a configuration "Standard" is made when the list is
    /// empty, and an ActiveIndex outside the list is brought back to 0. Null only when memory runs out.
    virtual EXPORT_CONFIG* Get_Active();
    /// Makes the first configuration of that name (letter case ignored) active: 0, or 1 when none has it.
    [[nodiscard]] virtual int Select(const char* name);
    /// The modal "Export Multi Config" dialog on this object: 0 after OK, 1 otherwise.
    [[nodiscard]] virtual int Edit(ZPX_WINDOW_HANDLE parent);
    /// Reads the configuration file at path, or (null) at the chosen file (see Set_Paths); a file stored under
    /// another letter case is the one read, and becomes the chosen file. 0; the storage's
    /// code when the file cannot be opened or read; 8 when it holds neither configurations nor an older
    /// single configuration. On any failure the list is left as it was.
    [[nodiscard]] virtual int Load(const char* path);
    /// Writes the configurations to path, or (null) to the chosen file (a file stored under another letter
    /// case is the one written over); the chosen file stays as it is. 0 or the kernel's code; 7 when there
    /// is no path; 5 when the path is the file the last Load refused (it is kept as the user left it).
    [[nodiscard]] virtual int Save(const char* path);
    /// The scene's path and the global configuration folder (null or empty: not known).
    virtual void Set_Paths(const char* scene_path, const char* global_directory);
    /// Rewrites the extension of the path for the active configuration's Type (".qsk" keys, ".qsc"
    /// controls, ".qs3" otherwise). 0, or 1 when the result would not fit in size bytes (path unchanged).
    [[nodiscard]] virtual int Set_Output_Extension(char* path, size_t size);
    /// The path of the export file of the active configuration. 0, or 1 when it does not fit in size
    /// bytes (out is then empty).
    [[nodiscard]] virtual int Get_Output_Path(char* out, size_t size);

    // The list, for the dialogs and the command line.
    [[nodiscard]] virtual int Count();
    /// The configuration at index (null out of range; no reference added).
    virtual EXPORT_CONFIG* Get(int index);
    [[nodiscard]] virtual int Get_Active_Index();
    /// 0, or 4 when index is outside the list.
    [[nodiscard]] virtual int Set_Active_Index(int index);
    /// Appends a copy of source (its own job) named name; with a null source, a configuration with every
    /// default and an empty job. The new index, or -1 when it cannot be made.
    [[nodiscard]] virtual int Add_Copy(const char* name, EXPORT_CONFIG* source);
    /// Takes the configuration at index out and lets go of it; ActiveIndex stays inside the list.
    /// 0, or 4 when index is outside the list.
    [[nodiscard]] virtual int Remove(int index);
    /// The file chosen by the last Load (or given to Load or Save).
    [[nodiscard]] virtual const char* Get_Chosen_File();

    // The candidate files of the file choice (empty when they cannot be formed).
    const std::string& Local_File() const { return m_Local_File; }
    const std::string& Folder_File() const { return m_Folder_File; }
    const std::string& Global_File() const { return m_Global_File; }
    /// Recomputes the candidate files and the chosen file from the paths (a candidate that exists is named as
    /// the disk stores it, whatever its letter case).
    void Choose_File();
    void Set_Chosen_File(const std::string& path) { m_Chosen_File = path; }

    ZPX_CLASS_RECORD;
    static constexpr const char* kFile_Name = "Zephrane3D_MAX.cfg";

protected:
    void Release_All();
    [[nodiscard]] int Append(EXPORT_CONFIG* config); // holds it

    std::vector<EXPORT_CONFIG*> m_Configs; // each held once
    int32_t m_Active_Index = 0;
    void* m_Dialog = nullptr; // the editing dialog while Edit runs
    std::string m_Scene_Path;
    std::string m_Global_Directory;
    std::string m_Chosen_File;
    std::string m_Local_File;
    std::string m_Folder_File;
    std::string m_Global_File;
    std::string m_Refused_File; // the file the last Load refused; never overwritten
};

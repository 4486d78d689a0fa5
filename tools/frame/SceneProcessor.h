// SCENE_PROCESSOR ('SCEP', "Process Scene"): the base of every scene processor of the tool library.
//
// A processor takes a scene and returns the scene to hand to the next one, or null to stop a job. The base
// walks the scene depth first (a node, then its children in index order, then for a sector its members),
// calling Process_Node on every node, reporting each node on the log's second status line and moving the
// progress bar; the log's cancel flag stops the walk between nodes. Subclasses override Process_Node to
// work node by node, or Process to work on the whole scene (often calling the base first).
//
// The log: a processor run by a job shares the job's log; one run on its own makes a PROGRESS_LOG and
// opens its window. Settings: a subclass with a settings page creates it in Create_Dialog and takes its
// values back in Close_Dialog; Edit hosts the page in a modal dialog.
#pragma once

#include "frame/SceneNodes.h"
#include "frame/WindowHandle.h"
#include "frame/ZpxArray.h"
#include "zpx/classdecl.h"

#include <string>
#include <vector>

class PROGRESS_LOG;

/// One remembered pair of a processor's mapping list: what it made (result) from what (source). Both objects
/// are held by the processor while the pair is listed, so that no address in the list can name a later object.
struct ZPX_MAPPING_PAIR
{
    ZPX_REFERENCE* Source;
    ZPX_REFERENCE* Result;
};

/// A file a processor opens when it runs on a scene: what it is to the processor ("sky to merge scene", "Run
/// Script file", "referenced object"), its real path found by the tools' rule (zpx_tools::Resolve_Tool_File for a
/// file read, zpx_tools::Resolve_Tool_Output for one written), whether the processor writes it, and which step of the
/// job lists it (a job's processors from 1 in their order; 0 for the job itself and for a processor run alone).
struct ZPX_JOB_FILE
{
    std::string What;
    std::string Path;
    bool Written = false;
    int Step = 0;
    /// For a file written whose name the user does not choose: what to say when it is a file the job reads (or
    /// writes otherwise), in place of asking for another name. Empty: the user chose the name.
    std::string Clash = {};
};

class SCENE_PROCESSOR : public ZPXC_NAMABLE
{
public:
    SCENE_PROCESSOR();
    ~SCENE_PROCESSOR() override;

    /// Modal settings dialog (resource 2006) titled with title, else the processor's name, else its class
    /// label; the processor's page is shown inside. When the host closes, after OK and after Cancel alike,
    /// the page's values are taken into the processor. 0 when closed with OK (and the page's values were all
    /// taken), 1 otherwise.
    [[nodiscard]] virtual int Edit(ZPX_WINDOW_HANDLE parent, const char* title);
    /// Creates the processor's modeless settings page as a child of parent and shows it. 0 done, 1 failed.
    /// Base: no page, 0.
    [[nodiscard]] virtual int Create_Dialog(ZPX_WINDOW_HANDLE parent);
    /// Takes the page's values into the processor when save is set, then destroys the page. 0 done,
    /// non-zero when the values did not validate. Base: 0.
    [[nodiscard]] virtual int Close_Dialog(int save);
    /// Runs the processor on the scene: status line = the class label, scene updated when it is a 'SCEN',
    /// nodes counted, then the walk. The scene, or null when the walk was stopped (the stop code is kept,
    /// see Get_Stop_Code) or the scene is null.
    virtual ZPX_SCENE* Process(ZPX_SCENE* scene);
    /// Works on one node; non-zero stops the walk. Base: 0.
    [[nodiscard]] virtual int Process_Node(ZPX_NODE* node);
    /// Stores the parent (the job that runs this processor; not held) and returns it.
    virtual SCENE_PROCESSOR* Set_Parent(SCENE_PROCESSOR* parent);
    /// The processor's log: its own; else the parent's (then held as its own); else a new PROGRESS_LOG
    /// with its window opened and its status cleared. Null only when no log can be made.
    virtual PROGRESS_LOG* Get_Log();
    /// Holds the new log (null allowed), then lets go of the old one.
    virtual void Set_Log(PROGRESS_LOG* log);
    /// Appends the pair, even when it is there already, holding both objects (either may be null); dropped
    /// when the list cannot grow.
    virtual void Add_Mapping(ZPX_REFERENCE* source, ZPX_REFERENCE* result);
    /// The partner of object in the first pair that holds it on either side; null when none.
    virtual ZPX_REFERENCE* Find_Mapping(ZPX_REFERENCE* object);
    /// Empties the pair list (its storage stays) and lets go of every object it held.
    virtual void Clear_Mappings();
    /// Empties the result side of every pair whose result is the object, letting go of the list's hold on it.
    void Forget_Result(ZPX_REFERENCE* result);
    /// Adds to files every file the processor will read or write when it runs on the scene (the scene as
    /// read, before any processor ran): its fields that name files, and the files the scene itself names
    /// (referenced objects, external images). A job's host compares them before anything is written, so that
    /// no output replaces an input. Base: the "path" field of the processors that read one file (Include
    /// Scene, Run Script, Import VR, light pre-processing) when it is set.
    virtual void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files);

    /// Adds one to the node total for the node and each node below it (children, and for a sector its
    /// members; a node reached both ways counts twice).
    void Count_Nodes(ZPX_NODE* node);
    /// The depth-first walk: for each node the second status line shows its name, the bar moves to
    /// done / total (the cancel flag stops the walk there), done grows by one, Process_Node runs (non-zero
    /// stops), then its children and, for a sector, its members (counts read again on every pass). 0, or
    /// the code that stopped the walk.
    [[nodiscard]] int Visit_Nodes(ZPX_NODE* node);
    /// ok unchanged when true; otherwise a message box "<label> : Internal Error" with the text, then false.
    bool Report_Internal_Error(bool ok, const char* text);

    /// The first failure the processor logged of its own work while it handed its scene on (a mesh left as it
    /// was, a part that could not be made); 0 when none. A job reports it as the run's problem code.
    [[nodiscard]] int Get_Logged_Failure() const { return m_Logged_Failure; }
    /// Notes a failure the processor has just logged (the first code stays; 0 counts as a general failure).
    void Note_Logged_Failure(int code)
    {
        if (m_Logged_Failure == 0)
            m_Logged_Failure = code != 0 ? code : 1;
    }

    /// The code that made the last Process return null: the cancel flag (9), the non-zero result of a
    /// Process_Node, a processor that is not built (3)... 0 after a run that went through.
    [[nodiscard]] int Get_Stop_Code() const { return m_Stop_Code; }
    int32_t Get_Node_Total() const { return m_Node_Total; }
    int32_t Get_Nodes_Done() const { return m_Nodes_Done; }
    SCENE_PROCESSOR* Get_Parent() const { return m_Parent; }
    /// How many threads the processor may compute independent work on (its meshes' strips or
    /// simplifications); the output and the log do not depend on it. 0 (the default) takes the parent's.
    void Set_Thread_Count(int threads) { m_Thread_Count = threads < 0 ? 0 : threads; }
    /// The count set here or on the nearest parent that has one; 1 when none has.
    [[nodiscard]] int Get_Thread_Count() const;

    ZPX_LABEL_CLASS_RECORD;

protected:
    /// The label of this processor's class record ("Process Scene" for the base); never null.
    const char* Label() const;
    /// Writes to the log "<who> Warning : <node name> : not an editable geometry; it is left as it is": a mesh
    /// whose geometry is no longer editable (stripped, static, progressive) has nothing the processor can work
    /// on. A warning, no failure: the node keeps what it has and the walk goes on. Said once per node.
    void Log_Not_Editable(const char* who, ZPX_NODE* node);
    /// Adds the file path names to files, found as the processor opens it; nothing for a null or empty path
    /// (an empty path field means none), nor for a file already listed with the same what and direction.
    static void Add_File(std::vector<ZPX_JOB_FILE>& files, const std::string& what, const char* path, bool written);
    /// Adds the file a picture name opens as an input, as ZPX_IMAGE::Load_File finds it: a ".tga" name the
    /// file itself, any other the stored image of that name, else of the name + ".qst". Nothing when no such
    /// file exists (nothing is read). True when one was found (listed now or before).
    static bool Add_Picture_Input(std::vector<ZPX_JOB_FILE>& files, const std::string& what, const std::string& path);

    int32_t m_Node_Total = 0; // nodes counted by Count_Nodes; never reset by the processor
    int32_t m_Nodes_Done = 0; // nodes visited by the walk; never reset by the processor
    SCENE_PROCESSOR* m_Parent = nullptr;
    PROGRESS_LOG* m_Log = nullptr; // held
    ZPX_ARRAY<ZPX_MAPPING_PAIR> m_Mappings;
    int m_Stop_Code = 0;
    int m_Logged_Failure = 0; // see Get_Logged_Failure
    int m_Thread_Count = 0;   // 0: the parent's
};

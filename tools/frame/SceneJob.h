// SCENE_JOB ('JOBS', "Scene Processing Job"): an ordered list of scene processors that is itself a
// processor.
//
// Running a job runs a fresh clone of each processor in turn (made through the kernel, with the job as its
// parent, so every clone reports to the job's log and starts from its stored fields), each taking the
// scene the previous one returned; the first null stops the job. The processors stored in the job are
// never changed by a run. The job also saves the result through its scene-file writer, and is stored in
// files as its own list holding its processors' lists in order.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <functional>
#include <string>
#include <vector>

/// How long one step of a run took: the wall time and the processor time of the whole process (every thread).
struct JOB_STAGE_TIME
{
    std::string Label;
    double Wall_Seconds = 0;
    double Cpu_Seconds = 0;
};

class SCENE_JOB : public SCENE_PROCESSOR
{
public:
    SCENE_JOB();
    ~SCENE_JOB() override;

    /// The fields, then each processor as a stored object, in list order; the first non-zero result.
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// A stored processor is read and appended; any other chunk goes to the field machinery.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// The fields, then the clone (from the cloning context) of each processor of the source, appended.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(int save) override;
    /// Run.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The files of each processor, in list order.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;

    /// Number of processors.
    [[nodiscard]] virtual int Count();
    /// The processor at index (null out of range).
    virtual SCENE_PROCESSOR* Get(int index);
    /// Appends the processor and holds it. 0, or a code with the list unchanged.
    [[nodiscard]] virtual int Add(SCENE_PROCESSOR* processor);
    /// Takes the processor at index out (the later ones move down) and lets go of it. 0, or 4 out of range.
    [[nodiscard]] virtual int Remove(int index);
    /// Puts the processor at index (0..Count; the later ones move up) and holds it. 0, or a code with the
    /// list unchanged.
    [[nodiscard]] virtual int Insert(int index, SCENE_PROCESSOR* processor);
    /// The scene-file writer, made as a new 'STOB' (and held) when the job has none; null when none can
    /// be made.
    virtual ZPX_STORE_BUILDER* Get_Store_Builder();
    /// Holds the new writer (null allowed), then lets go of the old one.
    virtual void Set_Store_Builder(ZPX_STORE_BUILDER* builder);
    /// Saves the object (a scene, or any other object) at path. 0 = saved ("Saving...", "Closing...",
    /// "Saved." on the status line); 3 = no writer could be made; 1 = no object; otherwise the code of the
    /// failed open (2) or of the writing. The nodes of an animated scene ('ANIM') count for the progress.
    [[nodiscard]] virtual int Save(ZPX_REFERENCE* scene, const char* path);
    /// Why the last Save failed, when the writer or the system said why ("No such file or directory", the run's
    /// refusal naming both files); empty after a save that worked, was cancelled, or failed without a reason.
    const std::string& Get_Save_Failure() const { return m_Save_Failure; }

    /// Runs fresh clones of the processors in order (see above). The last scene, the scene itself for an
    /// empty job, or null when a processor stopped (its code is kept: Get_Stop_Code).
    ZPX_SCENE* Run(ZPX_SCENE* scene);
    /// The first code of the last run's processors that handed their scene on but said they met a failure
    /// on the way (a stop code beside a scene, as the level build leaves one); 0 when none did.
    int Get_Problem_Code() const { return m_Problem_Code; }
    /// The writer's callback during Save (context: the job): per stored node, one more node done, and for
    /// a named object "%s : %s" (name, class name) on the second status line and the bar moved; returns
    /// the log's cancel flag, so Cancel stops the writing.
    [[nodiscard]] static int Save_Progress(ZPX_ID list_type, ZPX_REFERENCE* object, ZPX_STORE_BUILDER* builder,
                                           void* job);

    /// A host that saves the job's scene itself (zpxjob) asks the job to hold the files its processors would
    /// put in place as they end (the level build's octree, generated scenes and object texts): a cancel that
    /// comes later in the job, or during the save, then leaves every old file as it was.
    void Set_Hold_Outputs(bool hold) { m_Hold_Outputs = hold; }
    [[nodiscard]] bool Get_Hold_Outputs() const { return m_Hold_Outputs; }
    /// What puts a processor's finished files in place (keep) or drops them; lines go to the log given, and the
    /// result is 0 or the code of the first file that could not be put in place.
    using OUTPUT_FINISH = std::function<int(bool keep, PROGRESS_LOG* log)>;
    /// Keeps finish until Finish_Outputs; a job that does not hold outputs hands it to the job it runs in, and
    /// the outermost runs it at once with keep set. 0, or its code.
    virtual int Defer_Outputs(OUTPUT_FINISH finish);
    /// Puts the held files in place (keep: the job and its save ended uncancelled) or drops them, in the order
    /// they were handed over. 0, or the first code, which becomes the run's problem code when it had none.
    virtual int Finish_Outputs(bool keep);

    /// The times of the processors of the last run, in order (those that ran).
    const std::vector<JOB_STAGE_TIME>& Get_Stage_Times() const { return m_Stage_Times; }

    /// The job's settings page (a SCENE_JOB_PAGE) while it is shown, else null.
    void* Get_Page() const { return m_Page; }

    ZPX_LABEL_CLASS_RECORD;

protected:
    void* m_Page = nullptr;                       // the job page (SCENE_JOB_PAGE) while shown
    ZPX_ARRAY<SCENE_PROCESSOR*> m_Processors;     // each held once
    ZPX_STORE_BUILDER* m_Store_Builder = nullptr; // held
    std::vector<JOB_STAGE_TIME> m_Stage_Times;    // of the last run
    int m_Problem_Code = 0;                       // of the last run, see Get_Problem_Code
    bool m_Hold_Outputs = false;                  // see Set_Hold_Outputs
    std::vector<OUTPUT_FINISH> m_Held_Outputs;    // waiting for Finish_Outputs; dropped when the job goes
    std::string m_Save_Failure;                   // see Get_Save_Failure
};

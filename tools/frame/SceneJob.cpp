#include "frame/SceneJob.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressLog.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/SceneJobPage.h"
#include "frame/SettingsPage.h"
#include "frame/StoreBuilder.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/msgbox.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace
{

// The retry box of a failed open is offered this many times at most while boxes answer without a user
// (headless runs answer with their first button, Retry): those answers would keep the save going round for
// ever. A user at the display is asked as often as they answer Retry.
constexpr int kMax_Open_Attempts = 8;

constexpr unsigned kJob_Mb_Icon_Exclamation = 0x30;

// The retry box's message buffer, in bytes, with its terminating zero.
constexpr size_t kOpen_Message_Size = 256;

double Clock_Seconds(clockid_t clock)
{
    timespec now{};
    (void)clock_gettime(clock, &now); // both clocks exist on every system this runs on
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Why the writer failed, in its words when it kept them (the system's text, the run's refusal naming both
// files); else the system's text for error when there is one (> 0).
std::string Failure_Text_Of(ZPX_STORE_BUILDER* builder, int error)
{
    if (builder != nullptr && builder->Is_Kind_Of(zpx_tools_id::STOB))
    {
        const std::string& text = static_cast<STORE_BUILDER*>(builder)->Get_Failure_Text();
        if (!text.empty())
            return text;
    }
    return error > 0 ? std::string(std::strerror(error)) : std::string();
}
} // namespace

ZPX_LABEL_CLASS(SCENE_JOB, zpx_tools_id::JOBS, zpx_tools_id::SCEP, ZPX_NO_FIELDS, "Scene Processing Job");

SCENE_JOB::SCENE_JOB()
{
    m_Processors.Reserve(64);
}

SCENE_JOB::~SCENE_JOB()
{
    // Files held for a host that never said how the job ended are dropped: their old files stay.
    (void)Finish_Outputs(false);
    delete static_cast<SCENE_JOB_PAGE*>(m_Page);
    m_Page = nullptr;
    for (int32_t i = m_Processors.Count - 1; i >= 0; --i)
        m_Processors[i]->Release();
    if (m_Store_Builder != nullptr)
        m_Store_Builder->Release();
    m_Processors.Free();
}

int SCENE_JOB::Count()
{
    return m_Processors.Count;
}

SCENE_PROCESSOR* SCENE_JOB::Get(int index)
{
    if (index < 0 || index >= m_Processors.Count)
        return nullptr;
    return m_Processors[index];
}

int SCENE_JOB::Add(SCENE_PROCESSOR* processor)
{
    return Insert(m_Processors.Count, processor);
}

int SCENE_JOB::Remove(int index)
{
    if (index < 0 || index >= m_Processors.Count)
        return ZPX_ERROR_NOT_FOUND;
    SCENE_PROCESSOR* processor = m_Processors[index];
    if (int result = m_Processors.Remove(index, 1))
        return result; // cannot happen: the index was checked above
    processor->Release();
    return ZPX_OK;
}

int SCENE_JOB::Insert(int index, SCENE_PROCESSOR* processor)
{
    if (processor == nullptr)
        return ZPX_ERROR_FAILED;
    if (index < 0 || index > m_Processors.Count)
    {
        zpx_tools::Tool_Log("SCENE_JOB::Insert: index %d is outside 0..%d", index, m_Processors.Count);
        return ZPX_ERROR_NOT_FOUND;
    }
    if (m_Processors.Reserve(1) == nullptr)
    {
        zpx_tools::Tool_Log("SCENE_JOB::Insert: no memory for one more processor");
        return ZPX_ERROR_NO_MEMORY;
    }
    std::memmove(m_Processors.Items + index + 1, m_Processors.Items + index,
                 sizeof(SCENE_PROCESSOR*) * static_cast<size_t>(m_Processors.Count - index));
    m_Processors[index] = processor;
    ++m_Processors.Count;
    processor->Add_Ref();
    return ZPX_OK;
}

ZPX_STORE_BUILDER* SCENE_JOB::Get_Store_Builder()
{
    if (m_Store_Builder != nullptr)
        return m_Store_Builder;
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::STOB) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::STOB))
    {
        zpx_tools::Tool_Log("SCENE_JOB::Get_Store_Builder: no 'STOB' scene-file writer could be made");
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return nullptr;
    }
    object->Add_Ref();
    m_Store_Builder = static_cast<ZPX_STORE_BUILDER*>(object);
    return m_Store_Builder;
}

void SCENE_JOB::Set_Store_Builder(ZPX_STORE_BUILDER* builder)
{
    if (builder != nullptr)
        builder->Add_Ref();
    ZPX_STORE_BUILDER* old = m_Store_Builder;
    m_Store_Builder = builder;
    if (old != nullptr)
        old->Release();
}

ZPX_SCENE* SCENE_JOB::Process(ZPX_SCENE* scene)
{
    return Run(scene);
}

void SCENE_JOB::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    // The scene's external progressive images are files it names: read with it, and written again by a save
    // that codes them (Progressive Textures) at the same names.
    if (ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr)
        for (int i = 0; i < gfx->Texture_Count(); ++i)
        {
            ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
            ZPX_IMAGE* image = texture != nullptr ? texture->Get_Image() : nullptr;
            if (image != nullptr && image->Is_Kind_Of(zpx_id::PREI))
                Add_File(files, "external image of the scene", image->Get_Name(), false);
        }
    // Each processor's files carry its step, so that the host tells a file one processor writes and a later one
    // reads (a chain: pictures exported, then imported back) from an output over the user's input.
    for (int32_t i = 0; i < m_Processors.Count; ++i)
    {
        const size_t first = files.size();
        m_Processors[i]->List_Files(scene, files);
        for (size_t f = first; f < files.size(); ++f)
            files[f].Step = int(i) + 1;
    }
}

int SCENE_JOB::Defer_Outputs(OUTPUT_FINISH finish)
{
    if (!finish)
        return 0;
    if (m_Hold_Outputs)
    {
        m_Held_Outputs.push_back(std::move(finish));
        return 0;
    }
    // A job inside a job (a configuration's) passes them to the job that runs it.
    if (m_Parent != nullptr && m_Parent->Is_Kind_Of(zpx_tools_id::JOBS))
        return static_cast<SCENE_JOB*>(m_Parent)->Defer_Outputs(std::move(finish));
    return finish(true, Get_Log());
}

int SCENE_JOB::Finish_Outputs(bool keep)
{
    std::vector<OUTPUT_FINISH> held;
    held.swap(m_Held_Outputs);
    int first = 0;
    for (OUTPUT_FINISH& finish : held)
    {
        const int code = finish(keep, m_Log);
        if (first == 0)
            first = code;
    }
    if (first != 0 && m_Problem_Code == 0)
        m_Problem_Code = first;
    return first;
}

ZPX_SCENE* SCENE_JOB::Run(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    m_Problem_Code = 0;
    m_Stage_Times.clear();
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    for (int32_t i = 0; i < m_Processors.Count; ++i)
    {
        SCENE_PROCESSOR* processor = m_Processors[i];
        processor->Add_Ref();
        ZPX_REFERENCE* copy = kernel != nullptr ? kernel->Clone(processor) : nullptr;
        if (copy != nullptr)
            copy->Add_Ref();
        processor->Release();
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            // Every later step needs the copy: without one the job stops here, as a failing processor does.
            zpx_tools::Tool_Log("SCENE_JOB::Run: processor %d ('%.4s') could not be copied; the job stops", i,
                                reinterpret_cast<const char*>(&processor->Get_Class_Info()->Id));
            if (PROGRESS_LOG* log = Get_Log())
            {
                const char* label = zpx_tools::Get_Class_Label(processor->Get_Class_Info());
                log->Get_Stream() << "The processor \"" << (label != nullptr ? label : "?")
                                  << "\" could not be copied; the job stops.\r\n"
                                  << std::flush;
            }
            if (copy != nullptr)
                copy->Release();
            m_Stop_Code = ZPX_ERROR_NO_MEMORY;
            return nullptr;
        }
        auto* clone = static_cast<SCENE_PROCESSOR*>(copy);
        clone->Set_Parent(this);
        if (PROGRESS_LOG* log = Get_Log())
        {
            const char* label = zpx_tools::Get_Class_Label(clone->Get_Class_Info());
            log->Set_Status(label != nullptr ? label : clone->Get_Class_Info()->Name);
        }
        const char* label = zpx_tools::Get_Class_Label(clone->Get_Class_Info());
        const double wall = Clock_Seconds(CLOCK_MONOTONIC);
        const double cpu = Clock_Seconds(CLOCK_PROCESS_CPUTIME_ID);
        scene = clone->Process(scene);
        m_Stage_Times.push_back({label != nullptr ? label : clone->Get_Class_Info()->Name,
                                 Clock_Seconds(CLOCK_MONOTONIC) - wall, Clock_Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu});
        m_Stop_Code = scene == nullptr ? (clone->Get_Stop_Code() != 0 ? clone->Get_Stop_Code() : ZPX_ERROR_FAILED) : 0;
        // A processor that logged a failure of its own work and went on tells the run too: the job once ended as
        // done with the failure only in its log.
        const int problem = clone->Get_Stop_Code() != 0 ? clone->Get_Stop_Code() : clone->Get_Logged_Failure();
        if (scene != nullptr && problem != 0 && m_Problem_Code == 0)
            m_Problem_Code = problem;
        copy->Release();
        if (scene == nullptr)
            return nullptr;
    }
    return scene;
}

int SCENE_JOB::Save(ZPX_REFERENCE* scene, const char* path)
{
    m_Save_Failure.clear();
    if (scene == nullptr)
    {
        zpx_tools::Tool_Log("SCENE_JOB::Save: no scene to save to \"%s\"", path != nullptr ? path : "");
        return ZPX_ERROR_FAILED;
    }
    ZPX_STORE_BUILDER* builder = Get_Store_Builder();
    if (builder == nullptr)
        return ZPX_NOT_HANDLED;
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
        log->Set_Status("Saving...");

    // The open, with a retry box while the file cannot be created. The writer creates its temporary file
    // beside the destination at once, so a folder that is missing or cannot be written fails here.
    for (int attempt = 1;; ++attempt)
    {
        int opened = builder->Open(path);
        if (opened == ZPX_OK)
            break;
        int error = errno; // the system's code of the failed creation, before anything else can change it
        // The box's text: the path in double quotes and a line break, then the system's text for the code,
        // all cut to a 256-byte message (255 characters and the end).
        std::string message = std::string("\"") + (path != nullptr ? path : "") + "\"\n";
        message.resize(std::min<size_t>(message.size(), kOpen_Message_Size - 1));
        message.append(std::strerror(error), 0, kOpen_Message_Size - 1 - message.size());
        int answer = attempt < kMax_Open_Attempts || platform::MessageBoxesReachAUser()
                         ? platform::MessageBox(message.c_str(), "Zephrane 3D Tools",
                                                platform::kMbRetryCancel | kJob_Mb_Icon_Exclamation)
                         : platform::kIdCancel;
        if (answer != platform::kIdRetry)
        {
            m_Save_Failure = Failure_Text_Of(builder, error);
            zpx_tools::Tool_Log("SCENE_JOB::Save: cannot create \"%s\": %s", path != nullptr ? path : "",
                                m_Save_Failure.c_str());
            return opened;
        }
    }

    if (scene->Is_Kind_Of(zpx_id::ANIM))
    {
        Count_Nodes(static_cast<ZPX_NODE*>(scene));
        builder->Set_Callback(Save_Progress, this);
    }
    // The file reaches its place only once the root object's list has ended: an error or a cancel leaves
    // the old file as it was.
    int result = builder->Store_Object(scene);
    if (result == ZPX_OK && log != nullptr)
        log->Set_Status("Closing...");
    builder->Close();
    // The progressive writer puts its file in place at Close: a file that never got there was reported saved
    // (exit code 0, "done, saved") with nothing written.
    if (result == ZPX_OK && builder->Is_Kind_Of(zpx_tools_id::PSTO))
        result = static_cast<PROGRESSIVE_STORE_BUILDER*>(builder)->Get_Close_Result();
    if (result != ZPX_OK && (log == nullptr || log->Get_Broken() == 0))
        m_Save_Failure = Failure_Text_Of(builder, 0);
    if (result == ZPX_OK && log != nullptr)
        log->Set_Status("Saved.");
    if (result != ZPX_OK)
        zpx_tools::Tool_Log("SCENE_JOB::Save: saving \"%s\" failed with %d", path != nullptr ? path : "", result);
    else if (builder->Is_Kind_Of(zpx_tools_id::PSTO))
    {
        // The compression pass runs at Close; when it fails the file is there, uncompressed.
        int compressed = static_cast<PROGRESSIVE_STORE_BUILDER*>(builder)->Get_Compression_Result();
        if (compressed != ZPX_OK && log != nullptr)
            log->Get_Stream() << "\"" << path << "\" was saved without compression (code " << compressed << ").\r\n"
                              << std::flush;
    }
    return result;
}

int SCENE_JOB::Save_Progress(ZPX_ID /*list_type*/, ZPX_REFERENCE* object, ZPX_STORE_BUILDER* /*builder*/, void* context)
{
    if (object == nullptr || context == nullptr)
        return 0;
    auto* job = static_cast<SCENE_JOB*>(context);
    if (object->Is_Kind_Of(zpx_id::BNOD))
        ++job->m_Nodes_Done;
    if (!object->Is_Kind_Of(zpx_id::NAME))
        return 0;
    PROGRESS_LOG* log = job->Get_Log();
    if (log == nullptr)
        return 0;
    const char* name = static_cast<ZPXC_NAMABLE*>(object)->Get_Name();
    const ZPX_CLASS_INFO* info = object->Get_Class_Info();
    log->Printf("%s : %s", name != nullptr ? name : "", info != nullptr && info->Name != nullptr ? info->Name : "");
    // Mends a division by zero: the callback may be installed on a writer by others, and called before any
    // save counted nodes, which would hand the bar a NaN or an infinity; it reports 0 instead.
    float fraction = job->m_Node_Total > 0 ? float(job->m_Nodes_Done) / float(job->m_Node_Total) : 0.0f;
    return log->Set_Progress(fraction);
}

int SCENE_JOB::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    if (int result = ZPXC_NAMABLE::Save_Chunks(builder))
        return result;
    for (int32_t i = 0; i < m_Processors.Count; ++i)
        if (int result = builder->Store_Object(m_Processors[i]))
            return result;
    return ZPX_OK;
}

int SCENE_JOB::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr || !storage->Is_Object_Of(zpx_tools_id::SCEP))
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    ZPX_REFERENCE* object = nullptr;
    int result = storage->Read_New_Object(&object);
    if (result != ZPX_OK)
        return result;
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::SCEP))
    {
        zpx_tools::Tool_Log("SCENE_JOB::Load_Chunk: the stored processor '%.4s' is not a scene processor",
                            reinterpret_cast<const char*>(&id));
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return ZPX_ERROR_BAD_DATA;
    }
    object->Add_Ref(); // kept alive across Add, which takes the job's own reference
    result = Add(static_cast<SCENE_PROCESSOR*>(object));
    object->Release();
    return result;
}

int SCENE_JOB::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (source == nullptr || !source->Is_Kind_Of(zpx_tools_id::JOBS) || source == this)
        return result;
    auto* other = static_cast<SCENE_JOB*>(source);
    for (int32_t i = 0; i < other->m_Processors.Count; ++i)
    {
        SCENE_PROCESSOR* processor = other->m_Processors[i];
        ZPX_REFERENCE* copy = clonage != nullptr ? clonage->Get_Clone(processor) : processor;
        if (copy == nullptr || !copy->Is_Kind_Of(zpx_tools_id::SCEP))
        {
            zpx_tools::Tool_Log("SCENE_JOB::Copy: processor %d could not be copied", i);
            continue;
        }
        Add(static_cast<SCENE_PROCESSOR*>(copy));
    }
    return result;
}

int SCENE_JOB::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    auto* page = static_cast<SCENE_JOB_PAGE*>(m_Page);
    int result = zpx_tools::Open_Settings_Page(page, "SCENE_JOB::Create_Dialog", this);
    m_Page = page;
    return result;
}

int SCENE_JOB::Close_Dialog(int save)
{
    auto* page = static_cast<SCENE_JOB_PAGE*>(m_Page);
    if (page == nullptr)
        return 0;
    // The shown processor's page keeps its values only when the job's page is saved.
    int result = 0;
    if (save != 0)
        result = page->Take_Values() ? 0 : 1;
    else
        page->Drop_Values();
    delete page;
    m_Page = nullptr;
    return result;
}

#include "frame/SceneProcessor.h"

#include "frame/ClassLabel.h"
#include "frame/FilePaths.h"
#include "frame/PathSettingsPage.h"
#include "frame/ProgressLog.h"
#include "frame/SceneProcessorDialog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/msgbox.h"

#include <new>
#include <ostream>
#include <string>
#include <strings.h>

namespace
{

// The text of the per-node status line: the node's name, or its class name in brackets for a node
// without one.
std::string Node_Title(ZPX_NODE* node)
{
    if (const char* name = node->Get_Name(); name != nullptr && *name != '\0')
        return name;
    const ZPX_CLASS_INFO* info = node->Get_Class_Info();
    return std::string("[") + (info != nullptr && info->Name != nullptr ? info->Name : "node") + "]";
}
} // namespace

ZPX_LABEL_CLASS(SCENE_PROCESSOR, zpx_tools_id::SCEP, zpx_id::NAME, ZPX_NO_FIELDS, "Process Scene");

SCENE_PROCESSOR::SCENE_PROCESSOR() = default;

SCENE_PROCESSOR::~SCENE_PROCESSOR()
{
    Clear_Mappings();
    m_Mappings.Free();
    if (m_Log != nullptr)
        m_Log->Release();
}

const char* SCENE_PROCESSOR::Label() const
{
    const ZPX_CLASS_INFO* info = Get_Class_Info();
    const char* label = zpx_tools::Get_Class_Label(info);
    if (label != nullptr)
        return label;
    return info != nullptr && info->Name != nullptr ? info->Name : "";
}

int SCENE_PROCESSOR::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return 0;
}

int SCENE_PROCESSOR::Close_Dialog(int /*save*/)
{
    return 0;
}

ZPX_SCENE* SCENE_PROCESSOR::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr)
        return nullptr;
    if (PROGRESS_LOG* log = Get_Log())
        log->Set_Status(Label());
    if (scene->Is_Kind_Of(zpx_id::SCEN))
        scene->Update();
    Count_Nodes(scene);
    m_Stop_Code = Visit_Nodes(scene);
    return m_Stop_Code != 0 ? nullptr : scene;
}

void SCENE_PROCESSOR::List_Files(ZPX_SCENE* /*scene*/, std::vector<ZPX_JOB_FILE>& files)
{
    auto* field = static_cast<char**>(Get_Field_Value(zpx_tools_field::Frame_File_Path));
    if (field != nullptr)
        Add_File(files, std::string(Label()) + " file", *field, false);
}

void SCENE_PROCESSOR::Add_File(std::vector<ZPX_JOB_FILE>& files, const std::string& what, const char* path,
                               bool written)
{
    if (path == nullptr || *path == '\0')
        return;
    // A file written is found as its writer finds it (its own name as written), one read as its reader does.
    std::string real;
    if (!(written ? zpx_tools::Resolve_Tool_Output(path, real) : zpx_tools::Resolve_Tool_File(path, real, false)))
        real = path;
    // One file a processor names twice the same way (two textures of one title, two voices of one waveform) is
    // one entry: the job compares every output with every other, and the processor writing its own file again
    // is no second output.
    for (const ZPX_JOB_FILE& file : files)
        if (file.Written == written && file.What == what && file.Path == real)
            return;
    files.push_back({what, real, written, 0, {}});
}

bool SCENE_PROCESSOR::Add_Picture_Input(std::vector<ZPX_JOB_FILE>& files, const std::string& what,
                                        const std::string& path)
{
    if (path.empty())
        return false;
    auto exists = [](const std::string& name)
    {
        std::string real;
        return zpx_tools::Resolve_Tool_File(name, real, true) && zpx_tools::File_Exists(real.c_str());
    };
    const bool tga = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".tga") == 0;
    if (exists(path))
        Add_File(files, what, path.c_str(), false);
    else if (!tga && exists(path + ".qst"))
        Add_File(files, what, (path + ".qst").c_str(), false);
    else
        return false;
    return true;
}

int SCENE_PROCESSOR::Process_Node(ZPX_NODE* /*node*/)
{
    return 0;
}

int SCENE_PROCESSOR::Get_Thread_Count() const
{
    // Parents form a short chain (a job, a processor, the helper it runs); a cycle is cut off.
    int depth = 0;
    for (const SCENE_PROCESSOR* p = this; p != nullptr && depth < 64; p = p->m_Parent, ++depth)
        if (p->m_Thread_Count > 0)
            return p->m_Thread_Count;
    return 1;
}

SCENE_PROCESSOR* SCENE_PROCESSOR::Set_Parent(SCENE_PROCESSOR* parent)
{
    m_Parent = parent;
    return parent;
}

PROGRESS_LOG* SCENE_PROCESSOR::Get_Log()
{
    if (m_Log != nullptr)
        return m_Log;
    if (m_Parent != nullptr)
    {
        if (PROGRESS_LOG* log = m_Parent->Get_Log())
        {
            log->Add_Ref();
            m_Log = log;
        }
        return m_Log;
    }
    // On its own: a progress log of its own, with its window open and its status cleared.
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::PLOG) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::PLOG))
    {
        zpx_tools::Tool_Log("%s::Get_Log: no 'PLOG' progress log could be made; the processor runs without log",
                            Get_Class_Info()->Name);
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return nullptr;
    }
    object->Add_Ref();
    m_Log = static_cast<PROGRESS_LOG*>(object);
    m_Log->Open_Window(nullptr);
    m_Log->Set_Status(nullptr);
    return m_Log;
}

void SCENE_PROCESSOR::Set_Log(PROGRESS_LOG* log)
{
    if (log != nullptr)
        log->Add_Ref();
    PROGRESS_LOG* old = m_Log;
    m_Log = log;
    if (old != nullptr)
        old->Release();
}

// Both objects of a pair are held while the pair is listed. A pair naming objects by bare address once let a
// temporary geometry be freed while its pair stayed: the next temporary made at the same address matched it,
// and a progressive mesh after Stripify gave every mesh an earlier mesh's geometry.
void SCENE_PROCESSOR::Add_Mapping(ZPX_REFERENCE* source, ZPX_REFERENCE* result)
{
    if (m_Mappings.Push({source, result}) != ZPX_OK)
    {
        zpx_tools::Tool_Log("%s::Add_Mapping: no memory, the pair is dropped", Get_Class_Info()->Name);
        return;
    }
    if (source != nullptr)
        source->Add_Ref();
    if (result != nullptr)
        result->Add_Ref();
}

ZPX_REFERENCE* SCENE_PROCESSOR::Find_Mapping(ZPX_REFERENCE* object)
{
    for (int32_t i = 0; i < m_Mappings.Count; ++i)
    {
        if (m_Mappings[i].Source == object)
            return m_Mappings[i].Result;
        if (m_Mappings[i].Result == object)
            return m_Mappings[i].Source;
    }
    return nullptr;
}

void SCENE_PROCESSOR::Clear_Mappings()
{
    // Emptied first: an object let go here may end a chain of releases that reaches back into this list.
    std::vector<ZPX_MAPPING_PAIR> held(m_Mappings.Items, m_Mappings.Items + m_Mappings.Count);
    m_Mappings.Count = 0;
    for (const ZPX_MAPPING_PAIR& pair : held)
    {
        if (pair.Source != nullptr)
            pair.Source->Release();
        if (pair.Result != nullptr)
            pair.Result->Release();
    }
}

void SCENE_PROCESSOR::Forget_Result(ZPX_REFERENCE* result)
{
    for (int32_t i = 0; i < m_Mappings.Count; ++i)
        if (result != nullptr && m_Mappings[i].Result == result)
        {
            m_Mappings[i].Result = nullptr;
            result->Release();
        }
}

void SCENE_PROCESSOR::Count_Nodes(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    ++m_Node_Total;
    for (int i = 0; i < node->Child_Count(); ++i)
        Count_Nodes(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Count_Nodes(sector->Get_Member(i));
    }
}

int SCENE_PROCESSOR::Visit_Nodes(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    PROGRESS_LOG* log = Get_Log();
    if (log != nullptr)
    {
        log->Printf("%s", Node_Title(node).c_str());
        // The first node reports 0. Mends a division by zero: a walk entered without counting (total 0)
        // would hand the bar a NaN or an infinity; it reports 0 instead.
        float fraction = m_Node_Total > 0 ? float(m_Nodes_Done) / float(m_Node_Total) : 0.0f;
        if (int result = log->Set_Progress(fraction))
            return result;
    }
    ++m_Nodes_Done;
    if (int result = Process_Node(node))
        return result;
    for (int i = 0; i < node->Child_Count(); ++i)
        if (int result = Visit_Nodes(node->Get_Child(i)))
            return result;
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (int result = Visit_Nodes(sector->Get_Member(i)))
                return result;
    }
    return 0;
}

void SCENE_PROCESSOR::Log_Not_Editable(const char* who, ZPX_NODE* node)
{
    const char* name = node != nullptr ? node->Get_Name() : nullptr;
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << (who != nullptr ? who : Label()) << " Warning : " << (name != nullptr ? name : "")
                          << " : not an editable geometry; it is left as it is\r\n"
                          << std::flush;
}

bool SCENE_PROCESSOR::Report_Internal_Error(bool ok, const char* text)
{
    if (ok)
        return ok;
    std::string caption = std::string(Label()) + " : Internal Error";
    platform::MessageBox(text != nullptr ? text : "", caption.c_str(), platform::kMbOk);
    return ok;
}

int SCENE_PROCESSOR::Edit(ZPX_WINDOW_HANDLE /*parent*/, const char* title)
{
    const char* name = Get_Name();
    std::string caption = title != nullptr ? title : name != nullptr ? name : Label();
    SCENE_PROCESSOR_DIALOG host(this, caption);
    bool confirmed = host.Run() == platform::kIdOk;
    // The page goes with its host, which always takes its values: after Cancel too the processor keeps what
    // was typed, and the result tells the caller whether the user confirmed it.
    int exchange = Close_Dialog(1);
    // Mends a fault of the original, which answered OK for settings its page could not take whole: the
    // caller would keep (and save) half-taken settings as confirmed ones. They are answered as not confirmed.
    if (exchange != 0)
    {
        zpx_tools::Tool_Log("%s::Edit: the settings did not validate (%d); not all of them were taken",
                            Get_Class_Info()->Name, exchange);
        return 1;
    }
    return confirmed ? 0 : 1;
}

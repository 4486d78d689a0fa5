/*
 * Brings up one kernel for the whole test process, registers two recording processor classes with
 * it and builds small scenes for them to walk. Kernel() loads on first use, and Make_Node goes
 * through it, so tests need no set-up call. Both recorder classes share one implementation and
 * differ in the class record passed to the constructor. Their Process_Node appends to a single
 * visit list that carries over between tests until Clear_Visits empties it.
 */
#include "ToolsTestSupport.h"

#include "frame/ClassLabel.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <new>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace tools_test
{
namespace
{
std::vector<VISIT> g_Visits;

// The recorder's settings page: one edit control (1000) exchanging "stop_at".
class RECORDER_PAGE final : public platform::DialogHandler
{
public:
    explicit RECORDER_PAGE(int32_t* stop_at) : m_Stop_At(stop_at) {}
    void DoDataExchange(platform::DataExchange& exchange) override
    {
        // The exchange works on a copy, so stop_at changes only when the text was accepted and the
        // direction is saving.
        int value = *m_Stop_At;
        if (exchange.Text(kRecorder_Page_Edit, value) && exchange.IsSaving())
            *m_Stop_At = value;
    }

private:
    int32_t* m_Stop_At;
};

const platform::DialogTemplate kRecorder_Page_Template = {
    "", 100, 40, "MS Sans Serif", 8, {{kRecorder_Page_Edit, platform::ControlKind::Edit, ""}}};

class RECORDER final : public SCENE_PROCESSOR
{
public:
    // Reset_Fields runs in the body because m_Info is set by then and Get_Class_Info already
    // resolves to this class; in a base constructor neither would hold.
    explicit RECORDER(const ZPX_CLASS_INFO* info) : m_Info(info), m_Page_Handler(&m_Stop_At) { Reset_Fields(); }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return m_Info; }
    int Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/) override
    {
        m_Page = platform::Dialog::Create(kRecorder_Page_Template, platform::DialogHandler::Procedure,
                                          reinterpret_cast<intptr_t>(&m_Page_Handler));
        return m_Page != nullptr ? 0 : 1;
    }
    // Notes the flag even when no page is open. The page's values are read before the page is
    // destroyed, and a refused value gives 1 but still closes it.
    int Close_Dialog(int save) override
    {
        Last_Close_Save = save;
        int result = 0;
        if (m_Page != nullptr && save != 0 && !m_Page_Handler.UpdateData(*m_Page, true))
            result = 1;
        m_Page.reset();
        return result;
    }
    platform::Dialog* Page() { return m_Page.get(); }
    int Last_Close_Save = -1;
    int Process_Node(ZPX_NODE* node) override
    {
        const char* name = node->Get_Name();
        // Recorded before the cancel and stop checks, so the node that triggers either is in the
        // list too: with stop_at 2, the visit with Done 2 is stored and then fails.
        g_Visits.push_back({this, m_Info->Id, name != nullptr ? name : "", m_Nodes_Done, m_Node_Total});
        if (m_Nodes_Done == m_Cancel_At)
            if (PROGRESS_LOG* log = Get_Log(); log != nullptr && log->Get_Window() != nullptr)
                log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
        return m_Nodes_Done == m_Stop_At ? ZPX_ERROR_BAD_DATA : 0;
    }

    static uint32_t Stop_Offset() { return ZPX_FIELD_OFFSET(RECORDER, m_Stop_At); }
    static uint32_t Cancel_Offset() { return ZPX_FIELD_OFFSET(RECORDER, m_Cancel_At); }

private:
    const ZPX_CLASS_INFO* m_Info;
    int32_t m_Stop_At = -1;
    int32_t m_Cancel_At = -1;
    RECORDER_PAGE m_Page_Handler;
    // Declared after m_Page_Handler, so it is destroyed first; the dialog was given that handler's
    // address.
    std::unique_ptr<platform::Dialog> m_Page;
};

constexpr int32_t kMinus_One = -1;
ZPX_FIELD_INFO g_Recorder_Fields[] = {
    {RECORDER::Stop_Offset(), kStop_At, "stop_at", &kMinus_One},
    {RECORDER::Cancel_Offset(), kCancel_At, "cancel_at", &kMinus_One},
};
// Declared ahead because each class record holds its factory's address and each factory passes its
// record on.
ZPX_REFERENCE* Create_Recorder();
ZPX_REFERENCE* Create_Recorder2();
ZPX_LABEL_CLASS_INFO g_Recorder = {
    {kRecorder, nullptr, Create_Recorder, "TEST_RECORDER", 2, g_Recorder_Fields, nullptr, zpx_tools_id::SCEP, 0},
    "Test Recorder"};
// Has no fields of its own; its base kRecorder describes them, and the offsets fit because both
// factories make a RECORDER.
ZPX_LABEL_CLASS_INFO g_Recorder2 = {
    {kRecorder2, nullptr, Create_Recorder2, "TEST_RECORDER_2", 0, nullptr, nullptr, kRecorder, 0}, "Test Recorder 2"};
ZPX_REFERENCE* Create_Recorder()
{
    return new (std::nothrow) RECORDER(&g_Recorder);
}
ZPX_REFERENCE* Create_Recorder2()
{
    return new (std::nothrow) RECORDER(&g_Recorder2);
}

// The order follows the bases: zpx_tools is loaded before kRecorder, which builds on SCEP, and
// kRecorder2 comes after kRecorder. A failing step gives null.
ZPX_KERNEL* Load()
{
    ZPX_KERNEL* kernel = nullptr;
    if (Zpx_Init_Library(&kernel) == nullptr || kernel == nullptr)
        return nullptr;
    kernel->Add_Ref(); // kept for the whole test program
    if (kernel->Load_Library("zpx_tools") != ZPX_OK)
        return nullptr;
    zpx_tools::Attach_Kernel(kernel);
    if (kernel->Register_Class(&g_Recorder) != ZPX_OK || kernel->Register_Class(&g_Recorder2) != ZPX_OK)
        return nullptr;
    return kernel;
}
} // namespace

ZPX_KERNEL* Kernel()
{
    // Load runs once, on the first call. A failure is kept as well: later calls report it again
    // without another try.
    static ZPX_KERNEL* kernel = Load();
    if (kernel == nullptr)
        ADD_FAILURE() << "the core or zpx_tools could not be loaded";
    return kernel;
}

ZPX_NODE* Make_Node(ZPX_ID kind, const char* name)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(kind);
    // The kind check is what makes the cast to ZPX_NODE below valid.
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::BNOD))
    {
        ADD_FAILURE() << "the core makes no node of that kind";
        return nullptr;
    }
    auto* node = static_cast<ZPX_NODE*>(object);
    if (name != nullptr)
        node->Set_Name(name);
    return node;
}

void Add_Child(ZPX_NODE* parent, ZPX_NODE* child)
{
    EXPECT_EQ(parent->Add_Child(child), 0);
}

std::string Class_Name(ZPX_NODE* node)
{
    const ZPX_CLASS_INFO* info = node->Get_Class_Info();
    return info != nullptr && info->Name != nullptr ? info->Name : "";
}

ZPX_SCENE* Make_Sample_Scene()
{
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    // Siblings are added in the order the walk should meet them. Counting from 0, a1 is node 2 and
    // b is node 4.
    ZPX_NODE* a = Make_Node(zpx_id::NODE, "a");
    Add_Child(scene, a);
    Add_Child(a, Make_Node(zpx_id::NODE, "a1"));
    Add_Child(a, Make_Node(zpx_id::NODE, "a2"));
    Add_Child(scene, Make_Node(zpx_id::NODE, "b"));
    ZPX_NODE* sector = Make_Node(zpx_id::SECT, "s");
    Add_Child(scene, sector);
    Add_Child(sector, Make_Node(zpx_id::NODE, "s1"));
    return scene;
}

platform::Dialog* Recorder_Page(SCENE_PROCESSOR* recorder)
{
    // The cast holds only for objects made as kRecorder or kRecorder2.
    return static_cast<RECORDER*>(recorder)->Page();
}

int Recorder_Last_Close_Save(SCENE_PROCESSOR* recorder)
{
    return static_cast<RECORDER*>(recorder)->Last_Close_Save;
}

std::vector<VISIT>& Visits()
{
    return g_Visits;
}

void Clear_Visits()
{
    g_Visits.clear();
}

PROGRESS_LOG* Make_Open_Log(uint32_t keep_open_ms)
{
    auto* log = Create<PROGRESS_LOG>(zpx_tools_id::PLOG);
    if (log == nullptr)
        return nullptr;
    EXPECT_EQ(log->Open_Window(nullptr), 0);
    if (LOG_WINDOW* window = log->Get_Window())
        window->Set_Keep_Open_Limit(keep_open_ms);
    return log;
}
} // namespace tools_test

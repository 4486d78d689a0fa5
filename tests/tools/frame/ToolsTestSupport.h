// Shared set-up of the frame's tests: the core's kernel with zpx_tools loaded by name, scenes made in code
// and small processors made for the tests.
#pragma once

#include "frame/ProgressLog.h"
#include "frame/SceneJob.h"
#include "frame/SceneNodes.h"
#include "frame/SceneProcessor.h"
#include "platform/dialog.h"
#include "zpx/kernel.h"

#include <string>
#include <vector>

namespace tools_test
{
/// The core's kernel with zpx_tools loaded through Load_Library("zpx_tools"), made once per process; the
/// frame code linked into the test program is bound to it too.
ZPX_KERNEL* Kernel();

/// Scenes made in code, of the core's own nodes.
/// A new unheld node of the class ('NODE', 'SECT', 'SCEN') named name (null: no name).
ZPX_NODE* Make_Node(ZPX_ID kind, const char* name);
/// Hangs child under parent (a 'SECT' under a sector or scene becomes a member, as the core does).
void Add_Child(ZPX_NODE* parent, ZPX_NODE* child);
/// The class name of a node's record, as the walk shows it for a node without name.
std::string Class_Name(ZPX_NODE* node);

/// A held scene: "scene" with children "a" (children "a1", "a2") and "b", and a sector member "s" (a 'SECT'
/// with one child "s1"): seven nodes in walk order scene, a, a1, a2, b, s, s1.
ZPX_SCENE* Make_Sample_Scene();

/// What a recording processor saw of one node.
struct VISIT
{
    const void* Processor; // the object that ran
    ZPX_ID Class;          // and its class
    std::string Node;
    int Done;  // its nodes-done count when called
    int Total; // its node total when called
};
/// Every visit of every recording processor since the last Clear_Visits.
std::vector<VISIT>& Visits();
void Clear_Visits();

/// Recording processors ('TREC', label "Test Recorder"; 'TRE2', label "Test Recorder 2"). Fields:
/// '!stp' "stop_at" (int, default -1): Process_Node returns 5 on the node whose done count equals it;
/// '!cnl' "cancel_at" (int, default -1): on that node the processor presses Cancel in its log's window.
constexpr ZPX_ID kRecorder = ZPX_ID_OF("TREC");
constexpr ZPX_ID kRecorder2 = ZPX_ID_OF("TRE2");
constexpr ZPX_ID kStop_At = ZPX_MAKE_ID(0x21, 's', 't', 'p');
constexpr ZPX_ID kCancel_At = ZPX_MAKE_ID(0x21, 'c', 'n', 'l');

/// The recorders' settings page: an edit control exchanging "stop_at". The page while it is shown (null
/// otherwise), and the save flag of the last Close_Dialog (-1: never closed).
constexpr int kRecorder_Page_Edit = 1000;
platform::Dialog* Recorder_Page(SCENE_PROCESSOR* recorder);
int Recorder_Last_Close_Save(SCENE_PROCESSOR* recorder);

/// A new held object of the class; null when the kernel makes none.
template <class T> T* Create(ZPX_ID id)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(id);
    if (object != nullptr)
        object->Add_Ref();
    return static_cast<T*>(object);
}

/// A held progress log with its window open, kept open no longer than keep_open_ms at its destruction.
PROGRESS_LOG* Make_Open_Log(uint32_t keep_open_ms = 0);
} // namespace tools_test

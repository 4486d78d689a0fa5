// PROGRESSIVE_OUTPUT: cameras to the front of their sectors, the scene's camera, and the job's writer made
// progressive.
#include "scene/ProgressiveOutput.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/SceneJob.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "scene/ProgressiveOutputPage.h"
#include "zpx/kernel.h"

#include <algorithm>
#include <new>
#include <vector>

namespace
{
constexpr int32_t kOutput_False = 0;
constexpr int32_t kTrue = 1;

// Names compared byte by byte after folding ASCII letters to lower case; an unnamed camera sorts after
// every named one.
bool Sorts_Before(ZPX_NODE* a, ZPX_NODE* b)
{
    const char* left = a->Get_Name();
    const char* right = b->Get_Name();
    // True just when the left camera is named and the right one is not. Two unnamed cameras give
    // false both ways, so they count as equal, as the sort's ordering requires.
    if (left == nullptr || right == nullptr)
        return left != nullptr && right == nullptr;
    for (;; ++left, ++right)
    {
        auto fold = [](char c)
        {
            // Unsigned, so that bytes from 128 up sort after ASCII whether or not char is signed.
            unsigned char u = static_cast<unsigned char>(c);
            return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
        };
        unsigned char l = fold(*left);
        unsigned char r = fold(*right);
        // The ending zero takes part: "Cam" against "cam2" compares 0 with '2', so the shorter
        // name sorts first.
        if (l != r)
            return l < r;
        if (l == 0)
            return false;
    }
}
} // namespace

ZPX_FIELD_INFO PROGRESSIVE_OUTPUT::Fields[4] = {
    {ZPX_FIELD_OFFSET(PROGRESSIVE_OUTPUT, m_Cameras_First), zpx_tools_field::Cameras_First, "cameras_first", &kTrue},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_OUTPUT, m_Set_Active), zpx_tools_field::Set_Active, "set_active", &kOutput_False},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_OUTPUT, m_Prog), zpx_tools_field::Prog, "prog", &kTrue},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_OUTPUT, m_Zip), zpx_tools_field::Zip, "zip", &kTrue},
};

ZPX_LABEL_CLASS(PROGRESSIVE_OUTPUT, zpx_tools_id::PSTL, zpx_tools_id::SCEP, Fields, "Progressive File Output");

PROGRESSIVE_OUTPUT::PROGRESSIVE_OUTPUT()
{
    Reset_Fields();
}

PROGRESSIVE_OUTPUT::~PROGRESSIVE_OUTPUT()
{
    delete m_Page;
    // The nodes themselves are not released, as Collect_Cameras takes no reference on them.
    m_Cameras.Free();
}

void PROGRESSIVE_OUTPUT::Collect_Cameras(ZPX_NODE* node)
{
    // A failed push leaves this camera out of the list, but the walk below it goes on.
    if (node->Is_Kind_Of(zpx_id::CAME) && m_Cameras.Push(node) != ZPX_OK)
        zpx_tools::Tool_Log("PROGRESSIVE_OUTPUT: no memory for the camera list; a camera stays where it is");
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* child = node->Get_Child(i))
            Collect_Cameras(child);
    // A sector's members are reached apart from its children, so a sector needs this second pass.
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            if (ZPX_NODE* member = sector->Get_Member(i))
                Collect_Cameras(member);
    }
}

// Climbs to the nearest sector above node, remembering the last node passed on the way. For a
// camera in a group that is a child of a sector, branch ends as the group, so the whole group
// moves; a camera directly under the sector moves alone.
void PROGRESSIVE_OUTPUT::Move_Branch_To_Front(ZPX_NODE* node)
{
    ZPX_NODE* branch = node;
    ZPX_NODE* sector = node->Get_Parent();
    while (sector != nullptr && !sector->Is_Kind_Of(zpx_id::SECT))
    {
        branch = sector;
        sector = sector->Get_Parent();
    }
    if (sector == nullptr)
        return;
    // Held across the move: taking it out drops the sector's reference.
    branch->Add_Ref();
    sector->Remove_Child(branch);
    sector->Insert_Child(0, branch);
    branch->Release();
}

ZPX_SCENE* PROGRESSIVE_OUTPUT::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
    {
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    if (m_Cameras_First != 0)
    {
        Collect_Cameras(scene);
        // Stable, so cameras whose names differ only in letter case keep the order in which the
        // walk found them.
        std::stable_sort(m_Cameras.Items, m_Cameras.Items + m_Cameras.Count, Sorts_Before);
        // From the last to the first, so that the camera that sorts first ends up in front.
        for (int32_t i = m_Cameras.Count - 1; i >= 0; --i)
        {
            ZPX_NODE* camera = m_Cameras[i];
            // The target is moved after its camera and so lands before it. With cameras A and B
            // and targets TA and TB, all directly under one sector, the moves B, TB, A, TA leave
            // TA, A, TB, B.
            Move_Branch_To_Front(camera);
            ZPX_PLUG* plug = camera->Find_Plug(zpx_plug::Transform);
            if (plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(zpx_id::LOOK))
                if (ZPX_NODE* target = static_cast<ZPX_LOOK_CONTROL*>(plug->Object)->Get_Target())
                    Move_Branch_To_Front(target);
        }
    }
    // The camera list only fills when cameras_first is on: without it the scene is left with no camera.
    scene->Set_Camera(m_Set_Active != 0 && m_Cameras.Count > 0 ? m_Cameras[0] : nullptr);
    Configure_Job_Writer();
    return scene;
}

void PROGRESSIVE_OUTPUT::Configure_Job_Writer()
{
    // The kind test guards the cast to SCENE_JOB below; under another parent, or none, there is no
    // writer to set up.
    SCENE_PROCESSOR* parent = Get_Parent();
    if (parent == nullptr || !parent->Is_Kind_Of(zpx_tools_id::JOBS))
        return;
    auto* job = static_cast<SCENE_JOB*>(parent);
    ZPX_STORE_BUILDER* writer = job->Get_Store_Builder();
    // A writer that is already progressive is kept, and just its two fields are set at the end.
    if (writer == nullptr || !writer->Is_Kind_Of(zpx_tools_id::PSTO))
    {
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::PSTO) : nullptr;
        if (made == nullptr || !made->Is_Kind_Of(zpx_tools_id::PSTO))
        {
            zpx_tools::Tool_Log("PROGRESSIVE_OUTPUT: no 'PSTO' writer could be made; the job keeps its writer");
            if (made != nullptr)
            {
                made->Add_Ref();
                made->Release();
            }
            return;
        }
        auto* progressive = static_cast<ZPX_STORE_BUILDER*>(made);
        progressive->Add_Ref(); // held across the hand-over to the job
        // The plugs are copied before the hand-over, because the job may let go of the old writer
        // there.
        if (writer != nullptr)
            for (int i = 0; i < writer->Plug_Count(); ++i)
                if (ZPX_PLUG* plug = writer->Get_Plug(i))
                    progressive->Set_Control(plug->Id, plug->Object);
        job->Set_Store_Builder(progressive);
        // Gives up the reference taken above; the writes below rely on the job now holding the
        // writer.
        progressive->Release();
        writer = progressive;
    }
    // Reached for a kept writer as well as a new one, so this processor's settings replace
    // whatever the writer had in these two fields.
    writer->Set_Field_Value(zpx_tools_field::Prog, &m_Prog);
    writer->Set_Field_Value(zpx_tools_field::Zip, &m_Zip);
}

int PROGRESSIVE_OUTPUT::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "PROGRESSIVE_OUTPUT::Create_Dialog", this);
}

int PROGRESSIVE_OUTPUT::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}

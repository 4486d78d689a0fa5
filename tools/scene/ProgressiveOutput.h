// PROGRESSIVE_OUTPUT ('PSTL', "Progressive File Output"): the scene processor that prepares a job's save for
// progressive loading.
//
// Input: the scene of the previous processor. Output: the same scene, reordered, and the parent job's
// writer made a PROGRESSIVE_STORE_BUILDER. Fields (bool): 0x01 'ca1' "cameras_first" (1) moves every
// camera's branch (and the branch of its look-at target) to the front of its sector, the camera whose name
// sorts first (letter case ignored, unnamed last) ending up first; 0x01 'act' "set_active" (0) makes that
// camera the scene's camera, otherwise the scene gets none; 0x01 'pro' "prog" (1) and 0x01 'zip' "zip" (1)
// are copied into the writer's fields of the same names. A job whose writer is not a progressive one gets a
// new 'PSTO' carrying the old writer's plugs (not its fields); the change stays with the job. Run without a
// job, only the scene changes. It does not walk the nodes and reports no progress. Process answers null
// only for a null scene.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class PROGRESSIVE_OUTPUT_PAGE;

namespace zpx_tools_field
{
constexpr ZPX_ID Cameras_First = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'c', 'a', '1'); // PROGRESSIVE_OUTPUT
constexpr ZPX_ID Set_Active = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'a', 'c', 't');    // PROGRESSIVE_OUTPUT
} // namespace zpx_tools_field

class PROGRESSIVE_OUTPUT : public SCENE_PROCESSOR
{
public:
    PROGRESSIVE_OUTPUT();
    ~PROGRESSIVE_OUTPUT() override;

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// Creates and shows the page (dialog 2010) with the four boxes; 0, or 1 when it cannot be made.
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the boxes into the fields when save is set, then destroys the page; 1 when that failed, else 0.
    [[nodiscard]] int Close_Dialog(int save) override;

    /// The page while it is shown, null otherwise.
    PROGRESSIVE_OUTPUT_PAGE* Get_Page() const { return m_Page; }
    /// The cameras the last Process collected, sorted (not held).
    const ZPX_ARRAY<ZPX_NODE*>& Get_Cameras() const { return m_Cameras; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[4];

protected:
    /// Appends every camera of the subtree (children in index order, then a sector's members).
    void Collect_Cameras(ZPX_NODE* node);
    /// Puts the branch that holds node at index 0 of the sector above it; nothing outside any sector.
    static void Move_Branch_To_Front(ZPX_NODE* node);
    /// Makes the parent job's writer a progressive one and gives it prog and zip.
    void Configure_Job_Writer();

    int32_t m_Cameras_First = 1;
    int32_t m_Set_Active = 0;
    int32_t m_Prog = 1;
    int32_t m_Zip = 1;
    ZPX_ARRAY<ZPX_NODE*> m_Cameras;
    PROGRESSIVE_OUTPUT_PAGE* m_Page = nullptr;
};

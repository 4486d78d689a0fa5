// MERGE_MATERIALS ('MTLM', "Merge Materials"): removes duplicate materials from a scene.
//
// The scene's materials are compared in list order with a fixed rule (equal flag words and layer words, no
// controllers on either, equal diffuse colours when untextured, the kept material's opacity field equal to
// the other's opacity when it blends per face); every reference to a duplicate is redirected onto the
// first equal material, whose name becomes both names joined by ","; named duplicates (and, with
// "merge_unnamed", unnamed pairs) leave the scene's list. Materials whose flags hold both 0x08 and 0x10 lose
// 0x10 first. With "create_null" (default) every empty material reference gets one shared material named
// "NULL material", appended to the list; with "rebuild_list" the list is first rebuilt from the materials
// in use. Equal materials are found through a hash of the compared words, so a run stays near-linear in
// the number of materials. Process_Node redirects the references under one node through the last run's map.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <unordered_map>
#include <vector>

class ZPX_MATERIAL;

namespace zpx_tools_field
{
constexpr ZPX_ID Create_Null = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'k', '0');   // MERGE_MATERIALS
constexpr ZPX_ID Rebuild_List = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'r', 'b', 'l');  // MERGE_MATERIALS, MERGE_TEXTURES
constexpr ZPX_ID Merge_Unnamed = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'u', 'n'); // MERGE_MATERIALS
} // namespace zpx_tools_field

class MERGE_MATERIALS : public SCENE_PROCESSOR
{
public:
    MERGE_MATERIALS();
    ~MERGE_MATERIALS() override;
    /// Shows the settings page with the fields loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page's layout: its dialog and the field each control stands for.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    int Process_Node(ZPX_NODE* node) override;
    /// Rebuilds the scene's material list from the distinct materials its references name, in reverse
    /// visiting order.
    virtual void Rebuild_List(ZPX_SCENE* scene);

    /// Whether candidate may stand for material (the equality rule).
    static bool Equal(ZPX_MATERIAL* candidate, ZPX_MATERIAL* material);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[3];

protected:
    /// Builds the map of the scene's materials; true when a duplicate left the list.
    bool Build_Map(ZPX_SCENE* scene);
    void Release_Removed();
    /// The replacement of one reference.
    ZPX_MATERIAL* Redirect(ZPX_MATERIAL* material);

    int32_t m_Create_Null = 1;
    int32_t m_Rebuild_List = 0;
    int32_t m_Merge_Unnamed = 0;
    ZPX_SCENE* m_Scene = nullptr;                           // the scene of the current run (not held)
    std::unordered_map<ZPX_MATERIAL*, ZPX_MATERIAL*> m_Map; // material -> replacement (not held)
    ZPX_MATERIAL* m_Null = nullptr;                         // the run's NULL material (held)
    std::vector<ZPX_MATERIAL*> m_Removed;                   // duplicates that left the list (held
                                                            // while the map names them)
    bool m_Has_Map = false;
    FIELD_PAGE_HOLDER m_Page; // the open settings page
};

// MERGE_TEXTURES ('TEXM', "Merge Textures"): removes duplicate textures from a scene.
//
// Textures of the scene's graphics device with the same name, letter case ignored, are one: every
// reference to a later one (face stages, primitive texture commands, static texture tables) is redirected
// onto the first of that name and the later ones leave the device's list. Unnamed textures equal nothing.
// With "rebuild_list" (0) the device's list is first rebuilt from the textures in use (particle textures
// included, though they are never redirected). Names are compared through a hash, so a run stays
// near-linear in the number of textures.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <unordered_map>
#include <vector>

class ZPX_TEXTURE_UNIT;

class MERGE_TEXTURES : public SCENE_PROCESSOR
{
public:
    MERGE_TEXTURES();
    ~MERGE_TEXTURES() override;
    /// Shows the settings page with the fields loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page's layout: its dialog and the field each control stands for.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// Rebuilds the device's texture list from the distinct textures referenced, in reverse visiting order.
    virtual void Rebuild_List(ZPX_SCENE* scene);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

protected:
    bool Build_Map(ZPX_SCENE* scene);

    int32_t m_Rebuild_List = 0;
    std::unordered_map<ZPX_TEXTURE_UNIT*, ZPX_TEXTURE_UNIT*> m_Map; // texture -> replacement (not held)
    std::vector<ZPX_TEXTURE_UNIT*> m_Removed; // duplicates that left the list, held while the map names them
    FIELD_PAGE_HOLDER m_Page;                 // the open settings page
};

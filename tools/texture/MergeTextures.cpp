/*
 * Merges texture units of the scene's device that have the same name apart from letter case, and
 * points geometry references at the first of each name. Process may first rebuild the device's
 * list from the textures in use; Build_Map then records replacements and takes the duplicates off
 * the list, and a final walk writes the replacements into the slots. Only names are compared,
 * neither size nor pixels. Removed textures stay held until the next Build_Map or the destructor,
 * because the map names them by raw pointer.
 */
#include "texture/MergeTextures.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "texture/MaterialReferences.h"
#include "texture/MergeMaterials.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cctype>
#include <new>
#include <string>
#include <unordered_set>

namespace
{
constexpr int32_t kMerge_False = 0;

// Makes "Brick" and "BRICK" the same key. The name must not be null.
std::string Folded(const char* name)
{
    std::string folded(name);
    // The cast is needed because tolower is undefined for negative values, which a plain char
    // above 127 can have.
    for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
} // namespace

ZPX_FIELD_INFO MERGE_TEXTURES::Fields[1] = {
    {ZPX_FIELD_OFFSET(MERGE_TEXTURES, m_Rebuild_List), zpx_tools_field::Rebuild_List, "rebuild_list", &kMerge_False},
};

ZPX_LABEL_CLASS(MERGE_TEXTURES, zpx_tools_id::TEXM, zpx_tools_id::SCEP, Fields, "Merge Textures");

MERGE_TEXTURES::MERGE_TEXTURES()
{
    Reset_Fields();
}

MERGE_TEXTURES::~MERGE_TEXTURES()
{
    for (ZPX_TEXTURE_UNIT* texture : m_Removed)
        texture->Release();
}

bool MERGE_TEXTURES::Build_Map(ZPX_SCENE* scene)
{
    // Used without a null test, so callers must check the device first, as Process does.
    ZPX_GFX* device = scene->Get_Gfx();
    m_Map.clear();
    for (ZPX_TEXTURE_UNIT* texture : m_Removed)
        texture->Release();
    m_Removed.clear();
    std::unordered_map<std::string, ZPX_TEXTURE_UNIT*> first_of_name;
    std::vector<int> removed;
    for (int i = 0; i < device->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = device->Get_Texture(i);
        if (texture == nullptr)
            continue;
        ZPX_TEXTURE_UNIT* equal = texture;
        // A texture without a name maps to itself and is never merged.
        if (const char* name = texture->Get_Name())
        {
            // emplace leaves an existing entry alone, so the result points at the first texture of
            // that name either way. For "Wall", "floor", "WALL", index 2 maps to the texture at
            // index 0 and goes into removed.
            auto inserted = first_of_name.emplace(Folded(name), texture);
            equal = inserted.first->second;
        }
        if (equal != texture)
            removed.push_back(i);
        m_Map[texture] = equal;
    }
    // Goes from the highest index down, so a removal does not shift those still to come: with 2
    // and 5 listed, 5 goes first and 2 stays valid.
    for (size_t k = removed.size(); k-- > 0;)
    {
        ZPX_TEXTURE_UNIT* texture = device->Get_Texture(removed[k]);
        // Taken before the removal, which might otherwise drop the last reference to a texture the
        // map still names.
        texture->Add_Ref();
        m_Removed.push_back(texture);
        device->Remove_Texture_At(removed[k]);
    }
    return !removed.empty();
}

void MERGE_TEXTURES::Rebuild_List(ZPX_SCENE* scene)
{
    ZPX_GFX* device = scene->Get_Gfx();
    std::vector<ZPX_TEXTURE_UNIT*> collected;
    std::unordered_set<ZPX_TEXTURE_UNIT*> seen;
    // Effects are included so that a texture used only by a light effect or particle system keeps
    // its place on the list.
    zpx_materials::Visit_Textures(scene, true,
                                  [&](ZPX_TEXTURE_UNIT* texture)
                                  {
                                      if (texture != nullptr && seen.insert(texture).second)
                                      {
                                          texture->Add_Ref(); // kept alive while the list is emptied
                                          collected.push_back(texture);
                                      }
                                      return texture;
                                  });
    for (int i = device->Texture_Count(); i-- > 0;)
        device->Remove_Texture_At(i);
    // Added in reverse visiting order; the extra references are dropped only after the device has
    // been given them all.
    for (size_t k = collected.size(); k-- > 0;)
        device->Add_Texture(collected[k]);
    for (ZPX_TEXTURE_UNIT* texture : collected)
        texture->Release();
}

ZPX_SCENE* MERGE_TEXTURES::Process(ZPX_SCENE* scene)
{
    if (scene == nullptr || scene->Get_Gfx() == nullptr)
        return scene;
    try
    {
        if (m_Rebuild_List)
            Rebuild_List(scene);
        if (Build_Map(scene))
            zpx_materials::Visit_Textures(scene, false,
                                          [&](ZPX_TEXTURE_UNIT* texture)
                                          {
                                              // Empty stages arrive as null, which is never a key
                                              // in the map, so they stay empty. Textures unknown
                                              // to the device's list are kept too.
                                              auto found = m_Map.find(texture);
                                              return found != m_Map.end() ? found->second : texture;
                                          });
    }
    catch (const std::bad_alloc&)
    {
        zpx_tools::Tool_Log("MERGE_TEXTURES: out of memory; the scene's textures are left as they are");
    }
    return scene;
}

// Settings page, dialog 2008: its one field.
const FIELD_PAGE::LAYOUT& MERGE_TEXTURES::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {1049, platform::ControlKind::CheckBox, "Rebuild texture list"},
        },
    };
    // Control numbers count within one page only: 1049 stands for rebuild_list here and for
    // merge_unnamed on the Merge Materials page.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1049, zpx_tools_field::Rebuild_List, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int MERGE_TEXTURES::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "MERGE_TEXTURES::Create_Dialog");
}

int MERGE_TEXTURES::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

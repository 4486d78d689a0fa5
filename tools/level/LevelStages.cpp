// The short stages before and after the lighting: preparing the raw scene, dropping the user texts, the
// sky, the last static build, and bringing sprites, collisions and shadow casters back into the level,
// then reloading the textures.
#include "frame/FilePaths.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "level/Kestrane.h"
#include "level/LevelText.h"
#include "zpx/collision.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr ZPX_ID kRebuild_List = ZPX_MAKE_ID(0x01, 'r', 'b', 'l');
constexpr ZPX_ID kMerge_Unnamed = ZPX_MAKE_ID(0x01, 'm', 'u', 'n');
constexpr ZPX_ID kStages_Collision_Only = ZPX_MAKE_ID(0x01, 's', 'b', '0');
constexpr ZPX_ID kNo_Alpha_Sort = ZPX_MAKE_ID(0x01, 's', 'b', '1');

/// The trigger volumes of the level (nodes holding an actor-kind collision, 'CLST'), taken off their nodes for
/// the time of the last static build and given back after it.
class LEVEL_VOLUMES
{
public:
    explicit LEVEL_VOLUMES(ZPX_NODE* root) { Take(root); }
    ~LEVEL_VOLUMES()
    {
        for (auto& [node, collision] : m_Taken)
        {
            (void)node->Set_Collision(collision); // a node takes back the collision it held
            collision->Release();
            node->Release();
        }
    }
    LEVEL_VOLUMES(const LEVEL_VOLUMES&) = delete;
    LEVEL_VOLUMES& operator=(const LEVEL_VOLUMES&) = delete;

private:
    void Take(ZPX_NODE* node)
    {
        ZPX_REFERENCE* collision = node->Get_Collision();
        if (collision != nullptr && collision->Is_Kind_Of(zpx_id::CLST))
        {
            collision->Add_Ref();
            node->Add_Ref();
            m_Taken.emplace_back(node, collision);
            (void)node->Set_Collision(nullptr); // a node always takes a null collision
        }
        for (int i = node->Child_Count(); i-- > 0;)
            if (ZPX_NODE* child = node->Get_Child(i))
                Take(child);
        if (node->Is_Kind_Of(zpx_id::SECT))
            for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
                if (ZPX_NODE* member = static_cast<ZPX_SECTOR*>(node)->Get_Member(i))
                    Take(member);
    }
    std::vector<std::pair<ZPX_NODE*, ZPX_REFERENCE*>> m_Taken;
};
} // namespace

void KESTRANE::Prepare_Scene(ZPX_SCENE* level)
{
    Run_Processor(zpx_tools_id::OBWL, level);
    Run_Processor(zpx_tools_id::TWSD, level);
    Run_Processor(zpx_tools_id::SNAP, level);
    Merge_Materials_And_Textures(level);
    Run_Processor(zpx_tools_id::SEBD, level);
}

void KESTRANE::Merge_Materials_And_Textures(ZPX_SCENE* scene)
{
    Run_Processor(zpx_tools_id::MTLM, scene, {{kRebuild_List, 1}, {kMerge_Unnamed, 1}});
    Run_Processor(zpx_tools_id::TEXM, scene, {{kRebuild_List, 1}});
}

void KESTRANE::Remove_Text_Plugs(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    for (int p = node->Plug_Count(); p-- > 0;)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        if (plug != nullptr && plug->Object != nullptr && plug->Id == zpx_plug::UserText)
            (void)node->Remove_Plug(p);
    }
    for (int i = node->Child_Count(); i-- > 0;)
        Remove_Text_Plugs(node->Get_Child(i));
    // Nodes in sectors stay in the level too: their texts go as well. Left out of the walk, the user texts
    // of every mesh the sector build moved into a sector were written into the game's level file beside the
    // ones taken off every other node.
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
            Remove_Text_Plugs(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
}

void KESTRANE::Merge_Sky(ZPX_SCENE* level)
{
    if (m_Sky_Scene == nullptr)
        return;
    const std::string path = zpx_level::Native_Path(m_Sky_Scene);
    if (level->Load_File(path.c_str()) != 0)
    {
        if (PROGRESS_LOG* log = Get_Log())
            log->Printf("Error: Can't merge sky %s...", m_Sky_Scene);
        // The status line is replaced by the next stage's at once: shown there only, the failure was lost and
        // the build reported success for a level without its sky. The log keeps the line too, and the build
        // goes on.
        Fail(ZPX_ERROR_FILE, std::string("Error: Can't merge sky ") + m_Sky_Scene + "...");
    }
}

void KESTRANE::Post_Process(ZPX_SCENE* level)
{
    Merge_Materials_And_Textures(level);
    // The trigger volumes merged with the sky scene keep their own collision. The static build welds every
    // collision mesh beside the meshes it converts into their static collision: with a sky mesh in the sky
    // scene, the volumes' boxes became solid walls in the rooms and the triggers had no volume left to test
    // (without a sky mesh the build gave them back, as it still does).
    const LEVEL_VOLUMES volumes(level);
    Run_Processor(zpx_tools_id::STBD, level, {{kNo_Alpha_Sort, 1}});
}

void KESTRANE::Merge_Sprites(ZPX_SCENE* level, ZPX_SCENE* sprites)
{
    Run_Processor(zpx_tools_id::STPB, sprites);
    while (sprites->Child_Count() > 0)
    {
        ZPX_NODE* sprite = sprites->Get_Child(0);
        // A sprite that cannot move stops the loop: taking the same first child again would never end.
        if (sprite->Set_Parent(level) != 0)
            break;
        sprite->Update();
        (void)Put_In_Sector(sprite); // a sprite that no sector holds stays at the top of the level
    }
}

void KESTRANE::Merge_Collisions(ZPX_SCENE* level, ZPX_SCENE* collisions)
{
    Run_Processor(zpx_tools_id::COLB, collisions);
    if (!Debug_Mode())
    {
        Run_Processor(zpx_tools_id::STBD, collisions, {{kStages_Collision_Only, 1}});
        (void)level->Set_Collision(collisions->Get_Collision());
        return;
    }
    // Debug mode builds the collision meshes as visible geometry and hangs them into the level so that
    // they can be looked at; the level gets no collision object then.
    Run_Processor(zpx_tools_id::STBD, collisions);
    while (collisions->Child_Count() > 0)
        if (collisions->Get_Child(0)->Set_Parent(level) != 0)
        {
            Log_Line("Warning : a collision mesh could not move into the level");
            break;
        }
}

void KESTRANE::Merge_Shadows(ZPX_SCENE* level, ZPX_SCENE* shadows)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_id::NODE) : nullptr;
    if (object == nullptr)
    {
        Fail(ZPX_ERROR_NO_MEMORY, "Error : Can't create the node $$SHADOW$$");
        return;
    }
    object->Add_Ref();
    auto* root = static_cast<ZPX_NODE*>(object);
    (void)root->Set_Name("$$SHADOW$$");
    (void)root->Set_Parent(level);
    for (int i = shadows->Child_Count(); i-- > 0;)
    {
        ZPX_NODE* light = shadows->Get_Child(i);
        ZPX_REFERENCE* made = kernel->Create_Object(zpx_id::NODE);
        if (made == nullptr)
            continue;
        auto* caster = static_cast<ZPX_NODE*>(made);
        caster->Add_Ref();
        (void)caster->Set_Name("shadow caster");
        const ZPX_MATRIX local = *light->Get_Local_Matrix();
        (void)caster->Set_Local_Matrix(&local);
        (void)caster->Set_Parent(root);
        caster->Release();
    }
    root->Release();
}

void KESTRANE::Import_Textures(ZPX_SCENE* level)
{
    if (m_Textures_Path == nullptr)
        return;
    ZPX_GFX* gfx = level->Get_Gfx();
    PROGRESS_LOG* log = Get_Log();
    const std::string folder = zpx_level::Native_Path(m_Textures_Path);
    for (int i = gfx != nullptr ? gfx->Texture_Count() : 0; i-- > 0;)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        const char* name = texture->Get_Name();
        const std::string shown = name != nullptr ? name : "";
        if (log != nullptr)
            log->Printf("Importing %s...", shown.c_str());
        const char* title = zpx_tools::Get_File_Title(shown.c_str());
        const char* extension = zpx_tools::Get_File_Extension(title);
        const std::string path = folder + std::string(title, size_t(extension - title));
        // The old image goes only once the new one is there: a texture that cannot be loaded keeps it. Dropping
        // it first lost the texture's pixels from the level written out (a missing file under the textures
        // path left every face that used it without a picture in the game).
        ZPX_IMAGE* old = texture->Get_Image();
        if (old != nullptr)
            old->Add_Ref();
        if (texture->Load(path.c_str()) != 0)
        {
            if (old != nullptr)
                (void)texture->Set_Image(old);
            if (log != nullptr)
                log->Printf("Error: Can't load texture %s...", shown.c_str());
            // As the sky's: the status line alone lost the failure; the log keeps it and the loop goes on.
            Fail(ZPX_ERROR_FILE, "Error: Can't load texture " + shown + "...");
        }
        if (old != nullptr)
            old->Release();
    }
    Run_Processor(zpx_tools_id::PSMT, level);
}

// Automate files written by the tests: a three-state automate over two animation files, and a data root
// in a temporary folder holding them.
#pragma once

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/anim.h"
#include "zpx/kernel.h"
#include "zpx/node.h"

#include <gtest/gtest.h>
#include <string>

namespace automate_test
{
/// The automate text: STA_WAIT (loop, animation 0, orders WAIT and IDLE, links to STA_WALK), STA_WALK
/// (ping-pong, animation 1, its own rate, a link with four conditions), STA_DONE (once, inverse, no link).
inline std::string AutomateText(const std::string& anime0 = "walk.anf", const std::string& anime1 = "stand.anf")
{
    return "[AUTOMATE] 3\n[NAME] Guard\n[ANIMATIONS] 2\n[ANIME] " + anime0 + "\n[ANIME] " + anime1 +
           "\n"
           "[STATE] 0\n[NAME_STATE] STA_WAIT\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
           "[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 2\n[C_] WAIT\n[C_] IDLE\n"
           "[LINK] 1\n[L_] 1\n[CONDITION] 3\n[C_] 5\n[C_] 150.5\n[C_] 20\n[BREAKABLE] 1\n"
           "[STATE] 1\n[NAME_STATE] STA_WALK\n[HIERARCHIE] 1\n[H_] 1\n[TYPEANIMATION] 1\n[FRAME_RATE] 12\n"
           "[BREAKABLE] 0\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] WALK\n"
           "[LINK] 2\n[L_] 0\n[CONDITION] 4\n[C_] 1\n[C_] 0\n[C_] 0\n[BREAKABLE] 0\n"
           "[L_] 2\n[CONDITION] 0\n[BREAKABLE] 1\n"
           "[STATE] 2\n[NAME_STATE] STA_DONE\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
           "[BREAKABLE] 0\n[ONCE] 1\n[INVERSE] 1\n[RANDOM_START] 0\n[ORDER] 0\n[LINK] 0\n"
           "[DEFAULT_STATE] sta_wait\n";
}

/// An animation of the node "Top" (and "Arm"), frames first to last at fps.
inline ZPX_NODE_ANIMATION* MakeAnimation(const char* name, float first, float last, float fps, float z)
{
    auto* a = static_cast<ZPX_NODE_ANIMATION*>(GEKernel->Create_Object(zpx_id::HANM));
    a->Add_Ref();
    (void)a->Set_Name(name);
    EXPECT_EQ(a->Set_Range(first, last), 0);
    (void)a->Set_Field_Value(zpx_field::Anim_Fps, &fps);
    int top = a->Add_Track("Top");
    float p0[3] = {0, 0, 0}, p1[3] = {0, 0, z};
    EXPECT_EQ(a->Add_Key(top, ZPX_TRACK_POSITION, first, p0), 0);
    EXPECT_EQ(a->Add_Key(top, ZPX_TRACK_POSITION, last, p1), 0);
    EXPECT_EQ(a->Add_Track("Arm"), 1);
    return a;
}

class AutomateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        m_OldRoot = platform::GetDataRoot();
        platform::SetDataRoot(m_Folder.Path());
        gBigFileManager.CloseBigFile();
        // walk: frames 0 to 40 at 30 fps, the top rising to z = 40; stand: frames 10 to 20 at 25 fps.
        WriteAnimationFile("Datas/Anims/walk.anf", MakeAnimation("walk", 0, 40, 30, 40));
        WriteAnimationFile("Datas/Anims/stand.anf", MakeAnimation("stand", 10, 20, 25, 4));
        m_Folder.WriteFile("Datas/Anims/guard.aut", AutomateText());
    }
    void TearDown() override { platform::SetDataRoot(m_OldRoot); }

    void WriteAnimationFile(const std::string& relative, ZPX_NODE_ANIMATION* animation)
    {
        auto* file = static_cast<ZPX_ANIMATION_FILE*>(GEKernel->Create_Object(zpx_id::ANFL));
        file->Add_Ref();
        EXPECT_EQ(file->Add_Animation(animation), 0);
        m_Folder.WriteFile(relative, "");
        ASSERT_EQ(GEKernel->Save_Object(file, (m_Folder / relative).c_str()), 0);
        file->Release();
        animation->Release();
    }

    /// "Top" with the child "Arm", held by the caller.
    static ZPX_NODE* MakeHierarchy()
    {
        auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        top->Add_Ref();
        (void)top->Set_Name("Top");
        auto* arm = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        (void)arm->Set_Name("Arm");
        (void)arm->Set_Parent(top);
        return top;
    }

    test::TempFolder m_Folder;
    std::string m_OldRoot;
};
} // namespace automate_test

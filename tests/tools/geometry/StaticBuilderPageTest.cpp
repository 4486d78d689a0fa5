// The static builder's settings page driven through the processor dialog: every field shown and taken back
// (the memory budget as an integer, the node name format as a heap string, an empty one stored as none), a
// refused value taking nothing, the memory switch greying its three controls, and the strip builder's own
// settings opened from the page.
#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "geometry/StripBuilderPage.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
using geometry_test::Create;
using PAGE = STATIC_BUILDER_PAGE;

// Each test starts from a builder whose fields SetUp has set to known values, queues a scripted
// user for the dialog, runs Edit, and then compares the builder's fields with what that user did.
// The script must be queued before Edit, because Edit opens the dialog that plays it. The script
// queue is shared by the whole process, so it is emptied before and after each test, and a
// leftover script cannot answer a later dialog. The tests look at the controls from inside the
// script, while the page exists, and at the builder once Edit has returned.
class StaticBuilderPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ClearDialogScripts();
        Builder = Create<STATIC_BUILDER>(zpx_tools_id::STBD);
        ASSERT_NE(Builder, nullptr);
        Builder->m_Use_Memory_Limit = 1;
        Builder->m_Collision_Size = 750;
        Builder->m_Weld_Threshold = 0.05f;
        // The name is a malloc-family heap string owned by the builder, so the old one is freed
        // before strdup supplies the new one; free accepts a null name.
        std::free(Builder->m_Nodes_Name);
        Builder->m_Nodes_Name = strdup("room_%s");
    }
    void TearDown() override
    {
        platform::ClearDialogScripts();
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so the builder may
        // be null here.
        if (Builder != nullptr)
            Builder->Release();
    }
    // Runs Edit with a user who acts on the open page, then clicks button. Edit's result.
    int Edit_With(const std::function<void(platform::Dialog&)>& act, int button)
    {
        // The lambda captures by reference, which holds because Edit plays the script before this
        // function returns.
        platform::QueueDialogScript({
            platform::DialogAction::Inspect(
                [&](platform::Dialog&)
                {
                    // A failed ASSERT leaves only this lambda; the closing click is a separate
                    // action of the script.
                    ASSERT_NE(Builder->Get_Page(), nullptr);
                    act(*Builder->Get_Page()->Get_Dialog());
                }),
            platform::DialogAction::Click(button),
        });
        return Builder->Edit(nullptr, nullptr);
    }
    // A null name becomes "(none)", since building a std::string from a null pointer is undefined.
    std::string Name() const { return Builder->m_Nodes_Name != nullptr ? Builder->m_Nodes_Name : "(none)"; }

    STATIC_BUILDER* Builder = nullptr;
};

TEST_F(StaticBuilderPageTest, ShowsEveryFieldAndTakesThemBackOnOk)
{
    // One box is on while "collision only" is off, so a page showing the same state for both would
    // fail. The user never touches this box, so its 1 afterwards proves the round trip.
    Builder->m_No_Alpha_Sort = 1;
    EXPECT_EQ(Edit_With(
                  [](platform::Dialog& dialog)
                  {
                      EXPECT_EQ(dialog.IsButtonChecked(PAGE::kCollision_Only), 0);
                      EXPECT_EQ(dialog.IsButtonChecked(PAGE::kNo_Alpha_Sort), 1);
                      EXPECT_EQ(dialog.IsButtonChecked(PAGE::kUse_Memory_Limit), 1);
                      EXPECT_EQ(dialog.GetItemText(PAGE::kCollision_Size), "750");
                      EXPECT_EQ(dialog.GetItemText(PAGE::kNodes_Name), "room_%s");
                      // Compared as a number, so the test does not depend on how the page formats
                      // the float.
                      EXPECT_FLOAT_EQ(std::stof(dialog.GetItemText(PAGE::kWeld_Threshold)), 0.05f);
                      for (int id : {PAGE::kCollision_Size, PAGE::kCollision_Size_Label, PAGE::kForce_Memory_Limit})
                          EXPECT_TRUE(dialog.IsItemEnabled(id)) << id;
                      dialog.CheckButton(PAGE::kCollision_Only, 1);
                      dialog.CheckButton(PAGE::kForce_Memory_Limit, 1);
                      dialog.SetItemText(PAGE::kCollision_Size, "1200");
                      dialog.SetItemText(PAGE::kNodes_Name, "static_%s_part");
                      dialog.SetItemText(PAGE::kWeld_Threshold, "0.25");
                  },
                  platform::kIdOk),
              0);
    EXPECT_EQ(Builder->m_Collision_Only, 1);
    EXPECT_EQ(Builder->m_No_Alpha_Sort, 1);
    EXPECT_EQ(Builder->m_Force_Memory_Limit, 1);
    EXPECT_EQ(Builder->m_Collision_Size, 1200);
    EXPECT_EQ(Name(), "static_%s_part");
    EXPECT_FLOAT_EQ(Builder->m_Weld_Threshold, 0.25f);
    EXPECT_EQ(Builder->Get_Page(), nullptr);

    // An empty name stores no string; Cancel takes what was typed as well, and answers 1.
    EXPECT_EQ(Edit_With([](platform::Dialog& dialog) { dialog.SetItemText(PAGE::kNodes_Name, ""); }, platform::kIdOk),
              0);
    EXPECT_EQ(Builder->m_Nodes_Name, nullptr);
    // The name is null from the step before, so "ignored" can only have come from this cancelled
    // dialog.
    EXPECT_EQ(Edit_With(
                  [](platform::Dialog& dialog)
                  {
                      dialog.SetItemText(PAGE::kNodes_Name, "ignored");
                      dialog.SetItemText(PAGE::kCollision_Size, "9");
                  },
                  platform::kIdCancel),
              1);
    EXPECT_EQ(Name(), "ignored");
    EXPECT_EQ(Builder->m_Collision_Size, 9);
}

TEST_F(StaticBuilderPageTest, ARefusedValueTakesNothing)
{
    // "twelve" has no digits at all, while "12.5" starts with a valid integer: a parser that
    // stopped at the point would store 12.
    for (const char* size : {"twelve", "12.5"})
    {
        EXPECT_EQ(Edit_With(
                      [&](platform::Dialog& dialog)
                      {
                          // These two edits are valid on their own; they show that one bad field
                          // holds back the others too. The second pass relies on the first having
                          // changed nothing.
                          dialog.CheckButton(PAGE::kNo_Alpha_Sort, 1);
                          dialog.SetItemText(PAGE::kNodes_Name, "other");
                          dialog.SetItemText(PAGE::kCollision_Size, size);
                      },
                      platform::kIdOk),
                  1)
            << size;
        // SetUp does not set this field, so the 0 is a new builder's default.
        EXPECT_EQ(Builder->m_No_Alpha_Sort, 0);
        EXPECT_EQ(Builder->m_Collision_Size, 750);
        EXPECT_EQ(Name(), "room_%s");
    }
}

TEST_F(StaticBuilderPageTest, TheMemorySwitchGreysItsControlsWhoseValuesAreStillStored)
{
    Builder->m_Use_Memory_Limit = 0;
    EXPECT_EQ(
        Edit_With(
            [](platform::Dialog& dialog)
            {
                const int switched[] = {PAGE::kCollision_Size, PAGE::kCollision_Size_Label, PAGE::kForce_Memory_Limit};
                for (int id : switched)
                    EXPECT_FALSE(dialog.IsItemEnabled(id)) << id;
                EXPECT_TRUE(dialog.IsItemEnabled(PAGE::kWeld_Threshold));
                // Typed while the control is grey, and the switch ends up off again, yet 640 must
                // be stored.
                dialog.SetItemText(PAGE::kCollision_Size, "640");
                // A performed click lets the page react to the switch; two of them take it from
                // off to on and back to off.
                ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(PAGE::kUse_Memory_Limit)));
                for (int id : switched)
                    EXPECT_TRUE(dialog.IsItemEnabled(id)) << id;
                ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(PAGE::kUse_Memory_Limit)));
                for (int id : switched)
                    EXPECT_FALSE(dialog.IsItemEnabled(id)) << id;
            },
            platform::kIdOk),
        0);
    EXPECT_EQ(Builder->m_Use_Memory_Limit, 0);
    EXPECT_EQ(Builder->m_Collision_Size, 640);
}

TEST_F(StaticBuilderPageTest, TheStripBuilderButtonOpensTheEmbeddedStripBuildersSettings)
{
    STRIP_BUILDER* strips = Builder->Get_Strip_Builder();
    ASSERT_NE(strips, nullptr);
    // With "Fast" already off, clearing it below would prove nothing.
    ASSERT_EQ(strips->m_Fast, 1);
    // The run counter is process-wide, so only its growth is compared.
    const int runs = platform::DialogRunCount();
    // The static builder's dialog, whose user clicks the button, then OK.
    platform::QueueDialogScript({
        platform::DialogAction::Inspect(
            [&](platform::Dialog&)
            {
                ASSERT_NE(Builder->Get_Page(), nullptr);
                platform::Dialog& page = *Builder->Get_Page()->Get_Dialog();
                // The click opens the second dialog while this first script is still in progress,
                // so both scripts have to be queued before Edit, outer dialog first.
                EXPECT_TRUE(page.Perform(platform::DialogAction::Click(PAGE::kStrip_Builder)));
            }),
        platform::DialogAction::Click(platform::kIdOk),
    });
    // The strip builder's own dialog opened by the button: the user clears "Fast" and confirms.
    platform::QueueDialogScript({
        platform::DialogAction::Inspect(
            [&](platform::Dialog&)
            {
                ASSERT_NE(strips->Get_Page(), nullptr);
                strips->Get_Page()->Get_Dialog()->CheckButton(STRIP_BUILDER_PAGE::kFast, 0);
            }),
        platform::DialogAction::Click(platform::kIdOk),
    });
    EXPECT_EQ(Builder->Edit(nullptr, nullptr), 0);
    // Two more runs and no script left over show that each script met its own dialog.
    EXPECT_EQ(platform::DialogRunCount(), runs + 2);
    EXPECT_EQ(platform::PendingDialogScripts(), 0);
    EXPECT_EQ(strips->m_Fast, 0);
    EXPECT_EQ(Builder->m_Collision_Size, 750); // the static builder's own fields as they were
    EXPECT_EQ(Name(), "room_%s");
}
} // namespace

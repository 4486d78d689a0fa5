// The controls of a dialog by index: each keeps its own text and state, whatever its id, so that a page's
// group boxes and labels sharing the id -1 are drawn each with its own text.
#include "platform/dialog.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
intptr_t Controls_Procedure(platform::Dialog&, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

TEST(DialogControlsTest, ControlsSharingAnIdKeepTheirOwnTextsAndStates)
{
    using platform::ControlKind;
    platform::DialogTemplate page;
    page.controls = {
        {-1, ControlKind::GroupBox, "Reference Path"}, {1174, ControlKind::Edit, ""},
        {-1, ControlKind::GroupBox, "Radiosity File"}, {-1, ControlKind::Static, "Octree Size"},
        {1187, ControlKind::CheckBox, "Fast light"},   {0, ControlKind::Static, "kB"},
    };
    std::unique_ptr<platform::Dialog> dialog = platform::Dialog::Create(page, &Controls_Procedure, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetControlCount(), 6);
    const char* texts[] = {"Reference Path", "", "Radiosity File", "Octree Size", "Fast light", "kB"};
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_NE(dialog->GetControlAt(i), nullptr);
        EXPECT_EQ(dialog->GetControlAt(i)->text, texts[i]) << i;
        EXPECT_EQ(dialog->GetControlAt(i)->kind, page.controls[static_cast<size_t>(i)].kind) << i;
    }
    EXPECT_EQ(dialog->GetControlAt(-1), nullptr);
    EXPECT_EQ(dialog->GetControlAt(6), nullptr);

    // By id only the first control of the id is reached; the others keep theirs.
    EXPECT_EQ(dialog->GetItemText(-1), "Reference Path");
    EXPECT_TRUE(dialog->SetItemText(-1, "Changed"));
    EXPECT_TRUE(dialog->EnableItem(-1, false));
    EXPECT_EQ(dialog->GetControlAt(0)->text, "Changed");
    EXPECT_FALSE(dialog->GetControlAt(0)->enabled);
    EXPECT_EQ(dialog->GetControlAt(2)->text, "Radiosity File");
    EXPECT_TRUE(dialog->GetControlAt(2)->enabled);
    EXPECT_EQ(dialog->GetControlAt(3)->text, "Octree Size");

    // A control's state as it changes: typed text, check state by index.
    EXPECT_TRUE(dialog->Perform(platform::DialogAction::SetText(1174, "d:\\refs\\")));
    EXPECT_EQ(dialog->GetControlAt(1)->text, "d:\\refs\\");
    EXPECT_EQ(dialog->IsButtonCheckedAt(4), platform::kUnchecked);
    EXPECT_TRUE(dialog->Perform(platform::DialogAction::Click(1187)));
    EXPECT_EQ(dialog->IsButtonCheckedAt(4), platform::kChecked);
    EXPECT_EQ(dialog->IsButtonCheckedAt(3), platform::kUnchecked);
    EXPECT_EQ(dialog->IsButtonCheckedAt(99), platform::kUnchecked);

    // A font given by id goes to the first control of the id only.
    EXPECT_TRUE(dialog->SetItemFont(-1, platform::DialogFont{"Arial", 16, 700}));
    ASSERT_NE(dialog->GetItemFontAt(0), nullptr);
    EXPECT_EQ(dialog->GetItemFontAt(0)->face, "Arial");
    EXPECT_EQ(dialog->GetItemFontAt(2), nullptr);
    EXPECT_EQ(dialog->GetItemFontAt(6), nullptr);
    EXPECT_EQ(dialog->GetItemPictureAt(0), nullptr);
    EXPECT_EQ(dialog->GetItemPictureAt(-1), nullptr);
}
} // namespace

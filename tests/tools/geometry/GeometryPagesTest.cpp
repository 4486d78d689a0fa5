// The settings pages of object weld, global snap and smooth, and scene complexify, driven through the
// processor dialog.
#include "FieldPageCheck.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/GlobalSnapSmooth.h"
#include "geometry/ObjectWeldProcessor.h"
#include "geometry/SceneComplexify.h"

#include <gtest/gtest.h>

namespace
{
using namespace tools_test;
namespace field = zpx_tools_field;

// Runs one processor's page through the shared field check. Each table row ties a control number
// to the field behind it, with a flag that is true for the thresholds and false for the switches,
// and a value as text.
template <class T> void Check_Page(ZPX_ID id, const std::vector<PAGE_CONTROL>& controls)
{
    T* processor = Create<T>(id);
    // A failed ASSERT returns from this helper alone, which is why it must return void; the
    // calling test carries on.
    ASSERT_NE(processor, nullptr);
    // The page is passed as a callback, not a pointer, because Get_Page answers null once the
    // dialog is closed.
    Check_Field_Page(
        processor, [=] { return processor->Get_Page(); }, controls);
    // The callback holds a bare pointer to the processor, so the release waits until the check has
    // returned.
    processor->Release();
}

TEST(GeometryPagesTest, ObjectWeldPageExchangesTheFourThresholds)
{
    // All four values differ from the defaults 0.01, 1, 4 and 0.01, and are exact in binary, so
    // rounding cannot alter their text.
    Check_Page<OBJECT_WELD>(zpx_tools_id::OBWL, {
                                                    {1033, field::Vertex_Weld, true, "0.25"},
                                                    {1035, field::Normal_Weld, true, "12.5"},
                                                    {1036, field::Color_Weld, true, "8"},
                                                    {1034, field::Mapping_Weld, true, "0.125"},
                                                });
}

TEST(GeometryPagesTest, GlobalSnapSmoothPageExchangesThresholdAndSwitches)
{
    // The switches start at 1, so "0" is a real change for each.
    Check_Page<GLOBAL_SNAP_SMOOTH>(zpx_tools_id::SNAP, {
                                                           {1012, field::Weld_Threshold, true, "0.5"},
                                                           {1018, field::Snap_Points, false, "0"},
                                                           {1019, field::Smooth_Normals, false, "0"},
                                                           {1020, field::Separate_Groups, false, "0"},
                                                       });
}

TEST(GeometryPagesTest, SceneComplexifyPageExchangesTheSixSwitches)
{
    // Show_Wireframe starts at 0 and the other five at 1, so only the last row, 1131, repeats its
    // default.
    Check_Page<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY, {
                                                         {1126, field::Show_Wireframe, false, "1"},
                                                         {1127, field::Complexify_Static, false, "0"},
                                                         {1128, field::Complexify_Primitive, false, "0"},
                                                         {1129, field::Complexify_Primitive_Skin, false, "0"},
                                                         {1130, field::Complexify_Progressive, false, "0"},
                                                         {1131, field::Complexify_Progressive_Skin, false, "1"},
                                                     });
}

TEST(GeometryPagesTest, ObjectWeldExpertModeEnablesTheLowerThresholds)
{
    auto* weld = Create<OBJECT_WELD>(zpx_tools_id::OBWL);
    ASSERT_NE(weld, nullptr);
    // The edit boxes 1035, 1036 and 1034, each preceded by its label; 1033, the vertex threshold,
    // stays enabled throughout.
    const int lower[] = {1155, 1035, 1156, 1036, 1157, 1034};
    for (int round = 0; round < 2; ++round) // expert mode is not stored: cleared again on the next opening
    {
        ASSERT_EQ(weld->Create_Dialog(nullptr), 0);
        // Fetched anew each round, since closing the dialog drops the page.
        platform::Dialog* dialog = weld->Get_Page()->Get_Dialog();
        EXPECT_EQ(dialog->IsButtonChecked(1154), 0);
        EXPECT_TRUE(dialog->IsItemEnabled(1033));
        for (int id : lower)
            EXPECT_FALSE(dialog->IsItemEnabled(id)) << id;
        ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(1154)));
        for (int id : lower)
            EXPECT_TRUE(dialog->IsItemEnabled(id)) << id;
        ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(1154)));
        for (int id : lower)
            EXPECT_FALSE(dialog->IsItemEnabled(id)) << id;
        // Sets the mark without a click, so the state goes from 0 to 1 here, then to 0 and back to
        // 1 with the two clicks. Closing with it checked gives the second round something to find
        // cleared.
        dialog->CheckButton(1154, 1);
        ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(1154))); // unchecks
        ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(1154))); // checks: left on for the close
        EXPECT_EQ(weld->Close_Dialog(1), 0);
        EXPECT_EQ(weld->Get_Page(), nullptr);
    }
    weld->Release();
}
} // namespace

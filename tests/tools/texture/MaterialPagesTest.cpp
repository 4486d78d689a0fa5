// The settings pages of merge materials, merge textures and PS2 mipmap tuning, driven through the processor
// dialog.
#include "FieldPageCheck.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "texture/MergeMaterials.h"
#include "texture/MergeTextures.h"
#include "texture/Ps2MipmapTune.h"

#include <gtest/gtest.h>

namespace
{
using namespace tools_test;
namespace field = zpx_tools_field;

// T is the concrete processor class because Get_Page is called on it directly; id must name that
// same class.
template <class T> void Check_Page(ZPX_ID id, const std::vector<PAGE_CONTROL>& controls)
{
    T* processor = Create<T>(id);
    ASSERT_NE(processor, nullptr);
    // The page is asked for through a callable, not passed as a pointer, since Get_Page gives null
    // while no dialog is open.
    Check_Field_Page(
        processor, [=] { return processor->Get_Page(); }, controls);
    // A second OK with the values flipped back: the page loads what the first one stored.
    std::vector<PAGE_CONTROL> back = controls;
    // Only the first character is looked at: "0" becomes "1" and anything else becomes "0", so
    // this suits on/off controls only.
    for (PAGE_CONTROL& control : back)
        control.Entered = control.Entered[0] == '0' ? "1" : "0";
    Check_Field_Page(
        processor, [=] { return processor->Get_Page(); }, back);
    processor->Release();
}

TEST(MaterialPagesTest, MergeMaterialsPageExchangesItsThreeSwitches)
{
    // Create_Null starts at 1, so it is entered as "0" first; entering its starting value would
    // not show that the page stored anything.
    Check_Page<MERGE_MATERIALS>(zpx_tools_id::MTLM, {
                                                        {1047, field::Create_Null, false, "0"},
                                                        {1048, field::Rebuild_List, false, "1"},
                                                        {1049, field::Merge_Unnamed, false, "1"},
                                                    });
}

TEST(MaterialPagesTest, MergeTexturesPageExchangesRebuildList)
{
    // Control numbers belong to one page: 1049 is Rebuild_List here but Merge_Unnamed on the merge
    // materials page.
    Check_Page<MERGE_TEXTURES>(zpx_tools_id::TEXM, {{1049, field::Rebuild_List, false, "1"}});
}

TEST(MaterialPagesTest, Ps2MipmapTunePageExchangesUnprocessedOnly)
{
    Check_Page<PS2_MIPMAP_TUNE>(zpx_tools_id::PSMT, {{1125, field::Tune_Unprocessed_Only, false, "1"}});
}

TEST(MaterialPagesTest, ClosingWithoutSaveTakesNothing)
{
    auto* merge = Create<MERGE_MATERIALS>(zpx_tools_id::MTLM);
    ASSERT_NE(merge, nullptr);
    ASSERT_EQ(merge->Create_Dialog(nullptr), 0);
    ASSERT_NE(merge->Get_Page(), nullptr);
    // 1047 is the Create_Null switch; clearing it makes the page differ from the stored 1, so a
    // wrongly saved page would read back as 0 below.
    merge->Get_Page()->Get_Dialog()->CheckButton(1047, 0);
    EXPECT_EQ(merge->Close_Dialog(0), 0);
    EXPECT_EQ(merge->Get_Page(), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(merge->Get_Field_Value(field::Create_Null)), 1);
    EXPECT_EQ(merge->Close_Dialog(1), 0) << "closing a page that is not open does nothing";
    merge->Release();
}
} // namespace

// ZPX_REF_PTR: one reference held, taken before the old one is let go.
#include "frame/RefPtr.h"

#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"

#include <gtest/gtest.h>

namespace
{
using namespace tools_test;

TEST(RefPtrTest, AssignHoldsTheNewObjectBeforeLettingGoOfTheOldAndTheHolderReleasesAtTheEnd)
{
    auto* first = static_cast<ZPXC_REFERENCE*>(Kernel()->Create_Object(zpx_tools_id::SCEP));
    auto* second = static_cast<ZPXC_REFERENCE*>(Kernel()->Create_Object(zpx_tools_id::SCEP));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    second->Add_Ref(); // the test's own, so the object can be watched after the holder lets go
    {
        ZPX_REF_PTR<ZPXC_REFERENCE> holder;
        EXPECT_EQ(holder.Assign(first), first);
        EXPECT_EQ(first->Get_Ref_Count(), 1);
        holder.Assign(first); // the object already held: still alive, still one reference
        EXPECT_EQ(first->Get_Ref_Count(), 1);
        holder.Assign(second); // lets go of the last reference on first, which goes
        EXPECT_EQ(second->Get_Ref_Count(), 2);
        ZPX_REF_PTR<ZPXC_REFERENCE> copy(holder);
        EXPECT_EQ(second->Get_Ref_Count(), 3);
    }
    EXPECT_EQ(second->Get_Ref_Count(), 1);
    second->Release();
}
} // namespace

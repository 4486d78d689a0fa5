// DDX_Heap_String: an owned string field exchanged with an edit control.
#include "frame/HeapStringExchange.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
constexpr int kEdit = 1001;
const platform::DialogTemplate kPage = {"", 100, 40, "MS Sans Serif", 8, {{kEdit, platform::ControlKind::Edit, "old"}}};

intptr_t Quiet_Procedure(platform::Dialog&, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

TEST(HeapStringExchangeTest, LoadingShowsTheTextAndSavingReplacesOrClearsTheField)
{
    std::unique_ptr<platform::Dialog> page = platform::Dialog::Create(kPage, Quiet_Procedure, 0);
    ASSERT_NE(page, nullptr);

    char* field = nullptr;
    platform::DataExchange load(*page, false);
    EXPECT_TRUE(DDX_Heap_String(load, kEdit, &field));
    EXPECT_EQ(page->GetItemText(kEdit), ""); // null shows as empty

    page->SetItemText(kEdit, "scene.qs3");
    platform::DataExchange save(*page, true);
    EXPECT_TRUE(DDX_Heap_String(save, kEdit, &field));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field, "scene.qs3");

    platform::DataExchange load_again(*page, false);
    page->SetItemText(kEdit, "x");
    EXPECT_TRUE(DDX_Heap_String(load_again, kEdit, &field));
    EXPECT_EQ(page->GetItemText(kEdit), "scene.qs3");

    // An empty control frees the old text and leaves the field null.
    page->SetItemText(kEdit, "");
    platform::DataExchange save_empty(*page, true);
    EXPECT_TRUE(DDX_Heap_String(save_empty, kEdit, &field));
    EXPECT_EQ(field, nullptr);

    platform::DataExchange missing(*page, true);
    field = strdup("kept");
    EXPECT_FALSE(DDX_Heap_String(missing, 4242, &field)); // no such control: the field stays
    EXPECT_STREQ(field, "kept");
    std::free(field);
}
} // namespace

// The lines the entity and the animable log when their save records run out: each failure names its own step.
#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GEMultiList.h"
#include "World/GEAnimable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
void EntityFailureTexts_Collect(void* context, const char*, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

/// The lines logged while run runs.
template <typename Run> std::vector<std::string> EntityFailureTexts_Logged(Run run)
{
    std::vector<std::string> lines;
    GESetLogSink(EntityFailureTexts_Collect, &lines);
    run();
    GESetLogSink(nullptr, nullptr);
    return lines;
}
} // namespace

TEST(GEEntityFailureTexts, ExhaustedRecordListsLogTheStepThatFoundNoRecord)
{
    GEAnimable animable(false);
    ASSERT_EQ(animable.SetName("Lantern"), 0);
    GEFile file; // never reached: the record is missing first

    struct Case
    {
        const char* what;
        int records; // entity records pushed before the operation
        bool save;   // SaveContext rather than RestoreContext
        bool entity; // the entity's own operation rather than the animable's
        std::vector<std::string> lines;
    } cases[] = {
        {"entity restore",
         0,
         false,
         true,
         {"GEGetContext < GEEntitySave > failed", "GEEntity::RestoreContext failed for entite Lantern"}},
        {"entity save",
         0,
         true,
         true,
         {"GEEntityGetContext failed for entity Lantern", "GEEntity::SaveContext failed for entite Lantern"}},
        {"animable restore without its own record",
         1,
         false,
         false,
         {"GEGetContext< GEAnimableSave > failed for entite Lantern",
          "GEAnimable::RestoreContext failed for entite Lantern"}},
    };
    for (const Case& c : cases)
    {
        GEMultiList records;
        for (int i = 0; i < c.records; ++i)
            ASSERT_EQ(animable.GEEntity::PushContext(records), 0);
        records.Rewind();
        int result = 0;
        const std::vector<std::string> lines = EntityFailureTexts_Logged(
            [&]
            {
                if (c.entity)
                    result = c.save ? animable.GEEntity::SaveContext(records, file)
                                    : animable.GEEntity::RestoreContext(records);
                else
                    result = animable.RestoreContext(records);
            });
        EXPECT_EQ(result, 115) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        while (GEMultiListNode* head = records.GetHead())
        {
            delete static_cast<GESaveRecord*>(head->data);
            records.RemoveStart();
        }
    }
}

// Save files in the world tests: records pushed by entities, written to a file and read back as bytes.
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace save_test
{
/// Deletes the records the list holds and empties it.
inline void FreeRecords(GEMultiList& records)
{
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
}

inline std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

/// Pushes the entity's contexts and writes them to the file; the bytes written.
template <class ENTITY> std::vector<char> Save(ENTITY& entity, const std::string& path)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    EXPECT_EQ(entity.PushContext(records), 0);
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 1), 1);
    GERewindList(records);
    EXPECT_EQ(entity.SaveContext(records, file), 0);
    EXPECT_EQ(file.Close(), 1);
    FreeRecords(records);
    return ReadAll(path);
}
} // namespace save_test

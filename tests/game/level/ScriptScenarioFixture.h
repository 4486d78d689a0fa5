// Scenario files for the chapter script tests, written with the chunk writer: parameter blocks laid out at
// their offsets, script items with links and branches, chapter items, and the scenario loaded as the game
// loads it.
#pragma once

#include "Foundation/GEChunkFile.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GEScenarioRecords.h"
#include "GameEngine/Foundation/ScenarioFixture.h"
#include "level/KScriptableObject.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace script_test
{
using ge_test::Bytes;
using ge_test::ChunkWriter;

/// A parameter block of the code's size with texts, ints and flags put at their offsets.
struct Block
{
    explicit Block(int32_t code) : bytes(static_cast<size_t>(std::max(GetSiInfoTypeSize(code), 0)), 0) {}
    Block& Text(int offset, const std::string& text)
    {
        std::memcpy(bytes.data() + offset, text.data(), text.size());
        return *this;
    }
    Block& Int(int offset, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(offset + i)] =
                static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
        return *this;
    }
    Block& Float(int offset, float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return Int(offset, static_cast<int32_t>(bits));
    }
    Block& Flag(int offset, uint8_t value)
    {
        bytes[static_cast<size_t>(offset)] = value;
        return *this;
    }
    Bytes bytes;
};

struct Item
{
    int32_t kind;
    int32_t code;
    int32_t id;
    std::vector<int32_t> links;
    Bytes data;             // empty: no block
    std::string name = "-"; // named scripts
    int32_t branchA = 0;
    int32_t branchB = 0;
};

inline void WriteItem(ChunkWriter& w, const std::string& entity, const std::vector<Item>& items)
{
    ge_test::Header(w, entity);
    w.Begin("NPCH").Str(entity);
    w.Begin("SCRT").Int(static_cast<int32_t>(items.size()));
    for (const Item& item : items)
        ge_test::Script(w, item.kind, item.code, item.id, item.branchA, item.branchB,
                        item.data.empty() ? nullptr : &item.data, item.name);
    for (const Item& item : items)
    {
        w.Begin("CLNK").Int(static_cast<int32_t>(item.links.size()));
        for (int32_t link : item.links)
            w.Int(link);
        w.End();
    }
    w.End(); // SCRT
    w.End(); // NPCH
}

/// An action item (kind 1) with the code's block (zeros unless given).
inline Item Action(int32_t id, int32_t code, std::vector<int32_t> links, Bytes data = {})
{
    if (data.empty() && GetSiInfoTypeSize(code) > 0)
        data.assign(static_cast<size_t>(GetSiInfoTypeSize(code)), 0);
    return Item{1, code, id, std::move(links), std::move(data)};
}

/// A test item (kind 17): branch A goes to the first link, branch B to the second.
inline Item Test(int32_t id, int32_t code, int32_t ifTrue, int32_t ifFalse, Bytes data = {})
{
    Item item = Action(id, code, {ifTrue, ifFalse}, std::move(data));
    item.kind = 17;
    item.branchA = 1;
    item.branchB = 2;
    return item;
}

inline Item Init(int32_t id, int32_t next)
{
    return Item{14, -1, id, {next}, {}, "INIT"};
}

inline Item Named(int32_t id, int32_t event, const std::string& name, int32_t next)
{
    return Item{16, event, id, {next}, {}, name};
}

/// A chapter of a one-level scenario: its name, its start flag, and the items of each of its entities in
/// binding order.
struct ScenarioChapter
{
    std::string name;
    int32_t start;
    std::vector<std::pair<std::string, std::vector<Item>>> entities;
};

/// The scenario file of one level (its name and decor file) with its chapters, and the scenario flags: each
/// name gets the next number from 1 and the value 0.
inline Bytes OneLevelScenario(const std::string& level, const std::string& decor,
                              const std::vector<ScenarioChapter>& chapters, const std::vector<std::string>& flags = {})
{
    ChunkWriter w;
    w.Begin("KSTS").Int(99);
    w.Begin("SCNF");
    w.Begin("HDER").Int(1).Int(1).Int(0).End();
    ge_test::Header(w, level);
    w.Begin("DECO").Str(decor).Int(1).Int(static_cast<int32_t>(chapters.size()));
    for (const ScenarioChapter& chapter : chapters)
    {
        ge_test::Header(w, chapter.name);
        w.Begin("CHAP").Int(chapter.start).Int(static_cast<int32_t>(chapter.entities.size()));
        for (const auto& [entity, items] : chapter.entities)
            WriteItem(w, entity, items);
        w.End(); // CHAP
    }
    w.End(); // DECO
    w.Int(static_cast<int32_t>(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i)
        w.Int(static_cast<int32_t>(i + 1)).Int(0).Str(flags[i]);
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Get();
}

inline int LoadScenario(const Bytes& bytes, GEGameScenario& scenario)
{
    GEChunkFile file;
    if (!file.OpenFromMemory(bytes.data(), bytes.size()) || !file.OpenChunk("KSTS") || !file.SkipItem())
        return 4;
    return scenario.Load(file);
}

inline int32_t FlagValue(GEGameScenario& scenario, const char* name)
{
    GEScenarioFlag* flag = nullptr;
    return scenario.GetFlag(name, &flag) == 0 && flag != nullptr ? flag->m_Value : -1000;
}

inline int32_t CurrentId(const KScriptableObject& state)
{
    return state.m_pCurrentRecord != nullptr ? state.m_pCurrentRecord->m_Id : 0;
}
} // namespace script_test

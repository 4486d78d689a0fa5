// A chunk file of the game's scenario format written item by item, and the chapters' script items, for the tests that
// play a copy of the sample level under a scenario of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scenario_test
{
/// A chunk file of the game's scenario format, written item by item.
class ScenarioWriter
{
public:
    ScenarioWriter()
    {
        m_Bytes = "CHNKFILE";
        Put32(257);
        m_Bytes.resize(32, '\0');
    }
    ScenarioWriter& Int(int32_t value)
    {
        m_Bytes += 'I';
        Put32(uint32_t(value));
        return *this;
    }
    ScenarioWriter& Str(const std::string& text)
    {
        m_Bytes += 'S';
        Put32(uint32_t(text.size()));
        m_Bytes += text;
        return *this;
    }
    ScenarioWriter& Raw(const std::string& data)
    {
        m_Bytes += 'R';
        Put32(uint32_t(data.size()));
        m_Bytes += data;
        return *this;
    }
    ScenarioWriter& Begin(const char* id)
    {
        m_Bytes += 'K';
        m_Open.push_back(m_Bytes.size());
        m_Bytes.append(id, 4);
        Put32(0);
        return *this;
    }
    ScenarioWriter& End()
    {
        const size_t start = m_Open.back();
        m_Open.pop_back();
        const uint32_t length = uint32_t(m_Bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            m_Bytes[start + 4 + size_t(i)] = char((length >> (8 * i)) & 0xff);
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }

private:
    void Put32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes += char((value >> (8 * i)) & 0xff);
    }
    std::string m_Bytes;
    std::vector<size_t> m_Open;
};

/// A script item's data block: texts and integers at their offsets.
struct Block
{
    std::string bytes;
    explicit Block(size_t size) : bytes(size, '\0') {}
    Block& Text(size_t offset, const std::string& text)
    {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
    Block& Int(size_t offset, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xff);
        return *this;
    }
    Block& Flag(size_t offset, uint8_t value)
    {
        bytes[offset] = char(value);
        return *this;
    }
};

struct Script
{
    int32_t kind;    // 14 INIT, 16 named, 1 action
    int32_t subtype; // the named script's event, the action's code
    int32_t id;
    std::string name;
    std::vector<int32_t> links;
    bool hasData;
    std::string data;
};

inline Script Init(int32_t id, int32_t first)
{
    return {14, -1, id, "INIT", {first}, false, {}};
}
inline Script Named(int32_t id, const char* name, int32_t event, std::vector<int32_t> links)
{
    return {16, event, id, name, std::move(links), false, {}};
}
inline Script Action(int32_t id, int32_t code, const Block& data, std::vector<int32_t> links)
{
    return {1, code, id, "", std::move(links), true, data.bytes};
}
inline void Item(ScenarioWriter& w, const char* entity, const std::vector<Script>& scripts)
{
    w.Str(entity).Int(0).Int(0).Int(0);
    w.Begin("NPCH").Str(entity);
    w.Begin("SCRT").Int(int32_t(scripts.size()));
    for (const Script& s : scripts)
    {
        w.Begin("SITM").Int(s.kind).Int(s.subtype).Int(s.id).Int(0).Int(0).Int(s.hasData ? 1 : 0);
        if (s.hasData)
            w.Raw(s.data);
        w.End();
        w.Str(s.name).Int(0).Str("").Raw("");
    }
    for (const Script& s : scripts)
    {
        w.Begin("CLNK").Int(int32_t(s.links.size()));
        for (int32_t link : s.links)
            w.Int(link);
        w.End();
    }
    w.End();
    w.End();
}
/// Opens a scenario of the sample level alone, with one chapter whose items follow: the lists it leaves open are
/// closed by the caller's End calls.
inline void BeginSampleLevelChapter(ScenarioWriter& w)
{
    w.Begin("KSTS").Int(1);
    w.Begin("SCNF");
    w.Begin("HDER").Int(1).Int(1).Int(0).End();
    w.Str("SampleLevel").Int(0).Int(0).Int(0);
    w.Begin("DECO").Str("Datas\\Levels\\SampleLevel\\samplelevel.lvl").Int(1).Int(1);
    w.Str("Chapter1").Int(0).Int(0).Int(0);
    w.Begin("CHAP").Int(1).Int(1);
}

/// Closes what BeginSampleLevelChapter opened, with no scenario flags, and gives the file's bytes.
inline std::string EndSampleLevelChapter(ScenarioWriter& w)
{
    w.End(); // CHAP
    w.End(); // DECO
    w.Int(0);
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Bytes();
}
} // namespace scenario_test

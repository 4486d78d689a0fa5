// A scenario file made from the format's description: two levels, chapters, chapter items with scripts,
// links and branches, and flags. Shared by the chunk-file and scenario tests.
#pragma once

#include "FoundationTestSupport.h"

namespace ge_test
{
struct ScenarioOptions
{
    int32_t version = 1;
    int32_t initFirstSubtype = 0x1000E; // subtype of the script the INIT script links to first
    int32_t badLinkId = 0;              // non-zero: a link to an id no script has
    int32_t branchA = 1;                // branch A of the INIT script
    std::string flagName = "DoorOpen";
};

inline void Header(ChunkWriter& w, const std::string& name)
{
    w.Str(name).Int(1).Int(2).Int(3);
}

// One script 'SITM' chunk and its name plus the three skipped items.
inline void Script(ChunkWriter& w, int32_t kind, int32_t subtype, int32_t id, int32_t a, int32_t b, const Bytes* data,
                   const std::string& name)
{
    w.Begin("SITM").Int(kind).Int(subtype).Int(id).Int(a).Int(b).Int(data != nullptr ? 1 : 0);
    if (data != nullptr)
        w.Raw(*data);
    w.End();
    w.Str(name).Int(0).Str("skipped").Raw(Bytes{1, 2});
}

inline Bytes BuildScenario(const ScenarioOptions& o = {})
{
    ChunkWriter w;
    w.Begin("KSTS").Int(99); // the caller skips this first item
    w.Begin("SCNF");
    w.Begin("HDER").Int(o.version).Int(2).Int(0).End();

    // Level "Abbey": not the start level, one chapter with one item.
    Header(w, "Abbey");
    w.Begin("DECO").Str("abbey.dcr").Int(0).Int(1);
    Header(w, "Intro");
    w.Begin("CHAP").Int(1).Int(1);
    Header(w, "item-monk");
    w.Begin("NPCH").Str("Monk");
    w.Begin("SCRT").Int(3);
    const Bytes data257(257, 7);
    Script(w, 14, 0x10001, 10, o.branchA, 0, nullptr, "INIT");
    Script(w, 16, 0x1000E, 20, 2, 0, &data257, "OnSee");
    Script(w, 1, o.initFirstSubtype, 30, 0, 0, nullptr, "step");
    // Links: INIT -> 30 then 20 (the first link's subtype decides the INIT rule); 20 -> 30; 30 -> none.
    w.Begin("CLNK").Int(2).Int(o.badLinkId != 0 ? o.badLinkId : 30).Int(20).End();
    w.Begin("CLNK").Int(2).Int(30).Int(10).End();
    w.Begin("CLNK").Int(0).End();
    w.End(); // SCRT
    w.End(); // NPCH
    w.End(); // CHAP
    w.End(); // DECO

    // Level "Cellar": the start level, two chapters, the second the start chapter, no items.
    Header(w, "Cellar");
    w.Begin("DECO").Str("cellar.dcr").Int(1).Int(2);
    Header(w, "One");
    w.Begin("CHAP").Int(0).Int(0).End();
    Header(w, "Two");
    w.Begin("CHAP").Int(1).Int(0).End();
    w.End(); // DECO

    w.Int(2);
    w.Int(7).Int(1).Str(o.flagName);
    w.Int(8).Int(-5).Str("guards_alert");
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Get();
}
} // namespace ge_test

// Characters of the arena loaded into a scene of the test's own, without running the frame loop: the hero
// "Tivaud" and guards on the fighter's automate, for the tests of one operation at a time.
#pragma once

#include "ArenaFixture.h"
#include "GameEngine/Foundation/LogCapture.h"

#include <memory>
#include <vector>

namespace arena_test
{
class ArenaPersoTest : public ArenaTest
{
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        m_pScene = std::make_unique<GEScene>(false);
        gKestraneApp->m_bFirstLoad = 1;
        platform::CrtSrand(1);
    }
    void TearDown() override
    {
        for (auto it = m_Persos.rbegin(); it != m_Persos.rend(); ++it)
            delete *it;
        m_Persos.clear();
        gKestraneApp->m_pHero = nullptr;
        m_pScene.reset();
        ArenaTest::TearDown();
    }

    /// A perso of the file at (x, y, 10), facing -y; the hero becomes the application's hero.
    KPerso* LoadPerso(const char* file, float x, float y)
    {
        auto* perso = new KPerso(true);
        m_Persos.push_back(perso);
        EXPECT_EQ(perso->Load((std::string("Datas\\Persos\\") + file).c_str(), m_pScene.get(), 0), 0) << file;
        perso->m_Position[0] = x, perso->m_Position[1] = y, perso->m_Position[2] = 10.0f;
        perso->mYaw.Reset(0.0f);
        if (perso->IsHero())
            gKestraneApp->m_pHero = perso;
        return perso;
    }
    /// The hero at (x, y) and a guard of the file at the origin.
    KPerso* HeroAndGuard(const char* file, float x, float y)
    {
        LoadPerso("tivaud.prs", x, y);
        return LoadPerso(file, 0.0f, 0.0f);
    }

    std::unique_ptr<GEScene> m_pScene;
    std::vector<KPerso*> m_Persos;
};

inline const char* CurrentBrainState(const KPerso* perso)
{
    const KPersoIAState* state = perso->mBrain != nullptr ? perso->mBrain->GetCurrentState() : nullptr;
    return state != nullptr ? state->m_pName : "";
}
} // namespace arena_test

// KMapInventaire: the hero's inventory carried from one level to the next: the file each of his items was
// loaded from, by type code, and the seven counters. The application builds it when a level ends with its
// keep-inventory flag set; the next level's KInventaire::PostInit gives the hero the same items.
#pragma once

#include <cstdint>

class KInventaire;
class KPerso;

class KMapInventaire
{
public:
    KMapInventaire() = default;
    ~KMapInventaire();
    KMapInventaire(const KMapInventaire&) = delete;
    KMapInventaire& operator=(const KMapInventaire&) = delete;

    /// Fills the tables from the hero's weapon, steal-tool and object-tool lists and the counters from the
    /// inventory screen. Each object goes to the table its code belongs to; an object whose file is unknown
    /// or whose code has no slot is left out (its index would fall outside the table).
    void Init(KPerso* hero);
    /// The items and counters given back to the hero of the new level (KInventaire::PostInit).
    int GiveToHero(KInventaire& inventory);

    char* m_pWeaponFiles[4] = {};      // index = type code - 37
    char* m_pStealToolFiles[9] = {};   // index = type code - 41
    char* m_pObjectToolFiles[37] = {}; // index = type code
    int32_t m_nStones = 0;
    int32_t m_nCaltrops = 0;
    int32_t m_nObjectTool0 = 0;
    int32_t m_nObjectTool1 = 0;
    int32_t m_nHerbs = 0;
    int32_t m_nMoney = 0;
    int32_t m_nBolts = 0;
    uint8_t m_bFlag = 1;
};

/// The application's carried inventory (KestraneApp::m_pMapInventaire: the map of the previous level, null
/// when none) and keep-inventory flag (KestraneApp::m_bKeepInventory).
KMapInventaire*& gKMapInventaire();
uint8_t& gKKeepInventory();

/// The stack files the carried inventory rebuilds.
constexpr const char* K_TRAP_STACK_FILE = "Datas\\Objects\\Steal_Tools\\TrapStack.obj";
constexpr const char* K_TRAP_FILE = "Datas\\Objects\\Throwing_Objects\\chausse_trappe_fx\\chausse_trappe_fx.obj";
constexpr const char* K_STONE_STACK_FILE = "Datas\\Objects\\Steal_Tools\\stoneStack.obj";
constexpr const char* K_STONE_FILE = "Datas\\Objects\\Throwing_Objects\\caillou_a_jetter\\caillou_a_jetter.obj";

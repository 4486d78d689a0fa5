// KestraneApp: the game's application object, one per run.
//
// Minimal version: only the application-wide values the character code reads and writes today (the hero
// and the disguise perso, the HUD and the inventory screen, the first-load flag, the profile prefix of the
// timing lines). The application frame, its run modes, initialisation and frame hooks replace this class
// later with the same member names, so the code that uses them does not change.
#pragma once

#include <cstdint>

class KPerso;
class KInterface;
class KInventaire;

class KestraneApp
{
public:
    /// The hero "Tivaud" and the disguise perso "TivaudBonneSoeur", null until the level made them.
    KPerso* m_pHero = nullptr;
    KPerso* m_pDisguisePerso = nullptr;
    /// The in-game HUD and the inventory screen, null while no game runs.
    KInterface* m_pInterface = nullptr;
    KInventaire* m_pInventaire = nullptr;
    /// Set on a level's first load, clear on a restart: creators reuse their objects when it is clear.
    uint8_t m_bFirstLoad = 1;
    /// Prefix of the timing lines ("%s%08.2f : step").
    const char* m_pProfilePrefix = "";
};

/// The application object; never null (a default object until the program makes its own).
extern KestraneApp* gKestraneApp;

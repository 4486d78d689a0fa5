// KInterface: the in-game HUD (the gargoyle with the icons of the current weapon and steal tool, the life
// and poison bars, the padlocks).
//
// Minimal version: what the hero's item operations drive today: the icons shown and hidden by type code,
// the force-visible flag with its show-request timer, the selection counter and the selection sound. The
// 3D objects, the slides and the padlocks come with the HUD itself; the operations keep their names.
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

class GESound;
class KObject;

class KInterface
{
public:
    /// Item codes with an icon: 37 to 49.
    static constexpr int kFirstIcon = 37;
    static constexpr int kIconCount = 13;

    /// Shows the icons of the given steal tool and weapon (either may be null).
    void ShowItems(KObject* stealTool, KObject* weapon);
    /// Hides the icons of the given steal tool and weapon (either may be null).
    void HideItems(KObject* stealTool, KObject* weapon);
    /// True while the icon of the type code is shown.
    bool IsIconShown(int identifier) const;

    uint8_t m_bForceVisible = 0; // the display shows whatever the hero does
    GETimer m_ShowRequestTimer;  // restarted by whoever sets the force-visible flag
    int32_t m_nSelectionCount = 0;
    GESound* m_pValidationSound = nullptr; // the selection sound; not owned here
    uint8_t m_IconShown[kIconCount] = {};
};

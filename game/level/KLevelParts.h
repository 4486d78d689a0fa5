// What the level loader's files share (internal to KLevel*.cpp): the scenes the level loads into, the
// first-load flag and the names the loader builds from level data.
#pragma once

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "app/KestraneApp.h"

#include <cstddef>
#include <cstdio>
#include <string>

class ZPX_NODE;

namespace klevel
{
/// Longest entity name the level builds from a pattern ("%s_stack_%d", "Degat_%s").
constexpr size_t kMaxBuiltName = 256;

inline bool FirstLoad()
{
    return GEFullReload != 0;
}

inline GEScene* MainScene()
{
    return gKestraneApp->m_pMainScene;
}

inline GEScene* GameplayScene()
{
    return gKestraneApp->m_pGamePlayScene != nullptr ? gKestraneApp->m_pGamePlayScene : gKestraneApp->m_pMainScene;
}

inline ZPX_NODE* EngineRoot(GEScene* scene)
{
    return scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
}

/// A name built from a pattern and level data, refused (logged, false) when it would not fit.
template <typename... Args> bool BuildName(std::string& out, const char* format, Args... args)
{
    char buffer[kMaxBuiltName];
    const int length = snprintf(buffer, sizeof buffer, format, args...);
    if (length < 0 || size_t(length) >= sizeof buffer)
    {
        GELog("KLevel : the name made with %s is too long", format);
        return false;
    }
    out.assign(buffer, size_t(length));
    return true;
}
} // namespace klevel

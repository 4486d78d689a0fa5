// The lighting stages of the level build. Each stage is one named operation: the radiosity runs the solver
// of tools/lighting; the static lighting and the gamma correction plug in here, one line each, once
// tools/lighting builds them; until then a stage asked for reports that it is not built, and the run's
// result says so.
#include "frame/ToolIds.h"
#include "level/Kestrane.h"
#include "lighting/RadiosityStage.h"

namespace
{
constexpr ZPX_ID kCollision_Only = ZPX_MAKE_ID(0x01, 's', 'b', '0');
constexpr ZPX_ID kRelease_Unused_Light = ZPX_MAKE_ID(0x01, 'l', 's', 'l');
constexpr ZPX_ID kSample = ZPX_MAKE_ID('!', 'l', 's', '3');
constexpr ZPX_ID kSmooth_Shadow = ZPX_MAKE_ID('!', 'l', 's', '4');
constexpr ZPX_ID kCollision_Type = ZPX_MAKE_ID('!', 'c', 'b', 't');
constexpr ZPX_ID kDebug = ZPX_MAKE_ID(0x01, 'd', 'b', 'g');
} // namespace

void KESTRANE::Calculate_Radiosity(ZPX_SCENE* level)
{
    if (m_Radiosity_Path == nullptr)
        return;
    // The stage writes its own error line ("Can't import scene...", "Can't open radiosity...").
    if (!Radiosity_Calculate(level, m_Radiosity_Path, Get_Log()))
        Fail(ZPX_ERROR_BAD_DATA, "the radiosity stage failed (radiosity configuration " +
                                     std::string(m_Radiosity_Path) + ")");
}

void KESTRANE::Calculate_Light_Static(ZPX_SCENE* level, ZPX_SCENE* light_static)
{
    // The static lighting stage of tools/lighting (lights back into the level, negative ambient zones)
    // replaces this processor chain.
    (void)light_static;
    Run_Processor(zpx_tools_id::COLB, level);
    Run_Processor(zpx_tools_id::STBD, level, {{kCollision_Only, 1}});
    if (m_Fast_Light != 0)
        Run_Processor(zpx_tools_id::LTSC, level, {{kRelease_Unused_Light, 1}});
    else
        Run_Processor(zpx_tools_id::LTSC, level, {{kRelease_Unused_Light, 1}, {kSample, 2}, {kSmooth_Shadow, 2}});
    Run_Processor(zpx_tools_id::COLB, level, {{kCollision_Type, 4}});
}

void KESTRANE::Gamma_Correct(ZPX_SCENE* level)
{
    (void)level;
    if (m_Gamma_File == nullptr)
        return;
    // The gamma corrector of tools/lighting goes here.
    Fail(ZPX_TOOLS_NOT_BUILT,
         "the gamma correction is not built yet (gammacorrector configuration " + std::string(m_Gamma_File) + ")");
}

void KESTRANE::Preprocess_Dynamic_Lights(ZPX_SCENE* level, ZPX_SCENE* light_dynamic)
{
    // STATIC_BUILDER_LIGHT_PREPROCESSING::Preprocess(level, light_dynamic) of tools/lighting goes here.
    (void)light_dynamic;
    if (Debug_Mode())
        Run_Processor(zpx_tools_id::SBLP, level, {{kDebug, 1}});
    else
        Run_Processor(zpx_tools_id::SBLP, level);
}

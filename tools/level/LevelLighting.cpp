// The lighting stages of the level build: the radiosity solver, the static lighting with its negative
// ambient zones, the gamma correction and the light pre-processing of the dynamic lights, all of
// tools/lighting.
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "level/Kestrane.h"
#include "lighting/GammaCorrector.h"
#include "lighting/NegativeAmbient.h"
#include "lighting/RadiosityStage.h"
#include "lighting/StaticBuilderLightPreprocessing.h"
#include "zpx/kernel.h"
#include "zpx/light.h"

#include <vector>

namespace
{
constexpr ZPX_ID kCollision_Only = ZPX_MAKE_ID(0x01, 's', 'b', '0');
constexpr ZPX_ID kRelease_Unused_Light = ZPX_MAKE_ID(0x01, 'l', 's', 'l');
constexpr ZPX_ID kSample = ZPX_MAKE_ID('!', 'l', 's', '3');
constexpr ZPX_ID kSmooth_Shadow = ZPX_MAKE_ID('!', 'l', 's', '4');
constexpr ZPX_ID kCollision_Type = ZPX_MAKE_ID('!', 'c', 'b', 't');
constexpr ZPX_ID kDebug = ZPX_MAKE_ID(0x01, 'd', 'b', 'g');

// A new object of the class through the kernel, held; null when none is made.
template <class T> T* Create_Held(ZPX_ID id, ZPX_ID kind)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object == nullptr)
        return nullptr;
    object->Add_Ref();
    if (!object->Is_Kind_Of(kind))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<T*>(object);
}
} // namespace

void KESTRANE::Calculate_Radiosity(ZPX_SCENE* level)
{
    if (m_Radiosity_Path == nullptr)
        return;
    // The stage writes its own error line ("Error: Can't import scene...", "Error: Can't open
    // radiosity...", or why its file cannot be read); the build goes on.
    // The import asks its questions in the system's message boxes, as every tool of the library does (headless,
    // a box writes its caption and text to the error stream and takes its first button: OK, or Yes, which
    // keeps the warnings on).
    RadiosityStageOptions options;
    options.Interactive = true;
    // The job's thread count, as every other stage takes it: left at its default the solver started one
    // thread per processor whatever the job's -j asked, so a build limited to one thread still took every core.
    options.Threads = Get_Thread_Count();
    if (!Radiosity_Calculate(level, m_Radiosity_Path, Get_Log(), options) && m_Failure == 0)
        m_Failure = ZPX_ERROR_BAD_DATA;
}

void KESTRANE::Calculate_Light_Static(ZPX_SCENE* level, ZPX_SCENE* light_static)
{
    // The static lights come back into the level. A light that cannot move stops the loop with its error line:
    // taking the same first child again would never end.
    while (light_static != nullptr && light_static->Child_Count() > 0)
        if (light_static->Get_Child(0)->Set_Parent(level) != ZPX_OK)
        {
            Fail(ZPX_ERROR_FAILED, "Error : a static light could not move into the level");
            break;
        }
    std::vector<zpx_lighting::NEGATIVE_AMBIENT_ZONE> zones;
    zpx_lighting::Collect_Negative_Ambients(level, zones);

    // Every mesh of the level is lit by every light of the level.
    ZPX_LIGHT_SET* lights = Create_Held<ZPX_LIGHT_SET>(zpx_id::LSET, zpx_id::LSET);
    if (lights == nullptr || lights->Assign(level) != ZPX_OK || lights->Apply(level) != ZPX_OK)
        Fail(ZPX_ERROR_NO_MEMORY, "Error : the light set of the level could not be made");
    level->Update();

    // The collision the shadows are tested against, then the static lighting, then the final collision. A
    // processor that stops is written to the log and remembered as the build's failure, the stage going on:
    // passed over in silence, a level left unlit or without its collision would be reported as built.
    // Each pass of the collision builder is a processor of its own: a processor's node counts are never reset,
    // so one that ran already would start its second walk's bar at half and end it at the end of both.
    const auto collision_pass = [&](const int32_t* type)
    {
        SCENE_PROCESSOR* collision = Create_Held<SCENE_PROCESSOR>(zpx_tools_id::COLB, zpx_tools_id::SCEP);
        if (collision == nullptr)
        {
            Fail(ZPX_ERROR_NOT_FOUND, "Error : Can't create the processor 'COLB'");
            return;
        }
        collision->Set_Parent(this);
        if (type != nullptr && collision->Set_Field_Value(kCollision_Type, type) != ZPX_OK)
            Log_Line("Warning : 'COLB' has no field 'cbt'");
        if (collision->Process(level) == nullptr)
            Fail(collision->Get_Stop_Code(),
                 "Error : COLLISION_BUILDER ('COLB') stopped with code " + std::to_string(collision->Get_Stop_Code()));
        else
            Take_Stage_Failure(collision);
        collision->Release();
    };
    collision_pass(nullptr);
    Run_Processor(zpx_tools_id::STBD, level, {{kCollision_Only, 1}});
    if (m_Fast_Light != 0)
        Run_Processor(zpx_tools_id::LTSC, level, {{kRelease_Unused_Light, 1}});
    else
        Run_Processor(zpx_tools_id::LTSC, level, {{kRelease_Unused_Light, 1}, {kSample, 2}, {kSmooth_Shadow, 2}});
    const int32_t no_collision = 4;
    collision_pass(&no_collision);

    for (const zpx_lighting::NEGATIVE_AMBIENT_ZONE& zone : zones)
        zpx_lighting::Apply_Negative_Ambient(level, zone);
    if (lights != nullptr)
        lights->Release();
}

void KESTRANE::Gamma_Correct(ZPX_SCENE* level)
{
    if (m_Gamma_File == nullptr || m_Gamma_File[0] == 0)
        return;
    PROGRESS_LOG* log = Get_Log();
    int result = zpx_lighting::Gamma_Correct(level, m_Gamma_File, log != nullptr ? &log->Get_Stream() : nullptr);
    if (result != ZPX_OK && m_Failure == 0)
        m_Failure = result; // the corrector wrote its own error line
}

void KESTRANE::Preprocess_Dynamic_Lights(ZPX_SCENE* level, ZPX_SCENE* light_dynamic)
{
    auto* preprocessing = Create_Held<STATIC_BUILDER_LIGHT_PREPROCESSING>(zpx_tools_id::SBLP, zpx_tools_id::SBLP);
    if (preprocessing == nullptr)
    {
        Fail(ZPX_ERROR_NOT_FOUND, "Error : Can't create the processor 'SBLP'");
        return;
    }
    preprocessing->Set_Parent(this);
    const int32_t debug = Debug_Mode() ? 1 : 0;
    if (preprocessing->Set_Field_Value(kDebug, &debug) != ZPX_OK)
        Log_Line("Warning : 'SBLP' has no field 'dbg'");
    preprocessing->Preprocess(level, light_dynamic);
    preprocessing->Release();
}

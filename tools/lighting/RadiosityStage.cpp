// The order of the radiosity stage.
#include "lighting/RadiosityStage.h"

#include "frame/ProgressLog.h"
#include "lighting/RadiosityConfig.h"
#include "lighting/RadiosityScene.h"
#include "lighting/RadiositySolver.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

namespace
{
void Log_Line(PROGRESS_LOG* log, const std::string& text)
{
    if (log != nullptr)
        log->Get_Stream() << text << "\r\n" << std::flush;
}
} // namespace

bool Radiosity_Calculate(ZPX_SCENE* scene, const char* config_path, PROGRESS_LOG* log,
                         const RadiosityStageOptions& options, RadiosityStageReport* report)
{
    if (config_path == nullptr)
        return false;
    RadiosityStageReport local;
    RadiosityStageReport& out = report != nullptr ? *report : local;
    out = RadiosityStageReport();
    bool done = false;
    {
        // Every object of the stage lives in this block and is freed when it ends, whatever the path out.
        auto radiosity_scene = std::make_unique<RadiosityScene>();
        auto database = std::make_unique<RadiosityDatabase>();
        RadiosityConfig config;
        std::string error;
        if (Radiosity_Read_Config(config_path, &config, &error) != RADIOSITY_CONFIG_OK)
        {
            Log_Line(log, error.substr(0, 1024));
            return false;
        }
        if (radiosity_scene->Import(scene, database.get(), config, log, options.Interactive) != RADIOSITY_IMPORT_OK)
        {
            Log_Line(log, "Error: Can't import scene...");
            return false;
        }
        auto solver = std::make_unique<RadiositySolver>(options.Threads);
        if (!solver->Open(database.get()))
        {
            Log_Line(log, "Error: Can't open radiosity...");
            return false;
        }
        const double target = 1.0 - double(config.Energy_Percentage) * 0.01 + 0.0001;
        solver->Maximum_Steps = config.Maximum_Steps;
        solver->Target_Ratio = target;
        solver->Back_Face_Culling = config.Back_Face_Culling;
        out.Patches = database->Patch_Count;
        auto held = [&] { return database->Memory_Bytes() + radiosity_scene->Memory_Bytes() + solver->Memory_Bytes(); };
        out.Peak_Bytes = held();
        // The solution cannot be cancelled from the progress window: the answer of Set_Progress is not read.
        while (solver->Step() == 0)
        {
            if (log != nullptr)
            {
                log->Printf("%d/%d", solver->Steps_Done, solver->Maximum_Steps);
                // An energy percentage of 0.01 or less leaves 1 - t at 0 or below: the division gave the bar an
                // infinite or negative fraction, so the bar stands full there.
                float progress = 1.0f - target > 0.0 ? float((1.0 - solver->Unshot_Ratio) / (1.0 - target)) : 1.0f;
                (void)log->Set_Progress(std::clamp(progress, 0.0f, 1.0f));
            }
        }
        solver->Gather_Vertices();
        radiosity_scene->Apply_Results(float(config.Brightness) * 10.0f * 0.005f, float(config.Overflow_Scale) * 0.005f,
                                       config.Gamma, config);
        solver->Close();
        if (config.Remove_Emitters != 0)
            radiosity_scene->Remove_Emitters();
        out.Steps = solver->Steps_Done;
        out.Unshot_Ratio = solver->Unshot_Ratio;
        out.Peak_Bytes = std::max(out.Peak_Bytes, held());
        radiosity_scene->Clear();
        database->Clear();
        out.Bytes_Left = held();
        done = true;
    }
    return done;
}

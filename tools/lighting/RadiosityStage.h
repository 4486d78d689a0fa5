// The radiosity stage of the level build: reads the configuration file, imports the scene, runs the solver
// shot by shot with progress, writes the solution into the meshes' vertex colours and, when the file asks,
// takes the light-emitting meshes out of the scene. The level build calls it with its field
// "radiosity configuration path" and its log.
#pragma once

#include <cstddef>

class PROGRESS_LOG;
class ZPX_SCENE;

struct RadiosityStageOptions
{
    /// Threads for the hemicube's five faces and the receivers' loops: 0 one per processor, 1 the calling
    /// thread only. The colours are the same, bit for bit, for any number.
    int Threads = 0;
    /// Ask the import's questions in message boxes; otherwise (a batch build) they become log lines and take
    /// the default answer.
    bool Interactive = false;
};

/// What a run did, for tools and tests.
struct RadiosityStageReport
{
    int Steps = 0;             // shots taken
    double Unshot_Ratio = 1.0; // unshot / emitted power at the end
    int Patches = 0;           // patches of the database
    size_t Peak_Bytes = 0;     // records and buffers the stage held at its largest
    size_t Bytes_Left = 0;     // what the stage still held when it returned (0: everything given back)
};

/// Runs the stage. False when config_path is null (nothing logged), when the file cannot be read, or when the
/// import or the solver cannot start (each with its line in the log); true when the colours were written.
bool Radiosity_Calculate(ZPX_SCENE* scene, const char* config_path, PROGRESS_LOG* log,
                         const RadiosityStageOptions& options = {}, RadiosityStageReport* report = nullptr);

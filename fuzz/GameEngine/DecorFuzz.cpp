// Fuzz target: a decor description file loaded into a fresh scene. The input is split into files (FuzzParts:
// the description first, then the waypoint and colour files it may name as @2, @3 ...); "@S" names a scene
// file made once here (two sectors, a flagged node, an omni light), so that every later step of the load is
// reached.
#include "Foundation/GEApplication.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEParser.h"
#include "FuzzParts.h"
#include "Media/GEScene.h"
#include "World/GECollider.h"
#include "World/GEDecor.h"
#include "World/GEGlobalLight.h"
#include "World/GEWayPointGraph.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
ZPX_NODE* Make(ZPX_ID id, const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(id));
    (void)node->Set_Name(name);
    (void)node->Set_Parent(parent);
    return node;
}

/// The scene file's path, made at the first call; empty when the core cannot be loaded.
const std::string& ScenePath()
{
    static FuzzMemoryFile* file = nullptr;
    static std::string path;
    if (file == nullptr && ZpxLoadCore() == 0)
    {
        // The core writes files by name: the scene goes to a temporary file once, then into memory.
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string temporary = (std::filesystem::temp_directory_path(temp_error) / "zpx_decor_fuzz_XXXXXX").string();
        const int descriptor = mkstemp(temporary.data());
        if (descriptor < 0)
            return path;
        close(descriptor);
        auto* scene = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
        scene->Add_Ref();
        ZPX_NODE* main = Make(zpx_id::SECT, "Main", scene);
        Make(zpx_id::SECT, "Annex", scene);
        (void)Make(zpx_id::NODE, "Floor", main)->Set_Flags(1u << 11);
        Make(zpx_id::LOMN, "Torch#100_200_50", scene);
        std::string bytes;
        if (GEKernel->Save_Object(scene, temporary.c_str()) == 0)
        {
            std::ifstream in(temporary, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        scene->Release();
        unlink(temporary.c_str());
        file = new FuzzMemoryFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!bytes.empty() && file->IsOpen())
            path = file->Path();
    }
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string& scenePath = ScenePath();
    if (scenePath.empty())
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = text.find("@S"); at != std::string::npos; at = text.find("@S", at + scenePath.size()))
        text.replace(at, 2, scenePath);
    FuzzParts parts(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 4);
    GEParser parser;
    if (parser.Load(parts.Path(0)) != 0)
        return 0;
    {
        GEScene scene(false);
        GEDecor decor;
        (void)decor.Load(&parser, &scene, 0);
        // A second load (keeping the loaded objects) reads the actor keys only.
        GEFullReload = 0;
        (void)decor.Load(&parser, &scene, 0);
        GEFullReload = 1;
        decor.UpdateTextureAnimations();
        gCollider.SetCollisionNode(nullptr);
    }
    gGlobalLight.Release();
    GEReleaseWayPointGraph();
    return 0;
}

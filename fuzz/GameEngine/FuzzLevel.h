// A data root for the character and object fuzz targets: a temporary folder (removed at exit) holding
// small scene files made with the core, which the fuzzed ".prs" and ".obj" texts name by their data paths:
//   Datas\Fuzz\prune.qs3  a prune "Top" (with "Arm", a mesh "Tivaud_Mesh" and "#P_Bip_Head") and an ambient
//                         light;
//   Datas\Fuzz\plain.qs3  a plain node "Chest" at (10, 0, 5) with a mesh below it, and a camera;
//   Datas\Fuzz\two.qs3    two top nodes and two lights.
#pragma once

#include "Foundation/GECoreLoader.h"
#include "platform/paths.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_level
{
inline ZPX_NODE* Make(ZPX_ID id, const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(id));
    (void)node->Set_Name(name);
    (void)node->Set_Parent(parent);
    return node;
}

template <typename Fill> bool WriteScene(const std::string& path, Fill fill)
{
    auto* scene = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
    scene->Add_Ref();
    fill(static_cast<ZPX_NODE*>(scene));
    const bool saved = GEKernel->Save_Object(scene, path.c_str()) == 0;
    scene->Release();
    return saved;
}

inline std::string& Root()
{
    static std::string root;
    return root;
}

/// Loads the core and lays the data root out once; false when that cannot be done.
inline bool Ready()
{
    static const bool ready = []
    {
        if (ZpxLoadCore() != 0)
            return false;
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string folder = (std::filesystem::temp_directory_path(temp_error) / "zpx_fuzz_level_XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr)
            return false;
        Root() = folder;
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(Root(), error);
            });
        const std::string data = Root() + "/Datas/Fuzz/";
        std::error_code error; // a failure shows as the scenes not written
        std::filesystem::create_directories(data, error);
        const bool written = WriteScene(data + "prune.qs3",
                                        [](ZPX_NODE* root)
                                        {
                                            ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                                            ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                                            Make(zpx_id::MESH, "Tivaud_Mesh", top);
                                            Make(zpx_id::NODE, "#P_Bip_Head", arm);
                                            Make(zpx_id::LAMB, "Ambient", root);
                                        }) &&
                             WriteScene(data + "plain.qs3",
                                        [](ZPX_NODE* root)
                                        {
                                            ZPX_NODE* chest = Make(zpx_id::NODE, "Chest", root);
                                            ZPX_MATRIX m;
                                            m.Set_Translation(ZPX_VECTOR(10, 0, 5));
                                            (void)chest->Set_Local_Matrix(&m);
                                            Make(zpx_id::NODE, "Handle", Make(zpx_id::MESH, "Lid", chest));
                                            Make(zpx_id::CAME, "Cam", root);
                                        }) &&
                             WriteScene(data + "two.qs3",
                                        [](ZPX_NODE* root)
                                        {
                                            Make(zpx_id::NODE, "A", root);
                                            Make(zpx_id::NODE, "B", root);
                                            Make(zpx_id::LAMB, "One", root);
                                            Make(zpx_id::LAMB, "Two", root);
                                        });
        platform::SetDataRoot(Root());
        return written;
    }();
    return ready;
}
/// Writes a character's scene as the character loader needs it: the root bone "#P_Bip" with its head (and, with
/// `hands`, both hands), the weapon nodes its blade trails hang on, a mesh `mesh` and one ambient light.
inline bool WriteCharacterScene(const std::string& path, const char* mesh, bool hands)
{
    return WriteScene(path,
                      [mesh, hands](ZPX_NODE* root)
                      {
                          ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                          ZPX_NODE* bip = Make(zpx_id::NODE, "#P_Bip", top);
                          Make(zpx_id::MESH, mesh, top);
                          Make(zpx_id::NODE, "#P_Bip_Head", bip);
                          if (hands)
                          {
                              Make(zpx_id::NODE, "#P_Bip_R_Hand", bip);
                              Make(zpx_id::NODE, "#P_Bip_L_Hand", bip);
                          }
                          for (const char* weapon : {"Dague01", "Dague02", "Epee", "Hache"})
                              Make(zpx_id::NODE, weapon, bip);
                          Make(zpx_id::LAMB, "Ambient", root);
                      });
}
} // namespace fuzz_level

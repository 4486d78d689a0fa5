// STATIC_BUILDER_LIGHT_PREPROCESSING ('SBLP', "Static Builder Light Preprocessing"): prepares a scene for
// run-time lighting by the omni lights of a separate scene.
//
// Every face of every editable mesh is given the lights whose range reaches one of its corners; faces reached
// by the same lights form a group. A mesh of one group takes that group's light set; a mesh of several is
// replaced by a node holding one new mesh per group ("mesh %d", numbered on across runs), each with its own
// light set and welded. The omni lights then move into the scene. In debug mode every mesh is split and the
// faces of each group lose their material and texture and show the group's wire colour (one colour per
// distinct light set for as long as the library is loaded). A group of more faces than 16-bit vertex numbers
// can address (3 vertices a face) becomes several meshes.
#pragma once

#include "frame/PathSettingsPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/math.h"

#include <vector>

class ZPX_LIGHT_SET;
class ZPX_MESH;

namespace zpx_lighting
{
/// The most faces one split mesh holds: their 3 vertices each stay addressable by 16-bit vertex numbers.
constexpr int kMax_Split_Faces = 65535 / 3;
/// The wire colour of a group's light set, from the library-wide table (a new set draws a random colour).
ZPX_COLOR Group_Color(ZPX_LIGHT_SET* set);
/// Light sets equal for the grouping: the same object, or as many lights, each of a in b.
bool Same_Lights(ZPX_LIGHT_SET* a, ZPX_LIGHT_SET* b);
/// Releases the light sets of the group colour table (the library does it when it is unloaded).
void Release_Group_Colors();
/// Entries in the group colour table.
int Group_Color_Count();
} // namespace zpx_lighting

class STATIC_BUILDER_LIGHT_PREPROCESSING : public SCENE_PROCESSOR
{
public:
    static constexpr int kTemplate_Id = 120;
    static constexpr int kPath_Edit = 1171;
    static constexpr int kBrowse = 1172;
    static constexpr int kDebug_Mode = 1173;

    STATIC_BUILDER_LIGHT_PREPROCESSING();
    ~STATIC_BUILDER_LIGHT_PREPROCESSING() override;

    /// The page (dialog 120): group "External Scene Path" with edit 1171 and "Browse..." 1172, and the
    /// check box "Debug mode" 1173.
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(int save) override;
    PATH_SETTINGS_PAGE* Get_Page() const { return m_Page; }

    /// Loads the scene file named by path and preprocesses the scene with its lights; the scene, or null
    /// when the file cannot be opened or merged.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The grouping and splitting with the omni lights of an already loaded scene; the lights move into
    /// the scene.
    virtual void Preprocess(ZPX_SCENE* scene, ZPX_SCENE* lights_scene);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    struct GROUP
    {
        ZPX_LIGHT_SET* Lights; // held
        std::vector<int> Faces;
    };
    void Step(ZPX_NODE* node);
    /// The replacement node of the mesh (held: the caller releases it), or null when the mesh stays.
    ZPX_NODE* Group_Faces(ZPX_MESH* mesh);
    ZPX_NODE* Build_Replacement(ZPX_MESH* mesh, const std::vector<GROUP>& groups);

    char* m_Path = nullptr;
    int32_t m_Debug_Mode = 0;
    PATH_SETTINGS_PAGE* m_Page = nullptr;
    std::vector<ZPX_NODE*> m_Lights; // held during a run
};

// The level's look-at cameras: a camera whose transform is a look-at control takes the node the control aims at
// (wherever it stands, under any name) into the main scene with it; a camera without a transform control needs
// nothing; a transform of another kind, or a look-at control without a target, fails the level.
#include "LevelFileFixture.h"
#include "Media/GENodeWalk.h"
#include "zpx/keys.h"
#include "zpx/node.h"

#include <algorithm>
#include <functional>

namespace level_file_test
{
namespace
{
bool LookCamera_Logged(const std::vector<std::string>& log, const std::string& part)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != line.npos; });
}

const char* LookCamera_ParentName(ZPX_NODE* node)
{
    ZPX_NODE* parent = node != nullptr ? node->Get_Parent() : nullptr;
    return parent != nullptr && parent->Get_Name() != nullptr ? parent->Get_Name() : "";
}
} // namespace

TEST_F(LevelFileTest, ALookAtCameraTakesTheNodeItsControlAimsAtIntoTheMainScene)
{
    using level_test::Make;
    // The gameplay scene of the fixture, its camera given the transform control made by plug (none: no
    // control), the aimed node "Aim" beside it.
    auto writeGameplay = [&](const std::function<ZPX_REFERENCE*(ZPX_NODE * aim)>& plug)
    {
        WriteScene("Datas/Level/gameplay.qs3",
                   [&](ZPX_NODE* root)
                   {
                       for (const char* name :
                            {"Start_Tivaud", "Start_Chest", "Marker1", "Marker2", "Fx_Lamp", "Fx_Fire", "Fx_Smoke",
                             "Fx_Flies", "Fx_Dust", "Fx_Hearth", "Dmg_Plague", "Dmg_Trap", "Snd_Wind"})
                           Make(zpx_id::NODE, name, root, 10, 20, 30);
                       ZPX_NODE* aim = Make(zpx_id::NODE, "Aim", root, 40, 50, 0);
                       ZPX_NODE* camera = Make(zpx_id::CAME, "GameCam", root, 0, 0, 500);
                       if (ZPX_REFERENCE* control = plug(aim))
                       {
                           EXPECT_EQ(camera->Add_Control(control, zpx_plug::Transform), 0);
                       }
                   });
    };
    // The decor holds a node named as a camera's target by the modelling package's habit: it is no look-at
    // control's target and stays where it is.
    std::vector<DecorZone> zones;
    for (const std::string& name : TriggerNames())
        zones.push_back({name, 50.0f * static_cast<float>(zones.size()), 500.0f});
    zones.push_back({"GameCam.target", 0.0f, 0.0f});
    WriteDecor(zones, ZPX_VECTOR(-20, -20, -20), ZPX_VECTOR(20, 20, 20));

    auto look = [](ZPX_NODE* aim) -> ZPX_REFERENCE*
    {
        auto* control = static_cast<ZPX_LOOK_CONTROL*>(GEKernel->Create_Object(zpx_id::LOOK));
        if (aim != nullptr)
        {
            EXPECT_EQ(control->Set_Target(aim), 0);
        }
        return control;
    };
    struct Row
    {
        const char* name;
        std::function<ZPX_REFERENCE*(ZPX_NODE*)> plug;
        int code;
        bool aimTaken; // the aimed node ends under "DUMMY_CAMERA"
    } const rows[] = {
        {"a look-at control aiming at a node of the gameplay scene", look, 0, true},
        {"no transform control", [](ZPX_NODE*) -> ZPX_REFERENCE* { return nullptr; }, 0, false},
        {"a look-at control without a target", [&](ZPX_NODE*) { return look(nullptr); }, 177, false},
        {"a transform control of another kind",
         [](ZPX_NODE*) -> ZPX_REFERENCE* { return GEKernel->Create_Object(zpx_id::IERP); }, 177, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        writeGameplay(row.plug);
        std::vector<std::string> log;
        std::string aimParent, decorTargetParent, cameraParent;
        const int code = LoadDirect(LevelText(), &log,
                                    [&](KLevel&)
                                    {
                                        ZPX_NODE* main = gKestraneApp->m_pMainScene->GetEngineScene();
                                        aimParent = LookCamera_ParentName(GEFindNode(main, "Aim"));
                                        decorTargetParent = LookCamera_ParentName(GEFindNode(main, "GameCam.target"));
                                        cameraParent = LookCamera_ParentName(GEFindNode(main, "GameCam"));
                                    });
        EXPECT_EQ(code, row.code);
        if (row.code != 0)
        {
            EXPECT_TRUE(LookCamera_Logged(log, "LoadGameplay failed"));
            continue;
        }
        EXPECT_EQ(cameraParent, "DUMMY_CAMERA");
        EXPECT_EQ(decorTargetParent, "Main");
        if (row.aimTaken)
            EXPECT_EQ(aimParent, "DUMMY_CAMERA");
        else
            EXPECT_EQ(aimParent, "") << "a camera without control takes nothing along";
    }
}
} // namespace level_file_test

// look_camera_gameplay: the sample level's gameplay scene with a look-at camera, as a modelling package's
// exporter writes a target camera: the places of the sample's own gameplay scene, and its camera "GameCam" moved
// into the hall's corner by the door, its transform a look-at control ('LOOK') whose target is the node
// "GameCam_Aim" of the same scene (not named "<camera>.target"). Under the target hangs the camera's volume,
// "sector_GameCam", the hall's floor plan: the level takes the target (and with it the volume) into the main
// scene, where the level's triggers find their volumes.
//
//     look_camera_gameplay FILE
//
// writes the gameplay scene FILE. Exit code: 0, 1 for a wrong command line, 2 when the file cannot be made.
#include "LevelLayout.h"
#include "SceneKit.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace sample_level;

int main(int argc, char** argv)
{
    Set_Program("look_camera_gameplay");
    if (argc != 2 || argv[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: look_camera_gameplay FILE\n");
        return 1;
    }
    {
        SCENE_FILE file("GamePlay");
        for (const PLACE& place : kPlaces)
        {
            ZPX_NODE* node = file.Node(zpx_id::NODE, place.Name, nullptr, ZPX_VECTOR(place.X, place.Y, place.Z));
            if (std::strcmp(place.Name, "Start_Guard") == 0)
                SCENE_FILE::Turn_Z(node, 1.57079633f);
        }
        // The target at the origin, so that the volume under it stands where its outline says.
        ZPX_NODE* aim = file.Node(zpx_id::NODE, "GameCam_Aim", nullptr, ZPX_VECTOR(0, 0, 0));
        ZPX_NODE* camera = file.Camera("GameCam", nullptr, ZPX_VECTOR(760, 40, 340), ZPX_VECTOR(400, 400, 0));
        ZPX_REFERENCE* look = Kernel()->Create_Object(zpx_id::LOOK);
        if (look == nullptr || static_cast<ZPX_LOOK_CONTROL*>(look)->Set_Target(aim) != 0 ||
            camera->Add_Control(look, zpx_plug::Transform) != 0)
        {
            std::fprintf(stderr, "look_camera_gameplay: the camera's look-at control cannot be made\n");
            return 2;
        }
        const float wall = 10.0f;
        file.Trigger_Prisms(
            {{"sector_GameCam",
              {{wall, wall}, {kRoomSize - wall, wall}, {kRoomSize - wall, kRoomSize - wall}, {wall, kRoomSize - wall}},
              0.0f,
              kRoomHeight}});
        ZPX_NODE* volume = file.Scene()->Find_Child("sector_GameCam");
        if (volume == nullptr || volume->Set_Parent(aim) != 0)
        {
            std::fprintf(stderr, "look_camera_gameplay: the camera's volume cannot be hung under its target\n");
            return 2;
        }
        file.Save(argv[1]);
    }
    Kernel()->Release();
    return 0;
}

// dark_box_scene: a modelled level made dark in a box, as a level author darkens a room: a negative ambient zone
// light ("AMBIENT_NEG_BOX_x1_y1_z1_x2_y2_z2_0", typed LIGHT_S), whose mode 0 puts every baked light out inside the
// box, added to the level's source scene; the level build then bakes the room black and its colour octree with it.
//
//     dark_box_scene FILE X1 Y1 Z1 X2 Y2 Z2
//
// rewrites the source scene FILE with the zone added. Exit code: 0, 1 for a wrong command line, 2 when the file
// cannot be read or written.
#include "SceneKit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace sample_level;

int main(int argc, char** argv)
{
    Set_Program("dark_box_scene");
    if (argc != 8 || argv[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: dark_box_scene FILE X1 Y1 Z1 X2 Y2 Z2\n");
        return 1;
    }
    std::string name = "AMBIENT_NEG_BOX";
    float corners[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        char* end = nullptr;
        const long value = std::strtol(argv[2 + i], &end, 10);
        if (end == argv[2 + i] || *end != '\0')
        {
            std::fprintf(stderr, "dark_box_scene: \"%s\" is not a whole number\n", argv[2 + i]);
            return 1;
        }
        corners[i] = float(value);
        name += "_" + std::to_string(value);
    }
    name += "_0";
    {
        SCENE_FILE file("Dark");
        if (!file.Open(argv[1]))
        {
            std::fprintf(stderr, "dark_box_scene: no scene in %s\n", argv[1]);
            return 2;
        }
        const ZPX_VECTOR middle((corners[0] + corners[3]) / 2, (corners[1] + corners[4]) / 2,
                                (corners[2] + corners[5]) / 2);
        file.Text(file.Light(zpx_id::LOMN, name.c_str(), nullptr, middle, ZPX_COLOR(0, 0, 0, 1)), {"Type = LIGHT_S"});
        file.Save(argv[1]);
    }
    Kernel()->Release();
    return 0;
}

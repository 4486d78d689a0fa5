// The parts of the sample level that zpx_make_level writes besides its scenes.
#pragma once

#include <string>

namespace sample_level
{
/// Datas/Anims/SampleLevel: the automates of the characters and objects and their animation files.
void Make_Automates(const std::string& root);
/// Datas/Sounds/SampleLevel and Datas/Musics/SampleLevel: the level's sounds and its music, synthesised.
void Make_Sounds(const std::string& root);
/// Datas/Scenario/scenario.scn: the scenario with the level's chapter and its scripts.
void Make_Scenario(const std::string& root);
/// Adds a level of one's own to the scenario the scenario part wrote (zpx_make_level add-level): NAME, whose
/// level file is the data path level_file, with one start chapter that gives no scripts. 0 when added or
/// already there (by its name), 2 when the scenario cannot be read or written.
int Add_Scenario_Level(const std::string& root, const std::string& name, const std::string& level_file);
/// Datas/Fx: the pictures of the game's particle effects, stored images.
void Make_Effects(const std::string& root);
/// Datas/Menu: the pictures of the menu pages; Datas/Loadings: the level's loading picture.
void Make_Menus(const std::string& root);
/// The game's own screens: Datas/Loadings/Loader_Epee.qs3 (the loading screen), the in-game display and the
/// inventory below Datas/Interfaces/InGame, the padlocks of lock picking, the steal tools' stacks.
void Make_Interface(const std::string& root);
/// The second level, the cellar: its source level, markers, gameplay scene and objects (Cellar.cpp).
void Make_Cellar(const std::string& root);
/// The intro movie's twelve TGA pictures and its sound, into folder (geqsmenc makes the movie of them).
void Make_Intro(const std::string& folder);
} // namespace sample_level

// The data of a whole game made by the test, and the game program run on it.
//
// The data: the interface fixture's hero, HUD, inventory and font, plus everything a game start reads: a
// scenario of three levels ("Level0" to "Level2", each one chapter without items, "Level0" the start level),
// their level files over one decor (a floor in the sector "Main") and one gameplay scene (the hero's start
// place), the loading screen's scene and pictures, the menus' language index and texts, the texts and their
// font, the subtitles, the contextual help, the tuning file, the crossbow and the disguise perso.
//
// The program: build/<preset>/bin/KestraneStatic, run headless (no window, off-screen drawing, sound mixed
// without output) with the data folder as its data root, its log written to a file of the folder.
#pragma once

#include "GameEngine/Foundation/FoundationTestSupport.h"
#include "GameEngine/World/CollisionFixture.h"
#include "app/KGameSounds.h"
#include "characters/KReglages.h"
#include "common/XEventResults.h"
#include "engine-core/sound/WavBuilder.h"
#include "game/characters/CharacterFixture.h"
#include "game/characters/HeroActionsFixture.h"
#include "game/interface/InterfaceFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace game_app_test
{
/// The levels of the scenario, in order.
inline const std::vector<std::string>& LevelNames()
{
    static const std::vector<std::string> names = {"Level0", "Level1", "Level2"};
    return names;
}

/// The scenario file: the levels in order, the one of index start the start level (none for -1), one chapter
/// each (the start chapter).
inline ge_test::Bytes ScenarioBytes(int start = 0)
{
    ge_test::ChunkWriter w;
    w.Begin("KSTS").Int(99); // the reader skips this first item
    w.Begin("SCNF");
    w.Begin("HDER").Int(1).Int(static_cast<int32_t>(LevelNames().size())).Int(0).End();
    for (size_t i = 0; i < LevelNames().size(); ++i)
    {
        w.Str(LevelNames()[i]).Int(1).Int(2).Int(3);
        w.Begin("DECO").Str("Datas\\Levels\\" + LevelNames()[i] + ".lvl").Int(int(i) == start ? 1 : 0).Int(1);
        w.Str("Chapter" + std::to_string(i)).Int(1).Int(2).Int(3);
        w.Begin("CHAP").Int(1).Int(0).End();
        w.End(); // DECO
    }
    w.Int(0); // no flags
    w.End();  // SCNF
    w.End();  // KSTS
    return w.Get();
}

/// A level file of the hero alone, standing at "Start_Tivaud".
inline std::string LevelText(const std::string& name)
{
    return "[LEVEL] " + name +
           "\n[DECOR] Datas\\Level\\level.dcr\n[GEOM] Datas\\Level\\gameplay.qs3\n"
           "[NB_PERSO] 1\n[PERSO] Datas\\Persos\\tivaud.prs\n[NB_OBJECT] 0\n[NB_CAMERA] 0\n[NB_SOUND] 0\n"
           "[DUMMY] Start_Tivaud\n[TYPE] PERSO_POSITION_INIT\n[PERSO] tivaud\n[ANGLE_CAMERA] 0.5\n";
}

/// What a run of the program gave.
struct RunResult
{
    int exitCode = -1;
    std::string output;           // standard output and error
    std::vector<std::string> log; // the game's log lines
    /// Number of log lines equal to text.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : log)
            n += line == text ? 1 : 0;
        return n;
    }
    bool Logged(const std::string& text) const { return Count(text) > 0; }
    /// Number of log lines holding text.
    int CountHolding(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : log)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    /// The output and the last lines of the log, for a failure's message.
    std::string Tail(size_t lines = 25) const
    {
        std::string text = output;
        for (size_t i = log.size() > lines ? log.size() - lines : 0; i < log.size(); ++i)
            text += "| " + log[i] + "\n";
        return text;
    }
};

class GameDataTest : public interface_test::InterfaceTest
{
protected:
    void SetUp() override
    {
        interface_test::InterfaceTest::SetUp();
        WriteGameData();
    }

    /// The hero and the disguise perso as the game registers them: every state of the hero's automate, the
    /// hand and foot nodes of his four damage-sphere pairs, the weapon nodes of his trails.
    void WriteGameHero()
    {
        using level_test::Make;
        // The hero's automate plays the walk and stand animations every character test has.
        std::string automate = hero_actions_test::FullHeroAutomateText();
        automate.replace(automate.find("swing.anf"), 9, "walk.anf");
        automate.replace(automate.find("rest.anf"), 8, "stand.anf");
        m_Folder.WriteFile("Datas/Anims/tivaud.aut", automate);
        WriteScene("Datas/Persos/tivaud.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = hero_modes_test::MakeHeroFigure(
                           root, {"Dague01", "Dague02", "Epee", "Hache", "Matraque"}, true);
                       Make(zpx_id::NODE, "Lanterne", top);
                       Make(zpx_id::NODE, "Mask", top);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
        std::string spheres = "[NB_DAM_SPHERE] 5\n";
        for (const char* node : {"#P_Bip_R_Hand", "#P_Bip_L_Hand", "#P_Bip_R_Foot", "#P_Bip_L_Foot"})
            spheres += std::string("[SPHERE_NODE] ") + node +
                       "\n[SPHERE_RADIUS] 30\n[ACTIVE] false\n[SPHERE_TYPE] dealing\n[DAMAGE] 0\n";
        spheres += "[SPHERE_NODE] Top\n[SPHERE_RADIUS] 40\n[ACTIVE] true\n[SPHERE_TYPE] taking\n[HITING_DELAY] 0\n";
        auto perso = [&](const std::string& name)
        {
            return "[NAME] " + name + "\n[GEOM] Datas\\Persos\\tivaud.qs3\n[AUTOMATE] Datas\\Anims\\tivaud.aut\n" +
                   "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n" + character_test::RequiredKeys() +
                   "[WALK_SPEED] 2\n[RUN_SPEED] 4\n" + spheres;
        };
        WritePerso("tivaud.prs", perso("Tivaud"));
        m_Folder.WriteFile("Datas/persos/TIVAUD_BONNE_SOEUR/TivaudBonneSoeur.prs", perso("TivaudBonneSoeur"));
    }

    void WriteGameData()
    {
        using level_test::Make;
        const ge_test::Bytes scenario = ScenarioBytes();
        m_Folder.WriteFile("Datas/Scenario/scenario.scn", std::string(scenario.begin(), scenario.end()));
        for (const std::string& name : LevelNames())
        {
            m_Folder.WriteFile("Datas/Levels/" + name + ".lvl", LevelText(name));
            WriteImage("Datas/Loadings/fond_" + name + ".qst", 8, 8, 0xff402010u);
        }
        WriteScene("Datas/Level/decor.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* main = Make(zpx_id::SECT, "Main", root);
                       ZPX_NODE* floor = Make(zpx_id::NODE, "Floor", main);
                       collision_test::SetMesh(
                           floor, collision_test::MakeMesh(zpx_id::CSTC,
                                                           {{ZPX_VECTOR(-2000, -2000, 0), ZPX_VECTOR(2000, -2000, 0),
                                                             ZPX_VECTOR(2000, 2000, 0), ZPX_VECTOR(-2000, 2000, 0)}}));
                       Make(zpx_id::MESH, "Floor_Mesh", main);
                   });
        m_Folder.WriteFile("Datas/Level/level.dcr", "[NAME] Level\n[GEOM] Datas\\Level\\decor.qs3\n");
        WriteScene("Datas/Level/gameplay.qs3",
                   [](ZPX_NODE* root) { Make(zpx_id::NODE, "Start_Tivaud", root, 100, 200, 0); });
        WriteGameHero();

        // The loading screen: its scene with the camera and the ten progress nodes.
        WriteScene("Datas/Loadings/Loader_Epee.qs3",
                   [](ZPX_NODE* root)
                   {
                       Make(zpx_id::CAME, "Camera01", root, 0, 0, 100);
                       for (int i = 1; i <= 10; ++i)
                       {
                           char name[16]; // room for any int, which GCC's range check asks for under the sanitizers
                           std::snprintf(name, sizeof(name), "EN_%.2d", i);
                           Make(zpx_id::NODE, name, root);
                       }
                   });

        // Texts, menus, subtitles, contextual help: one language.
        // The game's sound slots and the combat music: a short silent wave each.
        const std::string wave =
            sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(std::vector<int16_t>(500, 0)));
        for (const KGameSoundSlot& slot : kGameSoundSlots)
        {
            std::string path = slot.file;
            std::replace(path.begin(), path.end(), '\\', '/');
            m_Folder.WriteFile(path, wave);
        }
        m_Folder.WriteFile("Datas/Musics/Combat/LoopHard.wav", wave);
        m_Folder.WriteFile("Datas/Prefs/Text.ini",
                           "[DIALOG] Datas\\Dialogs\\dialogs.ini\n[FONT] Datas\\Fonts\\font.fnt\n"
                           "[SUBTITLE_X] -0.5\n[SUBTITLE_Y] -0.9\n");
        m_Folder.WriteFile("Datas/Dialogs/dialogs.ini", "[NB_LANGUES] 1\n[LANGUAGE] English\n"
                                                        "[DIRECTORY] Datas\\Dialogs\\EN\\\n[NB_LEVELS] 0\n");
        m_Folder.WriteFile("Datas/Prefs/Languages.ini", "[NB_LANGUES] 1\n[LANGUAGE] English\n");
        m_Folder.WriteFile("Datas/Menu/Texts/Menus.ini",
                           "[NB_LANGUES] 1\n[LANGUAGE] English\n[FILE] Datas\\Menu\\Texts\\English\\menus.txt\n");
        m_Folder.WriteFile("Datas/Menu/Texts/English/menus.txt", "[NEW_GAME] New game\n");
        m_Folder.WriteFile("Datas/Movies/Subtitles/Subtitles.ini",
                           "[NB_LANGUES] 1\n[LANGUAGE] English\n[FILE] Datas\\Movies\\Subtitles\\en.txt\n[TRACK] 1\n");
        m_Folder.WriteFile("Datas/Movies/Subtitles/en.txt", "[NB_MOVIE] 0\n");
        m_Folder.WriteFile("Datas/Interfaces/ContextHelp/ContextHelp.ini",
                           "[NB_LANGUES] 1\n[LANGUAGE] English\n[FILE] Datas\\Interfaces\\ContextHelp\\english.ini\n");
        std::string help = "[NB_CONTEXT_HELP] 14\n";
        for (int i = 0; i < 14; ++i)
            help += "[CONTEXT_HELP] Line " + std::to_string(i) + "\n";
        m_Folder.WriteFile("Datas/Interfaces/ContextHelp/english.ini", help);

        // The HUD's scene brings the interface scene's camera.
        WriteScene("Datas/Interfaces/InGame/Gargouille/Gargouille.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::NODE, "Gargouille_Top", root);
                       Make(zpx_id::MESH, "Gargouille_Mesh", top);
                       Make(zpx_id::CAME, "InterfaceCamera", root, 60, -60, 500);
                   });

        // The hero's controller files (keyboard and pad): his ten modes, "NORMAL" walking on Up.
        std::string controls = hero_modes_test::HeroControllerText();
        const std::string normal = "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 0\n";
        controls.replace(controls.find(normal), normal.size(),
                         "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 1\n[STIMULI] 1\n[KEY] Up\n[ORDER_NAMES] 1\n"
                         "[NAME] WALK\n");
        for (const char* file : {"Datas/Controllers/PersoKeyboard.ctl", "Datas/Controllers/PersoPad.ctl"})
            m_Folder.WriteFile(file, controls);

        // The tuning file, the crossbow.
        m_Folder.WriteFile("Datas/Prefs/Reglages.ini", ReglagesText());
        WriteObject("Datas/Interfaces/InGame/Arbalete", "arbalete");
    }

    /// Every key of the tuning file with a plain value.
    static std::string ReglagesText()
    {
        std::string text;
        for (int row = 0; KReglageKeyName(row) != nullptr; ++row)
        {
            text += KReglageKeyName(row);
            switch (KReglageKeyKind(row))
            {
            case KReglageKind::Float:
                text += " 1.5\n";
                break;
            case KReglageKind::Switch:
                text += " true\n";
                break;
            case KReglageKind::Int:
                text += " 10\n";
                break;
            }
        }
        return text;
    }

    /// The program beside the test program.
    static std::string Program()
    {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return (self.parent_path() / "KestraneStatic").string();
    }

    /// Runs the program on the data folder with the arguments (headless unless display is set); its exit
    /// code, output and log.
    RunResult Run(const std::vector<std::string>& arguments, bool display = false)
    {
        // The log beside the data folder, never in it (the game refuses a log that could overwrite its data).
        const std::string log = m_RunFolder / "game.log";
        const std::string out = m_RunFolder / "game.out";
        std::string command = "ZPX_REGISTRY_FILE='" + m_Folder / "registry.ini" + "' SDL_AUDIODRIVER=dummy ";
        command += display ? "SDL_VIDEODRIVER=x11 " : "SDL_VIDEODRIVER=dummy ";
        if (display)
        {
            // The system's display libraries keep allocations to the end of the process: not ours to report
            // in the sanitizer build.
            m_Folder.WriteFile("lsan-display.supp", "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\n"
                                                    "leak:libEGL\nleak:libgallium\nleak:swrast_dri.so\n");
            command += "LSAN_OPTIONS='suppressions=" + m_Folder / "lsan-display.supp" + "' ";
        }
        command += "'" + Program() + "' -data '" + m_Folder.Path() + "' -log '" + log + "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        command += " > '" + out + "' 2>&1";
        if (display)
            command = x_event_test::VirtualDisplayRun(m_Folder.Path()) + " sh -c \"" + Escape(command) + "\"";
        RunResult result;
        const int status = std::system(command.c_str());
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = ReadText(out);
        std::istringstream lines(ReadText(log));
        for (std::string line; std::getline(lines, line);)
            result.log.push_back(line);
        return result;
    }

    static std::string Escape(const std::string& text)
    {
        std::string escaped;
        for (char c : text)
        {
            if (c == '"' || c == '\\' || c == '$' || c == '`')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// Writes a scripted-input file of the folder; its path.
    std::string InputFile(const std::string& text)
    {
        m_Folder.WriteFile("input.txt", text);
        return m_Folder / "input.txt";
    }

    /// The folder of a run's log and output.
    test::TempFolder m_RunFolder;
};
} // namespace game_app_test

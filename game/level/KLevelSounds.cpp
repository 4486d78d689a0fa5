// KLevel: the ambient sounds and the random sound groups.
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "World/GEControllerSound.h"
#include "level/KLevel.h"
#include "level/KLevelKeys.h"
#include "level/KLevelParts.h"

#include <string>
#include <strings.h>

using namespace klevel;

// Reads the level's sound list from the parser and brings each listed GESound up to date, then, on
// the first load only, builds the random sound groups out of those sounds. A reload runs the same
// sound loop but leaves wave files, nodes and groups alone. Returns 0, or the code of the first
// failure; sounds handled before the failure keep their new settings.
int KLevel::LoadSounds(GEParser& parser)
{
    const bool first = FirstLoad();
    int32_t count = 0;
    if (int result = parser.GetInt("[NB_SOUND]", &count, true))
        return KLevelKeyError("[NB_SOUND]", result, "GEParser::GetInt failed with key [NB_SOUND]");
    // A nonzero result ends the load before an entry is read. A count of 0 skips the loop and goes
    // on to the groups.
    if (int result = KLevelListCount("[NB_SOUND]", count))
        return result;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string node, wave, kind, randomStart, active;
        float volume = 0, balance = 0, pitch = 0, startFade = 0, endFade = 0;
        int32_t timeStart = 0, period = 0, percent = 0;
        // On failure the helper logs, marks the key as failed and leaves out unchanged. The
        // parser's heap text is freed on both paths, and deleting the initial null is harmless.
        auto text = [&parser](const char* key, std::string& out, const char* message)
        {
            char* value = nullptr;
            const int result = parser.GetString(key, &value, false, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            else
                out = value;
            delete[] value;
            return result;
        };
        auto number = [&parser](const char* key, float& out, const char* message)
        {
            const int result = parser.GetFloat(key, &out, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            return result;
        };
        auto whole = [&parser](const char* key, int32_t& out, const char* message)
        {
            int value = 0;
            const int result = parser.GetInt(key, &value, false);
            if (result != 0)
            {
                GELog("%s", message);
                KLevelKeyFailed(key);
            }
            out = value;
            return result;
        };
        int result = text("[SOUND]", node, "GEParser::GetString failed with key [SOUND]\n");
        if (result == 0)
            result = text("[DATAFILE]", wave, "GEParser::GetString failed with key [DATAFILE]");
        if (result != 0)
            return result;
        // A sound already found under the node name is reused, so a reload writes its settings
        // into the existing object instead of adding a second one.
        auto* sound = dynamic_cast<GESound*>(GEFindSound(node.c_str()));
        if (sound == nullptr)
            sound = new GESound(true);
        // The || chain stops at the first key that fails, and result then holds that key's code.
        // The keys are read in this fixed order, which has to stay in step with the level file.
        if ((result = text("[TYPE1]", kind, "GEParser::GetString failed with key [TYPE1]")) != 0 ||
            (result = number("[VOLUME]", volume, "GEParser::GetFloat failed with key [VOLUME]")) != 0)
            return result;
        // Both ends are allowed: 0.0 and 1.0 pass, 1.2 fails. The sound's fields are assigned only
        // after the last key is read, so a failure here leaves a reused sound's settings
        // untouched.
        if (volume < 0.0f || volume > 1.0f)
            return KLevelKeyError("[VOLUME]", kGameFailure, "Sound volume is out of valid range (between 0 and 1)");
        if ((result = number("[BALANCE]", balance, "GEParser::GetFloat failed with key [BALANCE]")) != 0 ||
            (result = number("[PITCH]", pitch, "GEParser::GetFloat failed with key [PITCH]")) != 0 ||
            (result = whole("[TIME_START]", timeStart, "GEParser::GetInt failed with key [TIME_START]")) != 0 ||
            (result = whole("[PERIODE]", period, "GEParser::GetInt failed with key [PERIODE]")) != 0 ||
            // The fade distances are the sound's floats: read as numbers (whole numbers read the same).
            (result = number("[STARTFADE]", startFade, "GEParser::GetInt failed with key [STARTFADE]")) != 0 ||
            (result = number("[ENDFADE]", endFade, "GEParser::GetInt failed with key [ENDFADE]")) != 0 ||
            (result = whole("[PERCENT]", percent, "GEParser::GetInt failed with key [PERCENT]")) != 0 ||
            (result = text("[RANDOMSTART]", randomStart, "GEParser::GetString failed with key [RANDOMSTART]")) != 0 ||
            (result = text("[ACTIF]", active, "GEParser::GetString failed with key [ACTIF]")) != 0)
            return result;
        // Letter case is ignored, and a text other than "3D" gives 0.
        sound->is3D = strcasecmp(kind.c_str(), "3D") == 0 ? 1 : 0;
        sound->volume = volume;
        sound->balance = balance;
        sound->pitch = pitch;
        sound->startDelayMs = timeStart;
        sound->periodMs = period;
        sound->startFade = startFade;
        sound->endFade = endFade;
        sound->percentWeight = percent;
        sound->randomPeriod = strcasecmp(randomStart.c_str(), "on") == 0 ? 1 : 0;
        // The key works in reverse: "off" sets externalStart, while "on" or another text leaves it
        // 0.
        sound->externalStart = strcasecmp(active.c_str(), "off") == 0 ? 1 : 0;
        // Cleared on reloads too, so a reused sound does not carry its mark over from the previous
        // run.
        sound->startedMark = 0;
        // The scene node and the wave are bound once. Later loads refresh only the fields above.
        if (first)
        {
            ZPX_NODE* soundNode = GEFindNode(EngineRoot(GameplayScene()), node.c_str());
            if (soundNode == nullptr)
                return KLevelKeyError("[SOUND]", kGameFailure, "GEFindNode failed with name %s", node.c_str());
            if ((result = sound->Load(wave.c_str(), soundNode)) != 0)
            {
                GELog("GESound::Load failed with filename %s\n", wave.c_str());
                return result;
            }
        }
    }
    // The group scan moves the cursor on, so the place right after the sound list is kept and put
    // back at the end. The caller therefore continues from the same position on a first load and
    // on a reload.
    const size_t mark = parser.GetCursor();
    if (first)
    {
        Progress(70);
        char* text = nullptr;
        // There is no group count in the file: the loop runs until no further [RANDOM_SOUND] is
        // found, so that failure is the normal end and is not logged.
        while (parser.GetString("[RANDOM_SOUND]", &text, false, false) == 0)
        {
            // The name is copied because text is freed here and used again for the member names
            // below.
            std::string name = text;
            delete[] text;
            text = nullptr;
            int32_t members = 0;
            if (int result = parser.GetInt("[NB_SOUND]", &members, false))
                return KLevelKeyError("[NB_SOUND]", result, "GEParser::GetInt failed with key [NB_SOUND]");
            if (int result = KLevelListCount("[NB_SOUND]", members))
                return result;
            // A group named twice in the file is one group with the members of both lists: a second registered
            // group could not take the name the first holds, and would play its sounds nameless, where no trigger
            // or script can switch it off.
            auto* group = dynamic_cast<GEControllerSound*>(GEFindControllerSound(name.c_str()));
            if (group == nullptr)
            {
                group = new GEControllerSound(true);
                group->SetName(name.c_str());
            }
            for (int32_t k = 0; k < members; ++k)
            {
                if (int result = parser.GetString("[SOUND]", &text, false, false))
                    return KLevelKeyError("[SOUND]", result, "GEParser::GetString failed with key [SOUND]");
                // Members are looked up among the existing sounds, which is why the groups come
                // after the sound loop. A name that is not found ends the whole load.
                auto* sound = dynamic_cast<GESound*>(GEFindSound(text));
                if (sound == nullptr)
                {
                    KLevelKeyFailed("[SOUND]");
                    // Logged before the delete, since the message prints text.
                    GELog("GESound %s not found", text);
                    delete[] text;
                    return kGameFailure;
                }
                delete[] text;
                text = nullptr;
                if (int result = group->AddSound(sound))
                    return result;
            }
        }
        delete[] text;
    }
    parser.SetCursor(mark);
    return 0;
}

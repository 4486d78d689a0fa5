// KLevel: the dummies (start positions, markers, level effects, damage zones) and the triggers.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GEReadCount.h"
#include "Media/GERegistries.h"
#include "World/GEDummy.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "interface/KFxEmitters.h"
#include "interface/KFxFire.h"
#include "interface/KFxFlies.h"
#include "interface/KFxPlague.h"
#include "level/KDummy.h"
#include "level/KLevel.h"
#include "level/KLevelKeys.h"
#include "level/KLevelParts.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "platform/crtrand.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using namespace klevel;

namespace
{
/// The dummy of that name, or a new registered one named and bound to the node of that name of the scene.
int MakeDummy(const std::string& name, GEScene* scene, GEDummy*& out, bool damage)
{
    // A new dummy is made on every call; looking for an existing one is left to the caller, as
    // CreateDummies does. With damage set the object is a KDummy, which CreateDamageDummies relies
    // on for its cast.
    GEDummy* dummy = damage ? new KDummy(true) : new GEDummy(true);
    if (int result = dummy->SetName(name.c_str()))
    {
        KLevelKeyFailed("[DUMMY]");
        GELog("GEDummy::SetName failed for name %s", name.c_str());
        // The dummy has not been handed out yet, so it is deleted here and out stays as it was.
        delete dummy;
        return result;
    }
    // From here on the dummy is not deleted on failure: if SetNode fails, out already points to
    // it.
    out = dummy;
    if (int result = dummy->SetNode(name.c_str(), scene))
        return KLevelKeyError("[DUMMY]", result, "GEDummy::SetNode failed for name %s", name.c_str());
    return 0;
}

/// The next value of key from the cursor into out; false when there is none.
bool NextText(GEParser& parser, const char* key, std::string& out)
{
    char* text = nullptr;
    // Any nonzero code counts as the end, so a loop over blocks stops without an error when no
    // further key is found.
    const bool found = parser.GetString(key, &text, false, false) == 0;
    if (found)
        out = text;
    // Freed on both paths; the null start value makes this valid when the parser gave no text.
    delete[] text;
    return found;
}

/// A required text key from the cursor: 0, or the parser's code, logged (the line ends with tail) and
/// marked as the key the load failed at.
int RequiredText(GEParser& parser, const char* key, std::string& out, const char* tail = "")
{
    char* text = nullptr;
    const int result = parser.GetString(key, &text, false, false);
    if (result != 0)
    {
        // On failure out is left untouched, and the key is recorded for the line that KLevel::Load
        // logs.
        KLevelKeyFailed(key);
        GELog("GEParser::GetString failed with key %s%s", key, tail);
    }
    else
        out = text;
    delete[] text;
    return result;
}

/// The parts of a fire effect's name, feu_N_A_B (or fum_...): N particles, A the spread, B the size, each read
/// only when its "_" is there. False (logged with the name and the bound) for a particle count past what a
/// fire's sets hold: read with atoi as it was, "feu_2147483647" sized both sets and their offsets from it and
/// ended the game out of memory, and a million particles stalled every frame.
bool ReadFireParts(const std::string& value, int& count, float& spread, float& size)
{
    // These defaults replace the caller's values: a plain "feu" gets a spread of 64, not the 32
    // the caller started with.
    count = 48, spread = 64.0f, size = 32.0f;
    // Each "_" opens the next part: "feu_20_50.5_10" gives 20 particles, spread 50.5 and size 10,
    // while "fum_20" keeps spread 64 and size 32.
    const char* part = strchr(value.c_str(), '_');
    if (part == nullptr)
        return true;
    const std::string key = "[EFFECT_NAME] " + value;
    if (!GEReadCount(key.c_str(), "particle count", part + 1, 0, KFxFire::kMaxParticles, &count))
        return false;
    if ((part = strchr(part + 1, '_')) == nullptr)
        return true;
    // strtod stops at the next "_", so the rest of the name does no harm. An empty part reads as 0
    // and not as the default: "feu_20__10" has spread 0.
    spread = float(strtod(part + 1, nullptr));
    if ((part = strchr(part + 1, '_')) == nullptr)
        return true;
    size = float(strtod(part + 1, nullptr));
    return true;
}
} // namespace

int KLevel::CreateDummies(GEParser& parser)
{
    // Taken before the first search moves the cursor. The marker, effect, damage and trigger
    // loaders all rewind to it, so this method must run before them, on a restart too.
    m_DummyMark = parser.GetCursor();
    std::string name;
    while (NextText(parser, "[DUMMY]", name))
    {
        // On a restart the dummy from the first load is found and used again; a name that is not
        // found gets a new dummy bound to its node in the gameplay scene.
        auto* dummy = dynamic_cast<GEDummy*>(GEFindDummy(name.c_str()));
        if (dummy == nullptr)
            if (int result = MakeDummy(name, GameplayScene(), dummy, false))
                return result;
        std::string type;
        if (int result = RequiredText(parser, "[TYPE]", type))
            return result;
        // Any other type is accepted without an error: the dummy then exists, but places nothing.
        if (type == "PERSO_POSITION_INIT")
        {
            std::string target;
            if (int result = RequiredText(parser, "[PERSO]", target))
                return result;
            KPerso* perso = KFindPerso(target.c_str());
            if (perso == nullptr)
                return KLevelKeyError("[PERSO]", kGameFailure, "KPerso %s not found", target.c_str());
            for (int k = 0; k < 3; ++k)
            {
                // Both positions get the same value, so the placement does not count as a
                // movement.
                perso->m_Position[k] = perso->m_PrevPosition[k] = dummy->m_Position[k];
                perso->m_Angles[k] = dummy->m_Angles[k];
            }
            // mYaw is a separate member from m_Angles, so it is reset to the same heading;
            // otherwise the two would disagree after a restart.
            perso->mYaw.Reset(dummy->m_Angles[2]);
            // Read into a local, so that mCameraAngle changes only when the key was read.
            float angle = 0.0f;
            if (int result = parser.GetFloat("[ANGLE_CAMERA]", &angle, false))
                return KLevelKeyError("[ANGLE_CAMERA]", result, "GEParser::GetFloat failed with key [ANGLE_CAMERA]");
            perso->mCameraAngle = angle;
        }
        else if (type == "OBJECT_POSITION_INIT")
        {
            std::string target;
            if (int result = RequiredText(parser, "[OBJECT]", target))
                return result;
            KObject* object = KFindObject(target.c_str());
            if (object == nullptr)
                return KLevelKeyError("[OBJECT]", kGameFailure, "KObject %s not found", target.c_str());
            for (int k = 0; k < 3; ++k)
            {
                // The object's m_Spare offset is taken off the dummy's place: with the dummy at
                // 100 and an offset of 10 on an axis, the object stands at 90.
                object->m_Position[k] = object->m_PrevPosition[k] = dummy->m_Position[k] - object->m_Spare[k];
                object->m_Angles[k] = dummy->m_Angles[k];
            }
            // The second angle has the opposite sign on an object: 30 on the dummy becomes -30. It
            // is copied afresh from the dummy above, so a restart gives -30 again and does not
            // flip it back.
            object->m_Angles[1] = -object->m_Angles[1];
            // Must follow the placement, since the sector depends on the new position.
            if (object->m_bSectorisable)
                (void)object->Sectorise(); // an object outside every sector stays where it was put
        }
    }
    return 0;
}

int KLevel::CreateMarkerDummies(GEParser& parser)
{
    // The [DUMMY] search has moved the cursor, so this one starts again from the mark. That is
    // what lets the kinds of block stand in any order in the file.
    parser.SetCursor(m_DummyMark);
    std::string name;
    while (NextText(parser, "[DUMMY_POSITION]", name))
    {
        // A marker has no settings beyond its name and node; other code finds it by name, as
        // PlaceArrival does.
        GEDummy* dummy = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), dummy, false))
            return result;
    }
    return 0;
}

int KLevel::CreateEffectDummies(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    std::string name;
    while (NextText(parser, "[DUMMY_EFFECT]", name))
    {
        GEDummy* dummy = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), dummy, false))
            return result;
        std::string value;
        if (int result = RequiredText(parser, "[EFFECT_NAME]", value, "\n"))
            return result;
        // Effect names are matched without regard to case, because the comparisons below use lower
        // case. The cast matters: tolower is undefined for negative char values.
        for (char& c : value)
            c = char(tolower(static_cast<unsigned char>(c)));
        const float* p = dummy->m_Position;
        // A name that matches none of the effects below is not an error: the dummy is kept and no
        // effect is made.
        if (value == "mouches")
        {
            auto* flies = new KFxFlies();
            // Listed before it is initialised, so an effect whose Initialize fails is still owned
            // by the level and deleted by ReleaseDecor.
            m_Flies.AddEnd(flies);
            if (int result = flies->Initialize(p))
                return result;
        }
        else if (value == "eboulements")
        {
            // One delay from 0 to 1.9 seconds in steps of 0.1, shared by the three emitters of
            // this dummy, so that they stay together while different rock falls start at different
            // times. A draw of 47 gives 47 % 20 = 7, thus 0.7.
            const float delay = float(platform::CrtRand() % 20) * 0.1f;
            const int textures[3] = {0, 2, 3};
            for (int k = 0; k < 3; ++k)
            {
                auto* dust = new KFxDust(MainScene(), false);
                // Unlike the other effects, the emitter joins the list only after a successful
                // start, so a failed one has to be deleted here.
                if (int result = dust->Start(p, textures[k]))
                {
                    delete dust;
                    return result;
                }
                m_Dust.AddEnd(dust);
                static const float kGravity[3] = {-0.09f, -0.2f, 0.33f};
                static const float kSpeed[3] = {1.0f, 4.0f, 20.0f};
                // The settings are written after Start, so nothing Start sets can replace them.
                // Both tables are indexed by emitter, in step with textures.
                dust->m_fGravity = kGravity[k];
                dust->m_fSpeedScale = kSpeed[k];
                if (k == 0)
                    dust->m_nMaxParticles = 10;
                if (k == 2)
                {
                    dust->m_fSpread = 0.05f;
                    dust->m_fParticleSize = 50.0f;
                }
                // Added to the countdown and not assigned, so the value it already has is kept.
                dust->m_fCountdown += delay;
            }
        }
        else if (value == "feu_cheminee" || value.compare(0, 3, "feu") == 0 || value.compare(0, 3, "fum") == 0)
        {
            int count = 48;
            float spread = 32.0f, size = 32.0f;
            // Names beginning with "fum" use the same KFxFire class, with this flag off.
            const bool withFire = value.compare(0, 3, "feu") == 0;
            // "feu_cheminee" must not reach ReadFireParts, which would take "cheminee" for a
            // particle count; it keeps the 48, 32 and 32 set above.
            if (value != "feu_cheminee" && !ReadFireParts(value, count, spread, size))
                return KLevelKeyError("[EFFECT_NAME]", kGameFailure, "KLevel : the effect %s of dummy %s is refused",
                                      value.c_str(), name.c_str());
            auto* fire = new KFxFire();
            m_Fires.AddEnd(fire);
            if (int result = fire->Initialize(p, count, spread, withFire))
                return result;
            // The size is not an argument of Initialize, so it is set separately once that has
            // succeeded.
            fire->m_fSize = size;
        }
    }
    return 0;
}

int KLevel::CreateDamageDummies(GEParser& parser)
{
    parser.SetCursor(m_DummyMark);
    std::string name;
    while (NextText(parser, "[DUMMY_DAMAGE]", name))
    {
        GEDummy* made = nullptr;
        if (int result = MakeDummy(name, GameplayScene(), made, true))
            return result;
        // Valid without a check, because MakeDummy was called with damage true and so made a
        // KDummy.
        auto* dummy = static_cast<KDummy*>(made);
        // The range has to be known before the damage type is handled, because a disease zone
        // passes it to its plague cloud.
        if (int result = parser.GetFloat("[RANGE]", &dummy->m_fRange, false))
            return KLevelKeyError("[RANGE]", result, "GEParser::GetFloat failed with key [RANGE]\n");
        std::string type;
        // Each key is searched from the cursor, so a block must give [RANGE], [DAMAGE_TYPE] and
        // [DAMAGE_VALUE] in this order. The type is compared exactly, case included.
        if (int result = RequiredText(parser, "[DAMAGE_TYPE]", type, "\n"))
            return result;
        if (type == "K_TRAP_DAMAGE")
            dummy->m_nDamageType = K_TRAP_DAMAGE;
        else if (type == "K_GLASS_DAMAGE")
            dummy->m_nDamageType = K_GLASS_DAMAGE;
        else if (type == "K_DISEASE_DAMAGE")
        {
            dummy->m_nDamageType = K_DISEASE_DAMAGE;
            auto* plague = new KFxPlague();
            m_Plagues.AddEnd(plague);
            if (int result = plague->Initialize(dummy->m_Position, 50, dummy->m_fRange))
                return result;
        }
        else
        {
            // An unknown damage type stops the load, whereas an unknown dummy type or effect name
            // is passed over.
            KLevelKeyFailed("[DAMAGE_TYPE]");
            GELog("%s is an unknown damage type\n", type.c_str());
            return kGameFailure;
        }
        if (int result = parser.GetFloat("[DAMAGE_VALUE]", &dummy->m_fDamage, false))
            return KLevelKeyError("[DAMAGE_VALUE]", result, "GEParser::GetFloat failed with key [DAMAGE_VALUE]\n");
        // The callback and the active flag come last, so a zone whose settings could not be read
        // stays inactive. The dummy passes itself as user data, which gives the callback access to
        // its range, damage and inside list.
        dummy->m_pCallback = DamageDummyFrame;
        dummy->m_pUserData = dummy;
        dummy->SetActive(true);
    }
    return 0;
}

int KLevel::CreateTriggers(GEParser& parser)
{
    // Triggers are read on a restart as well, so the mark must have been taken by CreateDummies in
    // the same load.
    parser.SetCursor(m_DummyMark);
    std::string name;
    std::set<std::string> named;
    while (NextText(parser, "[TRIGGER]", name))
    {
        // A second block of the same name finds the trigger the first made and initialises it again, over what
        // the first set (a door whose second block bound it anew never opened): said, so the author finds it.
        std::string folded = name;
        // Only the copy is folded, so "Door" and "DOOR" count as the same trigger here, while
        // CreateTrigger gets the name as written.
        for (char& c : folded)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The insertion comes first in the condition, so the name is recorded in either mode. The
        // message is limited to a full load, so that restarts do not repeat it.
        if (!named.insert(folded).second && GEFullReload != 0)
            GELog("KLevel : the trigger %s is named by a second [TRIGGER] block of the level file; that block "
                  "initialises it again, over what the first set",
                  name.c_str());
        if (int result = CreateTrigger(name.c_str(), &parser))
        {
            // The trigger's name is put before the key that failed inside its block: "[RANGE]" in
            // trigger "gate" becomes "[TRIGGER] gate [RANGE]", and with no key recorded it is
            // "[TRIGGER] gate". KLevel::Load prints this text.
            gKLevelFailedKey = "[TRIGGER] " + name + (gKLevelFailedKey.empty() ? "" : " " + gKLevelFailedKey);
            GELog("CreateTrigger failed for trigger %s", name.c_str());
            return result;
        }
    }
    return 0;
}

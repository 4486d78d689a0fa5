// KPerso: the character file (".prs"): the engine character's keys, then the game's keys in a fixed order
// with their groups (carried objects, receivable objects, blows, damage spheres), the brain, the cone, the
// life bar and the trails. Parts built once are built on a level's first load only (the application's
// first-load flag); a restart reads the keys again and keeps them.
//
// Counts read from the file are bounded (0 to K_MAX_FILE_GROUPS): a larger count is refused with a log line
// and 177, so a broken file can neither allocate without bound nor loop for ever. A negative count of carried
// or receivable objects skips their groups; a negative count of blows or spheres is refused too.
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GETimer.h"
#include "Media/GENodeWalk.h"
#include "World/GEDamageSphere.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "characters/KPersoBrains.h"
#include "characters/KPersoFightCallbacks.h"
#include "characters/KPersoParts.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"
#include "zpx/node.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace
{
constexpr float kTwoPi = 6.28318530718f;
constexpr const char* kProfileLog = "c:\\profile.log";

/// A timing line: the profile prefix and the seconds since the previous line.
void Profile(const char* step, const char* argument = nullptr)
{
    static float last = 0.0f;
    const float now = GETimer::Now();
    char text[256];
    if (argument != nullptr)
        std::snprintf(text, sizeof(text), step, argument);
    else
        std::snprintf(text, sizeof(text), "%s", step);
    GELogFile(kProfileLog, "%s%08.2f : %s", gKestraneApp->m_pProfilePrefix, now - last, text);
    last = now;
}

using Owned = std::unique_ptr<char[]>;

/// A group count from the file: 0 when absent, or negative when negativeSkips; 177 (logged) for a too large
/// one, or a negative one unless negativeSkips.
int ReadCount(GEParser& parser, const char* key, int& count, bool negativeSkips = false)
{
    count = 0;
    if (parser.GetInt(key, &count, true) != 0 || (negativeSkips && count < 0))
    {
        count = 0;
        return 0;
    }
    if (count < 0 || count > K_MAX_FILE_GROUPS)
    {
        GELog("KPerso::Load : %s %d refused, it must be from 0 to %d", key, count, K_MAX_FILE_GROUPS);
        count = 0;
        return K_GAME_FAILURE;
    }
    return 0;
}

/// A float scaled by 100 (perception distances are given in hundreds of units).
int ReadDistance(GEParser& parser, const char* key, float& out)
{
    float value = 0.0f;
    if (int result = parser.GetFloat(key, &value, true))
        return result;
    out = value * 100.0f;
    return 0;
}

/// A boolean with its default when absent.
void ReadBool(GEParser& parser, const char* key, bool& out, bool absent)
{
    uint8_t value = absent ? 1 : 0;
    (void)parser.GetBool(key, &value, true); // absent: the default stays
    out = value != 0;
}

void FreeBlows(KPerso& perso)
{
    for (int i = 0; i < perso.mBlowCount && perso.mBlows != nullptr; ++i)
        delete[] perso.mBlows[i].m_pOrder;
    delete[] perso.mBlows;
    perso.mBlows = nullptr;
    perso.mBlowCount = 0;
}

void FreeSpheres(GEMultiList& spheres)
{
    while (GEMultiListNode* head = spheres.GetHead())
    {
        delete static_cast<GEDamageSphere*>(head->data);
        spheres.RemoveStart();
    }
}
} // namespace

int KPerso::Load(const char* fileName, GEScene* scene, int flag)
{
    GEParser parser;
    if (int result = parser.Load(fileName))
    {
        GELog("GEParser::Load failed for file %s", fileName != nullptr ? fileName : "");
        return result;
    }
    // A damaged character file is named here: the level's own line only names the level.
    if (int result = Load(&parser, scene, flag))
    {
        GELog("KPerso::Load failed for file %s", fileName != nullptr ? fileName : "");
        return result;
    }
    return 0;
}

int KPerso::Load(GEParser* parser, GEScene* scene, int flag)
{
    if (parser == nullptr)
        return K_GAME_FAILURE;
    const bool first = gKestraneApp->m_bFirstLoad != 0;

    // 1. The engine character.
    if (int result = GEPerso::Load(parser, scene, flag))
    {
        GELog("GEPerso::Load failed");
        return result;
    }
    Profile("GEPerso::Load");

    // 2. The hero's root bone.
    if (IsHero())
    {
        ZPX_NODE* bone = GEFindNode(GetTopNode(), "#P_Bip");
        if (bone == nullptr)
        {
            GELog("GEFindNode failed for name #P_Bip, KPerso Tivaud must have this node !");
            return K_GAME_FAILURE;
        }
        bone->Add_Ref();
        if (mRootBone != nullptr)
            mRootBone->Release();
        mRootBone = bone;
        (void)mRootBone->Create_Pivot(); // the pivot is only made here; its matrix is not read
        mRamp.Reset(0.0f);
        mRamp.m_fDuration = 0.1f;
    }

    // 3. The dummies' names.
    if (first)
    {
        char name[320];
        std::snprintf(name, sizeof(name), "Dummy_%s_UDO_KERVAL", GetLogName());
        if (mCombatDummy != nullptr)
            if (int result = mCombatDummy->SetName(name))
            {
                GELog("GEDummy::SetName failed");
                return result;
            }
        std::snprintf(name, sizeof(name), "Dummy_Script_%s_UDO_KERVAL", GetLogName());
        if (m_pScriptDummy != nullptr)
            if (int result = m_pScriptDummy->SetName(name))
            {
                GELog("GEDummy::SetName failed");
                return result;
            }
    }

    // 4. The game keys.
    Profile("Parsing des parametres de perso");
    int angle = 0;
    if (int result = parser->GetInt("[ANGLE_VISION]", &angle, true))
    {
        GELog("Clé [ANGLE_VISION] non trouvé dans le personnage");
        return result;
    }
    mVisionAngle = static_cast<float>(angle) * (1.0f / 360.0f) * kTwoPi;
    if (int result = ReadDistance(*parser, "[DISTANCE_VISION]", mVisionDistance))
    {
        GELog("Clé [DISTANCE_VISION] non trouvée dans le personnage");
        return result;
    }
    (void)ReadDistance(*parser, "[DISTANCE_AUDITION]", mHearingNear); // the next key always replaces it
    if (int result = ReadDistance(*parser, "[DISTANCE_AUDITION_NEAR]", mHearingNear))
    {
        GELog("Clé [DISTANCE_AUDITION_NEAR] non trouvée dans le personnage");
        return result;
    }
    if (int result = ReadDistance(*parser, "[DISTANCE_AUDITION_FAR]", mHearingFar))
    {
        GELog("Clé [DISTANCE_AUDITION_FAR] non trouvée dans le personnage");
        return result;
    }
    if (ReadDistance(*parser, "[DISTANCE_DETECTION_NEAR]", mDetectionNear) != 0)
        mDetectionNear = 600.0f;
    if (ReadDistance(*parser, "[DISTANCE_DETECTION_FAR]", mDetectionFar) != 0)
        mDetectionFar = 1200.0f;
    struct Speed
    {
        const char* key;
        float* out;
        float absent;
        const char* warning;
    } speeds[] = {
        {"[WALK_SPEED]", &mWalkSpeed, 1.0f, "WARNING: Clé [WALK_SPEED] non trouvée dans le personnage"},
        {"[RUN_SPEED]", &mRunSpeed, 3.1f, "WARNING: Clé [RUN_SPEED] non trouvé dans le personnage"},
        {"[FIGHT_FORWARD_SPEED]", &mFightForwardSpeed, 1.0f,
         "WARNING: Clé [FIGHT_FORWARD_SPEED] non trouvé dans le personnage"},
    };
    for (const Speed& speed : speeds)
        if (parser->GetFloat(speed.key, speed.out, true) != 0)
        {
            *speed.out = speed.absent;
            GELog("%s", speed.warning);
        }

    // Carried objects.
    int objects = 0;
    if (int result = ReadCount(*parser, "[NB_OBJECTS]", objects, true))
        return result;
    for (int i = 0; i < objects; ++i)
        if (int result = LoadCarriedObject(*parser, scene))
            return result;

    ReadBool(*parser, "[CAN_BE_STEAL]", mCanBeStolen, false);
    bool octree = true;
    ReadBool(*parser, "[RECEIVE_OCTREE]", octree, true);
    m_bWorldColorLighting = octree ? 1 : 0;
    ReadBool(*parser, "[COMBAT_LOCKABLE]", mCombatLockable, true);
    ReadBool(*parser, "[CAN_SEE]", mCanSee, true);
    ReadBool(*parser, "[NO_VISION_FIELD]", mNoVisionField, true);
    ReadBool(*parser, "[NO_LIFE_BAR]", mNoLifeBar, true);
    bool collide = true;
    ReadBool(*parser, "[COLLIDE_AND_GRAVITY]", collide, true);
    m_bCollisionEnabled = collide ? 1 : 0;
    // A character that collides is also an obstacle the other actors collide with (their collider lists take
    // only collidable actors; a death clears both).
    m_bCollidable = m_bCollisionEnabled;
    ReadBool(*parser, "[MUST_DISAPPEAR]", mMustDisappear, true);
    ReadBool(*parser, "[CAN_BE_BEAT_UP]", mCanBeBeatUp, true);
    ReadBool(*parser, "[CAN_DROP]", mCanDrop, false);
    ReadBool(*parser, "[INVULNERABLE]", mInvulnerable, false);
    if (parser->GetInt("[LIFE]", &mLife, true) != 0)
    {
        mLife = 255;
        GELog("WARNING: Clé [LIFE] non trouvé dans le personnage");
    }
    if (parser->GetInt("[LIFE_MAX]", &mLifeMax, true) != 0)
    {
        mLifeMax = 256;
        GELog("WARNING: Clé [LIFE_MAX] non trouvé dans le personnage");
    }
    if (IsHero())
    {
        int herbs = 0;
        (void)parser->GetInt("[HERBS]", &herbs, true); // absent: 0
        if (KInventaire* screen = gKestraneApp->m_pInventaire)
            screen->m_nHerbs = herbs;
        if (parser->GetInt("[HERBS_MAX]", &mHerbsMax, true) != 0)
            mHerbsMax = 255;
    }

    // Receivable objects: the list ends in reverse file order.
    int receivable = 0;
    if (int result = ReadCount(*parser, "[CAN_RECEIVE]", receivable, true))
        return result;
    if (receivable > 0)
    {
        if (mReceivableObjects != nullptr)
        {
            GEFreeIntList(*mReceivableObjects);
            delete mReceivableObjects;
        }
        mReceivableObjects = new GEMultiList();
        for (int i = 0; i < receivable; ++i)
        {
            int value = 0;
            if (int result = parser->GetInt("[RECEIVING_OBJECT]", &value, false))
            {
                GELog("Pas le bon nombre de [RECEIVING_OBJECT]");
                return result;
            }
            mReceivableObjects->AddStart(new int32_t(value));
        }
    }
    if (parser->GetInt("[CAN_RECEIVE_GOLD]", &mCanReceiveGold, true) != 0)
        mCanReceiveGold = 0;

    // Fight tuning.
    Profile("Parsing des parametres du perso");
    (void)parser->GetFloat("[DISTANCE_AGRESSION]", &mAggressionDistance, true); // absent: unchanged
    (void)parser->GetFloat("[DISTANCE_RUPTURE]", &mRuptureDistance, true);
    int aggressiveness = 0, mobility = 0, guard = 0;
    (void)parser->GetInt("[AGRESSIVITE]", &aggressiveness, true);
    (void)parser->GetInt("[MOBILITE]", &mobility, true);
    (void)parser->GetInt("[GARDE]", &guard, true);
    // The fight evaluation draws rand() % (100 - [AGRESSIVITE]): at 100 that is a division by zero, which would
    // crash the game at the first evaluation of the guard's first fight (its attack limit starts at 0), and above
    // 100 a negative draw; keep it from 0 to 99 so that the span is never 0.
    if (aggressiveness < 0 || aggressiveness > 99)
    {
        GELog("KPerso::Load : [AGRESSIVITE] %d kept within 0 to 99", aggressiveness);
        aggressiveness = aggressiveness < 0 ? 0 : 99;
    }
    // Cumulative percentages; the last one always closes at 100.
    mAggressiveness = aggressiveness;
    mMobility = static_cast<int32_t>(static_cast<uint32_t>(aggressiveness) + static_cast<uint32_t>(mobility));
    mGuard = static_cast<int32_t>(static_cast<uint32_t>(mMobility) + static_cast<uint32_t>(guard));
    if (mGuard != 100)
        mGuard = 100;
    (void)parser->GetInt("[PARADE]", &mParry, true);
    (void)parser->GetFloat("[TEMPS_DE_PARADE]", &mParryTime, true);
    (void)parser->GetFloat("[TEMPS_DE_GARDE]", &mGuardTime, true);

    if (first)
    {
        // The fight part of a character file is optional, each key with its default; a file cut short loses it
        // whole and would load silently as a character without blows, damage spheres or fight tuning. One
        // line names the keys that are absent, so that such a file is seen; the load goes on as before.
        std::string absent;
        for (const char* key :
             {"[DISTANCE_AGRESSION]", "[DISTANCE_RUPTURE]", "[AGRESSIVITE]", "[MOBILITE]", "[GARDE]", "[PARADE]",
              "[TEMPS_DE_PARADE]", "[TEMPS_DE_GARDE]", "[NB_COUPS]", "[NB_DAM_SPHERE]", "[IA_MODEL]"})
            if (parser->FindKey(key, nullptr, true) != 0)
                absent += std::string(" ") + key;
        if (!absent.empty())
            GELog("KPerso::Load : perso %s has no%s: their defaults are taken", GetLogName(), absent.c_str());
        Profile("Parsing des parametres de definition des coups");
        if (int result = LoadBlows(*parser))
            return result;
        Profile("Parsing des parametres de definition des spheres de combat");
        if (int result = LoadSpheres(*parser))
            return result;
        Profile("Parsing des parametres d'IA");
        if (int result = LoadBrain(*parser))
            return result;
    }
    else
    {
        // A restart: the first sweep of the level must not span the jump back to the start.
        GEForEachFromHead(mDamageSpheres,
                          [](void* data)
                          {
                              auto* sphere = static_cast<GEDamageSphere*>(data);
                              GEVector3 position;
                              sphere->GetPosition(&position);
                              sphere->m_PreviousPosition = position;
                              return 0;
                          });
    }

    // 5. The start placement and life.
    for (int k = 0; k < 3; ++k)
    {
        mStartPosition[k] = m_Position[k];
        mStartAngles[k] = m_Angles[k];
    }
    mStartLife = mLife;

    // 6. The vision cone.
    Profile("InitVisionField");
    if (first && !mNoVisionField)
    {
        delete mVisionField;
        mVisionField = new KPersoVisionField();
        (void)mVisionField->Init(scene); // always 0
        mVisionField->SetColor(kVisionFieldDefaultColor);
        mVisionField->SetColorSmoothing(1.0f);
        if (mShowVisionField)
        {
            (void)GEActor::ApplyAnimation(this);
            mVisionField->Build(m_Position, GetHeadAngle(true), mVisionAngle, mVisionDistance);
        }
    }
    if (!mNoVisionField && mVisionField != nullptr)
    {
        if (mShowVisionField)
        {
            mVisionField->SetColorSmoothing(1.0f);
            mVisionField->SetColor(kVisionFieldDefaultColor);
        }
        mVisionField->m_bShown = mShowVisionField ? 1 : 0;
    }

    // 7. The life bar.
    Profile("InitializeLifeBar");
    if (first && !mNoLifeBar)
    {
        delete mLifeBar;
        mLifeBar = new KPersoLifeBar();
        if (int result = mLifeBar->Init(GetTopNode(), static_cast<float>(mStartLife)))
        {
            GELog("KPerso::InitLifeBar failed");
            return result;
        }
    }
    if (!mNoLifeBar && mLifeBar != nullptr)
        mLifeBar->m_bVisible = 0;

    // 8. Talk bubbles are never built; the hero's weapon trails.
    Profile("InitializeInfoBulles");
    Profile("InitializeTrails");
    if (first && IsHero())
    {
        delete mTrails;
        mTrails = new KPersoTrails();
        if (int result = mTrails->Initialize(GetTopNode()))
        {
            GELog("KPerso::InitTrails failed");
            return result;
        }
    }
    Profile("InitializeBloodImpacts");
    Profile("InitializeSparkImpacts");
    return 0;
}

int KPerso::LoadCarriedObject(GEParser& parser, GEScene* scene)
{
    char* file = nullptr;
    if (parser.GetString("[OBJECT]", &file, false, false) != 0)
        return 0; // the group is skipped
    Owned ownedFile(file);

    Profile("GEParser::Load");
    GEParser objectParser;
    if (int result = objectParser.Load(file))
    {
        GELog("GEParser::Load failed for file %s", file);
        return result;
    }
    Profile("GEParser::GetString");
    char* name = nullptr;
    if (int result = objectParser.GetString("[NAME]", &name, true, false))
        return result;
    Owned ownedName(name);

    Profile("KObject::Load %s", file);
    KObject* object = KFindObject(name);
    if (object == nullptr)
        object = new KObject(m_bRegistered != 0); // the level owns it through the world object list
    if (int result = object->LoadFromParser(&objectParser, scene, file, 1))
    {
        GELog("KObject::Load failed for filename %s", file);
        return result;
    }

    Profile("Parsing des parametres de l'objet");
    char* type = nullptr;
    if (parser.GetString("[OBJECT_TYPE]", &type, false, false) == 0)
    {
        Owned ownedType(type);
        if (strcasecmp(type, "OBJECT_TOOLS") == 0)
            object->m_nType = K_OBJECT_TOOL;
        else if (strcasecmp(type, "STEAL_TOOLS") == 0)
            object->m_nType = K_STEAL_TOOL;
        else if (strcasecmp(type, "WEAPON") == 0)
            object->m_nType = K_WEAPON;
    }
    else
        object->m_nType = K_OBJECT_TOOL;
    int identifier = -1;
    if (parser.GetInt("[OBJECT_IDENTIFIER]", &identifier, false) != 0)
        identifier = -1;
    object->m_nIdentifier = identifier;
    if (int result = AddInventory(object))
    {
        GELog("KPerso::AddInventory failed for object %s", name);
        return result;
    }
    if (identifier == 2)
        if (int result = parser.GetInt("[CAN_BE_STOLEN_GOLD]", &object->m_nStealableGold, false))
        {
            GELog("GEParser::GetInt failed for key [CAN_BE_STOLEN_GOLD]");
            return result;
        }
    // The object's highlight flag, as a level object's: the subjective view turns the engine's highlight of
    // every flagged object on while it lasts.
    uint8_t highlight = 0;
    (void)parser.GetBool("[HIGH_LIGHTED]", &highlight, false);
    object->m_bHighlighted = highlight != 0;
    return 0;
}

int KPerso::LoadBlows(GEParser& parser)
{
    int count = 0;
    if (int result = ReadCount(parser, "[NB_COUPS]", count))
        return result;
    FreeBlows(*this);
    if (count == 0)
        return 0;
    mBlows = new KBlow[count];
    mBlowCount = count;
    for (int i = 0; i < count; ++i)
    {
        KBlow& blow = mBlows[i];
        if (int result = parser.GetString("[ORDER]", &blow.m_pOrder, false, false))
        {
            GELog("GEParser::GetString failed for key [ORDER]");
            return result;
        }
        struct Number
        {
            const char* key;
            int32_t* out;
        } numbers[] = {
            {"[PERCENTAGE]", &blow.m_nPercentage},
            {"[START_FRAME]", &blow.m_nStartFrame},
            {"[END_FRAME]", &blow.m_nEndFrame},
        };
        for (const Number& number : numbers)
            if (int result = parser.GetInt(number.key, number.out, false))
            {
                GELog("GEParser::GetInt failed for key %s", number.key);
                return result;
            }
        if (i > 0)
            blow.m_nPercentage = static_cast<int32_t>(static_cast<uint32_t>(blow.m_nPercentage) +
                                                      static_cast<uint32_t>(mBlows[i - 1].m_nPercentage));
    }
    return 0;
}

int KPerso::LoadSpheres(GEParser& parser)
{
    int count = 0;
    if (int result = ReadCount(parser, "[NB_DAM_SPHERE]", count))
        return result;
    FreeSpheres(mDamageSpheres); // a second first load builds them anew
    for (int i = 0; i < count; ++i)
    {
        char* node = nullptr;
        if (int result = parser.GetString("[SPHERE_NODE]", &node, false, false))
        {
            GELog("GEParser::GetString failed for key [SPHERE_NODE]");
            return result;
        }
        Owned ownedNode(node);
        float radius = 0.0f;
        if (int result = parser.GetFloat("[SPHERE_RADIUS]", &radius, false))
        {
            GELog("GEParser::GetString failed for key [SPHERE_RADIUS]");
            return result;
        }
        uint8_t active = 0;
        if (int result = parser.GetBool("[ACTIVE]", &active, false))
        {
            GELog("GEParser::GetBool failed for key [ACTIVE]");
            return result;
        }
        char* type = nullptr;
        if (int result = parser.GetString("[SPHERE_TYPE]", &type, false, false))
        {
            GELog("GEParser::GetString failed for key [SPHERE_TYPE]");
            return result;
        }
        Owned ownedType(type);

        std::unique_ptr<GEDamageSphere> sphere;
        if (std::strcmp(type, "dealing") == 0)
        {
            float damage = 0.0f;
            if (int result = parser.GetFloat("[DAMAGE]", &damage, false))
            {
                GELog("GEParser::GetString failed for key [DAMAGE]");
                return result;
            }
            auto* dealing = new GEDamageDealingSphere();
            sphere.reset(dealing);
            dealing->m_pActor = this;
            if (int result = dealing->SetNode(node))
            {
                GELog("GEDamageDealingSphere::SetNode failed for perso %s and node %s", GetLogName(), node);
                return result;
            }
            dealing->m_fDamage = damage;
            dealing->m_pHitCallback = KDealingSphereHit;
            dealing->m_pFilterCallback = KDealingSphereFilter;
        }
        else if (std::strcmp(type, "taking") == 0 || std::strcmp(type, "parry") == 0)
        {
            const bool parry = type[0] == 'p';
            float delay = 0.0f;
            if (int result = parser.GetFloat("[HITING_DELAY]", &delay, false))
            {
                GELog("GEParser::GetString failed for key [HITING_DELAY]");
                return result;
            }
            GEDamageTakingSphere* taking = parry ? new GEDamageParrySphere() : new GEDamageTakingSphere();
            sphere.reset(taking);
            taking->m_pActor = this;
            if (int result = taking->SetNode(node))
            {
                GELog("GEDamageTakingSphere::SetNode failed for perso %s and node %s", GetLogName(), node);
                return result;
            }
            taking->m_fHitDelay = delay;
            taking->m_pHitCallback = parry ? KParrySphereHit : TakingHit;
            // Hits on the disguise body count for the hero.
            if (!parry && GetName() != nullptr && std::strcmp(GetName(), K_DISGUISE_NAME) == 0)
                if (KPerso* hero = KFindPerso(K_HERO_NAME))
                    taking->m_pActor = hero;
        }
        else
        {
            GELog("GEParser::GetString failed for key [SPHERE_TYPE], unknown type");
            return K_UNKNOWN_SPHERE_TYPE;
        }
        sphere->m_fRadius = radius;
        sphere->m_bActive = active;
        mDamageSpheres.AddEnd(sphere.release());
    }
    return 0;
}

int KPerso::LoadBrain(GEParser& parser)
{
    KPersoIAKind kind = KPersoIAKind::Garde;
    char* model = nullptr;
    if (parser.GetString("[IA_MODEL]", &model, true, false) == 0)
    {
        Owned owned(model);
        if (strcasecmp(model, "GUEUX") == 0)
            kind = KPersoIAKind::Gueux;
        else if (strcasecmp(model, "GARDE") == 0)
            kind = KPersoIAKind::Garde;
        else if (strcasecmp(model, "AFFAME") == 0)
            kind = KPersoIAKind::Affame;
        else
        {
            GELog("KPerso::Load() : Unknown IA MODEL '%s' for perso %s ", model, GetLogName());
            return K_GAME_FAILURE;
        }
    }
    delete mBrain;
    mBrain = KMakeBrain(kind).release(); // initialised
    return 0;
}

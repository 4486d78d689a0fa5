#include "interface/KMapInventaire.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "interface/KInterfaceObjects.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

KMapInventaire*& gKMapInventaire()

{

    return gKestraneApp->m_pMapInventaire;
}
uint8_t& gKKeepInventory()
{
    return gKestraneApp->m_bKeepInventory;
}

namespace
{
constexpr int kFailure = 177;

/// A new world object of the file in the level scene (the level's object list owns it), null on failure.
KObject* LoadWorldObject(const char* file, int* result)
{
    auto* object = new KObject(true);
    *result = kinterface::LoadInto(object, file, gKLevelScene());
    if (*result != 0)
    {
        delete object;
        return nullptr;
    }
    return object;
}

constexpr int kCaltropCode = 45;
constexpr float kCaltropRange = 150.0f;

/// The damage zone "Degat_<caltrop>" of a caltrop, off until the caltrop lands: the same as the level's own
/// caltrop stacks give theirs, so that a carried caltrop hurts where it falls and a restore finds its zone.
int MakeCaltropDummy(const KObject* caltrop)
{
    char name[512];
    std::snprintf(name, sizeof name, "Degat_%s", caltrop->GetLogName());
    auto* dummy = new KDummy(true); // the dummy list owns it
    if (int result = dummy->SetName(name))
    {
        GELog("KInventaire::PostInit : GEDummy::SetName failed for dummy %s", name);
        return result;
    }
    dummy->m_fRange = kCaltropRange;
    dummy->m_pCallback = DamageDummyFrame;
    dummy->m_pUserData = dummy;
    dummy->SetActive(false);
    return 0;
}

/// A stack object of stackFile holding count objects of itemFile named "<stack>_<item>_<j>"; each caltrop
/// with its damage zone.
int GiveStack(KPerso* hero, const char* stackFile, const char* itemFile, int code, int count)
{
    int result = 0;
    KObject* stack = LoadWorldObject(stackFile, &result);
    if (stack == nullptr)
        return result;
    stack->m_nIdentifier = code;
    stack->m_nType = K_STEAL_TOOL;
    stack->m_pStack = new GEMultiList();
    for (int j = 0; j < count; ++j)
    {
        KObject* item = LoadWorldObject(itemFile, &result);
        if (item == nullptr)
            return result;
        char name[512];
        std::snprintf(name, sizeof name, "%s_%s_%d", stack->GetLogName(), item->GetLogName(), j);
        (void)item->SetName(name); // a copy of a bounded text
        item->m_nIdentifier = code;
        item->m_nType = K_STEAL_TOOL;
        stack->m_pStack->AddEnd(item);
        if (code == kCaltropCode)
            if (int made = MakeCaltropDummy(item))
                return made;
    }
    stack->m_nAmount = count;
    return hero->AddInventory(stack);
}

/// The components of a data path split at backslashes and slashes.
std::vector<std::string> Components(const char* path)
{
    std::vector<std::string> parts(1);
    for (const char* c = path; *c != 0; ++c)
        if (*c == '\\' || *c == '/')
            parts.emplace_back();
        else
            parts.back() += *c;
    return parts;
}
} // namespace

KMapInventaire::~KMapInventaire()
{
    for (char* name : m_pWeaponFiles)
        delete[] name;
    for (char* name : m_pStealToolFiles)
        delete[] name;
    for (char* name : m_pObjectToolFiles)
        delete[] name;
}

void KMapInventaire::Init(KPerso* hero)
{
    if (hero != nullptr)
    {
        auto store = [&](const GEMultiList& list)
        {
            GEForEachFromHead(list,
                              [&](void* data)
                              {
                                  auto* object = static_cast<KObject*>(data);
                                  const int code = object->m_nIdentifier;
                                  const char* file = object->m_pFileName;
                                  if (code >= 37 && code <= 40)
                                      KReplaceString(m_pWeaponFiles[code - 37], file);
                                  else if (code >= 41 && code <= 49)
                                      KReplaceString(m_pStealToolFiles[code - 41], file);
                                  else if (code >= 0 && code <= 36)
                                      KReplaceString(m_pObjectToolFiles[code], file);
                                  return 0;
                              });
        };
        store(hero->mWeapons);
        store(hero->mStealTools);
        store(hero->mObjects);
    }
    if (const KInventaire* screen = gKestraneApp->m_pInventaire)
    {
        m_nStones = screen->m_nStones;
        m_nCaltrops = screen->m_nCaltrops;
        m_nObjectTool0 = screen->m_nObjectTool0;
        m_nObjectTool1 = screen->m_nObjectTool1;
        m_nHerbs = screen->m_nHerbs;
        m_nMoney = screen->m_nMoney;
        m_nBolts = screen->m_nBolts;
    }
}

int KMapInventaire::GiveToHero(KInventaire& inventory)
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero == nullptr)
        return 0;
    // The files of the items given, without their folders, for the trace.
    std::string given;
    auto give = [&given](const char* file)
    {
        if (file == nullptr)
            return;
        const char* name = std::strrchr(file, '\\');
        given += std::string(" ") + (name != nullptr ? name + 1 : file);
    };
    for (int i = 0; i < 4; ++i)
    {
        if (int result = KLoadObjectInTivaudInventory(m_pWeaponFiles[i], 37 + i, K_WEAPON))
            return result;
        give(m_pWeaponFiles[i]);
    }
    for (int code : {42, 43, 44, 47, 48})
    {
        if (int result = KLoadObjectInTivaudInventory(m_pStealToolFiles[code - 41], code, K_STEAL_TOOL))
            return result;
        give(m_pStealToolFiles[code - 41]);
    }
    // A listed stack is built with the count carried, also an empty one (a count of 0): the hero's first use
    // of an empty stack takes it from his inventory.
    if (m_pStealToolFiles[45 - 41] != nullptr)
    {
        if (int result = GiveStack(hero, K_TRAP_STACK_FILE, K_TRAP_FILE, 45, m_nCaltrops))
            return result;
        give(K_TRAP_STACK_FILE);
    }
    if (const char* stones = m_pStealToolFiles[46 - 41])
    {
        if (strcasecmp(stones, K_STONE_STACK_FILE) == 0)
        {
            if (int result = GiveStack(hero, K_STONE_STACK_FILE, K_STONE_FILE, 46, m_nStones))
                return result;
            give(K_STONE_STACK_FILE);
        }
        else
        {
            // Stones of a level: taken again only in the level they belong to.
            const std::vector<std::string> parts = Components(stones);
            if (parts.size() < 4)
            {
                GELog("KInventaire::PostInit : bad stone file %s", stones);
                return kFailure;
            }
            if (gKLevelName() != nullptr && strcasecmp(parts[2].c_str(), gKLevelName()) == 0)
            {
                GEParser parser;
                if (int result = parser.Load(stones))
                    return result;
                if (int result = parser.GetString("[NAME]", true, false))
                    return result;
                if (KObject* object = KFindObject(parser.GetLastString()))
                {
                    if (int result = hero->AddInventory(object))
                        return result;
                    give(stones);
                }
            }
        }
    }
    for (int i = 0; i < 37; ++i)
    {
        if (int result = KLoadObjectInTivaudInventory(m_pObjectToolFiles[i], i, K_OBJECT_TOOL))
            return result;
        give(m_pObjectToolFiles[i]);
    }
    KGameTrace::Event("carried%s stones=%d caltrops=%d bolts=%d", given.c_str(), int(m_nStones), int(m_nCaltrops),
                      int(m_nBolts));
    inventory.m_nStones = m_nStones;
    inventory.m_nCaltrops = m_nCaltrops;
    inventory.m_nObjectTool0 = m_nObjectTool0;
    inventory.m_nObjectTool1 = m_nObjectTool1;
    inventory.m_nHerbs = m_nHerbs;
    inventory.m_nMoney = m_nMoney;
    inventory.m_nBolts = m_nBolts;
    return 0;
}

// KInventaire: the four context operations and the record's file form.
#include "interface/KInventaireSave.h"

#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GEDummy.h"
#include "app/KestraneApp.h"
#include "interface/KInventaire.h"
#include "level/KDummy.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr int kSaveFailure = 177;

char* CopyName(const KObject* object)
{
    char* copy = nullptr;
    KReplaceString(copy, object != nullptr ? object->GetName() : nullptr);
    return copy;
}

/// The places of an inventory in record order: weapons, steal tools, object tools.
std::vector<KInventairePlace*> PlacesInOrder(KInventaire& inventory)
{
    std::vector<KInventairePlace*> places;
    for (auto& place : inventory.m_Weapons)
        places.push_back(&place);
    for (auto& place : inventory.m_StealTools)
        places.push_back(&place);
    for (auto& place : inventory.m_ObjectTools)
        places.push_back(&place);
    return places;
}

/// Looks a saved name up among the world objects: true with *out set (null for no name), false when the
/// name names no object.
bool Resolve(const char* name, KObject** out)
{
    *out = nullptr;
    if (name == nullptr)
        return true;
    *out = KFindObject(name);
    if (*out == nullptr)
    {
        GELog("KInventaire::RestoreContext failed : no object named %s", name);
        return false;
    }
    return true;
}
} // namespace

int KCaseSave::SaveLoad(GEFile& file, bool save)
{
    uint8_t block[kFixedSize] = {};
    if (save)
    {
        block[0] = m_bPresent, block[1] = m_bState2, block[2] = m_bMoving, block[3] = m_bAtRest;
        if (file.Write(block, kFixedSize) != kFixedSize)
        {
            GELog("GEFWrite failed: %s", file.GetWriteFailure());
            return 1;
        }
    }
    else
    {
        if (file.Read(block, kFixedSize) != kFixedSize)
        {
            GELog("GEFRead failed");
            return 1;
        }
        m_bPresent = block[0], m_bState2 = block[1], m_bMoving = block[2], m_bAtRest = block[3];
        FreeNames();
    }
    for (char** name : {&m_pZoomName, &m_pScreenName, &m_pItemName})
        if (GESaveLoadName(name, file, save) != 0)
        {
            GELog("KCaseSave::SaveLoad failed");
            if (!save)
                FreeNames();
            return 1;
        }
    return 0;
}

void KCaseSave::FreeNames()
{
    for (char** name : {&m_pZoomName, &m_pScreenName, &m_pItemName})
    {
        delete[] * name;
        *name = nullptr;
    }
}

void KInventaireSave::WriteFixed(uint8_t* out) const
{
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out, m_Id);
    for (int i = 0; i < 9; ++i)
        GEPutInt32(out + 4 + 4 * i, m_Values[i]);
    for (int i = 0; i < 16; ++i)
        GEPutInt32(out + 40 + 4 * i, m_Counters[i]);
    out[104] = m_bDisguiseRequest;
    for (int i = 0; i < 9; ++i)
        GEPutFloat(out + 132 + 4 * i, m_Vectors[i]);
    GEPutInt32(out + 180, m_nLastDirection);
    for (int i = 0; i < 3; ++i)
        GEPutFloat(out + 184 + 4 * i, m_Timers[i]);
    out[196] = m_bZoomStarting;
    for (int i = 0; i < 3; ++i)
        GEPutFloat(out + 200 + 4 * i, m_ZoomStart[i]);
    GEPutFloat(out + 212, m_fZoomDistance);
}

void KInventaireSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    for (int i = 0; i < 9; ++i)
        m_Values[i] = GEGetInt32(in + 4 + 4 * i);
    for (int i = 0; i < 16; ++i)
        m_Counters[i] = GEGetInt32(in + 40 + 4 * i);
    m_bDisguiseRequest = in[104];
    for (int i = 0; i < 9; ++i)
        m_Vectors[i] = GEGetFloat(in + 132 + 4 * i);
    m_nLastDirection = GEGetInt32(in + 180);
    for (int i = 0; i < 3; ++i)
        m_Timers[i] = GEGetFloat(in + 184 + 4 * i);
    m_bZoomStarting = in[196];
    for (int i = 0; i < 3; ++i)
        m_ZoomStart[i] = GEGetFloat(in + 200 + 4 * i);
    m_fZoomDistance = GEGetFloat(in + 212);
}

int KInventaire::PushContext(GEMultiList& records)
{
    auto* record = new KInventaireSave();
    const int32_t values[9] = {m_nCursorIndex,     m_nCursorCategory,     m_nChosenWeapon,    m_nShownWeapon,
                               m_nLastCursorIndex, m_nLastCursorCategory, m_nChosenStealTool, 0,
                               m_nShownStealTool};
    std::memcpy(record->m_Values, values, sizeof values);
    const int32_t counters[9] = {m_nZoomedCategory, m_nZoomedIndex, m_nStones, m_nCaltrops, m_nObjectTool0,
                                 m_nObjectTool1,    m_nHerbs,       m_nMoney,  m_nBolts};
    std::memcpy(record->m_Counters, counters, sizeof counters);
    std::memcpy(record->m_Counters + 9, m_SetAsideCounters, sizeof m_SetAsideCounters);
    record->m_bDisguiseRequest = m_bDisguiseRequest;
    for (KObject* object : m_SetAside)
        if (char* name = CopyName(object))
            record->m_SetAsideNames.AddEnd(name);
    const float vectors[9] = {m_fSpeed,           m_ZoomDirection[0], m_ZoomDirection[1],
                              m_ZoomDirection[2], m_SecondVector[0],  m_SecondVector[1],
                              m_SecondVector[2],  m_fDescriptionX,    m_fDescriptionY};
    std::memcpy(record->m_Vectors, vectors, sizeof vectors);
    const std::vector<KInventairePlace*> places = PlacesInOrder(*this);
    for (size_t i = 0; i < places.size(); ++i)
    {
        KCaseSave& out = record->m_Places[i];
        out.m_bPresent = places[i]->m_bPresent;
        out.m_bState2 = places[i]->m_bState2;
        out.m_bMoving = places[i]->m_bMoving;
        out.m_bAtRest = places[i]->m_bAtRest;
        out.m_pZoomName = CopyName(places[i]->m_pZoomObject.get());
        out.m_pScreenName = CopyName(places[i]->m_pScreenObject.get());
        out.m_pItemName = CopyName(places[i]->m_pItem);
    }
    record->m_nLastDirection = m_nLastDirection;
    GETimer* timers[3] = {&m_RepeatTimer, &m_HoverTimer, &m_ZoomTimer};
    for (int i = 0; i < 3; ++i)
    {
        timers[i]->Stop();
        record->m_Timers[i] = timers[i]->GetElapsed(false);
    }
    record->m_bZoomStarting = m_bZoomStarting;
    std::memcpy(record->m_ZoomStart, m_ZoomStart, sizeof m_ZoomStart);
    record->m_fZoomDistance = m_fZoomDistance;
    GEAddRecord(records, record);
    return 0;
}

int KInventaire::RestoreContext(GEMultiList& records)
{
    KInventaireSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;

    // Every name is looked up before anything changes: a record naming an object that no longer exists
    // leaves the inventory as it was. Restored as the names come, it would stop with the set-aside list
    // emptied and half rebuilt, and the items set aside past the failing name would never be given back.
    std::vector<KObject*> setAside;
    bool resolved = GEForEachFromHead(record->m_SetAsideNames,
                                      [&](void* data)
                                      {
                                          KObject* object = nullptr;
                                          if (!Resolve(static_cast<const char*>(data), &object))
                                              return 1;
                                          setAside.push_back(object);
                                          return 0;
                                      }) == 0;
    std::vector<KObject*> items(KInventaireSave::kPlaceCount, nullptr);
    for (int i = 0; resolved && i < KInventaireSave::kPlaceCount; ++i)
    {
        const KCaseSave& place = record->m_Places[i];
        // A place's zoom and screen models are its own from the screen's start to its end (it owns and frees
        // them): their saved names are checked like the others, but the place keeps the models it has, since
        // one it was handed by name would be freed twice.
        KObject* zoom = nullptr;
        KObject* screen = nullptr;
        resolved = Resolve(place.m_pZoomName, &zoom) && Resolve(place.m_pScreenName, &screen) &&
                   Resolve(place.m_pItemName, &items[size_t(i)]);
    }
    // The caltrop stack's objects each have their damage dummy, off while the stack is carried.
    std::vector<KDummy*> dummies;
    for (int i = 0; resolved && i < kStealToolPlaces; ++i)
    {
        KObject* item = items[size_t(kWeaponPlaces + i)];
        if (item == nullptr || item->m_nIdentifier != 45 || item->m_pStack == nullptr)
            continue;
        resolved = GEForEachFromHead(*item->m_pStack,
                                     [&](void* data)
                                     {
                                         char name[512];
                                         std::snprintf(name, sizeof name, "Degat_%s",
                                                       static_cast<KObject*>(data)->GetLogName());
                                         auto* dummy = dynamic_cast<KDummy*>(GEFindDummy(name));
                                         if (dummy == nullptr)
                                         {
                                             GELog("KInventaire::RestoreContext failed : no dummy %s", name);
                                             return 1;
                                         }
                                         dummies.push_back(dummy);
                                         return 0;
                                     }) == 0;
    }
    if (!resolved)
        return kSaveFailure;

    const int32_t* v = record->m_Values;
    m_nCursorIndex = v[0], m_nCursorCategory = v[1], m_nChosenWeapon = v[2], m_nShownWeapon = v[3];
    m_nLastCursorIndex = v[4], m_nLastCursorCategory = v[5], m_nChosenStealTool = v[6], m_nShownStealTool = v[8];
    const int32_t* c = record->m_Counters;
    m_nZoomedCategory = c[0], m_nZoomedIndex = c[1];
    m_nStones = c[2], m_nCaltrops = c[3], m_nObjectTool0 = c[4], m_nObjectTool1 = c[5], m_nHerbs = c[6];
    m_nMoney = c[7], m_nBolts = c[8];
    std::memcpy(m_SetAsideCounters, c + 9, sizeof m_SetAsideCounters);
    m_bDisguiseRequest = record->m_bDisguiseRequest;
    m_SetAside = setAside;
    const float* f = record->m_Vectors;
    m_fSpeed = f[0];
    std::memcpy(m_ZoomDirection, f + 1, sizeof m_ZoomDirection);
    std::memcpy(m_SecondVector, f + 4, sizeof m_SecondVector);
    m_fDescriptionX = f[7], m_fDescriptionY = f[8];
    const std::vector<KInventairePlace*> places = PlacesInOrder(*this);
    for (size_t i = 0; i < places.size(); ++i)
    {
        const KCaseSave& saved = record->m_Places[i];
        places[i]->m_bPresent = saved.m_bPresent;
        places[i]->m_bState2 = saved.m_bState2;
        places[i]->m_bMoving = saved.m_bMoving;
        places[i]->m_bAtRest = saved.m_bAtRest;
        places[i]->m_pItem = items[i];
    }
    // Off as the damage callback reads it: a caltrop thrown after the snapshot is in the stack again.
    for (KDummy* dummy : dummies)
        dummy->SetActive(false);
    m_nLastDirection = record->m_nLastDirection;
    // Each timer reads its saved elapsed time again from now on (measured from the repeat timer's stop time,
    // a timer restored into an inventory that was never pushed would read the whole time since start-up).
    const float now = GETimer::Now();
    m_RepeatTimer.SetStartTime(now - record->m_Timers[0]);
    m_HoverTimer.SetStartTime(now - record->m_Timers[1]);
    m_ZoomTimer.SetStartTime(now - record->m_Timers[2]);
    m_bZoomStarting = record->m_bZoomStarting;
    std::memcpy(m_ZoomStart, record->m_ZoomStart, sizeof m_ZoomStart);
    m_fZoomDistance = record->m_fZoomDistance;
    return 0;
}

int KInventaire::SaveContext(GEMultiList& records, GEFile& file)
{
    KInventaireSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    if (GESaveLoadNameList(record->m_SetAsideNames, file, true) != 0)
        return 1;
    for (KCaseSave& place : record->m_Places)
        if (int result = place.SaveLoad(file, true))
            return result;
    return 0;
}

int KInventaire::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) KInventaireSave();
    if (record == nullptr)
        return 1;
    int result = GEReadMainClass(*record, file);
    if (result == 0)
        result = GESaveLoadNameList(record->m_SetAsideNames, file, false);
    for (int i = 0; result == 0 && i < KInventaireSave::kPlaceCount; ++i)
        result = record->m_Places[i].SaveLoad(file, false);
    if (result != 0)
    {
        // A short or damaged record is not kept: the list stays as it was.
        GELog("KInventaire::LoadContext failed");
        delete record;
        return 1;
    }
    GEAddRecord(records, record);
    return 0;
}

/*
 * Builds a plain-text listing of what is currently registered in the level, one line per entry.
 * The walk goes through the characters, game objects, cameras, dummies, triggers, sounds, sound
 * groups and music in that fixed order, and each line starts with a word for its kind. A shared
 * helper walks most of the registries and leaves the wording to a small formatter per kind. Game
 * objects have their own loop because their list is read as KObject pointers. The text is returned
 * to the caller and the entries are only read.
 */
#include "level/KLevelReport.h"

#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GECamera.h"
#include "World/GEDummy.h"
#include "characters/KPerso.h"
#include "level/KDummy.h"
#include "level/KObject.h"
#include "level/KTrigger.h"

#include <cstdio>

namespace
{
// Covers both a null object and a null name, since passing null to a "%s" is undefined.
const char* NameOf(const GENamedObject* object)
{
    return object != nullptr && object->GetName() != nullptr ? object->GetName() : "(unnamed)";
}

// The list holds untyped pointers, so its entries must have been stored as GENamedObject pointers
// for the cast to be valid.
template <typename Line> void Each(const GEMultiList& list, std::string& out, Line line)
{
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          // snprintf cuts a longer line at 511 characters; the newline is added
                          // afterwards, so a cut entry still ends its own line.
                          char text[512];
                          line(static_cast<GENamedObject*>(data), text, sizeof text);
                          out += text;
                          out += '\n';
                          return 0;
                      });
}
} // namespace

std::string KDescribeLevel()
{
    std::string out;
    Each(GEPersoRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size)
         {
             auto* entity = dynamic_cast<GEEntity*>(member);
             snprintf(text, size, "perso %s %s", NameOf(member),
                      entity != nullptr ? entity->GetClassInfo()->name : "?");
         });
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          char text[512];
                          // A stack of -1 means the object has none, while 0 is an empty one. With
                          // [STACK_ADD] 5 and identifier 46, InitStack adds five copies, so the
                          // line ends in "stack 5".
                          snprintf(text, sizeof text, "object %s type %d identifier %d action %d stack %d",
                                   NameOf(object), int(object->m_nType), int(object->m_nIdentifier),
                                   int(object->m_nAction),
                                   object->m_pStack != nullptr ? object->m_pStack->GetCount() : -1);
                          out += text;
                          out += '\n';
                          return 0;
                      });
    Each(GECameraRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size)
         {
             auto* camera = dynamic_cast<GECamera*>(member);
             snprintf(text, size, "camera %s type %d", NameOf(member), camera != nullptr ? int(camera->GetType()) : -1);
         });
    Each(GEDummyRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size)
         {
             // The range is printed with %g, so the 150.0f that InitStack gives a damage zone
             // reads "range 150".
             if (auto* damage = dynamic_cast<KDummy*>(member))
                 snprintf(text, size, "dummy %s KDummy damage %d range %g active %d", NameOf(member),
                          int(damage->m_nDamageType), double(damage->m_fRange), int(damage->m_bActive));
             else
                 snprintf(text, size, "dummy %s GEDummy", NameOf(member));
         });
    Each(GETriggerRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size)
         {
             auto* trigger = dynamic_cast<KTrigger*>(member);
             auto* engine = dynamic_cast<GETrigger*>(member);
             // This test comes first because the branches after it read KTrigger fields.
             if (trigger == nullptr)
                 snprintf(text, size, "trigger %s engine trigger kind %d", NameOf(member),
                          engine != nullptr ? int(engine->m_nType) : -1);
             else if (trigger->m_nCode == K_TRIGGER_UNTYPED)
                 snprintf(text, size, "trigger %s untyped", NameOf(member));
             else
                 snprintf(text, size, "trigger %s type-code %d kind %d%s", NameOf(member), int(trigger->m_nCode),
                          int(trigger->m_nType), trigger->m_bEnabled ? "" : " inactive");
         });
    Each(GESoundRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size) { snprintf(text, size, "sound %s", NameOf(member)); });
    Each(GEControllerSoundRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size)
         { snprintf(text, size, "sound-group %s", NameOf(member)); });
    Each(GEMusicRegistry.list, out,
         [](GENamedObject* member, char* text, size_t size) { snprintf(text, size, "music %s", NameOf(member)); });
    return out;
}

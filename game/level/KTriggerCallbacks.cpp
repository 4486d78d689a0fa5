#include "level/KTriggerCallbacks.h"

#include "level/KControllerScript.h"

#include <map>
#include <string>

namespace
{
std::map<std::string, int>& Calls()
{
    static std::map<std::string, int> calls;
    return calls;
}

int Count(const char* name)
{
    ++Calls()[name];
    return 0;
}
} // namespace

int32_t CallbackOuverturePortePousse(void*, GETriggerWatch*)
{
    return Count("CallbackOuverturePortePousse");
}

int32_t KScriptTriggerCallback(void* data, GETriggerWatch* watch)
{
    Count("KScriptTriggerCallback");
    return KControllerScript::OnScriptTrigger(data, watch);
}

int32_t CallbackTriggerPortal(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerPortal");
}

int32_t CallbackTriggerUseObjectOn(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerUseObjectOn");
}

int32_t CallbackOuvertureTrappe(void*, GETriggerWatch*)
{
    return Count("CallbackOuvertureTrappe");
}

int32_t CallbackTriggerOuvertureCoffre(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerOuvertureCoffre");
}

int32_t CallbackTriggerSoundAlert(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerSoundAlert");
}

int32_t CallbackTriggerSwitchOffLight(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerSwitchOffLight");
}

int32_t CallbackTriggerDetectAction(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerDetectAction");
}

int32_t CallbackTriggerFleches(void*, GETriggerWatch*)
{
    return Count("CallbackTriggerFleches");
}

int KDoorOpenStateCallback(void*)
{
    return Count("KDoorOpenStateCallback");
}

int KDoorKeepOpenCallback(void*)
{
    return Count("KDoorKeepOpenCallback");
}

int KTrappeClosedCallback(void*)
{
    return Count("KTrappeClosedCallback");
}

int KTrappeOpenCallback(void*)
{
    return Count("KTrappeOpenCallback");
}

int CallbackDamageForcePorte(GEDamageSphere*)
{
    return Count("CallbackDamageForcePorte");
}

int32_t KDummyCallback(void*)
{
    return Count("KDummyCallback");
}

int KTriggerCallbackCalls(const char* name)
{
    auto found = Calls().find(name);
    return found != Calls().end() ? found->second : 0;
}

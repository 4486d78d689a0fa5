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

int32_t KScriptTriggerCallback(void* data, GETriggerWatch* watch)
{
    Count("KScriptTriggerCallback");
    return KControllerScript::OnScriptTrigger(data, watch);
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

/*
 * Forwards script trigger calls, arguments and result unchanged, to the controller's static
 * handler.
 */
#include "level/KTriggerCallbacks.h"

#include "level/KControllerScript.h"

int32_t KScriptTriggerCallback(void* data, GETriggerWatch* watch)
{
    return KControllerScript::OnScriptTrigger(data, watch);
}

/*
 * Carries a malloc'd C string to and from a dialog control through a temporary std::string, the
 * direction chosen by the exchange.
 */
#include "frame/HeapStringExchange.h"

#include <cstdlib>
#include <cstring>
#include <string>

bool DDX_Heap_String(platform::DataExchange& exchange, int control, char** field)
{
    if (field == nullptr)
        return false;
    if (!exchange.IsSaving())
    {
        std::string text = *field != nullptr ? *field : "";
        return exchange.Text(control, text);
    }
    std::string text;
    if (!exchange.Text(control, text))
        return false;
    char* copy = nullptr;
    if (!text.empty())
    {
        copy = strdup(text.c_str());
        if (copy == nullptr)
            return false; // no memory: the old text stays
    }
    // Freed only after every failure return has passed, so *field never dangles; free accepts
    // null, so an unset field needs no check.
    std::free(*field);
    *field = copy;
    return true;
}

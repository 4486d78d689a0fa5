// Opening and closing a processor's settings page: one page at a time, made afresh when the dialog opens,
// its values taken back only when the dialog closes with "save".
#pragma once

#include "frame/ToolContext.h"

#include <new>
#include <utility>

namespace zpx_tools
{
/// Replaces page by a new PAGE built from args and creates its controls. 0, or 1 when the page cannot be
/// made (logged under who); page is then null.
template <class PAGE, class... ARGS> int Open_Settings_Page(PAGE*& page, const char* who, ARGS&&... args)
{
    delete page;
    page = new (std::nothrow) PAGE(std::forward<ARGS>(args)...);
    if (page == nullptr || !page->Create())
    {
        Tool_Log("%s: the page cannot be made", who);
        delete page;
        page = nullptr;
        return 1;
    }
    return 0;
}

/// Closes page, taking its values first when save is set. 0, or 1 when its values were refused.
template <class PAGE> int Close_Settings_Page(PAGE*& page, int save)
{
    if (page == nullptr)
        return 0;
    int result = save != 0 && !page->Take_Values() ? 1 : 0;
    delete page;
    page = nullptr;
    return result;
}
} // namespace zpx_tools

// Temporary holds on objects that may arrive unheld.
//
// The reader and the writer hold the objects they work on, so that nothing a file or a Save_Chunks does
// can destroy them half-way. Objects made by Create_Object arrive with a count of 0, and so do the objects
// the reader hands back unheld: dropping such a hold with Release would destroy them. Drop_Hold takes the
// count back down without ever destroying the object.
#pragma once

#include "zpx/reference.h"

namespace zpx_core
{
/// Undoes one Add_Ref without destroying the object. Every class of the kernel derives from 'SELF', whose
/// objects are ZPXC_REFERENCE; an object of any other root keeps the hold (a leak rather than a deletion).
inline void Drop_Hold(ZPX_REFERENCE* object)
{
    struct Count_Access : ZPXC_REFERENCE
    {
        static int ZPXC_REFERENCE::*Count() { return &Count_Access::m_Count; }
    };
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SELF))
        return;
    ZPXC_REFERENCE* counted = static_cast<ZPXC_REFERENCE*>(object);
    --(counted->*Count_Access::Count());
}
} // namespace zpx_core

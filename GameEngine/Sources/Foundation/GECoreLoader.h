// Binding of the engine core.
//
// The game does not link zpx_core: it loads it at run time, by absolute path only (the executable's folder,
// then the engine folder that the registry names, plus "bin"), calls its Zpx_Init_Library with the address
// of GEKernel and keeps a reference on the kernel until ZpxReleaseCore.
#pragma once

#include "zpx/kernel.h"

/// The engine core's kernel, null until ZpxLoadCore succeeds.
extern ZPX_KERNEL* GEKernel;

/// Loads the core once (a second call only adds a reference on the kernel). 0, or 6 when the core
/// cannot be loaded or its entry fails.
int ZpxLoadCore();
/// Loads an engine library by file name ("zpx_core.so") and calls its Zpx_Init_Library with &GEKernel.
/// Returns the library's record (name cut to 8 characters, module handle filled), or null.
ZPX_LIBRARY_INFO* ZpxLoadLibrary(const char* fileName);
/// Releases the game's reference on the kernel; 0.
int ZpxReleaseCore();

/// A new, unheld engine object of class id made through GEKernel, checked to be of that kind (so the
/// caller's static_cast is sound even when the class is redirected to something else); null when the core
/// is not loaded, the class is unknown, or the object made is of another kind.
template <class T> T* GECreateEngineObject(ZPX_ID id)
{
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(id) : nullptr;
    if (object != nullptr && !object->Is_Kind_Of(id))
    {
        object->Release();
        object = nullptr;
    }
    return static_cast<T*>(object);
}

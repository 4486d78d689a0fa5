// The kernel: class registry, object creation, libraries, loading and saving, cloning, time.
//
// One kernel lives in zpx_core; Zpx_Init_Library of the core fills the caller's kernel pointer with it.
// The kernel is itself a reference-counted object: the game takes a reference when it binds the core and
// releases it at shutdown.
#pragma once

#include "zpx/reference.h"

class ZPX_KERNEL : public ZPXC_REFERENCE
{
public:
    /// A new, unheld object of the class (or of its substitute while the class is redirected); null for an
    /// unknown identifier or when memory runs out.
    virtual ZPX_REFERENCE* Create_Object(ZPX_ID id) = 0;
    /// The registered record with that identifier, null when none.
    virtual ZPX_CLASS_INFO* Find_Class_Info(ZPX_ID id) = 0;
    [[nodiscard]] virtual int Class_Count() = 0;
    virtual ZPX_CLASS_INFO* Get_Class_Info_At(int index) = 0;
    /// Links the record's parent (by parent identifier) and files it under the current library. 7 for a
    /// duplicate identifier or an unknown parent.
    [[nodiscard]] virtual int Register_Class(ZPX_CLASS_INFO* info) = 0;
    /// Makes Create_Object(id) produce the class substitute until Redirect_Class(id, 0). 4 when either class
    /// is unknown.
    [[nodiscard]] virtual int Redirect_Class(ZPX_ID id, ZPX_ID substitute) = 0;
    /// Loads "<core folder>/<name>.so", else "<registry engine folder>/bin/<name>.so", and calls its
    /// Zpx_Init_Library with the kernel. 0 when loaded (or already loaded), else a code.
    [[nodiscard]] virtual int Load_Library(const char* name) = 0;
    /// Unregisters the library's classes and closes it; 4 for an unknown name.
    [[nodiscard]] virtual int Unload_Library(const char* name) = 0;
    [[nodiscard]] virtual int Library_Count() = 0;
    virtual ZPX_LIBRARY_INFO* Get_Library(int index) = 0;
    /// The record of a loaded library by its full name, null when none.
    virtual ZPX_LIBRARY_INFO* Find_Library(const char* name) = 0;
    /// Classes registered from now on belong to this library (null: the core).
    [[nodiscard]] virtual int Set_Current_Library(ZPX_LIBRARY_INFO* library) = 0;
    /// Reads an object from an engine file (title, then title + ".qst"); unheld, null on failure.
    virtual ZPX_REFERENCE* Load_Object(const char* title, int flags) = 0;
    /// Writes the object as an engine scene file at path; 0 or a code.
    [[nodiscard]] virtual int Save_Object(ZPX_REFERENCE* object, const char* path) = 0;
    /// An unheld deep copy of the object (owned parts copied, shared parts shared); null on failure.
    virtual ZPX_REFERENCE* Clone(ZPX_REFERENCE* object) = 0;
    /// Milliseconds of the monotonic clock.
    virtual uint32_t Get_Time() = 0;
    virtual float Time_To_Seconds(uint32_t ticks) = 0;
    /// The core objects alive now, for leak checks: kind 0 counts every object with fields (nodes, meshes,
    /// materials, textures, images ...), zpx_id::IMAG the images alone. -1 for another kind, or from a kernel
    /// that does not count.
    [[nodiscard]] virtual int Live_Object_Count(ZPX_ID kind)
    {
        (void)kind;
        return -1;
    }
};

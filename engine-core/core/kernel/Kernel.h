// The core's kernel: class registry, object creation, engine libraries, cloning and time.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/kernel.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace zpx_core
{
class Kernel final : public ZPX_KERNEL
{
public:
    Kernel();
    ~Kernel() override;

    ZPX_CLASS_RECORD;

    ZPX_REFERENCE* Create_Object(ZPX_ID id) override;
    ZPX_CLASS_INFO* Find_Class_Info(ZPX_ID id) override;
    int Class_Count() override;
    ZPX_CLASS_INFO* Get_Class_Info_At(int index) override;
    int Register_Class(ZPX_CLASS_INFO* info) override;
    int Redirect_Class(ZPX_ID id, ZPX_ID substitute) override;
    int Load_Library(const char* name) override;
    int Unload_Library(const char* name) override;
    int Library_Count() override;
    ZPX_LIBRARY_INFO* Get_Library(int index) override;
    ZPX_LIBRARY_INFO* Find_Library(const char* name) override;
    int Set_Current_Library(ZPX_LIBRARY_INFO* library) override;
    ZPX_REFERENCE* Load_Object(const char* title, int flags) override;
    int Save_Object(ZPX_REFERENCE* object, const char* path) override;
    ZPX_REFERENCE* Clone(ZPX_REFERENCE* object) override;
    uint32_t Get_Time() override;
    float Time_To_Seconds(uint32_t ticks) override;
    [[nodiscard]] int Live_Object_Count(ZPX_ID kind) override;

private:
    struct Library
    {
        std::string Full_Name; // "zpx_sound_ds8": the record keeps only 8 characters
        void* Module;          // platform library handle
        ZPX_LIBRARY_INFO* Record;
    };
    struct Class_Entry
    {
        ZPX_CLASS_INFO* Info;
        const void* Owner; // the library record it was registered under; null for the core
    };

    void Register_Core_Classes();
    void Unregister_Owned_By(const void* owner);
    void Unregister(std::vector<ZPX_CLASS_INFO*> removed);
    const void* Registration_Owner() const;
    Library* Find_Library_Entry(const char* name);

    std::vector<Class_Entry> m_Classes;
    std::unordered_map<ZPX_ID, size_t> m_Index; // id -> position in m_Classes
    std::vector<Library> m_Libraries;           // the core first, then plug-ins in load order
    ZPX_LIBRARY_INFO* m_Current = nullptr;      // set by Set_Current_Library
    const void* m_Loading = nullptr;            // the library whose entry is running, if any
};
} // namespace zpx_core

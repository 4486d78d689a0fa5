// Engine files read through a storage on a big-file stream.
#include "Media/GEStoredFile.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "zpx/errors.h"
#include "zpx/storage.h"

namespace
{
// Returned for every stream that fails to open, including a file that exists but can't be read;
// only m_Fault tells the two apart.
constexpr int kStoredFileNotFound = 4;
constexpr int kEngineIoError = 11;
} // namespace

int GEStoredFile::Open(const char* path)
{
    // Lets one object open several files in turn: the previous storage and stream go first. Close
    // leaves m_Fault alone, so it is reset separately.
    Close();
    m_Fault = Fault::None;
    int why = 0;
    m_pStream = gBigFileManager.Open(path, &why);
    if (m_pStream == nullptr)
    {
        m_Fault = why == ZPX_ERROR_NOT_FOUND ? Fault::Missing : Fault::Unreadable;
        GELog("GEBigFileManager::Open failed for filename : %s (%s)", path != nullptr ? path : "(null)",
              gBigFileManager.DescribeOpenFailure(path, why).c_str());
        return kStoredFileNotFound;
    }
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::STOR) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::STOR))
    {
        if (object != nullptr)
            object->Release();
        GELog("ZPX_KERNEL::Create_Object failed for a storage, filename : %s", path);
        // m_pStorage is still null here, so this only gives the stream back.
        Close();
        m_Fault = Fault::Unreadable;
        return kEngineIoError;
    }
    m_pStorage = static_cast<ZPX_STORAGE*>(object);
    // This is the reference that Close drops.
    m_pStorage->Add_Ref();
    int result = m_pStorage->Open(m_pStream);
    if (result != 0)
    {
        GELog("ZPX_STORAGE::Open failed for filename : %s (%d)", path, result);
        Close();
        // The storage reads the whole file: what it refuses is the content (a read that fails shows as a
        // file cut short too).
        m_Fault = result == ZPX_ERROR_BAD_DATA ? Fault::Damaged : Fault::Unreadable;
        return kEngineIoError;
    }
    return 0;
}

void GEStoredFile::Close()
{
    // The storage goes before the stream it was opened on. Both pointers are nulled, so a repeated
    // Close, such as the destructor's after a failed Open, does nothing.
    if (m_pStorage != nullptr)
    {
        m_pStorage->Release();
        m_pStorage = nullptr;
    }
    if (m_pStream != nullptr)
    {
        gBigFileManager.Close(m_pStream);
        m_pStream = nullptr;
    }
}

int GEStoredFile::ReadObject(uint32_t kind, ZPX_REFERENCE** out)
{
    *out = nullptr;
    if (m_pStorage == nullptr || GEKernel == nullptr)
        return kEngineIoError;
    // The file decides which class is created; kind only checks the result, and 0 accepts any
    // class.
    ZPX_ID announced = m_pStorage->Object_Class_Id();
    ZPX_REFERENCE* object = GEKernel->Create_Object(announced);
    if (object == nullptr || (kind != 0 && !object->Is_Kind_Of(kind)))
    {
        // The ids are printed as their four bytes in memory; the precision stops the read there,
        // as no terminator follows.
        GELog("GEStoredFile::ReadObject : the file holds a '%.4s', expected a '%.4s'",
              reinterpret_cast<const char*>(&announced), reinterpret_cast<const char*>(&kind));
        if (object != nullptr)
            object->Release();
        return kEngineIoError;
    }
    // Held from the start, so that a storage that takes and drops references cannot destroy it.
    object->Add_Ref();
    int result = m_pStorage->Read_Object(object);
    if (result != 0)
    {
        GELog("ZPX_STORAGE::Read_Object failed (%d)", result);
        // Drops the reference taken above; *out is still null for the caller.
        object->Release();
        return kEngineIoError;
    }
    *out = object;
    return 0;
}

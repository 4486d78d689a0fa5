// GEStoredFile: an engine file (scene or texture) opened for reading through the big-file manager, with a
// storage ('STOR') on it. Whatever happens, the destructor releases the storage and gives the stream back to
// the big-file manager, so no failure path leaks either (a packed entry's stream holds the shared big file).
#pragma once

#include <cstdint>

class ZPX_STORAGE;
class ZPX_STREAM;
class ZPX_REFERENCE;

class GEStoredFile
{
public:
    GEStoredFile() = default;
    ~GEStoredFile() { Close(); }
    GEStoredFile(const GEStoredFile&) = delete;
    GEStoredFile& operator=(const GEStoredFile&) = delete;

    /// What stopped the last Open: nothing, no such file, a file that cannot be read (not a regular file, no
    /// permission, a big-file entry that cannot be opened), or one whose content the storage refuses (cut
    /// short, bytes after its end, chunks that do not hold together).
    enum class Fault
    {
        None,
        Missing,
        Unreadable,
        Damaged,
    };

    /// 0; 4 when the file cannot be opened; 11 when no storage can be made or it refuses the file.
    /// GetFault says which.
    int Open(const char* path);
    Fault GetFault() const { return m_Fault; }
    /// Releases the storage, then closes the stream.
    void Close();
    ZPX_STORAGE* GetStorage() const { return m_pStorage; }

    /// Creates an object of the class the file announces and reads it. The object comes back with one
    /// reference that the caller releases. 0; 11 when the class is unknown, not of kind (0: any) or the
    /// reading fails (nothing is left behind then).
    int ReadObject(uint32_t kind, ZPX_REFERENCE** out);

private:
    ZPX_STREAM* m_pStream = nullptr;
    ZPX_STORAGE* m_pStorage = nullptr;
    Fault m_Fault = Fault::None;
};

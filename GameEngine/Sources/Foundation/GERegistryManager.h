// GERegistryManager: one open key under HKEY_LOCAL_MACHINE of the registry, read and written as text.
//
// Every value the engine keeps there is a string; integers and booleans are written in decimal ("%d").
// Reads accept a value of any stored type as text (a number stored as such reads as its decimal text).
// Each failure returns 177 (the layer's general failure) with a log line and leaves the caller's output
// untouched.
#pragma once

#include <cstddef>

class GERegistryManager
{
public:
    /// Size of the path text and of the read buffer the engine uses.
    static constexpr size_t kPathSize = 2048;
    static constexpr size_t kValueSize = 1024;

    GERegistryManager() = default;
    ~GERegistryManager();
    GERegistryManager(const GERegistryManager&) = delete;
    GERegistryManager& operator=(const GERegistryManager&) = delete;

    /// Closes the open key, keeps the path and opens that subkey of HKEY_LOCAL_MACHINE (created by the
    /// first value written to it). 177 when the path is empty, too long or not a key path.
    int SetDirectory(const char* subkey);
    /// The value as text into buffer (bufferSize bytes, kValueSize in the engine), with its terminator.
    /// 177 when no key is open, the value is absent or does not fit.
    int GetString(const char* name, char* buffer, size_t bufferSize = kValueSize);
    /// The value's decimal text as a number (read the way atoi reads it).
    int GetInt(const char* name, int* value);
    /// True when the value's number is non-zero.
    int GetBool(const char* name, bool* value);
    int SetString(const char* name, const char* text);
    int SetInt(const char* name, int value);
    /// Written as "%d" of 0 or 1.
    int SetBool(const char* name, bool value);
    void Close();

    bool IsOpen() const { return m_bOpen; }
    const char* GetDirectory() const { return m_szPath; }

private:
    /// Reads the value as text; false when it cannot.
    bool Read(const char* name, char* buffer, size_t bufferSize);

    char m_szPath[kPathSize] = {};
    bool m_bOpen = false;
};

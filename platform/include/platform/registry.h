// A file-backed registry with the original key paths ("Software\Qestral Systems\Zephrane 3D").
//
// Values are strings or 32-bit numbers, kept in one text file: by default
// $XDG_CONFIG_HOME/kestrane/registry.ini (~/.config when unset); the environment variable
// ZPX_REGISTRY_FILE names another file (tests use a temporary one). Key paths (and, as on Windows, value
// names) are compared ignoring case; the value name "" is the key's default value. Reads use a copy cached
// in memory; each write reads the file again, changes it and writes a temporary file renamed into place.
// The file format is described in registry.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace platform
{
enum class RegistryType
{
    None,   // no such value
    String, // REG_SZ
    ExpandString,
    MultiString,
    Dword, // REG_DWORD
};

/// The value's type, RegistryType::None when the key or value does not exist.
RegistryType RegistryGetType(const std::string& key, const std::string& valueName);
/// Reads a string value (String, ExpandString or MultiString). False when missing or of another type.
bool RegistryGetString(const std::string& key, const std::string& valueName, std::string& out);
/// Reads a number. False when missing or of another type.
bool RegistryGetDword(const std::string& key, const std::string& valueName, uint32_t& out);
/// Writes a value, creating the key; false when the file cannot be written.
bool RegistrySetString(const std::string& key, const std::string& valueName, const std::string& value,
                       RegistryType type = RegistryType::String);
bool RegistrySetDword(const std::string& key, const std::string& valueName, uint32_t value);
/// Opens a key, creating it (without values) when missing; false when the file cannot be read or written.
bool RegistryCreateKey(const std::string& key);
/// True when the key exists (with or without values).
bool RegistryKeyExists(const std::string& key);
/// Deletes a value; true when it existed.
bool RegistryDeleteValue(const std::string& key, const std::string& valueName);
/// Path of the file in use.
std::string RegistryFilePath();
/// Forgets what was read, so the next access reads the file again (after ZPX_REGISTRY_FILE changes).
void RegistryReload();
} // namespace platform

// The registry manager over the platform's registry. The platform keeps no key handles: an open key is
// the remembered path, and a key comes into being with its first value.
#include "Foundation/GERegistryManager.h"

#include "Foundation/GELog.h"
#include "platform/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kUserError = 177;

// A key path the registry can hold: not empty, no control characters.
bool IsKeyPath(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    for (const char* c = path; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20)
            return false;
    return true;
}

// A registry number as atoi reads it, without its undefined overflow: a value past the int limits (a hand-edited
// file) stops at the limit, which every reader then refuses as it refuses any value out of its range.
int RegistryNumber(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}
} // namespace

GERegistryManager::~GERegistryManager()
{
    Close();
}

int GERegistryManager::SetDirectory(const char* subkey)
{
    Close();
    if (!IsKeyPath(subkey) || std::strlen(subkey) >= kPathSize)
    {
        GELog("GERegistryManager::SetDirectory() cannot create registry entry");
        return kUserError;
    }
    std::snprintf(m_szPath, sizeof m_szPath, "%s", subkey);
    m_bOpen = true;
    return 0;
}

bool GERegistryManager::Read(const char* name, char* buffer, size_t bufferSize)
{
    if (!m_bOpen || name == nullptr || buffer == nullptr || bufferSize == 0)
        return false;
    std::string text;
    switch (platform::RegistryGetType(m_szPath, name))
    {
    case platform::RegistryType::String:
    case platform::RegistryType::ExpandString:
    case platform::RegistryType::MultiString:
        if (!platform::RegistryGetString(m_szPath, name, text))
            return false;
        break;
    case platform::RegistryType::Dword:
    {
        uint32_t number = 0;
        if (!platform::RegistryGetDword(m_szPath, name, number))
            return false;
        text = std::to_string(static_cast<int32_t>(number));
        break;
    }
    default:
        return false;
    }
    // The original read into a fixed buffer: a longer value is a failed read, not a cut one.
    if (text.size() >= bufferSize)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

int GERegistryManager::GetString(const char* name, char* buffer, size_t bufferSize)
{
    if (!Read(name, buffer, bufferSize))
    {
        GELog("GERegistryManager::GetGetString() cannot read key %s", name != nullptr ? name : "(null)");
        return kUserError;
    }
    return 0;
}

int GERegistryManager::GetInt(const char* name, int* value)
{
    char text[kValueSize];
    if (value == nullptr || !Read(name, text, sizeof text))
    {
        GELog("GERegistryManager::GetInt() cannot read key %s", name != nullptr ? name : "(null)");
        return kUserError;
    }
    *value = RegistryNumber(text);
    return 0;
}

int GERegistryManager::GetBool(const char* name, bool* value)
{
    char text[kValueSize];
    if (value == nullptr || !Read(name, text, sizeof text))
    {
        GELog("GERegistryManager::GetBool() cannot read key %s", name != nullptr ? name : "(null)");
        return kUserError;
    }
    *value = RegistryNumber(text) != 0;
    return 0;
}

int GERegistryManager::SetString(const char* name, const char* text)
{
    if (!m_bOpen || name == nullptr || text == nullptr || !platform::RegistrySetString(m_szPath, name, text))
    {
        GELog("GERegistryManager::SetString() cannot write key %s", name != nullptr ? name : "(null)");
        return kUserError;
    }
    return 0;
}

int GERegistryManager::SetInt(const char* name, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (!m_bOpen || name == nullptr || !platform::RegistrySetString(m_szPath, name, text))
    {
        GELog("GERegistryManager::SetInt() cannot write key %s", name != nullptr ? name : "(null)");
        return kUserError;
    }
    return 0;
}

int GERegistryManager::SetBool(const char* name, bool value)
{
    return SetInt(name, value ? 1 : 0);
}

void GERegistryManager::Close()
{
    m_bOpen = false;
}

// The file-backed registry.
//
// File format (UTF-8 or any bytes; one entry a line):
//
//     [Software\Qestral Systems\Zephrane 3D]
//     @=sz:C:\Games\Zephrane
//     Width=dword:00000280
//     Modes=multi_sz:640x480\0800x600\0
//
// A line "[key path]" opens a key; "name=type:value" lines give its values, with type sz, expand_sz,
// multi_sz or dword (1 to 8 hex digits). The default value (name "") is written "@". In names and values
// '\' escapes: \\ \n \r \t \0 \xHH, and any other escaped character stands for itself (names escape '='
// and a leading '@', '[', ';' or '#'). Lines starting with ';' or '#' are comments.
//
// Robustness: a missing file is an empty registry. A line that does not parse is reported on stderr and
// skipped, but kept: it is written back as it stood, so a rewrite never loses what the reader did not
// understand (comments are kept the same way). A file that exists but cannot be read is never
// overwritten. Writes read the file again first (another process may have written it), then go to a
// temporary file in the same folder renamed into place.
#include "platform/registry.h"

#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/readfile.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
struct Value
{
    std::string name; // as first written
    RegistryType type = RegistryType::None;
    std::string text;    // String, ExpandString, MultiString
    uint32_t number = 0; // Dword
};

struct Key
{
    std::string path;              // normalised, as first written
    std::vector<Value> values;     // in file order
    std::vector<std::string> kept; // comments and lines that did not parse, written back unchanged
};

struct Registry
{
    std::vector<std::string> keptBeforeKeys; // comments and unparsed lines before the first key
    std::vector<Key> keys;
};

struct TypeName
{
    RegistryType type;
    std::string_view name;
};

constexpr TypeName kTypeNames[] = {
    {RegistryType::String, "sz"},
    {RegistryType::ExpandString, "expand_sz"},
    {RegistryType::MultiString, "multi_sz"},
    {RegistryType::Dword, "dword"},
};

std::mutex g_Registry_Mutex;

// The registry is read again before every write: a warning about the same file would come back with each of
// the dozens of values a program saves. Each distinct warning is printed once a run.
std::mutex g_warnedMutex;
std::vector<std::string> g_warned;

void Registry_Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Registry_Warn(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_warnedMutex);
    for (const std::string& seen : g_warned)
        if (seen == text)
            return;
    g_warned.emplace_back(text);
    std::fputs(text, stderr);
}
Registry g_registry;
bool g_loaded = false;
/// A registry of preferences is a few kilobytes; a file past this size is not one.
constexpr size_t kRegistry_Largest_File = size_t(64) << 20;
bool g_readFailed = false; // the file exists but could not be read: never overwrite it
std::string g_loadedPath;

// "\Software\\Qestral\" -> "Software\Qestral": no leading, trailing or repeated separators.
std::string NormalKey(std::string_view key)
{
    std::string out;
    for (char c : key)
    {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// Key paths are written raw inside [..], so they cannot hold line breaks or other control characters.
bool IsWritableKey(std::string_view key)
{
    for (char c : key)
        if (IsControl(c))
            return false;
    return true;
}

const char kHex[] = "0123456789abcdef";

std::string Escape(std::string_view text, bool isName)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        switch (c)
        {
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (IsControl(c))
        {
            out += "\\x";
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
            out += kHex[static_cast<unsigned char>(c) & 0xf];
            continue;
        }
        if (isName && (c == '=' || (i == 0 && (c == '@' || c == '[' || c == ';' || c == '#'))))
            out += '\\';
        out += c;
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt; // a lone '\' at the end
        switch (text[i])
        {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case 'x':
        {
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = HexDigit(text[i + 1]);
            int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            out += text[i];
            break;
        }
    }
    return out;
}

std::optional<uint32_t> ParseDword(std::string_view text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text)
    {
        int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// Parses "name=type:value"; nullopt when the line is garbled.
std::optional<Value> ParseValueLine(std::string_view line)
{
    size_t equals = 0;
    while (equals < line.size() && line[equals] != '=')
        equals += (line[equals] == '\\') ? 2 : 1;
    if (equals >= line.size())
        return std::nullopt;
    std::string_view rawName = line.substr(0, equals);
    std::string_view rest = line.substr(equals + 1);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view typeName = rest.substr(0, colon);
    std::string_view payload = rest.substr(colon + 1);

    Value value;
    if (rawName != "@")
    {
        std::optional<std::string> name = Unescape(rawName);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    }
    for (const TypeName& entry : kTypeNames)
        if (entry.name == typeName)
            value.type = entry.type;
    if (value.type == RegistryType::None)
        return std::nullopt;
    if (value.type == RegistryType::Dword)
    {
        std::optional<uint32_t> number = ParseDword(payload);
        if (!number)
            return std::nullopt;
        value.number = *number;
        return value;
    }
    std::optional<std::string> text = Unescape(payload);
    if (!text)
        return std::nullopt;
    value.text = std::move(*text);
    return value;
}

Key* FindKey(Registry& registry, std::string_view normalKey)
{
    for (Key& key : registry.keys)
        if (EqualIgnoringCase(key.path, normalKey))
            return &key;
    return nullptr;
}

Value* FindValue(Registry& registry, const std::string& key, const std::string& valueName)
{
    Key* found = FindKey(registry, NormalKey(key));
    if (!found)
        return nullptr;
    for (Value& value : found->values)
        if (EqualIgnoringCase(value.name, valueName))
            return &value;
    return nullptr;
}

void SetValue(Key& key, Value value)
{
    for (Value& existing : key.values)
        if (EqualIgnoringCase(existing.name, value.name))
        {
            value.name = existing.name; // keep the spelling first written
            existing = std::move(value);
            return;
        }
    key.values.push_back(std::move(value));
}

Registry Parse(const std::string& content, const std::string& path)
{
    Registry registry;
    Key* current = nullptr;
    size_t lineNumber = 0;
    size_t skipped = 0;
    constexpr size_t kReportedSkips = 5;
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string_view raw(content.data() + start, end - start);
        start = end + 1;
        ++lineNumber;

        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') // written on Windows or by an editor
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        std::vector<std::string>& kept = current ? current->kept : registry.keptBeforeKeys;
        if (line.front() == ';' || line.front() == '#')
        {
            kept.emplace_back(line);
            continue;
        }
        if (line.front() == '[' && line.size() >= 2 && line.back() == ']')
        {
            std::string keyPath = NormalKey(line.substr(1, line.size() - 2));
            current = FindKey(registry, keyPath);
            if (!current)
            {
                registry.keys.push_back(Key{keyPath, {}, {}});
                current = &registry.keys.back();
            }
            continue;
        }
        std::optional<Value> value = current ? ParseValueLine(line) : std::nullopt;
        if (!value)
        {
            // A few lines tell what is wrong; a binary file must not flood the log.
            if (++skipped <= kReportedSkips)
                Registry_Warn("registry: %s:%zu: skipped a line that is not a key or a value\n", path.c_str(),
                              lineNumber);
            kept.emplace_back(line);
            continue;
        }
        SetValue(*current, std::move(*value));
    }
    if (skipped > kReportedSkips)
        Registry_Warn("registry: %s: skipped %zu lines in all\n", path.c_str(), skipped);
    return registry;
}

std::string Serialize(const Registry& registry)
{
    std::string out;
    for (const std::string& line : registry.keptBeforeKeys)
        out += line + "\n";
    for (const Key& key : registry.keys)
    {
        if (!out.empty())
            out += "\n";
        out += "[" + key.path + "]\n";
        for (const Value& value : key.values)
        {
            out += value.name.empty() ? std::string("@") : Escape(value.name, true);
            out += "=";
            for (const TypeName& entry : kTypeNames)
                if (entry.type == value.type)
                    out += std::string(entry.name) + ":";
            if (value.type == RegistryType::Dword)
            {
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.number));
                out += digits;
            }
            else
            {
                out += Escape(value.text, false);
            }
            out += "\n";
        }
        for (const std::string& line : key.kept)
            out += line + "\n";
    }
    return out;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return ".";
}

std::string CurrentFilePath()
{
    const char* overridden = std::getenv("ZPX_REGISTRY_FILE");
    if (overridden && *overridden)
        return overridden;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::string folder = (config && config[0] == '/') ? std::string(config) : HomeFolder() + "/.config";
    return folder + "/kestrane/registry.ini";
}

// Reads the file into g_registry. Called with g_Registry_Mutex held.
void Load(const std::string& path)
{
    g_registry = Registry();
    g_loaded = true;
    g_readFailed = false;
    g_loadedPath = path;
    // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
    std::string content;
    const ReadFileResult read = ReadRegularFile(path, kRegistry_Largest_File, content);
    if (read == ReadFileResult::Missing) // a missing file (or folder) is an empty registry
        return;
    if (read != ReadFileResult::Ok)
    {
        Registry_Warn("registry: cannot read %s: it %s\n", path.c_str(),
                      DescribeReadFileResult(read, kRegistry_Largest_File).c_str());
        g_readFailed = true;
        return;
    }
    g_registry = Parse(content, path);
}

void EnsureLoaded()
{
    std::string path = CurrentFilePath();
    if (!g_loaded || path != g_loadedPath)
        Load(path);
}

// Writes content to a temporary file beside path and renames it into place, so a failure leaves the old
// file as it was.
bool WriteRegistryFile(const std::string& path, const std::string& content)
{
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec); // fails later, at mkstemp, if it really failed
    }
    // The preferences are read and then written back: a file a run that keeps a record of what it read (the
    // game) rewrites on purpose.
    AllowFileUpdate(path);
    if (WriteFileAtomically(path, content.data(), content.size()))
        return true;
    const int cause = errno;
    Registry_Warn("registry: cannot write %s: %s\n", path.c_str(), DescribeReplaceFailure(path, cause).c_str());
    return false;
}

// Reads the file again, applies the change to a copy and writes it; the cached registry changes only
// when the file did.
template <typename Change> bool Modify(Change change)
{
    std::string path = CurrentFilePath();
    Load(path);
    if (g_readFailed)
        return false;
    Registry changed = g_registry;
    if (!change(changed))
        return false;
    if (!WriteRegistryFile(path, Serialize(changed)))
        return false;
    g_registry = std::move(changed);
    return true;
}

bool SetValueInFile(const std::string& key, Value value)
{
    std::string keyPath = NormalKey(key);
    if (!IsWritableKey(keyPath))
    {
        Registry_Warn("registry: refused a key path holding a control character\n");
        return false;
    }
    return Modify(
        [&](Registry& registry)
        {
            Key* found = FindKey(registry, keyPath);
            if (!found)
            {
                registry.keys.push_back(Key{keyPath, {}, {}});
                found = &registry.keys.back();
            }
            SetValue(*found, std::move(value));
            return true;
        });
}
} // namespace

RegistryType RegistryGetType(const std::string& key, const std::string& valueName)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    EnsureLoaded();
    const Value* value = FindValue(g_registry, key, valueName);
    return value ? value->type : RegistryType::None;
}

bool RegistryGetString(const std::string& key, const std::string& valueName, std::string& out)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    EnsureLoaded();
    const Value* value = FindValue(g_registry, key, valueName);
    if (!value || value->type == RegistryType::Dword)
        return false;
    out = value->text;
    return true;
}

bool RegistryGetDword(const std::string& key, const std::string& valueName, uint32_t& out)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    EnsureLoaded();
    const Value* value = FindValue(g_registry, key, valueName);
    if (!value || value->type != RegistryType::Dword)
        return false;
    out = value->number;
    return true;
}

bool RegistrySetString(const std::string& key, const std::string& valueName, const std::string& value,
                       RegistryType type)
{
    if (type != RegistryType::String && type != RegistryType::ExpandString && type != RegistryType::MultiString)
        return false;
    Value entry;
    entry.name = valueName;
    entry.type = type;
    entry.text = value;
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    return SetValueInFile(key, std::move(entry));
}

bool RegistrySetDword(const std::string& key, const std::string& valueName, uint32_t value)
{
    Value entry;
    entry.name = valueName;
    entry.type = RegistryType::Dword;
    entry.number = value;
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    return SetValueInFile(key, std::move(entry));
}

bool RegistryCreateKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    std::string keyPath = NormalKey(key);
    if (!IsWritableKey(keyPath))
    {
        std::fprintf(stderr, "registry: refused a key path holding a control character\n");
        return false;
    }
    {
        // A key already there is opened without writing the file.
        Load(CurrentFilePath());
        if (!g_readFailed && FindKey(g_registry, keyPath) != nullptr)
            return true;
    }
    return Modify(
        [&](Registry& registry)
        {
            if (FindKey(registry, keyPath) == nullptr)
                registry.keys.push_back(Key{keyPath, {}, {}});
            return true;
        });
}

bool RegistryKeyExists(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    Load(CurrentFilePath());
    return !g_readFailed && FindKey(g_registry, NormalKey(key)) != nullptr;
}

bool RegistryDeleteValue(const std::string& key, const std::string& valueName)
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    std::string keyPath = NormalKey(key);
    return Modify(
        [&](Registry& registry)
        {
            Key* found = FindKey(registry, keyPath);
            if (!found)
                return false;
            for (size_t i = 0; i < found->values.size(); ++i)
                if (EqualIgnoringCase(found->values[i].name, valueName))
                {
                    found->values.erase(found->values.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            return false;
        });
}

std::string RegistryFilePath()
{
    return CurrentFilePath();
}

void RegistryReload()
{
    std::lock_guard<std::mutex> lock(g_Registry_Mutex);
    g_loaded = false;
    g_registry = Registry();
}
} // namespace platform

// Typed reads of level-file keys with the log line a missing key gets, shared by the level loader and the
// trigger initialisers. Each read searches from the parser's cursor unless told otherwise.
#pragma once

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GEReadCount.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

/// The parser's code of a key that is absent.
constexpr int kKeyMissing = 13;
/// The game's general failure: a name that does not resolve or a bad value.
constexpr int kGameFailure = 177;

/// The key of the level file at which the current load failed (empty while none): the level load names it,
/// with the file, in its failure line.
inline std::string gKLevelFailedKey;
inline void KLevelKeyFailed(const char* key)
{
    if (gKLevelFailedKey.empty())
        gKLevelFailedKey = key;
}
/// A failure of the level load at a key: names the key (KLevelKeyFailed), logs the line and gives the code.
inline int KLevelKeyError(const char* key, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline int KLevelKeyError(const char* key, int code, const char* format, ...)
{
    KLevelKeyFailed(key);
    va_list args;
    va_start(args, format);
    GELogV(nullptr, format, args);
    va_end(args);
    return code;
}

/// The most entries one list of a level file gives: characters ([NB_PERSO]), objects ([NB_OBJECT]), cameras
/// ([NB_CAMERA]), sounds ([NB_SOUND], also a random group's members), and a trigger block's lists (a camera
/// change's characters, a lock's picking steps ([SEQUENCE]), the lights a switch puts out ([NB_OBJECTS]), the
/// triggers a floor tile sets off ([NB_TRIGGER])). Far above any level (a few dozen), far below what would stall
/// the load.
constexpr int kMaxLevelListCount = 4096;
/// The most copies an object's stack is given ([STACK_ADD]): each is an object loaded with the level, with its
/// damage zone; a pile the hero picks up holds a handful.
constexpr int kMaxLevelStackCount = 256;

/// A count of a level file checked where it is read: 0 within the bound; past it 177, logged with the key, the
/// value and the bound, and the key named as the load's failure. A negative count reads no entry, as 0 does,
/// and is left to its reader.
inline int KLevelListCount(const char* key, int64_t count, int bound = kMaxLevelListCount)
{
    if (count <= bound)
        return 0;
    (void)GECheckCount(key, "count", count, 0, bound);
    KLevelKeyFailed(key);
    return kGameFailure;
}

class KKeys
{
public:
    /// blockKey: the key that starts the next block (a trigger block ends where the next "[TYPE]" is); a key
    /// found behind it belongs to another block and counts as missing (the cursor is left where it was).
    /// Null: no bound.
    explicit KKeys(GEParser* parser, const char* blockKey = "[TYPE]") : m_pParser(parser), m_pBlockKey(blockKey) {}

    /// Required reads: the parser's code, logged as "<what> failed for key <key>" (what: the parser operation).
    int String(const char* key, std::string& out, bool fromStart = false)
    {
        char* value = nullptr;
        const int result = Bounded(fromStart, [&] { return m_pParser->GetString(key, &value, fromStart, false); });
        if (result != 0)
        {
            delete[] value; // a value found behind the block's end belongs to another block
            return Failed("GEParser::GetString", key, result);
        }
        out = value;
        delete[] value;
        return 0;
    }
    int Int(const char* key, int32_t& out, bool fromStart = false)
    {
        int value = 0;
        const int result = Bounded(fromStart, [&] { return m_pParser->GetInt(key, &value, fromStart); });
        if (result != 0)
            return Failed("GEParser::GetInt", key, result);
        out = value;
        return 0;
    }
    int Float(const char* key, float& out, bool fromStart = false)
    {
        float value = 0.0f;
        const int result = Bounded(fromStart, [&] { return m_pParser->GetFloat(key, &value, fromStart); });
        if (result != 0)
            return Failed("GEParser::GetFloat", key, result);
        out = value;
        return 0;
    }
    int Bool(const char* key, bool& out, bool fromStart = false)
    {
        uint8_t value = 0;
        const int result = Bounded(fromStart, [&] { return m_pParser->GetBool(key, &value, fromStart); });
        if (result != 0)
            return Failed("GEParser::GetBool", key, result);
        out = value != 0;
        return 0;
    }

    /// Optional reads: 0 with the value, kKeyMissing (not logged) when the key is absent, or the parser's
    /// code (logged) for a key without a usable value.
    int OptString(const char* key, std::string& out)
    {
        return Quiet([&] { return String(key, out); });
    }
    int OptInt(const char* key, int32_t& out)
    {
        return Quiet([&] { return Int(key, out); });
    }
    int OptFloat(const char* key, float& out)
    {
        return Quiet([&] { return Float(key, out); });
    }
    int OptBool(const char* key, bool& out)
    {
        return Quiet([&] { return Bool(key, out); });
    }

    GEParser* Parser() const { return m_pParser; }

private:
    /// Runs a search from the cursor; a key found behind the next block key counts as missing.
    template <typename Search> int Bounded(bool fromStart, Search search)
    {
        if (fromStart || m_pBlockKey == nullptr)
            return search();
        const size_t start = m_pParser->GetCursor();
        const int next = m_pParser->FindKey(m_pBlockKey, nullptr, false);
        const size_t end = next == 0 || next == 6 ? m_pParser->GetCursor() : SIZE_MAX;
        m_pParser->SetCursor(start);
        const int result = search();
        if (result == 0 && m_pParser->GetCursor() > end)
        {
            m_pParser->SetCursor(start);
            return kKeyMissing;
        }
        return result;
    }

    int Failed(const char* what, const char* key, int result)
    {
        m_bLastMissing = result == kKeyMissing;
        if (!m_bQuiet || !m_bLastMissing)
        {
            GELog("%s failed for key %s", what, key);
            KLevelKeyFailed(key);
        }
        return result;
    }
    template <typename Read> int Quiet(Read read)
    {
        m_bQuiet = true;
        const int result = read();
        m_bQuiet = false;
        return result;
    }

    GEParser* m_pParser;
    const char* m_pBlockKey;
    bool m_bLastMissing = false;
    bool m_bQuiet = false;
};

// GEParser: reader of the keyword text files that hold every configuration and content text of the game.
//
// A keyword file is a flat text of tokens separated by spaces and line ends; a key such as "[NB_PERSO]" is
// followed by its value on the same line or on the next one(s). The parser loads one file whole (through
// the big-file manager), ANSI (Windows-1252) or UTF-16LE introduced by the bytes FF FE, and answers typed
// queries by key. Every token is a candidate key, values and comments included, and keys compare exactly
// (case-sensitive); in UTF-16 files the token is converted to Windows-1252 before it is compared.
//
// One cursor: a search either starts at the beginning of the text (fromStart true) or at the cursor, which
// a successful search leaves just after the key found (never past its value). Readers of repeated blocks
// ask for the next occurrence of a key from the cursor; a failed search leaves the cursor where it was.
// The text ends at its first zero character.
//
// Codes: 0 success, 4 file not found or unreadable, 6 key without value, 7 value missing or malformed,
// 13 key not found, 99 value longer than the caller's buffer.
//
// Strings handed to the caller through an output pointer are new heap blocks the caller frees with
// delete[]; with the short forms the parser keeps the block (GetLastString, GetLastLine) until the next
// such call or its destruction. With keepUnicode in a UTF-16 file the block holds UTF-16LE ending with a
// 16-bit zero; otherwise it holds Windows-1252 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GEVector3;

class GEParser
{
public:
    GEParser() = default;
    ~GEParser();
    GEParser(const GEParser&) = delete;
    GEParser& operator=(const GEParser&) = delete;

    /// Reads the file whole (a data path, through the big-file manager); replaces any text loaded before.
    /// 4 when it cannot be opened or is read short.
    [[nodiscard]] int Load(const char* path);
    /// Takes a copy of size bytes of text as if it had been loaded from a file (tests, tools, generated
    /// keyword texts). 0, or 4 when memory runs out.
    [[nodiscard]] int LoadFromMemory(const void* data, size_t size);

    /// Finds the key; on success the cursor and *outPosition (when given) point just after the key and the
    /// line ends that follow it. 0; 6 when the key is followed by nothing, '/' or '[' (except keys that
    /// begin with "[END", which close blocks and take no value); 13 when absent.
    int FindKey(const char* key, const char** outPosition, bool fromStart);
    /// Copies the value token (in the file's encoding) into buffer of bufferSize bytes, with a terminator
    /// (two zero bytes in UTF-16). 99 when it does not fit.
    int InitGet(const char* key, char* buffer, size_t bufferSize, bool fromStart);
    /// The value as atoi / atoi stored unsigned / atof would read it (a non-number reads as 0).
    int GetInt(const char* key, int* out, bool fromStart);
    int GetUnsignedInt(const char* key, unsigned* out, bool fromStart);
    int GetFloat(const char* key, float* out, bool fromStart);
    /// Three numbers after the key, on one line or several; 7 when fewer than three.
    int GetVector(const char* key, GEVector3* out, bool fromStart);
    /// The value word (at most 255 characters in ANSI, 127 in UTF-16); 7 when there is none. out null: the
    /// parser keeps it (GetLastString).
    int GetString(const char* key, char** out, bool fromStart, bool keepUnicode);
    int GetString(const char* key, bool fromStart, bool keepUnicode);
    const char* GetLastString() const { return m_pLastString; }
    /// The characters after the key up to the next white space (leading spaces and tabs skipped) into
    /// buffer of bufferSize bytes; 7 when empty, 99 when it does not fit.
    int GetWord(const char* key, char* buffer, size_t bufferSize, bool fromStart);
    /// The rest of the line after the key (spaces after the key kept; a carriage return before the line
    /// feed dropped). out null: the parser keeps it (GetLastLine).
    int GetLine(const char* key, char** out, bool fromStart, bool keepUnicode);
    int GetLine(const char* key, bool fromStart, bool keepUnicode);
    const char* GetLastLine() const { return m_pLastLine; }
    /// 0 when the key is present, also without a value; else 13.
    int KeyExists(const char* key, bool fromStart);
    /// *out := 1 when the value is "oui", "true", "yes" or "on" ignoring case, else 0 (also for no value
    /// word). 0 or the search's code.
    int GetBool(const char* key, uint8_t* out, bool fromStart);

    /// The cursor (a character index), to come back to a place of the text later: readers of blocks that
    /// may come in any order search each kind from the same mark.
    size_t GetCursor() const { return m_Cursor; }
    /// Puts the cursor back at a place GetCursor gave (clamped to the end of the text).
    void SetCursor(size_t cursor) { m_Cursor = cursor < m_Chars ? cursor : m_Chars; }

    bool IsUnicode() const { return m_Unicode; }
    /// Text length in bytes, without the byte-order mark.
    size_t GetLength() const { return m_Length; }

private:
    /// Takes buffer (size bytes of file, room for the padding after them) as the text, in place.
    void Adopt(char* buffer, size_t size);
    /// Character (byte or 16-bit unit) at a character index; 0 past the end.
    unsigned Char(size_t index) const;
    const char* PointerAt(size_t index) const;
    /// Finds the key and returns the character index just after it, or a code through result.
    int Find(const char* key, bool fromStart, size_t& index);
    /// The ANSI search from pos.
    int FindAnsi(const char* key, size_t keyLength, size_t pos, size_t& index);
    /// A key token matched, ending at pos: skips the line ends and checks for a value.
    int Found(const char* key, size_t pos, size_t& index);
    /// Converts characters [first, last) to Windows-1252, at most maxBytes - 1 of them, with a terminator.
    size_t Convert(size_t first, size_t last, char* out, size_t maxBytes) const;
    /// Copies characters [first, last) as the caller wants them into a new heap block.
    char* Extract(size_t first, size_t last, bool keepUnicode) const;
    /// The ANSI "%255s" word at index: white space skipped, then up to 255 non-space characters.
    bool ScanWord(size_t index, size_t& first, size_t& last) const;
    static void Replace(char*& slot, char* value);
    /// InitGet into value, converted to Windows-1252 in UTF-16 files; logs failure for codes other than 13.
    int GetNumberText(const char* key, bool fromStart, char* value, size_t size, const char* failure);

    char* m_pBuffer = nullptr;        // the text followed by zero bytes
    std::vector<size_t> m_LongTokens; // ANSI: starts of the tokens longer than the key search takes
    size_t m_Chars = 0;               // characters of text (bytes in ANSI, 16-bit units in UTF-16)
    size_t m_Cursor = 0;              // character index just after the last key found
    size_t m_PreviousCursor = 0;      // the cursor when the last search began
    size_t m_Length = 0;              // text length in bytes
    char* m_pLastString = nullptr;
    char* m_pLastLine = nullptr;
    bool m_Unicode = false;
};

// PROGRESSIVE_STORE_BUILDER ('PSTO'): the scene-file writer for files that a viewer loads progressively.
//
// It writes what STORE_BUILDER writes and adds two passes, each behind its own field:
// - "prog" (0x01 'pro', default 1): the levels an object writes between Begin_Progressive and
//   End_Progressive (each direct chunk or list is one level) are kept aside and appended at the end of the
//   root list, one 'pro!' list per level holding a 'pro!' chunk (the object's u32 'def!' index) and the
//   level as one plain chunk (identifier: the level's own, or its list type for a list level, whose data
//   then starts with that type). Levels go round-robin: the first level of every object in the order they
//   began progressive data, then every second level, and so on.
// - "zip" (0x01 'zip', default 1): once the file is complete, Close rewrites it with every list directly
//   inside the root replaced by a 'zip!' chunk {list type, u32 list size, raw deflate data of the list's
//   contents}; all 'zip!' chunks form one deflate stream (ZIP_SAVE). The complete uncompressed file is kept
//   in a temporary file; the pass reads it back through the core's reader ('STOR') and writes the new one
//   through a plain 'STOB', which puts it in place only once it is complete, so the destination is
//   replaced once and an interrupt leaves the old file. When the pass fails the uncompressed file is put
//   in place instead; the pass's code is kept (Get_Compression_Result) and logged.
//
// With both fields off the file is byte for byte what STORE_BUILDER writes. Codes as STORE_BUILDER.
#pragma once

#include "frame/StoreBuilder.h"
#include "zpx/classdecl.h"

#include <vector>

namespace zpx_tools_field
{
constexpr ZPX_ID Prog = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'r', 'o'); // PROGRESSIVE_STORE_BUILDER: "prog"
constexpr ZPX_ID Zip = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'z', 'i', 'p');  // PROGRESSIVE_STORE_BUILDER: "zip"
} // namespace zpx_tools_field

class PROGRESSIVE_STORE_BUILDER : public STORE_BUILDER
{
public:
    PROGRESSIVE_STORE_BUILDER();
    ~PROGRESSIVE_STORE_BUILDER() override;

    /// As STORE_BUILDER::Open; the progressive data and a pending compression of a previous file are
    /// finished or dropped first.
    [[nodiscard]] int Open(const char* path) override;
    /// Ends the file; when it was completed with zip on, runs the compression pass on it.
    void Close() override;
    /// Ending the root list also appends the progressive section (prog on) and notes the compression.
    [[nodiscard]] int End_Chunk() override;
    /// While the object's own list is the current list (prog on): the object gets its 'def!', and its
    /// next chunks and lists, each one level, are kept aside until End_Progressive. Otherwise nothing.
    void Begin_Progressive() override;
    void End_Progressive() override;

    /// Code of the last compression pass: 0 when it succeeded or none ran, else why the file stayed
    /// uncompressed. Reset by Open.
    [[nodiscard]] virtual int Get_Compression_Result() const { return m_Compression_Result; }
    /// Code of the last Close that had a complete file to put in place: 0 when the file (compressed or not) is in
    /// place, else why the destination was left as it was. Reset by Open.
    [[nodiscard]] int Get_Close_Result() const { return m_Close_Result; }

    ZPX_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    /// One object's progressive data: its 'pro!' list in the side tree, its object record, its next level.
    struct PROGRESSIVE_RECORD
    {
        CHUNK_NODE* List;
        int32_t Record;
        int32_t Level;
    };

    [[nodiscard]] int Append_Progressive();
    /// Writes the complete file source to path with its top-level lists compressed. 0 or the code that
    /// stopped it (path is then as it was).
    [[nodiscard]] int Compress_File(const std::string& source, const std::string& path);
    void Drop_Progressive();

    int32_t m_Prog = 1;
    int32_t m_Zip = 1;
    FILE_CONTEXT m_Side; // the levels, kept aside until the root ends
    int32_t m_Compression_Pending = 0;
    int m_Compression_Result = 0;
    int m_Close_Result = 0; // see Get_Close_Result
    std::vector<PROGRESSIVE_RECORD> m_Progressive;
};

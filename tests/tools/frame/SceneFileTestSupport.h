// Helpers of the scene-file writer tests: byte fixtures written as hex dumps, a walk that checks a file's
// chunk sizes, a raw inflater for 'zip!' chunks, and a scripted test object ('TSCR') whose Save_Chunks
// stores, references and writes exactly what a test lists, so that a file's bytes follow from the script
// alone. A material stand-in ('TMTL', derived from 'MATL') and a compressor that fails ('TZIP', derived
// from 'ZIPW') go with it.
#pragma once

#include "ToolsTestSupport.h"
#include "frame/StoreBuilder.h"
#include "frame/ZipSave.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scene_file_test
{
using Bytes = std::vector<uint8_t>;

constexpr ZPX_ID kScripted = ZPX_ID_OF("TSCR");
constexpr ZPX_ID kTest_Material = ZPX_ID_OF("TMTL");
constexpr ZPX_ID kFailing_Zip = ZPX_ID_OF("TZIP");

/// Registers the test classes with the kernel (once).
void Register_Test_Classes();

/// Bytes from a dump: pairs of hex digits, and four characters in single quotes for an identifier
/// ('RIFF' gives 52 49 46 46); spaces and line breaks are ignored.
Bytes Hex(const char* dump);
Bytes Cat(std::initializer_list<Bytes> parts);
/// The version chunk of the writer: 'QS.v', size 40, the numbers 8 1 81 1015, "$zpx.ver", "1.8.1015.81".
Bytes Version_Chunk();
/// A dump of bytes for failure messages: 16 to a line.
std::string Dump(const Bytes& bytes);

Bytes Read_File(const std::string& path);
/// File names in the folder, sorted.
std::vector<std::string> Files_In(const std::string& folder);

/// One chunk of a file as a flat walk sees it.
struct WALKED
{
    int Depth;
    ZPX_ID Name;      // identifier, or list type
    ZPX_ID Container; // 0 for a plain chunk
    size_t Offset;    // of the header
    Bytes Data;       // plain chunks only
};
/// Walks a file on its own, checking that every list's size is 4 plus its contents and every odd chunk is
/// followed by a zero pad byte; false (with the walk so far) when they are not.
bool Walk_File(const Bytes& file, std::vector<WALKED>& out);

/// The file with every 'zip!' chunk of its root list inflated back into the list it stands for (one raw
/// inflater over all of them in order). Fails the test and returns nothing when a chunk does not inflate to
/// exactly its list's contents.
Bytes Unzip_File(const Bytes& file);

/// One level of progressive data: a plain chunk, or a list whose Data are its contained chunks.
struct LEVEL
{
    ZPX_ID Id;
    Bytes Data;
    bool List = false;
};

/// The script of a scripted test object: a list of steps that Save_Chunks plays in order. Reading a file
/// fills the same list from the chunks the reader hands over, so a loaded object can be compared with the
/// original (Describe) and saved again.
class SCRIPT
{
public:
    enum class KIND
    {
        Store,      // Store_Object (object or reference chunk)
        Reference,  // a 'ref ' chunk holding Write_Reference
        Data,       // Write_Chunk (id, bytes)
        Levels,     // Begin_Progressive, each level as a chunk or a list, End_Progressive
        Empty_List, // Begin_List (id, null), End_List
    };
    struct STEP
    {
        KIND Kind;
        ZPX_REFERENCE* Object; // held
        ZPX_ID Id;
        Bytes Data;
        std::vector<LEVEL> Levels;
    };

    explicit SCRIPT(ZPX_REFERENCE* owner) : m_Owner(owner) {}
    ~SCRIPT() { Clear(); }
    SCRIPT(const SCRIPT&) = delete;
    SCRIPT& operator=(const SCRIPT&) = delete;

    int Save(ZPX_STORE_BUILDER* builder);
    int Load(ZPX_ID id, ZPX_STORAGE* storage);

    SCRIPT* Store(ZPX_REFERENCE* object);
    SCRIPT* Store(SCRIPT* script) { return Store(script->Object()); }
    SCRIPT* Reference(ZPX_REFERENCE* object);
    SCRIPT* Reference(SCRIPT* script) { return Reference(script->Object()); }
    SCRIPT* Data(const char* id, const Bytes& data);
    SCRIPT* Levels(std::vector<LEVEL> levels);
    SCRIPT* Empty_List(const char* id);
    /// Lets go of every object of the script (breaks cycles before the objects are released).
    void Clear();
    const std::vector<STEP>& Steps() const { return m_Steps; }
    /// The object that plays this script.
    ZPX_REFERENCE* Object() const { return m_Owner; }

private:
    ZPX_REFERENCE* m_Owner;
    std::vector<STEP> m_Steps;
};

/// The script of a scripted object ('TSCR' or 'TMTL'), null for any other object.
SCRIPT* Script_Of(ZPX_REFERENCE* object);

/// A new, held scripted object: 'TSCR' (a bare reference object), or 'TMTL' (a material whose chunks are
/// only its script).
SCRIPT* New_Scripted(ZPX_ID kind = kScripted);

/// A text for an object tree of scripted objects: class, steps, shared objects by their first number.
/// Levels are listed apart from the other steps (a progressive file hands them over after the body).
std::string Describe(ZPX_REFERENCE* object);
inline std::string Describe(SCRIPT* script)
{
    return Describe(script->Object());
}

/// Store callback that answers the context's int (as intptr_t) for every object.
int Answer_Callback(ZPX_ID list_type, ZPX_REFERENCE* object, ZPX_STORE_BUILDER* builder, void* context);

/// Saves root with writer at path (Open, Store_Object, Close); the first non-zero code.
int Save_With(ZPX_STORE_BUILDER* writer, ZPX_REFERENCE* root, const std::string& path);
/// Loads a file through the kernel; a held object or null.
ZPX_REFERENCE* Load_Held(const std::string& path);
} // namespace scene_file_test

/*
 * Builds the scene files that writer tests need and takes them apart again. A test fills a SCRIPT
 * with steps; when the object is stored, Save_Chunks plays them into the builder, and on loading
 * Load_Chunk turns the chunks back into steps, so the Describe texts of both trees can be
 * compared. The byte helpers parse a file directly from its bytes, without the storage reader, to
 * check sizes and to expand compressed lists. The kernel must know the test classes before it can
 * make one: New_Scripted registers them itself, but Load_Held does not. Steps hold references to
 * their objects until Clear runs, at the latest in the script's destructor.
 */
#include "SceneFileTestSupport.h"

#include "frame/ToolIds.h"
#include "zpx/endian.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <zlib.h>

namespace scene_file_test
{
namespace
{
constexpr ZPX_ID kRef = ZPX_ID_OF("ref ");
constexpr ZPX_ID kList_Level = ZPX_ID_OF("lvls");

// Declared ahead because the class infos below need the creators, the classes need the infos, and
// the creators need the complete classes.
ZPX_REFERENCE* Create_Scripted();
ZPX_REFERENCE* Create_Test_Material();
ZPX_REFERENCE* Create_Failing_Zip();

ZPX_CLASS_INFO g_Scripted = {kScripted,    nullptr, Create_Scripted, "TEST_SCRIPTED", 0, nullptr, nullptr,
                             zpx_id::SELF, 0};
ZPX_CLASS_INFO g_Test_Material = {kTest_Material, nullptr, Create_Test_Material, "TEST_MATERIAL", 0, nullptr, nullptr,
                                  zpx_id::MATL,   0};
ZPX_CLASS_INFO g_Failing_Zip = {
    kFailing_Zip, nullptr, Create_Failing_Zip, "TEST_FAILING_ZIP", 0, nullptr, nullptr, zpx_tools_id::ZIPW, 0};

// A bare reference object and a material that play a script.
class SCRIPTED final : public ZPXC_REFERENCE
{
public:
    // The script only stores this pointer as its owner, so handing it over before construction has
    // finished does no harm.
    SCRIPTED() : Script(this) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &g_Scripted; }
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override { return Script.Save(builder); }
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override { return Script.Load(id, storage); }
    SCRIPT Script;
};

class TEST_MATERIAL final : public ZPX_MATERIAL
{
public:
    TEST_MATERIAL() : Script(this) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &g_Test_Material; }
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override { return Script.Save(builder); }
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override { return Script.Load(id, storage); }
    SCRIPT Script;
};

// A compressor whose second Compress fails as a full memory would: the pass has then written a part of
// the new file already.
class FAILING_ZIP final : public ZIP_SAVE
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &g_Failing_Zip; }
    int Compress(const void* data, uint32_t size) override
    {
        // The count belongs to the object and is never reset, so the first call compresses
        // normally and each later one fails without touching the stream.
        if (++m_Calls >= 2)
            return Z_MEM_ERROR;
        return ZIP_SAVE::Compress(data, size);
    }

private:
    int m_Calls = 0;
};

ZPX_REFERENCE* Create_Scripted()
{
    return new (std::nothrow) SCRIPTED();
}
ZPX_REFERENCE* Create_Test_Material()
{
    return new (std::nothrow) TEST_MATERIAL();
}
ZPX_REFERENCE* Create_Failing_Zip()
{
    return new (std::nothrow) FAILING_ZIP();
}

// Tests only the first two characters, which sit in the low 16 bits: 'lvls' matches as well as any
// other identifier that starts with 'lv'. Data steps with such an identifier would therefore load
// as levels.
bool Is_Level(ZPX_ID id)
{
    return (id & 0xffff) == ZPX_MAKE_ID('l', 'v', 0, 0);
}

// Takes the four bytes in memory order, which on a little-endian machine is the order of the
// characters in the file. The explicit length keeps zero bytes in the text.
std::string Id_Text(ZPX_ID id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

// Writes the high half of a byte first, so 0x4a gives "4a", the same order that Hex reads.
std::string Hex_Text(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Checks the chunks in [begin, end) and appends them in file order, a list before its contents. A
// list's children are walked with the list's own end as the limit, so a child that reaches beyond
// its parent fails even when the file goes on. What was found before a failure stays in out.
bool Walk(const Bytes& file, size_t begin, size_t end, int depth, std::vector<WALKED>& out)
{
    for (size_t pos = begin; pos < end;)
    {
        // This test has to come first: with fewer than 8 bytes left, the subtraction in the size
        // check below would wrap around to a huge number.
        if (end - pos < 8)
            return false;
        ZPX_ID id = zpx_le::Get_U32(&file[pos]);
        uint32_t size = zpx_le::Get_U32(&file[pos + 4]);
        if (size > end - pos - 8)
            return false;
        bool list = id == ZPX_ID_OF("RIFF") || id == ZPX_ID_OF("LIST");
        if (list)
        {
            // The size of a list includes its four-byte type. A size of exactly 4 is an empty
            // list: the inner walk then begins at its own end and succeeds at once.
            if (size < 4)
                return false;
            out.push_back({depth, zpx_le::Get_U32(&file[pos + 8]), id, pos, {}});
            if (!Walk(file, pos + 12, pos + 8 + size, depth + 1, out))
                return false;
        }
        else
            out.push_back(
                {depth, id, 0, pos, Bytes(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + size))});
        pos += 8 + size;
        // The pad byte is not part of the chunk's size but must lie within the enclosing range. A
        // chunk of size 5 at offset 0 ends at 13, has its pad there, and the next one starts at
        // 14.
        if (size & 1)
        {
            if (pos >= end || file[pos] != 0)
                return false;
            ++pos;
        }
    }
    return true;
}

void Put_U32(Bytes& out, uint32_t value)
{
    uint8_t word[4];
    zpx_le::Put_U32(word, value);
    out.insert(out.end(), word, word + 4);
}
} // namespace

void Register_Test_Classes()
{
    // The static runs the registration on the first call only and remembers the outcome, so after
    // a failure each later call fails its test too. ASSERT_TRUE leaves just this function; the
    // caller goes on.
    static const bool registered = []
    {
        ZPX_KERNEL* kernel = tools_test::Kernel();
        return kernel != nullptr && kernel->Register_Class(&g_Scripted) == ZPX_OK &&
               kernel->Register_Class(&g_Test_Material) == ZPX_OK && kernel->Register_Class(&g_Failing_Zip) == ZPX_OK;
    }();
    ASSERT_TRUE(registered) << "the test classes could not be registered";
}

// Does not check its input: the two digits of a byte must stand together, and a quote must be
// followed by four characters and a closing quote.
Bytes Hex(const char* dump)
{
    Bytes out;
    // Setting bit 0x20 turns capitals into small letters, so 'F' and 'f' both give 15.
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (const char* p = dump; *p != '\0';)
    {
        if (*p == ' ' || *p == '\n')
            ++p;
        else if (*p == '\'')
        {
            // Copies the four characters as they are and then steps over six: both quotes and the
            // text between them.
            out.insert(out.end(), p + 1, p + 5);
            p += 6;
        }
        else
        {
            out.push_back(static_cast<uint8_t>(value(p[0]) << 4 | value(p[1])));
            p += 2;
        }
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Version_Chunk()
{
    // The size field 28000000 is little-endian for 40: 8 bytes of numbers, 9 and 12 bytes for the
    // two texts with their closing zeros, and 11 zero bytes to fill up.
    return Hex("'QS.v' 28000000  0800 0100 5100 f703"
               "  247a70782e76657200"       // "$zpx.ver"
               "  312e382e313031352e383100" // "1.8.1015.81"
               "  0000000000000000000000");
}

std::string Dump(const Bytes& bytes)
{
    std::string text;
    // The last line may be shorter: 20 bytes give one line of 32 digits and one of 8. Since Hex
    // skips line breaks, a dump can be used as a fixture again.
    for (size_t i = 0; i < bytes.size(); i += 16)
        text += Hex_Text(Bytes(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 16)))) + "\n";
    return text;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes Read_File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Files_In(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so without sorting a comparison with a fixed list
    // would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

bool Walk_File(const Bytes& file, std::vector<WALKED>& out)
{
    out.clear();
    return Walk(file, 0, file.size(), 0, out);
}

Bytes Unzip_File(const Bytes& file)
{
    z_stream stream = {};
    // The size is tested first, so no inflater is set up for a file too short to hold the 12-byte
    // root header. The window value -15 selects raw deflate data without a zlib header.
    if (file.size() < 12 || inflateInit2(&stream, -15) != Z_OK)
    {
        ADD_FAILURE() << "no file or no inflater";
        return {};
    }
    // The root header is copied with its old size, which is replaced at the end once the expanded
    // length is known.
    Bytes out(file.begin(), file.begin() + 12);
    size_t end = 8 + size_t(zpx_le::Get_U32(&file[4]));
    bool ok = end <= file.size();
    for (size_t pos = 12; ok && pos < end;)
    {
        ZPX_ID id = zpx_le::Get_U32(&file[pos]);
        uint32_t size = zpx_le::Get_U32(&file[pos + 4]);
        // The pad byte belongs to the step: a chunk of size 5 takes 8 + 5 + 1 = 14 bytes.
        size_t next = pos + 8 + size + (size & 1);
        if (id != ZPX_ID_OF("zip!"))
        {
            out.insert(out.end(), file.begin() + long(pos), file.begin() + long(next));
            pos = next;
            continue;
        }
        // A 'zip!' chunk starts with the type and the size of the list it replaces; the compressed
        // bytes follow at offset 16, which is why 8 is taken off its size below.
        ZPX_ID type = zpx_le::Get_U32(&file[pos + 8]);
        uint32_t list_size = zpx_le::Get_U32(&file[pos + 12]);
        Put_U32(out, ZPX_ID_OF("LIST"));
        Put_U32(out, list_size);
        Put_U32(out, type);
        // Exactly the list's contents, and every input byte used: one byte more of room shows an overrun.
        Bytes contents(list_size - 4 + 1);
        stream.next_in = const_cast<Bytef*>(&file[pos + 16]);
        stream.avail_in = size - 8;
        stream.next_out = contents.data();
        stream.avail_out = static_cast<uInt>(contents.size());
        // The stream is deliberately not reset between chunks, since later data may refer back to
        // earlier output. Z_BUF_ERROR only says that no more progress was possible, so the counts
        // decide; Z_STREAM_END is refused because the stream has to continue across chunks.
        int result = inflate(&stream, Z_SYNC_FLUSH);
        size_t produced = contents.size() - stream.avail_out;
        if ((result != Z_OK && result != Z_BUF_ERROR) || stream.avail_in != 0 || produced != list_size - 4)
        {
            ADD_FAILURE() << "'zip!' chunk of list '" << Id_Text(type) << "' inflates to " << produced
                          << " bytes, expected " << list_size - 4 << " (zlib " << result << ")";
            ok = false;
        }
        out.insert(out.end(), contents.begin(), contents.begin() + long(produced));
        // The pad depends on the expanded list's size, not on that of the compressed chunk, whose
        // own pad was skipped through next.
        if (list_size & 1)
            out.push_back(0);
        pos = next;
    }
    inflateEnd(&stream);
    if (!ok)
        return {};
    // The root size counts everything after the identifier and the size field, hence 8 less than
    // the whole.
    zpx_le::Put_U32(&out[4], static_cast<uint32_t>(out.size() - 8));
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// The scripted objects

SCRIPT* Script_Of(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return nullptr;
    // The class is asked before each cast because the script is a member of two unrelated classes
    // and there is no common base to reach it through.
    if (object->Is_Class(kScripted))
        return &static_cast<SCRIPTED*>(object)->Script;
    if (object->Is_Class(kTest_Material))
        return &static_cast<TEST_MATERIAL*>(object)->Script;
    return nullptr;
}

int SCRIPT::Save(ZPX_STORE_BUILDER* builder)
{
    // Stops at the first step that fails and returns its code, so the tests see the builder's own
    // error.
    for (const STEP& step : m_Steps)
    {
        int result = ZPX_OK;
        switch (step.Kind)
        {
        case KIND::Store:
            result = builder->Store_Object(step.Object);
            break;
        case KIND::Reference:
        {
            builder->Begin_Chunk(kRef, 0);
            result = builder->Write_Reference(step.Object);
            // The chunk is ended even when writing the reference failed, and the earlier error
            // takes precedence over that of End_Chunk.
            int ended = builder->End_Chunk();
            result = result != ZPX_OK ? result : ended;
            break;
        }
        case KIND::Data:
            result = builder->Write_Chunk(step.Id, step.Data.data(), static_cast<uint32_t>(step.Data.size()));
            break;
        case KIND::Levels:
            builder->Begin_Progressive();
            for (const LEVEL& level : step.Levels)
            {
                if (!level.List)
                    result = builder->Write_Chunk(level.Id, level.Data.data(), uint32_t(level.Data.size()));
                else
                {
                    result = builder->Begin_List(level.Id, nullptr);
                    // The data of a list level already consists of complete chunks, so it is
                    // written raw, with no header added.
                    if (result == ZPX_OK)
                        result = builder->Write(level.Data.data(), uint32_t(level.Data.size()));
                    if (result == ZPX_OK)
                        result = builder->End_List();
                }
                if (result != ZPX_OK)
                    break;
            }
            // A failed level only leaves the loop, so the progressive section is still ended
            // before the error is returned.
            builder->End_Progressive();
            break;
        case KIND::Empty_List:
            result = builder->Begin_List(step.Id, nullptr);
            if (result == ZPX_OK)
                result = builder->End_List();
            break;
        }
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

int SCRIPT::Load(ZPX_ID id, ZPX_STORAGE* storage)
{
    bool list = storage->List_Id() != 0;
    auto read_all = [&](Bytes& bytes)
    {
        // A list's size includes its four-byte type, which is not part of the contents: size 20
        // means 16 bytes to read. Fewer bytes than asked for count as bad data.
        bytes.resize(list ? storage->Get_Size() - 4 : storage->Get_Size());
        return storage->Read(bytes.data(), uint32_t(bytes.size())) == bytes.size() ? ZPX_OK : ZPX_ERROR_BAD_DATA;
    };
    // Levels must be recognised before the general cases below; a list level would otherwise be
    // recorded as an empty list and lose its data.
    if (Is_Level(id))
    {
        // A list level arrives as a list inside the body, or from the progressive section as a plain chunk
        // whose data starts with the list's type.
        LEVEL level{id, {}, id == kList_Level};
        if (int result = read_all(level.Data))
            return result;
        // Removes the type from the plain form, so both routes give the same level: 16 bytes from
        // the progressive section become the 12 bytes that the list form delivers.
        if (level.List && !list)
            level.Data.erase(level.Data.begin(), level.Data.begin() + 4);
        // Levels that arrive one after another are collected in a single step, as Levels creates
        // them; one that follows another kind of step opens a new one.
        if (m_Steps.empty() || m_Steps.back().Kind != KIND::Levels)
            m_Steps.push_back({KIND::Levels, nullptr, 0, {}, {}});
        m_Steps.back().Levels.push_back(level);
        return ZPX_OK;
    }
    if (storage->Is_Object_Of(zpx_id::SELF))
    {
        ZPX_REFERENCE* object = nullptr;
        if (int result = storage->Read_New_Object(&object))
            return result;
        object->Add_Ref();
        m_Steps.push_back({KIND::Store, object, 0, {}, {}});
        return ZPX_OK;
    }
    if (id == kRef)
    {
        ZPX_REFERENCE* object = nullptr;
        if (int result = storage->Read_Reference(&object))
            return result;
        m_Steps.push_back({KIND::Reference, object, 0, {}, {}});
        return ZPX_OK;
    }
    // Only the identifier is kept here, and the list's contents are not read.
    if (list)
    {
        m_Steps.push_back({KIND::Empty_List, nullptr, id, {}, {}});
        return ZPX_OK;
    }
    STEP step{KIND::Data, nullptr, id, {}, {}};
    if (int result = read_all(step.Data))
        return result;
    m_Steps.push_back(step);
    return ZPX_OK;
}

SCRIPT* SCRIPT::Store(ZPX_REFERENCE* object)
{
    // The step takes its own reference, which Clear gives back, so the caller keeps the one it
    // had. Null is allowed and stays in the script as a step without an object.
    if (object != nullptr)
        object->Add_Ref();
    m_Steps.push_back({KIND::Store, object, 0, {}, {}});
    return this;
}

SCRIPT* SCRIPT::Reference(ZPX_REFERENCE* object)
{
    if (object != nullptr)
        object->Add_Ref();
    m_Steps.push_back({KIND::Reference, object, 0, {}, {}});
    return this;
}

SCRIPT* SCRIPT::Data(const char* id, const Bytes& data)
{
    // Reads exactly four characters, so a shorter identifier must be filled up with spaces, as in
    // "ref ".
    m_Steps.push_back({KIND::Data, nullptr, ZPX_MAKE_ID(id[0], id[1], id[2], id[3]), data, {}});
    return this;
}

SCRIPT* SCRIPT::Levels(std::vector<LEVEL> levels)
{
    m_Steps.push_back({KIND::Levels, nullptr, 0, {}, std::move(levels)});
    return this;
}

SCRIPT* SCRIPT::Empty_List(const char* id)
{
    m_Steps.push_back({KIND::Empty_List, nullptr, ZPX_MAKE_ID(id[0], id[1], id[2], id[3]), {}, {}});
    return this;
}

void SCRIPT::Clear()
{
    std::vector<STEP> steps;
    // The steps are moved out before anything is released, because a release may destroy objects
    // and lead back to this script. A nested Clear then finds an empty list and releases nothing
    // twice, and the loop runs on a local that outlives the owner. In a cycle the destructor is
    // never reached by itself, so a test has to call this.
    steps.swap(m_Steps);
    for (STEP& step : steps)
        if (step.Object != nullptr)
            step.Object->Release();
}

SCRIPT* New_Scripted(ZPX_ID kind)
{
    Register_Test_Classes();
    ZPX_REFERENCE* object = tools_test::Kernel()->Create_Object(kind);
    SCRIPT* script = Script_Of(object);
    // Script_Of returns null for a null object too, so this one test covers both a failed creation
    // and an object of another class.
    if (script == nullptr)
    {
        ADD_FAILURE() << "the kernel makes no scripted object";
        return nullptr;
    }
    // This reference is the caller's. The script lives inside the object, so the pointer is valid
    // only while the object is held; it is given back through Object()->Release().
    object->Add_Ref();
    return script;
}

namespace
{
std::string Describe(ZPX_REFERENCE* object, std::map<ZPX_REFERENCE*, int>& seen)
{
    if (object == nullptr)
        return "null";
    auto found = seen.find(object);
    if (found != seen.end())
        return "#" + std::to_string(found->second);
    int number = static_cast<int>(seen.size()) + 1;
    // The number is entered before the steps are described, so an object that leads back to itself
    // ends as "#1" instead of recursing forever. A root that stores a material and then references
    // it gives "TSCR#1{ store TMTL#2{ } ref #2 }".
    seen[object] = number;
    const ZPX_CLASS_INFO* info = object->Get_Class_Info();
    std::string text = Id_Text(info != nullptr ? info->Id : 0) + "#" + std::to_string(number);
    SCRIPT* script = Script_Of(object);
    if (script == nullptr)
        return text;
    text += "{";
    std::string levels;
    for (const SCRIPT::STEP& step : script->Steps())
    {
        switch (step.Kind)
        {
        case SCRIPT::KIND::Store:
            text += " store " + Describe(step.Object, seen);
            break;
        case SCRIPT::KIND::Reference:
            text += " ref " + Describe(step.Object, seen);
            break;
        case SCRIPT::KIND::Data:
            text += " data '" + Id_Text(step.Id) + "' " + Hex_Text(step.Data);
            break;
        case SCRIPT::KIND::Empty_List:
            text += " list '" + Id_Text(step.Id) + "'";
            break;
        case SCRIPT::KIND::Levels:
            // Levels from all steps of the object are gathered in one text, so neither their place
            // among the other steps nor their division into steps shows in the result.
            for (const LEVEL& level : step.Levels)
                levels += " '" + Id_Text(level.Id) + "'" + (level.List ? "(list) " : " ") + Hex_Text(level.Data);
            break;
        }
    }
    if (!levels.empty())
        text += " levels[" + levels + " ]";
    return text + " }";
}
} // namespace

std::string Describe(ZPX_REFERENCE* object)
{
    // A fresh map starts the numbering at 1 for each call, which makes the texts of two separate
    // trees comparable although their addresses differ.
    std::map<ZPX_REFERENCE*, int> seen;
    return Describe(object, seen);
}

int Answer_Callback(ZPX_ID /*list_type*/, ZPX_REFERENCE* /*object*/, ZPX_STORE_BUILDER* /*builder*/, void* context)
{
    // The context is the number itself, not a pointer to one, and is never dereferenced.
    return static_cast<int>(reinterpret_cast<intptr_t>(context));
}

int Save_With(ZPX_STORE_BUILDER* writer, ZPX_REFERENCE* root, const std::string& path)
{
    if (int result = writer->Open(path.c_str()))
        return result;
    int result = writer->Store_Object(root);
    // Closes the writer after a failed store as well, while a failed Open returns without closing.
    // The code returned is that of Store_Object.
    writer->Close();
    return result;
}

ZPX_REFERENCE* Load_Held(const std::string& path)
{
    ZPX_REFERENCE* object = tools_test::Kernel()->Load_Object(path.c_str(), 0);
    // The added reference belongs to the caller, who has to release the object. A failed load
    // gives null and leaves nothing to release.
    if (object != nullptr)
        object->Add_Ref();
    return object;
}
} // namespace scene_file_test

// Preparing the in-memory image of a scene file: the outermost list kept, 'zip!' chunks inflated into the
// lists they stand for, the tree, the version chunk and the index chunks checked once.
#include "storage/StorageImage.h"

#include "kernel/CoreLog.h"
#include "storage/StorageFiles.h"
#include "zpx/endian.h"
#include "zpx/errors.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <zlib.h>

namespace zpx_core
{
namespace
{
const char* Name_Text(const ZPX_ID& id)
{
    return reinterpret_cast<const char*>(&id);
}

// The image being built is written at a cursor (used) in a buffer that is usually large enough already: the
// spare inflate buffer, or one reserved once for the size the file states. Its bytes are written over, never
// zero-filled first; it grows only when a write would pass its end.
void Make_Room(std::vector<uint8_t>& out, size_t end)
{
    if (out.size() < end)
        out.resize(end);
}

void Put_Bytes(std::vector<uint8_t>& out, size_t& used, const uint8_t* bytes, size_t count)
{
    Make_Room(out, used + count);
    if (count > 0)
        std::memcpy(out.data() + used, bytes, count);
    used += count;
}

void Put_Header(std::vector<uint8_t>& out, size_t& used, ZPX_ID id, uint32_t size)
{
    uint8_t header[8];
    zpx_le::Put_U32(header, id);
    zpx_le::Put_U32(header + 4, size);
    Put_Bytes(out, used, header, 8);
}

void Put_Pad(std::vector<uint8_t>& out, size_t& used)
{
    const uint8_t zero = 0;
    Put_Bytes(out, used, &zero, 1);
}

// One raw inflater for all 'zip!' chunks of a file: the writer compresses them as one deflate stream with a
// sync flush at the end of each chunk, so later chunks may refer back into the data of earlier ones.
class Inflater
{
public:
    Inflater() { m_Ready = inflateInit2(&m_Stream, -15) == Z_OK; }
    ~Inflater()
    {
        if (m_Ready)
            inflateEnd(&m_Stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ready() const { return m_Ready; }

    // Inflates in_size bytes and writes what they yield to out at used, moving used past them. The chunk must
    // yield exactly expected bytes. Output room grows with what actually comes out, never by the size the
    // file claims, so a lying size cannot make us fill more memory than the data really inflates to.
    int Inflate(const uint8_t* in, uint32_t in_size, uint32_t expected, std::vector<uint8_t>& out, size_t& used,
                uint64_t& total, ZPX_ID type)
    {
        // Every chunk ends with a sync flush (an empty stored block: 00 00 FF FF) and none ends the stream.
        static const uint8_t kSyncFlush[4] = {0x00, 0x00, 0xff, 0xff};
        if (in_size > 0 && (in_size < 4 || std::memcmp(in + in_size - 4, kSyncFlush, 4) != 0))
        {
            Core_Log("STOR: 'zip!' chunk of list '%.4s': its deflate data does not end with a sync flush",
                     Name_Text(type));
            return ZPX_ERROR_BAD_DATA;
        }
        const size_t start = used;
        const uint64_t limit = uint64_t(expected) + 1; // one more than expected reveals a chunk that yields too much
        uint64_t room = std::min<uint64_t>(limit, std::max<uint64_t>(uint64_t(1) << 16, uint64_t(in_size) * 4));
        uint64_t produced = 0;
        m_Stream.next_in = const_cast<Bytef*>(in);
        m_Stream.avail_in = in_size;
        for (;;)
        {
            if (total + room > kMaxInflatedBytes + 1)
                room = kMaxInflatedBytes + 1 - total;
            Make_Room(out, start + room);
            uint64_t free_bytes = room - produced;
            m_Stream.next_out = out.data() + start + produced;
            m_Stream.avail_out = static_cast<uInt>(std::min<uint64_t>(free_bytes, 1u << 30));
            uInt before = m_Stream.avail_out;
            int result = inflate(&m_Stream, Z_SYNC_FLUSH);
            produced += before - m_Stream.avail_out;
            if (result == Z_STREAM_END)
            {
                Core_Log("STOR: 'zip!' chunk of list '%.4s': its deflate data ends the stream instead of a sync flush",
                         Name_Text(type));
                return ZPX_ERROR_BAD_DATA;
            }
            else if (result == Z_BUF_ERROR)
            {
                // No progress: either all of this chunk's bytes are used, or they need more output room.
                if (m_Stream.avail_out != 0)
                    break;
            }
            else if (result != Z_OK)
            {
                Core_Log("STOR: 'zip!' chunk of list '%.4s' holds bad deflate data (%s)", Name_Text(type),
                         m_Stream.msg ? m_Stream.msg : "inflate failed");
                return ZPX_ERROR_BAD_DATA;
            }
            if (produced > expected)
            {
                Core_Log("STOR: 'zip!' chunk of list '%.4s': expected %u bytes, found more", Name_Text(type), expected);
                return ZPX_ERROR_BAD_DATA;
            }
            if (total + produced > kMaxInflatedBytes)
            {
                Core_Log("STOR: 'zip!' chunks inflate to more than %llu bytes",
                         static_cast<unsigned long long>(kMaxInflatedBytes));
                return ZPX_ERROR_BAD_DATA;
            }
            if (m_Stream.avail_in == 0 && m_Stream.avail_out != 0)
                break;
            if (m_Stream.avail_out == 0 && produced == room)
                room = std::min<uint64_t>(limit, room * 2);
        }
        if (m_Stream.avail_in != 0)
        {
            Core_Log("STOR: 'zip!' chunk of list '%.4s': %u of its bytes are not part of the deflate stream",
                     Name_Text(type), m_Stream.avail_in);
            return ZPX_ERROR_BAD_DATA;
        }
        if (produced != expected)
        {
            Core_Log("STOR: 'zip!' chunk of list '%.4s': expected %u bytes, found %llu", Name_Text(type), expected,
                     static_cast<unsigned long long>(produced));
            return ZPX_ERROR_BAD_DATA;
        }
        used = start + produced;
        total += produced;
        return ZPX_OK;
    }

private:
    z_stream m_Stream = {};
    bool m_Ready = false;
};

// Deflate yields at most 258 bytes for a length and distance code of one bit each: no honest chunk inflates
// to more than this many bytes per packed byte.
constexpr uint64_t kMaxDeflateRatio = 1032;

// The size of the image the outermost list's chunks state: their own sizes, and for each 'zip!' chunk the
// size of the list it stands for. False when a chunk is malformed, or a stated size is more than its packed
// bytes can yield or than the image may hold: the reader then does not trust it for memory and lets the
// buffer grow with what really arrives (the chunk is reported while it is inflated).
bool Stated_Image_Size(std::span<const uint8_t> file, const Image_Chunk& root, uint64_t& size)
{
    uint64_t inflated = 0;
    size = 12;
    for (size_t pos = root.Data(); pos < root.End;)
    {
        Image_Chunk chunk;
        if (!Parse_Chunk(file, pos, root.End, chunk))
            return false;
        if (chunk.Id == chunk_id::Zip)
        {
            if (chunk.Size < 8)
                return false;
            const uint32_t list_size = zpx_le::Get_U32(&file[chunk.Body + 4]);
            if (list_size < 4 || uint64_t(list_size - 4) > (uint64_t(chunk.Size - 8) + 1) * kMaxDeflateRatio)
                return false;
            inflated += list_size - 4;
            if (inflated > kMaxInflatedBytes)
                return false;
            size += 8 + uint64_t(list_size) + (list_size & 1);
        }
        else
            size += chunk.End - chunk.Offset + (chunk.Size & 1);
        pos = chunk.Next;
    }
    return size - 8 <= UINT32_MAX;
}

// Replaces every 'zip!' chunk directly inside the outermost list by the list it stands for. out may hold an
// earlier image (the spare inflate buffer): it is written over.
int Unzip_Root(std::span<const uint8_t> file, const Image_Chunk& root, std::vector<uint8_t>& out)
{
    Inflater inflater;
    if (!inflater.Ready())
        return ZPX_ERROR_NO_MEMORY;
    // Room for the whole image at once, and one byte more: a chunk's inflation asks for one byte beyond
    // what it states, to see whether it yields too much. A buffer too small is let go before a fresh one is
    // reserved, so that its bytes are not copied; the fresh one is only reserved, so a size that lies costs
    // no memory that is not written.
    uint64_t stated = 0;
    const size_t want = Stated_Image_Size(file, root, stated) ? size_t(stated) + 1 : file.size();
    if (out.capacity() < want)
    {
        std::vector<uint8_t>().swap(out);
        out.reserve(want);
    }
    size_t used = 0;
    Put_Header(out, used, root.Id, 0);
    Put_Bytes(out, used, file.data() + root.Body, 4);
    uint64_t total = 0;
    for (size_t pos = root.Data(); pos < root.End;)
    {
        Image_Chunk chunk;
        if (!Parse_Chunk(file, pos, root.End, chunk))
        {
            Core_Log("STOR: the chunk at offset %zu passes the end of the outermost list (%zu)", pos, root.End);
            return ZPX_ERROR_BAD_DATA;
        }
        if (chunk.Id == chunk_id::Zip)
        {
            if (chunk.Size < 8)
            {
                Core_Log("STOR: 'zip!' chunk at offset %zu: expected at least 8 bytes, found %u", pos, chunk.Size);
                return ZPX_ERROR_BAD_DATA;
            }
            ZPX_ID type = zpx_le::Get_U32(&file[chunk.Body]);
            uint32_t list_size = zpx_le::Get_U32(&file[chunk.Body + 4]);
            if (list_size < 4)
            {
                Core_Log("STOR: 'zip!' chunk at offset %zu: list size %u is shorter than its type", pos, list_size);
                return ZPX_ERROR_BAD_DATA;
            }
            Put_Header(out, used, chunk_id::LIST, list_size);
            Put_Bytes(out, used, file.data() + chunk.Body, 4);
            int result =
                inflater.Inflate(file.data() + chunk.Body + 8, chunk.Size - 8, list_size - 4, out, used, total, type);
            if (result != ZPX_OK)
                return result;
            if (list_size & 1)
                Put_Pad(out, used);
        }
        else
        {
            Put_Bytes(out, used, file.data() + chunk.Offset, chunk.End - chunk.Offset);
            if (chunk.Size & 1)
                Put_Pad(out, used);
        }
        pos = chunk.Next;
    }
    out.resize(used); // only ever shrinks: every byte below used was written
    uint64_t size = out.size() - 8;
    if (size > UINT32_MAX)
    {
        Core_Log("STOR: the inflated file is larger than 4 GiB");
        return ZPX_ERROR_BAD_DATA;
    }
    zpx_le::Put_U32(&out[4], static_cast<uint32_t>(size));
    return ZPX_OK;
}

int Check_Version(std::span<const uint8_t> image, const Image_Chunk& root)
{
    // The version chunk is the first chunk of the outermost list, or the second after its index chunk.
    Image_Chunk chunk;
    size_t pos = root.Data();
    for (int i = 0; i < 2 && pos < root.End; ++i)
    {
        if (!Parse_Chunk(image, pos, root.End, chunk))
            break;
        if (chunk.Id == chunk_id::Version && !chunk.List)
        {
            if (chunk.Size < 8)
            {
                Core_Log("STOR: version chunk: expected at least 8 bytes, found %u", chunk.Size);
                return ZPX_ERROR_BAD_DATA;
            }
            // Readers go by the numbers: the text after them differs between writers.
            uint16_t minor = zpx_le::Get_U16(&image[chunk.Body]);
            uint16_t major = zpx_le::Get_U16(&image[chunk.Body + 2]);
            if (major != kVersionMajor || minor > kVersionMinor)
            {
                Core_Log("STOR: expected a file of version %u.%u or older, found %u.%u", kVersionMajor, kVersionMinor,
                         major, minor);
                return ZPX_ERROR_BAD_DATA;
            }
            return ZPX_OK;
        }
        if (!Is_Index_Chunk(chunk))
            break;
        pos = chunk.Next;
    }
    Core_Log("STOR: expected the version chunk 'QS.v' at the start of the file");
    return ZPX_ERROR_BAD_DATA;
}

// Walks the whole tree once: headers inside their parents, depth, index chunks.
int Check_Tree(Storage_Image& prepared, const Image_Chunk& root)
{
    Tree_Walk walk(prepared, false);
    int result = walk.Start(prepared.Bytes, root);
    if (result == ZPX_OK)
        result = walk.Walk(prepared.Bytes, prepared.Bytes.size());
    return result;
}
} // namespace

bool Parse_Chunk(std::span<const uint8_t> image, size_t offset, size_t limit, Image_Chunk& chunk)
{
    if (limit > image.size() || offset > limit || limit - offset < 8)
        return false;
    chunk.Offset = offset;
    chunk.Id = zpx_le::Get_U32(&image[offset]);
    chunk.Size = zpx_le::Get_U32(&image[offset + 4]);
    chunk.Body = offset + 8;
    if (chunk.Size > limit - chunk.Body)
        return false;
    chunk.End = chunk.Body + chunk.Size;
    chunk.List = chunk.Id == chunk_id::RIFF || chunk.Id == chunk_id::LIST;
    chunk.Type = 0;
    if (chunk.List)
    {
        if (chunk.Size < 4)
            return false;
        chunk.Type = zpx_le::Get_U32(&image[chunk.Body]);
    }
    chunk.Next = chunk.End + (chunk.Size & 1);
    if (chunk.Next > limit)
        chunk.Next = limit;
    return true;
}

bool Is_Index_Chunk(const Image_Chunk& chunk)
{
    return !chunk.List && chunk.Size == 4 && (chunk.Id == chunk_id::Define || chunk.Id == chunk_id::Define_Fast);
}

bool Find_Index_Chunk(std::span<const uint8_t> image, const Image_Chunk& list, Image_Chunk& index_chunk)
{
    for (size_t pos = list.Data(); pos < list.End;)
    {
        Image_Chunk chunk;
        if (!Parse_Chunk(image, pos, list.End, chunk))
            return false;
        if (Is_Index_Chunk(chunk))
        {
            index_chunk = chunk;
            return true;
        }
        if (list.Offset != 0)
            return false; // an inner list carries its index only as its first chunk
        pos = chunk.Next;
    }
    return false;
}

bool Find_Index(const Storage_Image& image, uint32_t index, size_t& position)
{
    uint32_t found = 0;
    if (index < image.Dense.size())
        found = image.Dense[index];
    else if (auto sparse = image.Sparse.find(index); sparse != image.Sparse.end())
        found = sparse->second;
    if (found == 0)
        return false;
    position = found - 1;
    return true;
}

bool Find_Parent(const Storage_Image& image, size_t offset, size_t& parent)
{
    auto found = std::lower_bound(image.Parents.begin(), image.Parents.end(), offset,
                                  [](const std::pair<size_t, size_t>& item, size_t key) { return item.first < key; });
    if (found == image.Parents.end() || found->first != offset)
        return false;
    parent = found->second;
    return true;
}

Tree_Walk::Tree_Walk(Storage_Image& tables, bool quiet) : m_Tables(tables), m_Quiet(quiet) {}

int Tree_Walk::Start(std::span<const uint8_t> image, const Image_Chunk& root)
{
    // Every indexed list takes at least 24 bytes (list header, type, index chunk), so a file of n bytes
    // numbered from 1 holds no index above n / 24; the dense table never needs to pass that.
    m_Dense_Limit = image.size() / 24 + 64;
    m_Root = root;
    m_Stack.clear();
    m_Stack.push_back({root, root.Data()});
    // The outermost list's entry comes first, whether or not it carries an index (Index 0: none).
    m_Tables.Indexed.push_back({root.Offset, 0});
    if (m_Quiet)
        return ZPX_OK; // its index is taken when the walk meets it, the bytes may not be there yet
    Image_Chunk root_index;
    if (Find_Index_Chunk(image, root, root_index) && !Note_Index(image, root, root_index))
        return ZPX_ERROR_BAD_DATA;
    return ZPX_OK;
}

bool Tree_Walk::Note_Index(std::span<const uint8_t> image, const Image_Chunk& list, const Image_Chunk& index_chunk)
{
    std::vector<Indexed_List>& indexed = m_Tables.Indexed;
    std::vector<uint32_t>& dense = m_Tables.Dense;
    uint32_t index = zpx_le::Get_U32(&image[index_chunk.Body]);
    if (index == 0)
    {
        if (!m_Quiet)
            Core_Log("STOR: list '%.4s' at offset %zu carries the index 0", Name_Text(list.Type), list.Offset);
        return false;
    }
    // The outermost list has its entry already; a file of at most 4 GiB holds fewer than 2^32 / 24
    // indexed lists, so a position fits in 32 bits.
    const uint32_t position = list.Offset == 0 ? 0 : static_cast<uint32_t>(indexed.size());
    uint32_t* slot = nullptr;
    if (index < m_Dense_Limit)
    {
        if (index >= dense.size())
            dense.resize(std::min<size_t>(m_Dense_Limit, std::max<size_t>(size_t(index) + 1, dense.size() * 2)));
        slot = &dense[index];
    }
    else
        slot = &m_Tables.Sparse.emplace(index, 0).first->second;
    if (*slot != 0)
    {
        if (!m_Quiet)
            Core_Log("STOR: index %u is carried by two lists (offsets %zu and %zu)", index, indexed[*slot - 1].Offset,
                     list.Offset);
        return false;
    }
    *slot = position + 1;
    if (list.Offset == 0)
        indexed[0].Index = index;
    else
        indexed.push_back({list.Offset, index});
    return true;
}

int Tree_Walk::Walk(std::span<const uint8_t> image, size_t available)
{
    // A step reads a header, a list's type and its first chunk: at most 24 bytes from where it starts.
    const bool all = available >= image.size();
    while (!m_Stack.empty())
    {
        Level& level = m_Stack.back();
        if (level.Pos >= level.List.End)
        {
            m_Stack.pop_back();
            continue;
        }
        if (!all && level.Pos + 24 > available)
            return ZPX_OK; // the rest when more bytes have arrived
        Image_Chunk chunk;
        if (!Parse_Chunk(image, level.Pos, level.List.End, chunk))
        {
            if (!m_Quiet)
                Core_Log("STOR: the chunk at offset %zu passes the end of list '%.4s' (%zu)", level.Pos,
                         Name_Text(level.List.Type), level.List.End);
            return ZPX_ERROR_BAD_DATA;
        }
        level.Pos = chunk.Next;
        if (!chunk.List)
        {
            if (m_Stack.size() == 1)
            {
                // The outermost list's index chunk is the first index chunk among its own chunks.
                if (!m_Has_Root_Index && Is_Index_Chunk(chunk))
                {
                    m_Root_Index = chunk;
                    m_Has_Root_Index = true;
                }
                m_Saw_Zip = m_Saw_Zip || chunk.Id == chunk_id::Zip;
            }
            continue;
        }
        if (chunk.Id != chunk_id::LIST)
        {
            if (!m_Quiet)
                Core_Log("STOR: expected an inner list 'LIST' at offset %zu, found '%.4s'", chunk.Offset,
                         Name_Text(chunk.Id));
            return ZPX_ERROR_BAD_DATA;
        }
        if (m_Stack.size() > size_t(kMaxListDepth))
        {
            if (!m_Quiet)
                Core_Log("STOR: lists nest deeper than %d levels", kMaxListDepth);
            return ZPX_ERROR_BAD_DATA;
        }
        Image_Chunk first;
        if (chunk.Data() < chunk.End && Parse_Chunk(image, chunk.Data(), chunk.End, first) && Is_Index_Chunk(first) &&
            !Note_Index(image, chunk, first))
            return ZPX_ERROR_BAD_DATA;
        // Offsets rise: the walk is in file order.
        m_Tables.Parents.emplace_back(chunk.Offset, level.List.Offset);
        m_Stack.push_back({chunk, chunk.Data()});
    }
    if (m_Quiet && m_Has_Root_Index && !Note_Index(image, m_Root, m_Root_Index))
        return ZPX_ERROR_BAD_DATA;
    return ZPX_OK;
}

Early_Tree_Check::~Early_Tree_Check()
{
    Keep_Spare_Tables(m_Tables);
}

void Early_Tree_Check::Advance(std::span<const uint8_t> file, size_t available)
{
    if (m_State == State::Failed || m_State == State::Done)
        return;
    try
    {
        if (m_State == State::Waiting)
        {
            Image_Chunk root;
            if (available < 12)
                return;
            if (!Parse_Chunk(file, 0, file.size(), root) || root.Id != chunk_id::RIFF || root.End != file.size())
            {
                m_State = State::Failed;
                return;
            }
            m_Size = file.size();
            Take_Spare_Tables(m_Tables);
            if (m_Walk.Start(file, root) != ZPX_OK)
            {
                m_State = State::Failed;
                return;
            }
            m_State = State::Walking;
        }
        if (m_Walk.Walk(file, available) != ZPX_OK || m_Walk.Saw_Zip())
            m_State = State::Failed;
        else if (m_Walk.Done())
            m_State = State::Done;
    }
    catch (const std::bad_alloc&)
    {
        m_State = State::Failed; // the check after the read says so, if memory is still short then
    }
}

int Prepare_Image(Image_Bytes&& file, Storage_Image& image, Early_Tree_Check* early)
{
    try
    {
        image.Bytes.clear();
        image.Inflated = false;
        image.Indexed.clear();
        image.Dense.clear();
        image.Sparse.clear();
        image.Parents.clear();
        Image_Chunk root;
        if (!Parse_Chunk(file, 0, file.size(), root) || root.Id != chunk_id::RIFF)
        {
            if (file.size() >= 8)
                Core_Log("STOR: expected an outermost 'RIFF' list of %u bytes, found '%.4s' in %zu bytes",
                         zpx_le::Get_U32(&file[4]), reinterpret_cast<const char*>(file.data()), file.size());
            else
                Core_Log("STOR: expected a scene file, found %zu bytes", file.size());
            return ZPX_ERROR_BAD_DATA;
        }
        // A scene file is its one outermost list (and the pad byte of an odd size): anything after it, a
        // second list or stray bytes, is not part of any file the writer makes.
        if (root.Next != file.size())
        {
            Core_Log("STOR: %zu trailing bytes after the outermost 'RIFF' list of %u bytes", file.size() - root.Next,
                     root.Size);
            return ZPX_ERROR_BAD_DATA;
        }
        bool zipped = false;
        for (size_t pos = root.Data(); pos < root.End;)
        {
            Image_Chunk chunk;
            if (!Parse_Chunk(file, pos, root.End, chunk))
                break; // reported by the tree check below
            zipped = zipped || chunk.Id == chunk_id::Zip;
            pos = chunk.Next;
        }
        if (zipped)
        {
            // The image goes over the previous compressed file's image; the compressed bytes, no longer
            // needed, are kept for the next file read.
            image.Inflated = true;
            Take_Inflate_Buffer(image.Bytes.Buffer());
            int result = Unzip_Root(file, root, image.Bytes.Buffer());
            if (result != ZPX_OK)
                return result;
            if (!file.Mapped())
                Keep_File_Buffer(std::move(file.Buffer()));
        }
        else
        {
            file.Shrink(root.End); // the pad byte of an odd-sized list is not part of it
            image.Bytes = std::move(file);
        }
        if (!Parse_Chunk(image.Bytes, 0, image.Bytes.size(), root))
            return ZPX_ERROR_BAD_DATA;
        if (int result = Check_Version(image.Bytes, root))
            return result;
        if (!zipped && early != nullptr && early->m_State == Early_Tree_Check::State::Done &&
            early->m_Size == image.Bytes.size())
        {
            // The tree was checked while the file arrived, and found sound: its tables are this file's.
            image.Indexed = std::move(early->m_Tables.Indexed);
            image.Dense = std::move(early->m_Tables.Dense);
            image.Sparse = std::move(early->m_Tables.Sparse);
            image.Parents = std::move(early->m_Tables.Parents);
            return ZPX_OK;
        }
        // Checked here, into the memory of the early check's tables or else of the spare ones.
        if (early != nullptr)
        {
            image.Indexed.swap(early->m_Tables.Indexed);
            image.Dense.swap(early->m_Tables.Dense);
            image.Parents.swap(early->m_Tables.Parents);
        }
        Take_Spare_Tables(image);
        image.Indexed.clear();
        image.Dense.clear();
        image.Parents.clear();
        return Check_Tree(image, root);
    }
    catch (const std::bad_alloc&)
    {
        Core_Log("STOR: out of memory preparing a file");
        return ZPX_ERROR_NO_MEMORY;
    }
}
Image_Bytes::Image_Bytes(Image_Bytes&& other) noexcept
    : m_Buffer(std::move(other.m_Buffer)), m_Map(std::exchange(other.m_Map, nullptr)),
      m_Map_Length(std::exchange(other.m_Map_Length, 0)), m_Size(std::exchange(other.m_Size, 0))
{
}

Image_Bytes& Image_Bytes::operator=(Image_Bytes&& other) noexcept
{
    if (this != &other)
    {
        Unmap();
        m_Buffer = std::move(other.m_Buffer);
        m_Map = std::exchange(other.m_Map, nullptr);
        m_Map_Length = std::exchange(other.m_Map_Length, 0);
        m_Size = std::exchange(other.m_Size, 0);
    }
    return *this;
}

bool Image_Bytes::Map(int descriptor, size_t size)
{
    if (descriptor < 0 || size == 0)
        return false;
    // Every page is mapped at once (one call instead of a fault per page); the pages are the file cache's.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    if (map == MAP_FAILED)
        return false;
    Unmap();
    m_Buffer.clear();
    m_Map = map;
    m_Map_Length = size;
    m_Size = size;
    return true;
}

void Image_Bytes::Shrink(size_t size)
{
    if (m_Map != nullptr)
        m_Size = std::min(m_Size, size);
    else if (size < m_Buffer.size())
        m_Buffer.resize(size);
}

void Image_Bytes::Unmap()
{
    if (m_Map == nullptr)
        return;
    (void)::munmap(m_Map, m_Map_Length); // cannot fail for a mapping of our own
    m_Map = nullptr;
    m_Map_Length = 0;
    m_Size = 0;
}
} // namespace zpx_core

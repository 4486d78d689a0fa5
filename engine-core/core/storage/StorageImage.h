// The in-memory image of a scene file that the reader ('STOR') walks.
//
// Preparing an image takes the bytes of a file, keeps its outermost list, replaces every 'zip!' chunk of
// that list by the list it stands for (all 'zip!' chunks form one raw deflate stream, inflated in file
// order by one inflater), and then checks the whole chunk tree once: every header lies inside its parent,
// lists nest no deeper than kMaxListDepth, the version chunk is one this reader knows, and every index
// chunk carries an index that no other list carries. It records where each indexed list starts, so the
// reader can find an object that is referenced before its list is reached.
#pragma once

#include "zpx/ids.h"
#include "zpx/scenefile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zpx_core
{
// The container's chunk identifiers (zpx/scenefile.h).
namespace chunk_id = ::zpx_scene_file;

/// Lists nest at most this deep (the outermost list is depth 0).
constexpr int kMaxListDepth = 256;
/// All 'zip!' chunks of one file inflate to at most this many bytes together.
constexpr uint64_t kMaxInflatedBytes = uint64_t(1) << 30;

/// The version the writers write and the newest this reader reads.
constexpr uint16_t kVersionMajor = zpx_scene_file::kVersion_Major;
constexpr uint16_t kVersionMinor = zpx_scene_file::kVersion_Minor;

/// One chunk of the image, as its header gives it.
struct Image_Chunk
{
    size_t Offset = 0; // of the header
    ZPX_ID Id = 0;     // "RIFF"/"LIST" for a list
    uint32_t Size = 0; // from the header
    ZPX_ID Type = 0;   // list type, 0 for a plain chunk
    bool List = false;
    size_t Body = 0; // first data byte (for a list: its type)
    size_t End = 0;  // one past the last data byte
    size_t Next = 0; // where the next chunk of the parent starts (after the pad byte, if any)

    /// Identifier or list type: the name the reader gives the chunk.
    ZPX_ID Name() const { return List ? Type : Id; }
    /// First byte a reader of the chunk's data sees: for a list, what follows its type.
    size_t Data() const { return List ? Body + 4 : Body; }
};

/// Parses the chunk header at offset in a parent whose contents end at limit. False when the header or
/// the data would pass the limit, or a list is shorter than its type. A pad byte missing at the very end
/// of the parent is tolerated (Next is then the limit).
bool Parse_Chunk(std::span<const uint8_t> image, size_t offset, size_t limit, Image_Chunk& chunk);

/// True when the chunk is an index chunk ('def!' or 'def~' holding a u32).
bool Is_Index_Chunk(const Image_Chunk& chunk);

/// The bytes of a prepared file: a buffer of its own, or a read-only mapping of the file itself (a large
/// file is mapped rather than copied: its pages are the system's file cache, with no fresh memory to fault in
/// and fill). Reads like a vector of bytes.
class Image_Bytes
{
public:
    Image_Bytes() = default;
    Image_Bytes(std::vector<uint8_t>&& bytes) noexcept : m_Buffer(std::move(bytes)) {}
    Image_Bytes(Image_Bytes&& other) noexcept;
    Image_Bytes& operator=(Image_Bytes&& other) noexcept;
    Image_Bytes(const Image_Bytes&) = delete;
    Image_Bytes& operator=(const Image_Bytes&) = delete;
    ~Image_Bytes() { Unmap(); }

    /// Maps the first size bytes of an open regular file read-only, in place of what it held; false, with
    /// nothing changed, when the system cannot.
    bool Map(int descriptor, size_t size);
    bool Mapped() const { return m_Map != nullptr; }

    const uint8_t* data() const { return m_Map != nullptr ? static_cast<const uint8_t*>(m_Map) : m_Buffer.data(); }
    size_t size() const { return m_Map != nullptr ? m_Size : m_Buffer.size(); }
    bool empty() const { return size() == 0; }
    const uint8_t& operator[](size_t at) const { return data()[at]; }
    operator std::span<const uint8_t>() const { return {data(), size()}; }

    /// Keeps only the first size bytes (never grows).
    void Shrink(size_t size);
    /// The buffer of its own, to fill or to hand back as a spare; a mapping is let go first.
    std::vector<uint8_t>& Buffer()
    {
        Unmap();
        return m_Buffer;
    }
    /// No bytes: a mapping is let go, the buffer emptied (its memory kept).
    void clear()
    {
        Unmap();
        m_Buffer.clear();
    }

private:
    void Unmap();

    std::vector<uint8_t> m_Buffer;
    void* m_Map = nullptr;
    size_t m_Map_Length = 0;
    size_t m_Size = 0; // of a mapping: the bytes that are the image
};

/// One list that carries an object index.
struct Indexed_List
{
    size_t Offset = 0; // of the list's header
    uint32_t Index = 0;
};

/// A prepared file.
struct Storage_Image
{
    Image_Bytes Bytes;     // the outermost list, 'zip!' chunks replaced
    bool Inflated = false; // Bytes is an inflated image (of the spare inflate buffer), not the file's bytes
    // Every list that carries an index, in file order (offsets rise), the outermost list first whether it
    // carries one or not (Index 0: it does not). A position in this table names the list for the reader,
    // which keeps one entry per position.
    std::vector<Indexed_List> Indexed;
    // Index -> its position in Indexed plus one (0: no list carries it). Writers number objects 1, 2, 3...,
    // so a plain table serves them; it grows with the largest index seen, up to a bound set by the file's
    // size. Larger indices, which only odd files hold, go to Sparse.
    std::vector<uint32_t> Dense;
    std::unordered_map<uint32_t, uint32_t> Sparse;
    // (offset of every inner list, offset of its parent list), rising by the first: the tree is walked in
    // file order, so a list is found by binary search without a node per list.
    std::vector<std::pair<size_t, size_t>> Parents;
};

/// The walk that checks a file's chunk tree: every header inside its parent, lists no deeper than
/// kMaxListDepth, 'LIST' inside, each index carried once. It fills the tables of an image. A quiet walk logs
/// nothing and can go step by step as the file's bytes arrive; it takes the outermost list's index when it
/// meets it.
class Tree_Walk
{
public:
    Tree_Walk(Storage_Image& tables, bool quiet);
    /// Begins at the outermost list (image holds the file's final size, if not all its bytes yet).
    int Start(std::span<const uint8_t> image, const Image_Chunk& root);
    /// Walks on while what a step reads lies in the first available bytes. 0 (Done() tells whether the
    /// walk is over); 5 at the first fault.
    int Walk(std::span<const uint8_t> image, size_t available);
    bool Done() const { return m_Stack.empty(); }
    /// A 'zip!' chunk was among the outermost list's chunks: the image to read is another one.
    bool Saw_Zip() const { return m_Saw_Zip; }

private:
    struct Level
    {
        Image_Chunk List;
        size_t Pos;
    };
    bool Note_Index(std::span<const uint8_t> image, const Image_Chunk& list, const Image_Chunk& index_chunk);

    Storage_Image& m_Tables;
    bool m_Quiet;
    size_t m_Dense_Limit = 0;
    std::vector<Level> m_Stack;
    Image_Chunk m_Root;
    Image_Chunk m_Root_Index;
    bool m_Has_Root_Index = false;
    bool m_Saw_Zip = false;
};

/// The tree checked while a file is read, a block at a time (Read_Outer_List's progress), so that every
/// header is looked at while the block is still in the cache rather than in a second pass over the whole
/// file. It logs nothing: Prepare_Image takes its tables when it got through the whole file without fault,
/// and otherwise checks the file again itself, reporting what is wrong.
class Early_Tree_Check
{
public:
    Early_Tree_Check() = default;
    Early_Tree_Check(const Early_Tree_Check&) = delete;
    Early_Tree_Check& operator=(const Early_Tree_Check&) = delete;
    /// Tables no image took go back to the spare tables.
    ~Early_Tree_Check();
    /// The first available bytes of file (already at its final size) have arrived.
    void Advance(std::span<const uint8_t> file, size_t available);

private:
    friend int Prepare_Image(Image_Bytes&& file, Storage_Image& image, Early_Tree_Check* early);
    enum class State
    {
        Waiting, // for the outermost list's header
        Walking,
        Done,
        Failed, // a fault, a 'zip!' chunk, or no outermost list: Prepare_Image checks the file itself
    };
    State m_State = State::Waiting;
    size_t m_Size = 0;
    Storage_Image m_Tables;
    Tree_Walk m_Walk{m_Tables, true};
};

/// Prepares the image from a file's bytes (taken over), using the tables of an early check when it has
/// a complete one. 0; 5 for bad data (logged, saying what was expected and what was found); 10 when memory
/// runs out.
int Prepare_Image(Image_Bytes&& file, Storage_Image& image, Early_Tree_Check* early = nullptr);

/// The position in image.Indexed of the list that carries index; false when none does.
bool Find_Index(const Storage_Image& image, uint32_t index, size_t& position);

/// The offset of the parent list of the inner list at offset; false when no inner list starts there.
bool Find_Parent(const Storage_Image& image, size_t offset, size_t& parent);

/// The index chunk of a list: the first contained chunk, or for the outermost list any of its direct
/// chunks (the writer places the root's index after the version chunk and sometimes after the deferred
/// list). False when the list has none.
bool Find_Index_Chunk(std::span<const uint8_t> image, const Image_Chunk& list, Image_Chunk& index_chunk);
} // namespace zpx_core

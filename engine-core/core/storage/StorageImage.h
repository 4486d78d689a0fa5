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
bool Parse_Chunk(const std::vector<uint8_t>& image, size_t offset, size_t limit, Image_Chunk& chunk);

/// True when the chunk is an index chunk ('def!' or 'def~' holding a u32).
bool Is_Index_Chunk(const Image_Chunk& chunk);

/// One list that carries an object index.
struct Indexed_List
{
    size_t Offset = 0; // of the list's header
    uint32_t Index = 0;
};

/// A prepared file.
struct Storage_Image
{
    std::vector<uint8_t> Bytes; // the outermost list, 'zip!' chunks replaced
    // Every list that carries an index, in file order (offsets rise). A position in this table names the
    // list for the reader, which keeps one entry per position.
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

/// Prepares the image from a file's bytes (taken over). 0; 5 for bad data (logged, saying what was
/// expected and what was found); 10 when memory runs out.
int Prepare_Image(std::vector<uint8_t>&& file, Storage_Image& image);

/// The position in image.Indexed of the list that carries index; false when none does.
bool Find_Index(const Storage_Image& image, uint32_t index, size_t& position);

/// The offset of the parent list of the inner list at offset; false when no inner list starts there.
bool Find_Parent(const Storage_Image& image, size_t offset, size_t& parent);

/// The index chunk of a list: the first contained chunk, or for the outermost list any of its direct
/// chunks (the writer places the root's index after the version chunk and sometimes after the deferred
/// list). False when the list has none.
bool Find_Index_Chunk(const std::vector<uint8_t>& image, const Image_Chunk& list, Image_Chunk& index_chunk);
} // namespace zpx_core

// File helpers shared by the scene-file reader, the fallback writer and the kernel's load and save.
//
// Tool-facing paths: an absolute path is used as it stands (the tool library and zpxjob read and write
// wherever the user says); anything else is a data path resolved inside the platform's data root.
// Whole-file writes go to a uniquely named temporary file in the destination's folder, which is renamed
// over the destination only once it is complete, so a failure never destroys the old file.
#pragma once

#include "storage/StorageImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zpx_core
{
/// The real path of a tool-facing path. must_exist false keeps a missing tail (a file about to be written).
/// False when the path is empty or a data path that leaves the data root (or must exist and does not).
bool Resolve_Tool_Path(const char* path, std::string& real, bool must_exist);
/// The real path of a file about to be written: its folders found as Resolve_Tool_Path finds them, its own name
/// exactly as written (a new file never replaces one whose name differs by letter case).
bool Resolve_Tool_Output_Path(const char* path, std::string& real);

/// Reads a scene file's outermost list through read (which returns the number of bytes it gave, 0 at the
/// end): the 8-byte header, then exactly the size it gives. Memory grows with the bytes that actually
/// arrive, never by the size a header claims, unless known_size (the size of the source, 0 when unknown)
/// confirms it: then the buffer is sized once. 0; 5 when the data is cut short, is no chunk, or goes on
/// after the list (and its pad byte); 10 when memory runs out.
///
/// With a known size the bytes arrive in blocks, and progress (when given) is told after each block how many
/// of them are there, so that they can be looked at while they are still in the cache.
int Read_Outer_List(const std::function<uint32_t(void*, uint32_t)>& read, std::vector<uint8_t>& bytes,
                    uint64_t known_size = 0, const std::function<void(size_t)>& progress = nullptr);

/// The spare file buffer: Read_Outer_List fills it again (when given an empty vector) rather than asking
/// for fresh memory on every file. Take_File_Buffer swaps it into bytes when it is larger; Keep_File_Buffer
/// hands a finished file's buffer back (the larger of the two is kept, up to 256 MiB).
void Take_File_Buffer(std::vector<uint8_t>& bytes);
void Keep_File_Buffer(std::vector<uint8_t>&& bytes);

/// The spare inflate buffer: the image a compressed file inflates to is written over the previous compressed
/// file's image, in the same way. Kept apart from the spare file buffer, since a compressed load needs both
/// at once (the larger is kept, up to 256 MiB).
void Take_Inflate_Buffer(std::vector<uint8_t>& bytes);
void Keep_Inflate_Buffer(std::vector<uint8_t>&& bytes);

/// The spare tables: the list, index and parent tables of the last file read, kept empty with their memory
/// (the largest set, up to 64 MiB) so that the next file's tables fill memory that is already the process's
/// instead of growing fresh arrays, page by page, on every load of a large file. Take_Spare_Tables swaps
/// them into tables whose arrays hold no memory yet; Keep_Spare_Tables takes a finished file's tables back
/// and leaves them empty.
void Take_Spare_Tables(Storage_Image& tables);
void Keep_Spare_Tables(Storage_Image& tables);

/// Lets the spare buffers and tables go (the kernel does when it is destroyed).
void Release_Spare_Buffers();

/// Creates a new, empty temporary file for a file that will replace real_path (platform::CreateScratch: a
/// destination that may not be written is refused here). Returns its open descriptor (and its name in
/// temp_path), or -1 when it cannot be created.
int Create_Temp_Beside(const std::string& real_path, std::string& temp_path);

/// Writes all bytes to the descriptor and flushes them to the disk; false on any failure.
bool Write_All(int descriptor, const uint8_t* data, size_t size);

/// Puts the complete temporary file in place of the destination (platform::CommitScratch: links followed,
/// permissions kept, devices written into); false (and the temporary file removed) on failure, leaving the
/// destination as it was.
bool Replace_With(const std::string& temp_path, const std::string& real_path);
} // namespace zpx_core

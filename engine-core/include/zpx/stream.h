// The core's concrete streams, as callers open them.
//
// Every stream class derives from the abstract 'STRM' record (parent 'SELF') and is created through the
// kernel: Create_Object('FILL') and so on, then a kind test and a static_cast (no RTTI crosses the
// interface). The Zpx_Create_*_Stream helpers below do exactly that.
//
//   'FILL' file stream:   a file opened for reading, buffered, seekable.
//   'ZIPL' zip stream:    the raw-deflate data (zlib, window bits -15) of n packed bytes taken from a source
//                         stream's current position, inflated on the fly; seekable (backwards by starting
//                         the inflation again).
//   'MEML' memory stream: a block of memory, copied or borrowed; seekable.
//   'SPNL' span stream:   n bytes of a source stream from its current position, as a stream of its own
//                         whose position 0 is that first byte; seekable when the source is.
//
// Streams that read from a source (ZIPL, SPNL) hold a reference on it and remember their own position in
// it: before each read they move the source back to that position when someone else has moved it. Several
// such streams can therefore share one source (one open file) and be read in any interleaving.
//
// Positions and sizes are 32-bit: files of 4 GiB or more are refused.
#pragma once

#include "zpx/kernel.h"
#include "zpx/storage.h"

/// Class identifier of the span stream (a core class that the original core did not name).
constexpr ZPX_ID ZPX_ID_SPNL = ZPX_ID_OF("SPNL");

/// Unpacked size not known in advance (ZPX_ZIP_STREAM::Open).
constexpr uint32_t ZPX_SIZE_UNKNOWN = 0xffffffffu;

/// 'FILL': a file opened for reading.
class ZPX_FILE_STREAM : public ZPX_STREAM
{
public:
    /// Opens a file for reading, closing any file already open. An absolute path ("/...") is opened as it
    /// stands: tools, tests and the game's own start-up use those. Any other path is a data path
    /// ("Datas\Prefs\Text.ini"): '\' is read as '/', letter case is ignored, and it is resolved inside the
    /// platform's data root, which it cannot leave ("..", drive letters and absolute forms are refused).
    /// 0; 4 when the file does not exist or the path is refused; 2 when it exists but cannot be opened, is
    /// not a regular file or is 4 GiB or larger.
    [[nodiscard]] virtual int Open(const char* path) = 0;
    /// Closes the file; reads then return 0. Also done by the destructor.
    virtual void Close() = 0;
};

/// 'ZIPL': raw inflate of packedSize bytes from a source stream.
class ZPX_ZIP_STREAM : public ZPX_STREAM
{
public:
    /// Starts inflating the packedSize bytes that begin at the source's current position. The stream holds
    /// a reference on the source until it is closed or destroyed. unpackedSize is the size of the inflated
    /// data when the caller knows it (reads then never go past it, and Get_Size answers it at once), or
    /// ZPX_SIZE_UNKNOWN (Get_Size then inflates to the end once to learn it). 0; 1 for a null source or
    /// when the inflater cannot start.
    [[nodiscard]] virtual int Open(ZPX_STREAM* source, uint32_t packedSize, uint32_t unpackedSize) = 0;
    /// 0 while the data inflated cleanly so far; 5 once the deflate data was found corrupt or cut short.
    [[nodiscard]] virtual int Get_State() = 0;
};

/// 'MEML': a block of memory.
class ZPX_MEMORY_STREAM : public ZPX_STREAM
{
public:
    /// Streams size bytes of data. copy non-zero: the stream keeps its own copy; zero: it reads the
    /// caller's block, which must outlive the stream. 0; 10 when the copy cannot be allocated; 1 for null
    /// data with a non-zero size.
    [[nodiscard]] virtual int Open(const void* data, uint32_t size, int copy) = 0;
};

/// 'SPNL': a window of size bytes of a source stream.
class ZPX_SPAN_STREAM : public ZPX_STREAM
{
public:
    /// The window starts at the source's current position and holds size bytes; the stream holds a
    /// reference on the source. 0; 1 for a null source or when the window would pass the source's end.
    [[nodiscard]] virtual int Open(ZPX_STREAM* source, uint32_t size) = 0;
};

/// The object as T when it is of class id (or derives from it), else null.
template <typename T> inline T* Zpx_Stream_Cast(ZPX_REFERENCE* object, ZPX_ID id)
{
    return object != nullptr && object->Is_Kind_Of(id) ? static_cast<T*>(object) : nullptr;
}

/// New, unheld streams made by the kernel; null when the kernel is null or lacks the class. An object of an
/// unexpected class is destroyed.
template <typename T> inline T* Zpx_Create_Stream(ZPX_KERNEL* kernel, ZPX_ID id)
{
    if (kernel == nullptr)
        return nullptr;
    ZPX_REFERENCE* object = kernel->Create_Object(id);
    T* stream = Zpx_Stream_Cast<T>(object, id);
    if (stream == nullptr && object != nullptr)
        object->Release();
    return stream;
}

inline ZPX_FILE_STREAM* Zpx_Create_File_Stream(ZPX_KERNEL* kernel)
{
    return Zpx_Create_Stream<ZPX_FILE_STREAM>(kernel, zpx_id::FILL);
}
inline ZPX_ZIP_STREAM* Zpx_Create_Zip_Stream(ZPX_KERNEL* kernel)
{
    return Zpx_Create_Stream<ZPX_ZIP_STREAM>(kernel, zpx_id::ZIPL);
}
inline ZPX_MEMORY_STREAM* Zpx_Create_Memory_Stream(ZPX_KERNEL* kernel)
{
    return Zpx_Create_Stream<ZPX_MEMORY_STREAM>(kernel, zpx_id::MEML);
}
inline ZPX_SPAN_STREAM* Zpx_Create_Span_Stream(ZPX_KERNEL* kernel)
{
    return Zpx_Create_Stream<ZPX_SPAN_STREAM>(kernel, ZPX_ID_SPNL);
}

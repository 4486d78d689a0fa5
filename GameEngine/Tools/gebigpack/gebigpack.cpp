// gebigpack: packs every file under a folder into a big file for GEBigFileManager.
//
//   gebigpack [-z] <folder> <output>
//
// Each file becomes one index entry keyed by the hash of its path relative to the folder, written the way
// the game names data files ("Datas\Prefs\Text.ini"; the hash ignores case and slash direction), with one
// copy. With -z an entry is stored as raw deflate when that is smaller. Layout (little-endian): int32 entry
// count; per entry u64 key (low word first), int32 copies (1), int32 size, int32 packed size (0 = stored),
// int32 offset; then the data. The output replaces its file safely (platform::WriteFileAtomically).
#include "Foundation/GEBigFileManager.h"
#include "platform/files.h"
#include "platform/readfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace
{
struct Item
{
    std::string dataPath;
    std::vector<unsigned char> stored; // what goes into the big file
    uint32_t size = 0;                 // unpacked size
    bool packed = false;
};

void PutU32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool Deflate(const std::vector<unsigned char>& in, std::vector<unsigned char>& out)
{
    z_stream zip = {};
    if (deflateInit2(&zip, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&zip, static_cast<uLong>(in.size())));
    zip.next_in = const_cast<Bytef*>(in.data());
    zip.avail_in = static_cast<uInt>(in.size());
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&zip, Z_FINISH);
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return result == Z_STREAM_END;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "gebigpack: %s\n", message.c_str());
    return 1;
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    platform::RemoveTemporariesOnTermination();
    bool pack = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-z") == 0)
            pack = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.size() != 2)
    {
        std::fprintf(stderr, "usage: gebigpack [-z] <folder> <output>\n");
        return 2;
    }
    // Both named as every tool of the engine names its files ('\' a separator, letter case matched only when no
    // entry has the exact name).
    const fs::path folder = platform::ResolveNamedFile(args[0]);
    std::error_code error;
    const fs::path output = fs::absolute(platform::ResolveNamedFile(args[1], platform::NamedFileUse::Write), error);
    if (error)
        return Fail("cannot place " + args[1] + ": " + error.message());
    if (!fs::is_directory(folder, error))
        return Fail("not a folder: " + args[0]);

    // Symbolic links in the folder are followed wherever they lead (the user's own: a level folder kept on
    // another disk is packed with the rest), and named by where they are in the folder.
    const fs::path inside = fs::canonical(folder, error);
    if (error)
        return Fail("cannot walk " + args[0] + ": " + error.message());
    // The big file is written outside the folder it packs: inside, it would replace one of the files it is
    // made from (a data file named as the output), or be packed itself by the next run.
    {
        const fs::path place = fs::weakly_canonical(output, error);
        if (error)
            return Fail("cannot place " + args[1] + ": " + error.message());
        auto common = std::mismatch(inside.begin(), inside.end(), place.begin(), place.end());
        if (common.first == inside.end())
            return Fail("the big file " + args[1] + " lies inside the folder it packs, " + args[0] +
                        "; write it elsewhere (nothing is written)");
    }
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, error), end;
         !error && it != end; it.increment(error))
    {
        if (it->is_symlink(error))
        {
            // Followed to the end: a link to nothing and a loop of links are refused as such, never left out
            // of the pack without a word.
            std::error_code broken;
            const fs::path target = fs::canonical(it->path(), broken);
            const std::string link = "the symbolic link " + it->path().string();
            if (broken == std::errc::no_such_file_or_directory)
                return Fail(link + " is a link to nothing; nothing is packed");
            if (broken == std::errc::too_many_symbolic_link_levels)
                return Fail(link + " is a loop of links; nothing is packed");
            if (broken)
                return Fail(link + " cannot be followed: " + broken.message() + "; nothing is packed");
            // A link to a folder that holds the link itself would be walked without end (the walk follows
            // folder links), each turn packing the same files again under a longer name.
            const fs::path place = fs::weakly_canonical(it->path().parent_path(), broken);
            if (fs::is_directory(target, broken) &&
                std::mismatch(target.begin(), target.end(), place.begin(), place.end()).first == target.end())
                return Fail(link + " is a loop: it leads to a folder that holds it; nothing is packed");
        }
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    if (error)
        return Fail("cannot walk " + args[0] + ": " + error.message());
    // Nor a file or folder the folder reaches through its own links (a level folder kept on another disk),
    // compared by device and inode once the walk found no broken link: by the path alone,
    // "<other disk>/Cellar/cellar.lvl" passed as a file outside and the packed level was replaced by the big file.
    if (platform::ReachedFromFolder(output.string(), inside.string()))
        return Fail("the big file " + args[1] + " lies inside the folder it packs, " + args[0] +
                    " (reached through its links); write it elsewhere (nothing is written)");
    std::sort(files.begin(), files.end());

    std::vector<Item> items;
    uint64_t total = 4;
    for (const fs::path& file : files)
    {
        Item item;
        // Named by where it is in the folder, not by where a symbolic link leads.
        item.dataPath = file.lexically_relative(folder).generic_string();
        std::replace(item.dataPath.begin(), item.dataPath.end(), '/', '\\');
        // Only a regular file is packed: a name replaced by a FIFO or a device since the walk is refused
        // without waiting on it.
        std::vector<unsigned char> bytes;
        const platform::ReadFileResult read = platform::ReadRegularFile(file.string(), INT32_MAX, bytes);
        if (read == platform::ReadFileResult::TooLarge)
            return Fail("too large for a big file: " + file.string());
        if (read != platform::ReadFileResult::Ok)
            return Fail(file.string() + " " + platform::DescribeReadFileResult(read, INT32_MAX));
        item.size = static_cast<uint32_t>(bytes.size());
        std::vector<unsigned char> deflated;
        if (pack && !bytes.empty() && Deflate(bytes, deflated) && deflated.size() < bytes.size())
        {
            item.stored = std::move(deflated);
            item.packed = true;
        }
        else
        {
            item.stored = std::move(bytes);
        }
        total += 24 + item.stored.size();
        items.push_back(std::move(item));
    }
    // Offsets are int32.
    if (total > INT32_MAX)
        return Fail("the big file would pass 2 GiB");

    // The key ignores letter case and slash direction: two files whose names differ only there would get
    // the same key, and only one of them could ever be read.
    std::unordered_map<uint64_t, const Item*> by_key;
    for (const Item& item : items)
    {
        auto [place, added] = by_key.emplace(GEBigFileManager::HashPath(item.dataPath.c_str()), &item);
        if (!added)
            return Fail("\"" + place->second->dataPath + "\" and \"" + item.dataPath +
                        "\" get the same key (names differ only in letter case or slash direction); rename one");
    }

    std::vector<unsigned char> index;
    PutU32(index, static_cast<uint32_t>(items.size()));
    uint32_t offset = static_cast<uint32_t>(4 + 24 * items.size());
    for (const Item& item : items)
    {
        uint64_t key = GEBigFileManager::HashPath(item.dataPath.c_str());
        PutU32(index, static_cast<uint32_t>(key));
        PutU32(index, static_cast<uint32_t>(key >> 32));
        PutU32(index, 1);
        PutU32(index, item.size);
        PutU32(index, item.packed ? static_cast<uint32_t>(item.stored.size()) : 0);
        PutU32(index, offset);
        offset += static_cast<uint32_t>(item.stored.size());
    }

    // Index and entries in one block, written through a temporary file renamed into place: a failure
    // leaves an earlier big file as it was.
    std::vector<uint8_t> file = index;
    for (const Item& item : items)
        file.insert(file.end(), item.stored.begin(), item.stored.end());
    if (!platform::WriteFileAtomically(output.string(), file.data(), file.size()))
        return Fail("cannot write " + output.string() + ": " + std::strerror(errno));
    std::printf("gebigpack: %zu entries, %llu bytes\n", items.size(), static_cast<unsigned long long>(total));
    return 0;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "gebigpack: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "gebigpack: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}

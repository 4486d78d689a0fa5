#include "lighting/GammaCorrector.h"

#include "frame/FilePaths.h"
#include "lighting/LightingTree.h"
#include "platform/readfile.h"
#include "zpx/errors.h"
#include "zpx/geometry.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zpx_lighting
{
namespace
{
constexpr const char* kGamma_Channel_Names[3] = {"red", "green", "blue"};

bool Read_Word(std::FILE* file, uint32_t& word)
{
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4)
        return false;
    word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

void Remap(uint32_t& first, uint32_t& second, int shift, const std::array<uint8_t, 256>& table,
           const GAMMA_COVERAGE& covered)
{
    uint32_t h = (((first >> shift) & 0xff) + ((second >> shift) & 0xff)) >> 1;
    if (!covered[h])
        return; // the curve says nothing for this value: the channel keeps its bytes
    uint32_t w = 2u * table[h];
    uint32_t low = w < 256 ? w : 255, high = w < 256 ? 0 : w - 255;
    first = (first & ~(0xffu << shift)) | (low << shift);
    second = (second & ~(0xffu << shift)) | (high << shift);
}
} // namespace

bool Build_Gamma_Table(const std::vector<GAMMA_POINT>& points, std::array<uint8_t, 256>& table, std::string* error,
                       GAMMA_COVERAGE* covered)
{
    GAMMA_COVERAGE set{};
    if (points.empty())
    {
        // An empty curve (a count of 0 or below) sets no entry: its channel keeps its bytes, as on any entry a
        // curve leaves unset (the identity table is there for a caller that reads the table alone).
        for (int x = 0; x < 256; ++x)
            table[size_t(x)] = uint8_t(x);
        if (covered != nullptr)
            covered->fill(false);
        return true;
    }
    table.fill(0);
    for (const GAMMA_POINT& point : points)
        if (point.X > 255 || point.Y > 255)
        {
            if (error != nullptr)
                *error =
                    "a point (" + std::to_string(point.X) + ", " + std::to_string(point.Y) + ") lies outside 0..255";
            return false;
        }
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const GAMMA_POINT a = points[i], b = points[i + 1];
        if (a.X >= b.X)
            continue;
        for (uint32_t x = a.X; x < b.X; ++x)
        {
            double value = double(x - a.X) * (double(b.Y) - double(a.Y)) / double(b.X - a.X) + double(a.Y);
            table[x] = uint8_t(int64_t(value) & 0xff);
            set[x] = true;
        }
    }
    // A point's own x that no pair writes (the last point's, above all: (0, 0) to (255, 255) would otherwise
    // leave 255 out) takes that point's y, the value the curve passes through there.
    for (const GAMMA_POINT& point : points)
        if (!set[point.X])
        {
            table[point.X] = uint8_t(point.Y);
            set[point.X] = true;
        }
    if (covered != nullptr)
        *covered = set;
    return true;
}

std::string Gamma_Uncovered_Ranges(const GAMMA_COVERAGE& covered)
{
    std::string ranges;
    for (int x = 0; x < 256; ++x)
    {
        if (covered[size_t(x)])
            continue;
        int last = x;
        while (last + 1 < 256 && !covered[size_t(last + 1)])
            ++last;
        if (!ranges.empty())
            ranges += ", ";
        ranges += last == x ? std::to_string(x) : std::to_string(x) + " to " + std::to_string(last);
        x = last;
    }
    return ranges;
}

int Read_Gamma_File(const std::string& path, GAMMA_TABLES& tables, std::string* error)
{
    // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
    int descriptor = -1;
    const platform::ReadFileResult opened = platform::OpenRegularFile(path, descriptor);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        opened == platform::ReadFileResult::Ok ? fdopen(descriptor, "rb") : nullptr, std::fclose);
    if (!file)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (error != nullptr)
            *error = opened == platform::ReadFileResult::Ok ? std::string("cannot be opened")
                                                            : platform::DescribeReadFileResult(opened, 0);
        return ZPX_ERROR_FILE;
    }
    struct stat status
    {
    };
    const uint64_t file_size = fstat(fileno(file.get()), &status) == 0 ? uint64_t(status.st_size) : 0;
    uint32_t lead = 0;
    if (!Read_Word(file.get(), lead))
    {
        if (error != nullptr)
            *error = "the file is empty";
        return ZPX_ERROR_BAD_DATA;
    }
    for (int curve = 0; curve < 3; ++curve)
    {
        uint32_t count = 0;
        if (!Read_Word(file.get(), count))
        {
            if (error != nullptr)
                *error = std::string("the ") + kGamma_Channel_Names[curve] + " curve is missing";
            return ZPX_ERROR_BAD_DATA;
        }
        if (int32_t(count) <= 0)
            count = 0;
        // A count is checked against the bytes the file still holds before its points are allocated: a corrupt
        // count would otherwise reserve gigabytes. The file bounds it, not a fixed figure: a curve whose pairs go
        // back and forth may rightly hold more points than its table has entries.
        const long here = std::ftell(file.get());
        const uint64_t left = here >= 0 && file_size >= uint64_t(here) ? file_size - uint64_t(here) : 0;
        if (uint64_t(count) * 12u > left)
        {
            if (error != nullptr)
                *error = std::string("the ") + kGamma_Channel_Names[curve] + " curve announces " +
                         std::to_string(count) + " points, the file holds " + std::to_string(left / 12u) +
                         ": it is shorter than its count";
            return ZPX_ERROR_BAD_DATA;
        }
        std::vector<GAMMA_POINT> points(count);
        for (GAMMA_POINT& point : points)
        {
            uint32_t unused = 0;
            if (!Read_Word(file.get(), unused) || !Read_Word(file.get(), point.X) || !Read_Word(file.get(), point.Y))
            {
                if (error != nullptr)
                    *error = std::string("the ") + kGamma_Channel_Names[curve] + " curve is shorter than its count";
                return ZPX_ERROR_BAD_DATA;
            }
        }
        std::string why;
        if (!Build_Gamma_Table(points, tables.Tables[size_t(curve)], &why, &tables.Covered[size_t(curve)]))
        {
            if (error != nullptr)
                *error = std::string("the ") + kGamma_Channel_Names[curve] + " curve: " + why;
            return ZPX_ERROR_BAD_DATA;
        }
    }
    return ZPX_OK;
}

int Apply_Gamma(ZPX_NODE* root, const GAMMA_TABLES& tables)
{
    // A geometry is corrected once however many meshes share it: correcting it once per mesh would grade its
    // colours through the curves again (a brightening curve applied twice), so a shared object would come out
    // graded differently from the same object held by one mesh.
    std::unordered_set<ZPX_GEOMETRY*> done;
    Visit_Tree(root,
               [&](ZPX_NODE* node)
               {
                   if (!node->Is_Kind_Of(zpx_id::MESH))
                       return 0;
                   ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
                   if (geometry == nullptr || !done.insert(geometry).second)
                       return 0;
                   ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
                   for (int i = 0; data->Colors != nullptr && i < data->Color_Count; ++i)
                   {
                       ZPX_VERTEX_COLOR& c = data->Colors[i];
                       Remap(c.Color, c.Second, 16, tables.Tables[0], tables.Covered[0]);
                       Remap(c.Color, c.Second, 8, tables.Tables[1], tables.Covered[1]);
                       Remap(c.Color, c.Second, 0, tables.Tables[2], tables.Covered[2]);
                   }
                   return 0;
               });
    return int(done.size());
}

int Gamma_Correct(ZPX_NODE* root, const char* path, std::ostream* log)
{
    if (path == nullptr || path[0] == 0)
        return ZPX_OK;
    GAMMA_TABLES tables;
    std::string error;
    // Found as every file of the tools is ('\' a separator, letter case ignored), not opened as written.
    std::string real;
    if (!zpx_tools::Resolve_Tool_File(path, real, false))
        real = path;
    int result = Read_Gamma_File(real, tables, &error);
    if (result == ZPX_ERROR_FILE)
    {
        if (log != nullptr)
            *log << "Warning : Can't open GammaCorrector configuration file " << path << "...\r\n" << std::flush;
        return ZPX_OK;
    }
    if (result != ZPX_OK)
    {
        if (log != nullptr)
            *log << "Error : the GammaCorrector configuration file " << path << " is refused: " << error << "\r\n"
                 << std::flush;
        return result;
    }
    for (int curve = 0; curve < 3; ++curve)
        if (const std::string ranges = Gamma_Uncovered_Ranges(tables.Covered[size_t(curve)]);
            !ranges.empty() && ranges != "0 to 255" && log != nullptr) // an empty curve asks for no change
            *log << "Warning : the " << kGamma_Channel_Names[curve]
                 << " curve of the GammaCorrector configuration file " << path << " sets no entry " << ranges
                 << ": those colours are left as they are\r\n"
                 << std::flush;
    (void)Apply_Gamma(root, tables);
    return ZPX_OK;
}
} // namespace zpx_lighting

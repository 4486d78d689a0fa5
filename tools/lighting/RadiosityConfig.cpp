// The radiosity configuration file: read whole into memory, then parsed field by field with every count
// checked against the bytes that are left.
#include "lighting/RadiosityConfig.h"

#include "frame/FilePaths.h"
#include "platform/files.h"
#include "platform/readfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// A configuration holds a few numbers and four short tags; a file past this size is not one.
constexpr size_t kMax_File_Size = size_t(64) << 20;

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    template <class T> bool Value(T* out)
    {
        if (m_Size - m_Offset < sizeof(T))
            return false;
        std::memcpy(out, m_Data + m_Offset, sizeof(T)); // little-endian file on a little-endian host
        m_Offset += sizeof(T);
        return true;
    }

    // A string: u32 count then count bytes; the text ends at the first zero byte. 3 when the count runs past
    // the end of the data, 2 when the count itself is missing.
    int String(std::string* out)
    {
        uint32_t count = 0;
        if (!Value(&count))
            return 2;
        if (count > m_Size - m_Offset)
            return 3;
        const char* text = reinterpret_cast<const char*>(m_Data + m_Offset);
        out->assign(text, strnlen(text, count));
        m_Offset += count;
        return 0;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

template <class T> void Put(std::vector<uint8_t>& out, T value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void Put_String(std::vector<uint8_t>& out, const std::string& text)
{
    Put(out, static_cast<uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
} // namespace

RadiosityConfigResult Radiosity_Parse_Config(const uint8_t* data, size_t size, RadiosityConfig* config)
{
    RadiosityConfig c;
    Reader r(data, size);
    int s = 0;
    bool ok = r.Value(&c.Maximum_Steps) && r.Value(&c.Energy_Percentage) && r.Value(&c.Uniform_Smoothing) &&
              r.Value(&c.Smoothing_Threshold);
    for (std::string* text : {&c.Hard_Edge_Tag, &c.Angle_Tag, &c.Exclusion_Tag})
        if (ok && (s = r.String(text)) != 0)
            ok = false;
    ok = ok && r.Value(&c.Exclusion_On) && r.Value(&c.Object_Tags_On) && r.Value(&c.Material_Tags_On);
    if (ok && (s = r.String(&c.Emitter_Tag)) != 0)
        ok = false;
    ok = ok && r.Value(&c.Remove_Emitters) && r.Value(&c.Overflow_Scale) && r.Value(&c.Brightness) &&
         r.Value(&c.Gamma) && r.Value(&c.Reserved_16) && r.Value(&c.Reserved_17) && r.Value(&c.Back_Face_Culling) &&
         r.Value(&c.Weld_Distance) && r.Value(&c.Position_Scale) && r.Value(&c.Intensity) && r.Value(&c.Ambient[0]) &&
         r.Value(&c.Ambient[1]) && r.Value(&c.Ambient[2]) && r.Value(&c.Reserved_25);
    if (!ok)
        return s == 3 ? RADIOSITY_CONFIG_BAD_STRING : RADIOSITY_CONFIG_TRUNCATED;
    *config = std::move(c);
    return RADIOSITY_CONFIG_OK;
}

RadiosityConfigResult Radiosity_Read_Config(const char* path, RadiosityConfig* config, std::string* error)
{
    auto fail = [&](RadiosityConfigResult result, const std::string& text)
    {
        if (error != nullptr)
            *error = text;
        return result;
    };
    // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
    // Found as every file of the tools is ('\' a separator, letter case ignored): opened as written,
    // "sub\rad.cfg" was no file at all and the level was left unlit, while the same job found its octree
    // and objects by the same spelling.
    std::string real;
    if (path == nullptr || !zpx_tools::Resolve_Tool_File(path, real, false))
        real = path != nullptr ? path : "";
    std::vector<uint8_t> bytes;
    const platform::ReadFileResult read = platform::ReadRegularFile(real, kMax_File_Size, bytes);
    if (read == platform::ReadFileResult::TooLarge)
        return fail(RADIOSITY_CONFIG_TRUNCATED, std::string(path) + ": larger than a radiosity configuration");
    if (read == platform::ReadFileResult::Failed || read == platform::ReadFileResult::Missing)
        return fail(RADIOSITY_CONFIG_OPEN_FAILED, std::string(path) + ": " + std::strerror(errno));
    if (read != platform::ReadFileResult::Ok)
        return fail(RADIOSITY_CONFIG_OPEN_FAILED,
                    std::string(path) + " " + platform::DescribeReadFileResult(read, kMax_File_Size));
    RadiosityConfigResult result = Radiosity_Parse_Config(bytes.data(), bytes.size(), config);
    if (result == RADIOSITY_CONFIG_TRUNCATED)
        return fail(result, std::string(path) + ": the file ends before its 25 fields");
    if (result == RADIOSITY_CONFIG_BAD_STRING)
        return fail(result, std::string(path) + ": a string's byte count runs past the end of the file");
    return result;
}

std::vector<uint8_t> Radiosity_Config_Bytes(const RadiosityConfig& c)
{
    std::vector<uint8_t> out;
    Put(out, c.Maximum_Steps);
    Put(out, c.Energy_Percentage);
    Put(out, c.Uniform_Smoothing);
    Put(out, c.Smoothing_Threshold);
    Put_String(out, c.Hard_Edge_Tag);
    Put_String(out, c.Angle_Tag);
    Put_String(out, c.Exclusion_Tag);
    Put(out, c.Exclusion_On);
    Put(out, c.Object_Tags_On);
    Put(out, c.Material_Tags_On);
    Put_String(out, c.Emitter_Tag);
    Put(out, c.Remove_Emitters);
    Put(out, c.Overflow_Scale);
    Put(out, c.Brightness);
    Put(out, c.Gamma);
    Put(out, c.Reserved_16);
    Put(out, c.Reserved_17);
    Put(out, c.Back_Face_Culling);
    Put(out, c.Weld_Distance);
    Put(out, c.Position_Scale);
    Put(out, c.Intensity);
    for (int32_t a : c.Ambient)
        Put(out, a);
    Put(out, c.Reserved_25);
    return out;
}

bool Radiosity_Write_Config(const char* path, const RadiosityConfig& config)
{
    std::vector<uint8_t> bytes = Radiosity_Config_Bytes(config);
    std::string real;
    return path != nullptr && zpx_tools::Resolve_Tool_Output(path, real) &&
           platform::WriteFileAtomically(real, bytes.data(), bytes.size());
}

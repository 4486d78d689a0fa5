// Shared pieces of the tests of the file processors of tools/scene (Import VR, Include Scene, Run Script):
// the data folder pointed at a temporary folder for one test, TGA pictures written from a pixel function,
// and the text of a log.
#pragma once

#include "frame/LogWindow.h"
#include "frame/ProgressLog.h"
#include "frame/WindowLog.h"
#include "platform/paths.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace frame_test
{
/// The data folder is root while this lives.
struct DATA_ROOT
{
    explicit DATA_ROOT(const std::string& root) : Old(platform::GetDataRoot()) { platform::SetDataRoot(root); }
    ~DATA_ROOT() { platform::SetDataRoot(Old); }
    std::string Old;
};

/// Writes an uncompressed TGA picture of width x height, 32 bits (or 24), bottom row first, the pixel of
/// memory row y and column x being pixel(x, y) as 0xAARRGGBB.
inline void Write_Tga(const std::string& path, int width, int height, const std::function<uint32_t(int, int)>& pixel,
                      int bits = 32)
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = uint8_t(bits);
    bytes[17] = bits == 32 ? 8 : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint32_t argb = pixel(x, y);
            bytes.push_back(uint8_t(argb));
            bytes.push_back(uint8_t(argb >> 8));
            bytes.push_back(uint8_t(argb >> 16));
            if (bits == 32)
                bytes.push_back(uint8_t(argb >> 24));
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string Log_Text(PROGRESS_LOG* log)
{
    return log->Get_Window() != nullptr ? log->Get_Window()->Get_Text() : std::string();
}
} // namespace frame_test

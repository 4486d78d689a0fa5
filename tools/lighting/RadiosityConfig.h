// The radiosity configuration file: a packed little-endian record of 25 fixed-width fields (strings are a u32
// byte count, zero byte included, then the bytes), with no header and no defaults, and its in-memory image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The 25 fields of the configuration file in file order.
struct RadiosityConfig
{
    int32_t Maximum_Steps = 0;        // 1: upper bound on the solver's shooting steps
    float Energy_Percentage = 0.0f;   // 2: percentage of the emitted energy to distribute
    uint8_t Uniform_Smoothing = 0;    // 3: every pair of faces uses the smoothing threshold
    float Smoothing_Threshold = 0.0f; // 4: radians
    std::string Hard_Edge_Tag;        // 5
    std::string Angle_Tag;            // 6
    std::string Exclusion_Tag;        // 7
    uint8_t Exclusion_On = 0;         // 8
    uint8_t Object_Tags_On = 0;       // 9
    uint8_t Material_Tags_On = 0;     // 10
    std::string Emitter_Tag;          // 11
    uint8_t Remove_Emitters = 0;      // 12
    int32_t Overflow_Scale = 0;       // 13
    int32_t Brightness = 0;           // 14
    float Gamma = 1.0f;               // 15
    uint8_t Reserved_16 = 0;          // 16: read and not used
    uint32_t Reserved_17 = 0;         // 17: read and not used
    uint8_t Back_Face_Culling = 0;    // 18
    float Weld_Distance = 0.0f;       // 19: world units
    float Position_Scale = 1.0f;      // 20
    float Intensity = 0.0f;           // 21
    int32_t Ambient[3] = {0, 0, 0};   // 22-24: red, green, blue (0 to 255)
    uint32_t Reserved_25 = 0;         // 25: read and not used
};

/// Results of reading a configuration.
enum RadiosityConfigResult : int
{
    RADIOSITY_CONFIG_OK = 0,
    RADIOSITY_CONFIG_OPEN_FAILED = 1, // the file cannot be opened or read
    RADIOSITY_CONFIG_TRUNCATED = 2,   // the file ends before all 25 fields
    RADIOSITY_CONFIG_BAD_STRING = 3,  // a string's byte count runs past the end of the file
};

/// Reads a configuration image from memory. Nothing that was not read is used: on any error config is left
/// as it was. A string count is bounded by the bytes left in the data, so no count allocates more than
/// the file holds.
[[nodiscard]] RadiosityConfigResult Radiosity_Parse_Config(const uint8_t* data, size_t size, RadiosityConfig* config);

/// Reads the configuration file at path (byte for byte). On failure *error (when given) receives the text of
/// the failure: the platform's description when the file cannot be opened.
[[nodiscard]] RadiosityConfigResult Radiosity_Read_Config(const char* path, RadiosityConfig* config,
                                                          std::string* error = nullptr);

/// The file image of a configuration (strings written with their zero byte), for tools and tests.
std::vector<uint8_t> Radiosity_Config_Bytes(const RadiosityConfig& config);

/// Writes the file image to path through a temporary file renamed into place; false on failure.
[[nodiscard]] bool Radiosity_Write_Config(const char* path, const RadiosityConfig& config);

// The gamma corrector of the level build: three tone curves (red, green, blue) read from the
// GammaCorrector configuration file remap the baked vertex colours of every mesh.
//
// File (little-endian u32 words): a leading word, then per curve a point count and that many points of three
// words (unused, x, y). Consecutive points with x0 < x1 fill table[x0 .. x1 - 1] by linear interpolation.
// A colour channel (two bytes, 0..510) is halved, looked up, and written back doubled over the two bytes.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class ZPX_NODE;

namespace zpx_lighting
{
/// The most points one curve may hold (a curve of 256 table entries needs at most 256 points).
constexpr uint32_t kMax_Gamma_Points = 256;

struct GAMMA_POINT
{
    uint32_t X;
    uint32_t Y;
};

/// The three tables: red, green, blue.
struct GAMMA_TABLES
{
    std::array<std::array<uint8_t, 256>, 3> Tables{};
};

/// Reads the file's three curves. 0; ZPX_ERROR_FILE when it cannot be opened (why in *error); ZPX_ERROR_BAD_DATA
/// for a short file, a count above kMax_Gamma_Points, an x or y above 255, or a curve that leaves table entries
/// unset (its points must start at x 0 and end at x 255); *error then says which.
int Read_Gamma_File(const std::string& path, GAMMA_TABLES& tables, std::string* error);
/// Builds a table from a curve's points; false when an entry stays unset or a value is out of range. An
/// empty curve gives the identity; the last point's x takes its own y.
bool Build_Gamma_Table(const std::vector<GAMMA_POINT>& points, std::array<uint8_t, 256>& table, std::string* error);
/// Remaps every vertex colour pair of every mesh of the tree; a geometry shared by several meshes is
/// corrected once. The number of geometries corrected.
int Apply_Gamma(ZPX_NODE* root, const GAMMA_TABLES& tables);
/// The level build's step: reads path and corrects the tree. A file that cannot be opened writes
/// "Warning : Can't open GammaCorrector configuration file <path>..." on the log and changes nothing (0); a
/// refused file writes an "Error : " line and returns ZPX_ERROR_BAD_DATA.
int Gamma_Correct(ZPX_NODE* root, const char* path, std::ostream* log);
} // namespace zpx_lighting

// The gamma corrector of the level build: three tone curves (red, green, blue) read from the
// GammaCorrector configuration file remap the baked vertex colours of every mesh.
//
// File (little-endian u32 words): a leading word, then per curve a point count and that many points of three
// words (unused, x, y). Consecutive points with x0 < x1 fill table[x0 .. x1 - 1] by linear interpolation; a
// point's own x that no pair fills takes the point's y.
// A colour channel (two bytes, 0..510) is halved, looked up, and written back doubled over the two bytes.
// Entries a curve does not reach (below its first x, above its last, between pairs that go back) are not
// guessed: a channel whose half-scale value lands on one keeps its two bytes, while every entry the curve does
// reach grades as the curve says. A partial curve thus grades what it covers instead of switching the whole
// correction off.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class ZPX_NODE;

namespace zpx_lighting
{
struct GAMMA_POINT
{
    uint32_t X;
    uint32_t Y;
};

/// Which entries of a table its curve sets.
using GAMMA_COVERAGE = std::array<bool, 256>;

/// The three tables: red, green, blue, and which of their entries are set (all, unless a curve says less).
struct GAMMA_TABLES
{
    GAMMA_TABLES() { Covered.fill(Gamma_Full_Coverage()); }
    static GAMMA_COVERAGE Gamma_Full_Coverage()
    {
        GAMMA_COVERAGE all;
        all.fill(true);
        return all;
    }
    std::array<std::array<uint8_t, 256>, 3> Tables{};
    std::array<GAMMA_COVERAGE, 3> Covered;
};

/// Reads the file's three curves. 0; ZPX_ERROR_FILE when it cannot be opened (why in *error); ZPX_ERROR_BAD_DATA
/// for a short file (a count announcing more points than the file holds among them) or an x or y above 255; *error then
/// says which. A curve that leaves entries unset is read: tables.Covered says which it sets.
int Read_Gamma_File(const std::string& path, GAMMA_TABLES& tables, std::string* error);
/// Builds a table from a curve's points; false when a value is out of range. A point's own x that no pair fills
/// takes the point's y. covered (when given) says which entries are set; the others hold 0. An empty curve sets
/// no entry (its channel keeps its bytes) and leaves the identity in the table.
bool Build_Gamma_Table(const std::vector<GAMMA_POINT>& points, std::array<uint8_t, 256>& table, std::string* error,
                       GAMMA_COVERAGE* covered = nullptr);
/// The entries a curve leaves unset, as ranges "a to b" joined by ", "; empty when it sets them all.
std::string Gamma_Uncovered_Ranges(const GAMMA_COVERAGE& covered);
/// Remaps every vertex colour pair of every mesh of the tree (a channel on an entry its table does not cover
/// keeps its bytes); a geometry shared by several meshes is corrected once. The number of geometries corrected.
int Apply_Gamma(ZPX_NODE* root, const GAMMA_TABLES& tables);
/// The level build's step: reads path and corrects the tree. A file that cannot be opened writes
/// "Warning : Can't open GammaCorrector configuration file <path>..." on the log and changes nothing (0); a
/// refused file writes an "Error : " line and returns ZPX_ERROR_BAD_DATA. A curve that leaves entries unset
/// writes a "Warning : " line naming them; the colours are graded where it covers them (0).
int Gamma_Correct(ZPX_NODE* root, const char* path, std::ostream* log);
} // namespace zpx_lighting

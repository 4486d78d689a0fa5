// The marks of a level's nodes that the level build reads: user-text lines ("Type = ", "Link = ",
// "Collision = "), node name prefixes ("Sector_", "Portal_", "Ecr_"), and the path forms it writes.
//
// Exported user text may end its lines with a carriage return (and a line feed): every key reads the same
// with or without them.
#pragma once

#include "zpx/node.h"

#include <string>

namespace zpx_level
{
/// Bound of an object reference path plus a link, as the exporter's buffers had it.
constexpr size_t kMax_Path = 260;

/// The first line of the node's user text ('@txt' plugs in index order, their lines in order) that holds
/// key (case-sensitive); true and the line copied into line (may be null) when there is one.
bool Find_Line(ZPXC_DYNAMIC* node, const char* key, std::string* line);
/// The line without its trailing carriage returns and line feeds.
std::string Without_Line_End(const std::string& line);
/// The type code of a "Type = " line: the first of "undefined" (0), "OBJ_C" (3), "OBJ_S" (1), "OBJ_DL" (2),
/// "LIGHT_S" (4), "LIGHT_D" (5), "LIGHT_O" (6), "OBJ_R" (7) found in it; -1 when it names none of them.
int Type_Of_Line(const char* line);

/// A named node whose name begins with "Ecr_".
bool Is_Ecr_Node(ZPX_NODE* node);
/// A sector, or a mesh whose name holds "Sector_" (or begins with it in any letter case, as the sector
/// builder takes it). The letter case is not looked at in the prefix because the sector builder, which runs
/// right after the cleaning pass, takes "sector_yard" as a sector: an exact test would have the cleaning
/// pass remove that untyped mesh first, and the level would lose the sector (and everything sectorized in it).
bool Is_Sector_Node(ZPX_NODE* node);
/// A mesh whose name holds "Portal_", or begins with "Portal_" or "Antiportal_" in any letter case (every
/// mesh the sector builder turns into a portal or an anti-portal). For the same reason as above: an exact
/// test would have the cleaning pass remove the untyped anti-portal meshes and "portal_" meshes before the
/// sector builder sees them, and the level would lose its anti-portals and those portals.
bool Is_Portal_Node(ZPX_NODE* node);

/// The anchor's link: what follows "Link = " in the first line holding it, up to the line's end (carriage
/// return and line feed excluded). False when no line has it.
bool Get_Xref_Link(ZPX_NODE* anchor, std::string* link);
/// The collision flag on the anchor's first child: the integer after "Collision = " (leading spaces and a
/// sign allowed, 0 without digits); -1 when there is no such line or no child.
int Get_Xref_Collision(ZPX_NODE* anchor);

/// Gives the node one more '@txt' plug holding the one line (its scene's animation clock on the
/// interpolator).
void Add_Type_Text(ZPX_NODE* node, const char* line);

/// A path as the tools' users write it ('\' or '/') in the form of this file system ('/').
std::string Native_Path(const char* path);
} // namespace zpx_level

// The effect texture cache: one program-wide list of engine textures shared by file name.
//
// Every texture of the particle effects, the storm, the menus' and inventory's fonts and the contextual help
// is loaded through KFXTextureLoad. The cache holds one reference on each texture from its first load to
// KFXTextureRelease of its name (the application releases them by name at shutdown). Names are compared
// ignoring letter case, so "Datas\Fx\Fire_00.qst" and "datas\fx\fire_00.qst" are one texture.
//
// Codes: 177 a name that is not in the cache.
#pragma once

#include <string>
#include <vector>

class ZPX_TEXTURE_UNIT;

/// The cached texture of that name; otherwise the ".qst" file is loaded into a new texture, which the cache
/// holds and puts at its head. No further reference is taken for the caller. Null when the file is missing
/// or unreadable (nothing is cached then) or for a null name.
ZPX_TEXTURE_UNIT* KFXTextureLoad(const char* name);

/// The first cached texture of that name loses the cache's reference and leaves the cache; 0. 177 with the
/// log line "KFXTextureRelease failed : texture name %s not found" when none has that name.
[[nodiscard]] int KFXTextureRelease(const char* name);

/// Every cached texture loses the cache's reference; the cache is empty after. For a program that loads
/// levels without the game's shutdown (levelcheck).
void KFXTextureReleaseAll();

/// Number of textures in the cache.
int KFXTextureCacheCount();

/// The engine names of the cached textures, newest first (a copy: releasing them by name changes the cache).
std::vector<std::string> KFXTextureNames();

// The effect texture cache: texture wrappers, newest first, each holding one reference.
#include "interface/KFxTexture.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Media/GEEngineObjectWrapper.h"
#include "zpx/gfx.h"

#include <list>
#include <strings.h>

namespace
{
constexpr int kGameFailure = 177;

std::list<GETextureWrapper>& Cache()
{
    static std::list<GETextureWrapper> cache;
    return cache;
}

bool SameName(const GETextureWrapper& texture, const char* name)
{
    const char* own = texture.GetName();
    return own != nullptr && strcasecmp(own, name) == 0;
}

// A cached texture let go: out of the render device its load gave it to, then the cache's reference. The
// device's hold would otherwise keep every released effect texture alive to the end of the program.
void ReleaseCachedFxTexture(GETextureWrapper& texture)
{
    if (GERenderDevice != nullptr && texture.GetTexture() != nullptr)
        (void)GERenderDevice->Remove_Texture(texture.GetTexture());
    (void)texture.Release();
}
} // namespace

ZPX_TEXTURE_UNIT* KFXTextureLoad(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const GETextureWrapper& texture : Cache())
        if (SameName(texture, name))
            return texture.GetTexture();
    GETextureWrapper texture;
    if (texture.Create() != 0)
    {
        GELog("KFXTextureLoad: no texture could be made for %s", name);
        return nullptr;
    }
    // The new texture is unheld: the reference taken here is the cache's, and a failed load lets it go.
    (void)texture.AddRef();
    if (texture.Load(name) != 0)
    {
        GELog("KFXTextureLoad: %s could not be loaded", name);
        (void)texture.Release();
        return nullptr;
    }
    Cache().push_front(texture);
    return texture.GetTexture();
}

int KFXTextureRelease(const char* name)
{
    if (name != nullptr)
        for (auto it = Cache().begin(); it != Cache().end(); ++it)
            if (SameName(*it, name))
            {
                ReleaseCachedFxTexture(*it);
                Cache().erase(it);
                return 0;
            }
    GELog("KFXTextureRelease failed : texture name %s not found", name != nullptr ? name : "(null)");
    return kGameFailure;
}

int KFXTextureCacheCount()
{
    return static_cast<int>(Cache().size());
}

std::vector<std::string> KFXTextureNames()
{
    std::vector<std::string> names;
    for (const GETextureWrapper& texture : Cache())
        names.emplace_back(texture.GetName() != nullptr ? texture.GetName() : "");
    return names;
}

void KFXTextureReleaseAll()
{
    for (GETextureWrapper& texture : Cache())
        ReleaseCachedFxTexture(texture);
    Cache().clear();
}

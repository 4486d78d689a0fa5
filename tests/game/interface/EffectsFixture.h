// The effects' test level: the media tests' data root and recording render device, every effect texture
// written by the test (a small image of its own colour), a scene with the known camera as the level scene,
// a hero entity, and the MSVC-compatible rand seeded.
#pragma once

#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GESound.h"
#include "World/GEEntity.h"
#include "interface/KFxEmitters.h"
#include "interface/KFxFire.h"
#include "interface/KFxFlies.h"
#include "interface/KFxLevel.h"
#include "interface/KFxPlague.h"
#include "interface/KFxTexture.h"
#include "platform/crtrand.h"
#include "zpx/fx.h"

#include <string>
#include <vector>

namespace fx_test
{
constexpr unsigned kSeed = 1234;

/// Every texture file the effects load, with the colour (BGRA) the test gives it.
inline std::vector<std::pair<std::string, uint32_t>> EffectTextures()
{
    return {{kFxBloodTexture, 0xffff0000u},    {kFxSparkTexture, 0xffffff00u},    {kFxDustTextures[0], 0xff808080u},
            {kFxDustTextures[1], 0xff808080u}, {kFxDustTextures[2], 0xff808080u}, {kFxDustTextures[3], 0xff808080u},
            {kFxFireTexture, 0xffff8000u},     {kFxSmokeTexture, 0xff404040u},    {kFxFliesTexture, 0xff000000u},
            {kFxPlagueTexture, 0xff00ff00u}};
}

/// The data path of a texture name: backslashes become slashes, and the folders are spelled one way so that
/// they are written once (the data root resolves letter case when reading).
inline std::string FilePath(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return "Datas/Fx/" + name.substr(name.rfind('/') + 1);
}

class EffectsTest : public media_test::MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        for (const auto& [name, colour] : EffectTextures())
            WriteImageFile(FilePath(name), 8, 8, colour);
        m_Scene = new GEScene(false);
        m_Camera = media_test::MakeKnownCamera();
        ASSERT_EQ(m_Camera->Set_Parent(m_Scene->GetEngineScene()), 0);
        m_Scene->SetDefaultCamera();
        m_Hero = new GEEntity(false);
        KFxSetLevel(m_Scene, m_Hero);
        platform::CrtSrand(kSeed);
    }
    void TearDown() override
    {
        for (const auto& texture : EffectTextures())
            (void)KFXTextureRelease(texture.first.c_str()); // those never loaded answer 177
        EXPECT_EQ(KFXTextureCacheCount(), 0);
        KFxSetLevel(nullptr, nullptr);
        GEReleaseAllSounds(); // the wave cache keeps an entry even for a wave that failed to load
        delete m_Hero;
        delete m_Scene;
        MediaTest::TearDown();
    }

    /// Particle i of a quad particle set.
    static const ZPX_PARTICLE& Particle(const GEGfxPrimitiveQuadParticle& set, int i)
    {
        return *set.GetParticleSystem()->Get_Particle(i);
    }
    /// The bounding radius of a set's prune node.
    static float BoundingRadius(const GEGfxPrimitiveQuadParticle& set)
    {
        return static_cast<const float*>(set.GetPrune()->Get_Field_Value(zpx_field::Sphere))[4];
    }

    GEScene* m_Scene = nullptr;
    ZPX_CAMERA* m_Camera = nullptr;
    GEEntity* m_Hero = nullptr;
};
} // namespace fx_test

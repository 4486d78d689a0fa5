// Quad particles: a prune node holding a core particle system.
#include "Media/GEGfxPrimitiveQuadParticle.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "zpx/fx.h"
#include "zpx/material.h"

#include <cstdio>

namespace
{
// Builds a prune node with a quad particle system below it and edits the particles through their
// matrices. The constructor makes the nodes, the material and the blend; Initialize then sets the
// count, resets the matrices and gives the texture. SetPosition moves the prune node and with it
// all the particles, while the setters taking an index change one particle. If construction fails
// both pointers stay null, and later calls return an error code or leave the engine alone.
constexpr int kQuadParticle3DEngineError = 8;
// Also the answer when there is no particle system at all: the setters see only a null particle or
// matrix and cannot tell the two cases apart.
constexpr int kQuadParticleIndexOutsideBounds = 118;
constexpr uint32_t kPruneFlags = 0x10;
constexpr uint32_t kParticleFlags = 0x1000;
constexpr uint32_t kMaterialFlags = 273;

} // namespace

GEGfxPrimitiveQuadParticle::GEGfxPrimitiveQuadParticle(bool additive)
{
    m_pPrune = GECreateEngineObject<ZPX_PRUNE>(zpx_id::PRUN);
    auto* particles = GECreateEngineObject<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    auto* material = GECreateEngineObject<ZPX_MATERIAL>(zpx_id::MATL);
    if (m_pPrune == nullptr || particles == nullptr || material == nullptr)
    {
        GELog("GEGfxPrimitiveQuadParticle : ZPX_KERNEL::Create_Object failed");
        if (particles != nullptr)
            particles->Release();
        if (material != nullptr)
            material->Release();
        if (m_pPrune != nullptr)
            m_pPrune->Release();
        // Cleared so that the destructor does not release the node a second time; m_pParticles has
        // not been assigned yet and is still null.
        m_pPrune = nullptr;
        return;
    }
    m_pPrune->Add_Ref();
    m_pPrune->Prepare();
    m_pPrune->Set_Name("GEGfxPrimitiveQuadParticle");
    m_pPrune->Set_Flags(kPruneFlags);
    m_pParticles = particles;
    m_pParticles->Set_Parent(m_pPrune); // held by the prune node from now on
    const int32_t save = 1;
    m_pParticles->Set_Field_Value(zpx_field::Particle_Save, &save);
    char name[64];
    // The name depends on where this statement stands in the source, so a lookup by it would break
    // when code above is added or removed.
    std::snprintf(name, sizeof name, "%s:%d", "GEGfxPrimitiveQuadParticle.cpp", __LINE__);
    material->Set_Name(name);
    material->Set_Flags(kMaterialFlags);
    material->Set_Layers(3);
    m_pParticles->Set_Material(material);
    m_pParticles->Set_Source_Blend(additive ? 2 : 5);
    m_pParticles->Set_Dest_Blend(additive ? 2 : 6);
    m_pParticles->Set_Flags(kParticleFlags);
}

GEGfxPrimitiveQuadParticle::~GEGfxPrimitiveQuadParticle()
{
    // m_pParticles is not released here, because it is only a borrowed pointer to a child of the
    // prune node.
    if (m_pPrune != nullptr)
        m_pPrune->Release();
}

int GEGfxPrimitiveQuadParticle::Initialize(ZPX_TEXTURE_UNIT* texture, int count)
{
    if (m_pParticles == nullptr)
        return kQuadParticle3DEngineError;
    int result = m_pParticles->Set_Count(count, 1, 0);
    if (result != 0)
    {
        GELog("ZPX_PARTICLE_SYSTEM::Set_Count failed for %d particles", count);
        return result;
    }
    m_pParticles->Set_Flags(kParticleFlags);
    // A repeated Initialize also passes here, so offsets, scales and rotations set earlier are
    // lost.
    for (int i = 0; i < m_pParticles->Particle_Count(); ++i)
    {
        ZPX_MATRIX& matrix = m_pParticles->Get_Particle(i)->Matrix;
        matrix = ZPX_MATRIX(); // at the base: the prune node carries it
    }
    return m_pParticles->Set_Texture(texture);
}

void GEGfxPrimitiveQuadParticle::SetBoundingRadius(float radius)
{
    if (m_pPrune == nullptr)
        return;
    const auto* current = static_cast<const float*>(m_pPrune->Get_Field_Value(zpx_field::Sphere));
    if (current == nullptr)
        return;
    // The field is written as one block of five floats: the first four go back as they were read
    // and only the fifth, the radius, changes.
    float sphere[5] = {current[0], current[1], current[2], current[3], radius};
    m_pPrune->Set_Field_Value(zpx_field::Sphere, sphere);
}

void GEGfxPrimitiveQuadParticle::SetPosition(float x, float y, float z)
{
    // Stored before the null check, so GetBasePosition answers correctly even without a node.
    m_Base = ZPX_VECTOR(x, y, z, 1.0f);
    if (m_pPrune == nullptr)
        return;
    // No particle matrix is touched: with an offset of 2 in x, moving the base from 10 to 20 takes
    // the drawn particle from 12 to 22.
    ZPX_MATRIX* matrix = m_pPrune->Begin_Matrix_Edit();
    matrix->Set_Translation(m_Base);
    m_pPrune->End_Matrix_Edit();
    m_pPrune->Update();
}

ZPX_MATRIX* GEGfxPrimitiveQuadParticle::ParticleMatrix(int i) const
{
    if (m_pParticles == nullptr)
        return nullptr;
    ZPX_PARTICLE* particle = m_pParticles->Get_Particle(i);
    return particle != nullptr ? &particle->Matrix : nullptr;
}

int GEGfxPrimitiveQuadParticle::SetParticlePosition(int i, float dx, float dy, float dz)
{
    ZPX_MATRIX* matrix = ParticleMatrix(i);
    if (matrix == nullptr)
        return kQuadParticleIndexOutsideBounds;
    // The prune node stands at the base and the particle system draws through its matrix, so the particle
    // keeps only its offset: base + offset in the world (adding the base here too would count it twice).
    matrix->m[12] = dx;
    // The offset is overwritten, not added to: setting 1 twice leaves 1.
    matrix->m[13] = dy;
    matrix->m[14] = dz;
    matrix->m[15] = 1.0f;
    return 0;
}

int GEGfxPrimitiveQuadParticle::SetParticleScale(int i, float sx, float sy, float sz)
{
    ZPX_MATRIX* matrix = ParticleMatrix(i);
    if (matrix == nullptr)
        return kQuadParticleIndexOutsideBounds;
    // Saved first, since the reset to identity below wipes the offset along with the old scale and
    // rotation. Because of that reset scales do not compound: 2 and then 3 gives 3, not 6.
    ZPX_VECTOR translation = matrix->Get_Translation();
    *matrix = ZPX_MATRIX();
    matrix->Scale(ZPX_VECTOR(sx, sy, sz, 1.0f));
    matrix->Set_Translation(translation);
    return 0;
}

int GEGfxPrimitiveQuadParticle::SetParticleRotation(int i, float angle)
{
    ZPX_MATRIX* matrix = ParticleMatrix(i);
    if (matrix == nullptr)
        return kQuadParticleIndexOutsideBounds;
    // The rotation applies to the scale and orientation only: the translation is set aside and put back.
    ZPX_VECTOR translation = matrix->Get_Translation();
    // With the offset left in, a half turn would carry a particle from (2, 0, 0) to (-2, 0, 0)
    // instead of turning it in place. Rotations add up over calls until SetParticleScale resets
    // the matrix.
    matrix->Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f));
    matrix->Rotate_Z(angle);
    matrix->Set_Translation(translation);
    return 0;
}

int GEGfxPrimitiveQuadParticle::SetParticleVisible(int i, uint8_t value)
{
    ZPX_PARTICLE* particle = m_pParticles != nullptr ? m_pParticles->Get_Particle(i) : nullptr;
    if (particle == nullptr)
        return kQuadParticleIndexOutsideBounds;
    particle->Visible = value;
    return 0;
}

void GEGfxPrimitiveQuadParticle::LinkTo(ZPX_NODE* node)
{
    if (m_pPrune != nullptr)
        m_pPrune->Set_Parent(node);
}

void GEGfxPrimitiveQuadParticle::Show(bool visible)
{
    // The particles' own visibility bytes are not changed, so those hidden one by one are still
    // hidden after Hide and Show.
    if (m_pPrune == nullptr)
        return;
    if (visible)
        m_pPrune->Show();
    else
        m_pPrune->Hide();
}

void GEGfxPrimitiveQuadParticle::Update()
{
    if (m_pParticles != nullptr)
        m_pParticles->Update();
}

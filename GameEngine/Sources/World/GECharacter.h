// GEPerso: the engine layer's character, an actor loaded from a character file (".prs") with its geometry,
// its own lantern light, an optional shadow, its automate, sound packs bound to the automate's states, jump
// parameters and a head node. The game's character derives from it.
//
// A first load (the character has no top node yet) builds everything; a later load (a re-initialisation
// that keeps the objects) only re-reads the name, the automate state and the jump keys and puts the
// character back at the origin. A character joins the end of the perso list when its first load completes.
//
// Saved state: the actor's records, then one GEPersoSave of 28 bytes.
#pragma once

#include "Foundation/GESaveRecord.h"
#include "World/GEActor.h"

class ZPX_REFERENCE;

/// Codes of the character loader.
constexpr int GE_WRONG_PERSO_EXTENSION = 14; // "Wrong perso file extension. It must be .PRS"
constexpr int GE_LIGHT_FIELD_REFUSED = 8;

/// The lantern light every character carries.
constexpr const char* GE_PERSO_LANTERN_NAME = "FIRE_Lanterne#0_40_10#";
/// The head node GEPerso::GetHeadAngle looks for.
constexpr const char* GE_PERSO_HEAD_NODE = "#P_Bip_Head";

/// Width of a character's shadow texture: 128 shifted left by twice the precision, halved while it exceeds
/// the screen height. The two values come from the registry: a precision outside 0..2 counts as 0 (a larger
/// shift would overflow), and halving stops at 16 texels (a height of zero or less would never be reached).
int GEShadowTextureSize(int precision, int screenHeight);

/// The character's saved fields: 28 bytes on file from the record id.
class GEPersoSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEPersoSave";
    static constexpr uint32_t kFixedSize = 28;

    /// id, static-only collision, shadow switch, 2 padding bytes, jump height, word E, word F, impulse
    /// duration, jump power; little-endian.
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    uint8_t m_bStaticCollisionOnly = 0;
    uint8_t m_bShadowSwitch = 0;
    float m_fJumpHeight = 0.0f;
    int32_t m_nWordE = 0;
    int32_t m_nWordF = 0;
    float m_fImpulseDuration = 0.0f;
    float m_fJumpPower = 0.0f;
};

class GEPerso : public GEActor
{
public:
    static const GEClassInfo s_ClassInfo;

    /// The actor's construction; the collided flag and the colour-sample ray switch cleared.
    explicit GEPerso(bool registered);
    /// Releases the game object reference and leaves the perso list (a registered character).
    ~GEPerso() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// Both entity loads run the matching full load with companion flag 1.
    int Load(GEParser* parser, GEScene* scene, int flag) override;
    int Load(const char* fileName, GEScene* scene, int flag) override;
    /// The file name must contain ".prs" (letter case counts): else 14. The file's reader code when it
    /// cannot be read; then LoadFromParser.
    int Load(const char* fileName, GEScene* scene, int flag, void* extra) override;
    int Load(GEParser* parser, GEScene* scene, int flag, void* extra) override;
    /// The character's load from its keyword file (see the file comment).
    int LoadFromParser(GEParser* parser, GEScene* scene, int flag, int companion);

    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Only the actor's fall step.
    void UpdateFall() override;
    /// The static-only collision byte.
    bool CollideStaticOnly() const override { return m_bStaticCollisionOnly != 0; }

    /// The head's heading: atan2 of elements 9 and 8 of the head node's world (world set) or local matrix.
    /// The first call finds "#P_Bip_Head" below the top node (ignoring case), remembers it and answers 0.
    float GetHeadAngle(bool world);

    /// The name the character's nodes and draw callback carry: "TivaudBonneSoeur" stands for "Tivaud".
    GEActor* PointerOwner();

    uint8_t m_bStaticCollisionOnly = 0;
    float m_fJumpHeight = 0.0f;             // [HAUTEUR_SAUT]
    GERampedValue m_HeadTurn;               // factor 50, reset to 0 at every load; driven by the game layer
    int32_t m_nWordE = 0;                   // 0 at every load; saved
    int32_t m_nWordF = 0;                   // saved
    float m_fImpulseDuration = 0.0f;        // [DUREE_IMPULSION]
    float m_fJumpPower = 0.0f;              // [PUISSANCE_SAUT]
    uint8_t m_bShadowSwitch = 0;            // set by the level loader before the first load
    ZPX_REFERENCE* m_pGameObject = nullptr; // one reference, released by the destructor
    ZPX_NODE* m_pHeadNode = nullptr;        // found on the first GetHeadAngle, not held

private:
    bool m_bInPersoList = false;
};

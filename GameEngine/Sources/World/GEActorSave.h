// GEActorSave: the actor's saved state. On file: one block of 388 bytes (the fields below at fixed
// offsets, pointer-sized slots written 0), then the additional infos: the queued order names (name list),
// six state names (current, default, next, up-to, immediate-switch, previous; null when none), the path
// entities' names (name list), and the node visibilities (int32 count, then one int32 per value: 1
// visible, 0 hidden; the walk's values followed by the visibility backup).
#pragma once

#include "Foundation/GESaveRecord.h"

#include <cstdint>
#include <vector>

class GEActorSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEActorSave";
    static constexpr uint32_t kFixedSize = 388;
    static constexpr int kStateCount = 6;

    GEActorSave() = default;
    GEActorSave(const GEActorSave&) = delete;
    GEActorSave& operator=(const GEActorSave&) = delete;
    ~GEActorSave() override;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);
    /// Writes (save) or reads the additional infos; 1 on a short write or read or a count the file cannot
    /// hold, the record then left without additional infos.
    int SaveLoadAdditionalInfos(GEFile& file, bool save);

    int32_t m_nGameWordA = 0;
    uint8_t m_bGravityOff = 0;
    float m_SampledPosition[3] = {};
    float m_SecondCachedPosition[3] = {};
    float m_fBlendElapsed = 0.0f;
    float m_fSecondElapsed = 0.0f;
    float m_fConditionElapsed = 0.0f;
    int32_t m_nGameWordB = 0;
    uint8_t m_bCollisionEnabled = 0;
    uint8_t m_bCollidable = 0;
    uint8_t m_bFlagC = 0;
    float m_fBlendDuration = 0.0f;
    uint8_t m_bConditionTimerStarted = 0;
    int32_t m_nWordD = 0;
    float m_LightPosition[3][3] = {}; // target, current, previous
    float m_fLightPositionFactor = 0.0f;
    float m_ShadowFade[4] = {}; // target, current, previous, factor
    int32_t m_nShadowWord = 0;
    uint8_t m_bCasterNear = 0;
    float m_FacingDirection[3] = {};
    float m_SideDirection[3] = {};
    float m_WorldColor[3][4] = {}; // target, current, previous
    float m_fWorldColorDuration = 0.0f;
    uint8_t m_bFalling = 0;
    float m_fFallStartHeight = 0.0f;
    uint8_t m_bLandingSnap = 0;
    uint8_t m_bAirborne = 0;
    uint8_t m_bCollided = 0;
    float m_fCollisionRadius = 0.0f;
    uint8_t m_bMoved = 0;
    float m_CachedAngles[3] = {};
    uint8_t m_bRebuildMatrix = 0;
    uint8_t m_bLightBoosted = 0;
    float m_SampledColor[4] = {};
    float m_LastColor[4] = {};
    float m_LastLightPosition[3] = {};

    GEMultiList m_Orders;              // char* (delete[])
    char* m_pStates[kStateCount] = {}; // current, default, next, up-to, immediate-switch, previous
    GEMultiList m_Path;                // char* (delete[])
    std::vector<int32_t> m_Visibility;
};

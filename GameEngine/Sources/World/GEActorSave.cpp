// GEActorSave: the fixed block and the additional infos.
#include "World/GEActorSave.h"

#include "Foundation/GESaveLoad.h"

namespace
{
// Writes the values without gaps, 4 bytes each. Callers pass the first element of a
// two-dimensional array to store its rows in one run: the nine floats of m_LightPosition take
// bytes 116 to 151, and the next field starts at 152.
void Floats(uint8_t* out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        GEPutFloat(out + 4 * i, values[i]);
}

void GetFloats(const uint8_t* in, float* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = GEGetFloat(in + 4 * i);
}
} // namespace

// The record owns the name texts in both lists and in the state slots, so all three are freed
// here.
GEActorSave::~GEActorSave()
{
    GEFreeNameList(m_Orders);
    GEFreeNameList(m_Path);
    for (char*& name : m_pStates)
    {
        delete[] name;
        name = nullptr;
    }
}

void GEActorSave::WriteFixed(uint8_t* out) const
{
    // Clearing the block first gives the placeholder slots and the gaps behind single-byte fields
    // a fixed content. Without it, whatever the caller's buffer held would reach the file. The
    // buffer must have room for kFixedSize bytes.
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out + 0, m_Id);
    GEPutInt32(out + 4, m_nGameWordA);
    out[8] = m_bGravityOff;
    Floats(out + 12, m_SampledPosition, 3);
    Floats(out + 24, m_SecondCachedPosition, 3);
    GEPutFloat(out + 36, m_fBlendElapsed);
    GEPutFloat(out + 40, m_fSecondElapsed);
    GEPutFloat(out + 44, m_fConditionElapsed);
    GEPutInt32(out + 48, m_nGameWordB);
    out[52] = m_bCollisionEnabled;
    out[53] = m_bCollidable;
    out[54] = m_bFlagC;
    // 56: order-name list, 80: six state names (placeholders).
    GEPutFloat(out + 104, m_fBlendDuration);
    out[108] = m_bConditionTimerStarted;
    GEPutInt32(out + 112, m_nWordD);
    Floats(out + 116, &m_LightPosition[0][0], 9);
    GEPutFloat(out + 152, m_fLightPositionFactor);
    Floats(out + 156, m_ShadowFade, 4);
    GEPutInt32(out + 172, m_nShadowWord);
    out[176] = m_bCasterNear;
    // 180: path-name list (placeholder).
    Floats(out + 204, m_FacingDirection, 3);
    Floats(out + 216, m_SideDirection, 3);
    Floats(out + 228, &m_WorldColor[0][0], 12);
    GEPutFloat(out + 276, m_fWorldColorDuration);
    // 280: visibility list (placeholder).
    out[304] = m_bFalling;
    GEPutFloat(out + 308, m_fFallStartHeight);
    // 312: reserved.
    out[316] = m_bLandingSnap;
    out[317] = m_bAirborne;
    out[318] = m_bCollided;
    GEPutFloat(out + 320, m_fCollisionRadius);
    out[324] = m_bMoved;
    Floats(out + 328, m_CachedAngles, 3);
    out[340] = m_bRebuildMatrix;
    out[341] = m_bLightBoosted;
    Floats(out + 344, m_SampledColor, 4);
    Floats(out + 360, m_LastColor, 4);
    // The last three floats end at 376 + 12 = 388, which is kFixedSize; a field added behind them
    // needs a larger block.
    Floats(out + 376, m_LastLightPosition, 3);
}

// Mirrors WriteFixed offset by offset, so a change in one has to be made in the other. The
// placeholder slots are skipped: the names and visibilities come from SaveLoadAdditionalInfos. The
// input must hold kFixedSize bytes.
void GEActorSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in + 0);
    m_nGameWordA = GEGetInt32(in + 4);
    m_bGravityOff = in[8];
    GetFloats(in + 12, m_SampledPosition, 3);
    GetFloats(in + 24, m_SecondCachedPosition, 3);
    m_fBlendElapsed = GEGetFloat(in + 36);
    m_fSecondElapsed = GEGetFloat(in + 40);
    m_fConditionElapsed = GEGetFloat(in + 44);
    m_nGameWordB = GEGetInt32(in + 48);
    m_bCollisionEnabled = in[52];
    m_bCollidable = in[53];
    m_bFlagC = in[54];
    m_fBlendDuration = GEGetFloat(in + 104);
    m_bConditionTimerStarted = in[108];
    m_nWordD = GEGetInt32(in + 112);
    GetFloats(in + 116, &m_LightPosition[0][0], 9);
    m_fLightPositionFactor = GEGetFloat(in + 152);
    GetFloats(in + 156, m_ShadowFade, 4);
    m_nShadowWord = GEGetInt32(in + 172);
    m_bCasterNear = in[176];
    GetFloats(in + 204, m_FacingDirection, 3);
    GetFloats(in + 216, m_SideDirection, 3);
    GetFloats(in + 228, &m_WorldColor[0][0], 12);
    m_fWorldColorDuration = GEGetFloat(in + 276);
    m_bFalling = in[304];
    m_fFallStartHeight = GEGetFloat(in + 308);
    m_bLandingSnap = in[316];
    m_bAirborne = in[317];
    m_bCollided = in[318];
    m_fCollisionRadius = GEGetFloat(in + 320);
    m_bMoved = in[324];
    GetFloats(in + 328, m_CachedAngles, 3);
    m_bRebuildMatrix = in[340];
    m_bLightBoosted = in[341];
    GetFloats(in + 344, m_SampledColor, 4);
    GetFloats(in + 360, m_LastColor, 4);
    GetFloats(in + 376, m_LastLightPosition, 3);
}

// Both directions run through the same sequence, and this sequence is the file format: orders,
// state names, path, visibilities. Each step runs only while result is 0, so the first failure
// ends the work.
int GEActorSave::SaveLoadAdditionalInfos(GEFile& file, bool save)
{
    // Reading replaces the contents, so old entries are dropped first; otherwise the loaded ones
    // would be added behind them.
    if (!save)
    {
        GEFreeNameList(m_Orders);
        GEFreeNameList(m_Path);
        m_Visibility.clear();
    }
    int result = GESaveLoadNameList(m_Orders, file, save);
    for (int i = 0; i < kStateCount && result == 0; ++i)
        result = GESaveLoadName(&m_pStates[i], file, save);
    if (result == 0)
        result = GESaveLoadNameList(m_Path, file, save);
    if (result == 0)
    {
        uint8_t word[4];
        if (save)
        {
            GEPutInt32(word, static_cast<int32_t>(m_Visibility.size()));
            result = file.Write(word, 4) == 4 ? 0 : 1;
            for (size_t i = 0; i < m_Visibility.size() && result == 0; ++i)
            {
                GEPutInt32(word, m_Visibility[i]);
                result = file.Write(word, 4) == 4 ? 0 : 1;
            }
        }
        else
        {
            result = file.Read(word, 4) == 4 ? 0 : 1;
            const int32_t count = result == 0 ? GEGetInt32(word) : 0;
            // The count must be one the rest of the file can hold.
            if (result == 0 && (count < 0 || static_cast<uint64_t>(count) * 4 > file.GetRemaining()))
            {
                GELog("GEActorReadAdditionalInfos : %d node visibilities do not fit the file", count);
                result = 1;
            }
            if (result == 0)
            {
                // The values are read in one piece and decoded afterwards. A count of 0 leaves the
                // vector empty and skips the read.
                std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
                if (count > 0 && file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
                    result = 1;
                for (int32_t i = 0; i < count && result == 0; ++i)
                    m_Visibility.push_back(GEGetInt32(bytes.data() + 4 * i));
            }
        }
    }
    // Only a failed read empties the record, so no half-loaded state remains. A failed save leaves
    // it alone, since there the record is the source. The state pointers are set to null so that
    // the destructor does not free them twice.
    if (result != 0 && !save)
    {
        GEFreeNameList(m_Orders);
        GEFreeNameList(m_Path);
        m_Visibility.clear();
        for (char*& name : m_pStates)
        {
            delete[] name;
            name = nullptr;
        }
    }
    return result;
}

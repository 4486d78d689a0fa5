// The sample level's sounds and music, synthesised: 16-bit mono PCM waves at 22050 Hz. Noise comes from an
// integer generator, so every build writes the same bytes.
#include "LevelParts.h"
#include "SceneKit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sample_level
{
namespace
{
constexpr int kRate = 22050;
constexpr double kSound_Pi = 3.14159265358979;

void Put16(std::string& out, uint16_t v)
{
    out += char(v & 0xff);
    out += char(v >> 8);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, uint16_t(v & 0xffff));
    Put16(out, uint16_t(v >> 16));
}

/// A RIFF WAVE file of the samples (-1 to 1), 16-bit mono.
std::string Wave(const std::vector<double>& samples)
{
    std::string out = "RIFF";
    const uint32_t data = uint32_t(samples.size() * 2);
    Put32(out, 36 + data);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, data);
    for (double s : samples)
    {
        const double clamped = s < -1 ? -1 : s > 1 ? 1 : s;
        Put16(out, uint16_t(int16_t(std::lround(clamped * 30000))));
    }
    return out;
}

/// Uniform noise in -1..1 from a 32-bit xorshift state.
double Noise(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
}

/// A fire: low rumble of filtered noise with sharp crackles, two seconds, made to loop.
std::vector<double> Fire()
{
    std::vector<double> out(size_t(kRate) * 2);
    uint32_t state = 0x1234567u;
    double low = 0, crackle = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        low += (Noise(state) - low) * 0.02;
        if ((state & 0x7ff) == 3)
            crackle = 0.8 * Noise(state);
        crackle *= 0.93;
        const double fade = std::min(1.0, std::min(double(i), double(out.size() - i)) / 400.0);
        out[i] = (low * 2.5 + crackle) * 0.5 * fade;
    }
    return out;
}

/// A drop of water: a short falling tone with a fast decay.
std::vector<double> Drip()
{
    std::vector<double> out(size_t(kRate) / 3);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        phase += 2 * kSound_Pi * (1400 - 2400 * t) / kRate;
        out[i] = std::sin(phase) * std::exp(-t * 28) * 0.7;
    }
    return out;
}

/// Arrows: three whooshes of swept noise.
std::vector<double> Arrows()
{
    std::vector<double> out(static_cast<size_t>(kRate));
    uint32_t state = 0x9e3779b9u;
    double band = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        const double local = std::fmod(t, 0.3);
        band += (Noise(state) - band) * (0.05 + local);
        out[i] = band * std::sin(kSound_Pi * local / 0.3) * 0.8;
    }
    return out;
}

/// A door: a creak (a slowly gliding buzz) and a thud.
std::vector<double> Door()
{
    std::vector<double> out(size_t(kRate) * 6 / 5);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        phase += 2 * kSound_Pi * (180 + 90 * std::sin(t * 7)) / kRate;
        const double creak =
            t < 0.9 ? (std::fmod(phase, 2 * kSound_Pi) < 0.6 ? 0.4 : -0.1) * std::sin(kSound_Pi * t / 0.9) : 0;
        const double thud = t >= 0.9 ? std::sin(2 * kSound_Pi * 60 * (t - 0.9)) * std::exp(-(t - 0.9) * 18) : 0;
        out[i] = creak * 0.6 + thud * 0.9;
    }
    return out;
}

/// The level's music: a slow minor tune over a drone, sixteen seconds, made to loop.
std::vector<double> Theme()
{
    // Notes in semitones from A3 (220 Hz), two beats each at 60 beats a minute... eight notes, played twice.
    const int tune[] = {0, 3, 7, 5, 3, 2, 0, -2};
    const double beat = 1.0;
    std::vector<double> out(size_t(kRate) * 16);
    double melody = 0, drone = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        const int note = tune[int(t / beat) % 8];
        const double local = std::fmod(t, beat);
        const double frequency = 220.0 * std::pow(2.0, note / 12.0);
        melody += 2 * kSound_Pi * frequency / kRate;
        drone += 2 * kSound_Pi * 110.0 / kRate;
        const double envelope = std::min(1.0, local * 20) * std::exp(-local * 2.2);
        const double voice = std::sin(melody) + 0.3 * std::sin(2 * melody) + 0.1 * std::sin(3 * melody);
        const double fade = std::min(1.0, std::min(t, 16.0 - t) * 4);
        out[i] = (0.35 * voice * envelope + 0.12 * std::sin(drone) * (0.8 + 0.2 * std::sin(t))) * fade;
    }
    return out;
}
/// A short sound of the game: a tone gliding from f0 to f1 Hz over the seconds with a noise share (0-1) and
/// an exponential decay; made so that each of the game's sounds has its own.
std::vector<double> Blip(double f0, double f1, double seconds, double noise, double decay, uint32_t seed)
{
    std::vector<double> out(size_t(double(kRate) * seconds));
    uint32_t state = seed | 1u;
    double phase = 0, band = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        phase += 2 * kSound_Pi * (f0 + (f1 - f0) * t / seconds) / kRate;
        band += (Noise(state) - band) * 0.3;
        const double attack = std::min(1.0, double(i) / 60.0);
        out[i] = ((1 - noise) * std::sin(phase) + noise * band * 2) * std::exp(-t * decay) * attack * 0.8;
    }
    return out;
}

/// The fight's music: the theme's tune faster and higher over a pulsing bass, eight seconds, made to loop.
std::vector<double> Combat()
{
    const int tune[] = {0, 0, 3, 0, 7, 5, 3, 2};
    std::vector<double> out(size_t(kRate) * 8);
    double melody = 0, bass = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / kRate;
        const double beat = 0.25;
        const int note = tune[int(t / beat) % 8];
        const double local = std::fmod(t, beat);
        melody += 2 * kSound_Pi * 440.0 * std::pow(2.0, note / 12.0) / kRate;
        bass += 2 * kSound_Pi * 55.0 / kRate;
        const double envelope = std::min(1.0, local * 80) * std::exp(-local * 9);
        const double fade = std::min(1.0, std::min(t, 8.0 - t) * 20);
        out[i] = (0.3 * (std::sin(melody) + 0.4 * std::sin(2 * melody)) * envelope +
                  0.3 * std::sin(bass) * std::exp(-std::fmod(t, 0.5) * 6)) *
                 fade;
    }
    return out;
}
/// The servant's voice for his dialogue: three and a half seconds of murmured syllables, a buzz at a speaking pitch
/// that glides within each word, shaped by two resonances that move from vowel to vowel, with short pauses
/// between the words.
std::vector<double> ServantVoice()
{
    struct SYLLABLE
    {
        double Seconds, Pitch, Formant1, Formant2;
    };
    // Two sentences of words of one to three syllables; a pitch of 0 is a pause.
    const SYLLABLE syllables[] = {
        {0.18, 135, 700, 1200}, {0.16, 145, 400, 2000}, {0.08, 0, 0, 0},       {0.20, 150, 600, 1000},
        {0.15, 140, 300, 2300}, {0.22, 130, 500, 1500}, {0.10, 0, 0, 0},       {0.18, 140, 700, 1100},
        {0.17, 135, 350, 2100}, {0.25, 120, 450, 900},  {0.45, 0, 0, 0},       {0.16, 150, 650, 1300},
        {0.20, 155, 300, 2200}, {0.08, 0, 0, 0},        {0.18, 145, 550, 950}, {0.22, 135, 400, 1900},
        {0.16, 130, 700, 1200}, {0.30, 115, 500, 1000}, {0.11, 0, 0, 0},
    };
    std::vector<double> out;
    double phase = 0, low1 = 0, band1 = 0, low2 = 0, band2 = 0;
    for (const SYLLABLE& syllable : syllables)
    {
        const size_t count = size_t(double(kRate) * syllable.Seconds);
        for (size_t i = 0; i < count; ++i)
        {
            const double local = double(i) / double(count);
            double sample = 0;
            if (syllable.Pitch > 0)
            {
                // A sawtooth buzz, its pitch falling a little over the syllable.
                phase += syllable.Pitch * (1.05 - 0.1 * local) / kRate;
                phase -= std::floor(phase);
                const double buzz = 2 * phase - 1;
                // Two resonant filters (state-variable) give the vowel its colour.
                const double f1 = 2 * std::sin(kSound_Pi * syllable.Formant1 / kRate);
                const double f2 = 2 * std::sin(kSound_Pi * syllable.Formant2 / kRate);
                low1 += f1 * band1;
                band1 += f1 * (buzz - low1 - 0.15 * band1);
                low2 += f2 * band2;
                band2 += f2 * (buzz - low2 - 0.2 * band2);
                const double envelope = std::sin(kSound_Pi * local);
                sample = (0.35 * band1 + 0.2 * band2) * envelope;
            }
            out.push_back(sample);
        }
    }
    return out;
}
} // namespace

void Make_Sounds(const std::string& root)
{
    const std::string sounds = root + "/Datas/Sounds/SampleLevel/";
    Write_File(sounds + "fire.wav", Wave(Fire()));
    Write_File(sounds + "drip.wav", Wave(Drip()));
    Write_File(sounds + "arrows.wav", Wave(Arrows()));
    Write_File(sounds + "door.wav", Wave(Door()));
    Write_File(sounds + "servant.wav", Wave(ServantVoice()));
    const std::string theme = Wave(Theme());
    Write_File(root + "/Datas/Musics/SampleLevel/theme.wav", theme);
    // The menus play the music of this path.
    Write_File(root + "/Datas/Musics/souterrain/souter.wav", theme);
    Write_File(root + "/Datas/Musics/Combat/LoopHard.wav", Wave(Combat()));

    // The sounds the game itself names: lock picking, the inventory's menu, blows and hits, traps, the
    // hero's tools and the storm.
    struct GAME_SOUND
    {
        const char* File;
        double F0, F1, Seconds, Noise, Decay;
    };
    const GAME_SOUND game_sounds[] = {
        {"InGame/tv_lock_op.wav", 900, 1300, 0.15, 0.2, 25},
        {"InGame/tv_lock_clos.wav", 1300, 800, 0.15, 0.2, 25},
        {"InGame/tv_lock_val.wav", 600, 1800, 0.3, 0.1, 8},
        {"InGame/Tv_Lock_Act5.wav", 2000, 2100, 0.08, 0.5, 40},
        {"InGame/TV_Menu01.wav", 700, 700, 0.1, 0.0, 30},
        {"InGame/TV_Menu02.wav", 500, 500, 0.12, 0.0, 25},
        {"InGame/Scr_GenLp.wav", 70, 70, 1.0, 0.6, 0},
        {"InGame/TV_HC03.wav", 300, 150, 0.3, 0.5, 12},
        {"InGame/Rock_Hit_Wall1.wav", 200, 120, 0.2, 0.8, 30},
        {"InGame/Door_open.wav", 180, 260, 0.8, 0.4, 3},
        {"InGame/Arb_Hit_Shot01.wav", 400, 150, 0.2, 0.7, 25},
        {"InGame/Rain2.wav", 0, 0, 2.0, 1.0, 0},
        {"InGame/Thunder.wav", 60, 30, 2.0, 0.9, 2},
        {"amb_woodcave03.wav", 90, 95, 2.0, 0.7, 0},
        {"pieges/Trap_ArrowPassBy01.wav", 1800, 600, 0.4, 0.9, 6},
        {"Object/Portes/PassageScrt_Click1.wav", 1500, 1500, 0.05, 0.6, 60},
        {"Tivaud/TV_Head_Shot.wav", 250, 120, 0.25, 0.7, 18},
        {"Tivaud/TV_Helmet_Shot.wav", 1200, 1100, 0.4, 0.4, 10},
        {"Tivaud/TV_Kick_Shot.wav", 150, 90, 0.2, 0.8, 22},
        {"Tivaud/TV_Sword_proof.wav", 2400, 2300, 0.5, 0.2, 7},
        {"Tivaud/TV_Flesh_Shot.wav", 180, 100, 0.2, 0.9, 20},
        {"Tivaud/TV_RECPT_ER.wav", 330, 330, 0.3, 0.1, 6},
        {"Tivaud/TV_RECPT_ERRV.wav", 330, 250, 0.3, 0.1, 6},
        {"Tivaud/TV_RECPT_RC.wav", 440, 440, 0.3, 0.1, 6},
        {"Tivaud/TV_RECPT_RCRV.wav", 440, 350, 0.3, 0.1, 6},
        {"Tivaud/TV_RECPT_WD.wav", 550, 550, 0.3, 0.1, 6},
        {"Tivaud/TV_RECPT_WDRV.wav", 550, 450, 0.3, 0.1, 6},
        {"Garde/Gd_hit_body.wav", 160, 90, 0.25, 0.8, 16},
        {"Gen39_2.wav", 800, 400, 0.5, 0.3, 5},
    };
    uint32_t seed = 1;
    for (const GAME_SOUND& sound : game_sounds)
        Write_File(root + "/Datas/Sounds/" + sound.File,
                   Wave(Blip(sound.F0, sound.F1, sound.Seconds, sound.Noise, sound.Decay, seed++ * 2654435761u)));
}
} // namespace sample_level

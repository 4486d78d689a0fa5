// KGameTrace: a plain-text trace of a play, for scripted walk-throughs and their checks.
//
// Once a trace file is open (the program's "-trace FILE"), the program's frame hook calls Frame at the start
// of every frame; every 15th frame it writes the hero's line
//     trace <frame> hero <x> <y> <z> sector=<sector name or -> state=<state name or ->
// ("sector=-" when the hero stands in no sector of the level)
// and game code may call Event at any time to write
//     trace <frame> event <text>
// with the number of the frame running. Every line is flushed as it is written, so a run that ends early
// keeps what it traced. Without an open file every call does nothing.
#pragma once

#include <cstdarg>
#include <string>

class KPerso;
class ZPX_NODE;

class KGameTrace
{
public:
    /// Frames between two hero lines.
    static constexpr int kHeroPeriod = 15;

    /// Opens (truncates) the trace file; false, with nothing open, when it cannot be written. An open trace
    /// is closed first.
    static bool Open(const char* path);
    static void Close();
    static bool IsOpen();

    /// The start of frame number frame (from 1): remembered for Event; on every kHeroPeriod-th frame the
    /// hero's line is written (nothing while there is no hero).
    static void Frame(int frame, const KPerso* hero);
    /// One event line; the text is formatted like printf, line breaks in it become spaces.
    static void Event(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    static void EventV(const char* fmt, va_list args);

    /// The hero line for the values given (without the line break); sector and state may be null or empty
    /// ("-").
    static std::string HeroLine(int frame, const float position[3], const char* sector, const char* state);
    /// The sector the trace names for a place the motion or the sector lookup gave (where) in the level's
    /// engine scene: where itself, or null (no sector) for null, the scene and a group of sectors right
    /// under the scene.
    static const ZPX_NODE* SectorOf(const ZPX_NODE* where, const ZPX_NODE* scene);
    /// The frame number the last Frame call gave (0 before the first).
    static int CurrentFrame();
};

// GEClock: turns elapsed real time into an animation time in frames.
//
// The time runs from start to start + length. Each update measures the real time since the previous one
// (the timer, scaled by GETimerMultiplier), turns it into frames with the speed and moves the time by the
// clock's type: a loop clock wraps round and counts its wraps, a ping-pong clock turns at either end, a
// once clock stops at its end and sets finished. A reversed clock runs backwards.
//
// A loop clock of length 0 stands still at its start (there is nothing to wrap round), and a loop clock
// whose start is not 0 wraps inside [start, start + length].
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

/// Code of an update with a type that is none of the three: "GEClock type is unknown".
constexpr int GE_CLOCK_TYPE_UNKNOWN = 100;

class GEClock
{
public:
    enum Type : int32_t
    {
        Loop = 0,
        PingPong = 1,
        Once = 2,
    };

    /// Timer started and stopped now, time 0, length 0, speed 25, loop type, start 0, flags and count 0.
    GEClock();

    /// Moves the time by the real time since the previous update; 0, or 100 for an unknown type (the time
    /// and the timer's start then stay as they were).
    int Update();
    /// Timer started and stopped now; time := the end when reversed, else the start; loop count and finished
    /// := 0.
    void Reset();

    GETimer m_Timer;
    float m_fTime = 0.0f;
    uint32_t m_nLength = 0;
    float m_fSpeed = 25.0f;
    int32_t m_nType = Loop;
    uint32_t m_nStart = 0;
    uint8_t m_bReversed = 0;
    uint8_t m_bFinished = 0;
    int32_t m_nLoopCount = 0;
};

// The trace of a play: one file, lines flushed as written.
#include "app/KGameTrace.h"

#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "characters/KPerso.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex gTraceMutex;
FILE* gTraceFile = nullptr;
int gTraceFrame = 0;

// A name as one word: empty or null gives "-", blanks and line breaks become underscores.
std::string Word(const char* text)
{
    if (text == nullptr || *text == '\0')
        return "-";
    std::string word(text);
    for (char& c : word)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = '_';
    return word;
}

void WriteLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gTraceMutex);
    if (gTraceFile == nullptr)
        return;
    std::fputs(line.c_str(), gTraceFile);
    std::fputc('\n', gTraceFile);
    std::fflush(gTraceFile);
}
} // namespace

bool KGameTrace::Open(const char* path)
{
    Close();
    if (path == nullptr || *path == '\0')
        return false;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraceFile = file;
    gTraceFrame = 0;
    return true;
}

void KGameTrace::Close()
{
    std::lock_guard<std::mutex> lock(gTraceMutex);
    if (gTraceFile != nullptr)
        std::fclose(gTraceFile);
    gTraceFile = nullptr;
}

bool KGameTrace::IsOpen()
{
    std::lock_guard<std::mutex> lock(gTraceMutex);
    return gTraceFile != nullptr;
}

int KGameTrace::CurrentFrame()
{
    std::lock_guard<std::mutex> lock(gTraceMutex);
    return gTraceFrame;
}

std::string KGameTrace::HeroLine(int frame, const float position[3], const char* sector, const char* state)
{
    char numbers[160];
    std::snprintf(numbers, sizeof(numbers), "trace %d hero %.1f %.1f %.1f", frame, double(position[0]),
                  double(position[1]), double(position[2]));
    return std::string(numbers) + " sector=" + Word(sector) + " state=" + Word(state);
}

void KGameTrace::Frame(int frame, const KPerso* hero)
{
    {
        std::lock_guard<std::mutex> lock(gTraceMutex);
        if (gTraceFile == nullptr)
            return;
        gTraceFrame = frame;
    }
    if (hero == nullptr || frame % kHeroPeriod != 0)
        return;
    // The sector the motion last tracked; before the hero first moves, the sector holding his place.
    const ZPX_NODE* where = hero->m_pCurrentSector;
    if (where == nullptr && hero->m_pOwner != nullptr)
        if (ZPX_SCENE* scene = hero->m_pOwner->GetEngineScene())
        {
            ZPX_VECTOR point(hero->m_Position[0], hero->m_Position[1], hero->m_Position[2], 1.0f);
            // The lookup answers the scene, or a node right under it, for a point in no sector.
            ZPX_SECTOR* found = scene->Find_Sector(&point);
            if (found != nullptr && found != static_cast<ZPX_NODE*>(scene) &&
                !(found->Get_Parent() == scene && found->Sector_Count() != 0))
                where = found;
        }
    const char* sector = where != nullptr ? where->Get_Name() : nullptr;
    const char* state = hero->m_pCurrentState != nullptr ? hero->m_pCurrentState->m_pName : nullptr;
    WriteLine(HeroLine(frame, hero->m_Position, sector, state));
}

void KGameTrace::EventV(const char* fmt, va_list args)
{
    if (fmt == nullptr || !IsOpen())
        return;
    char text[512];
    std::vsnprintf(text, sizeof(text), fmt, args);
    std::string line = "trace " + std::to_string(CurrentFrame()) + " event " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteLine(line);
}

void KGameTrace::Event(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    EventV(fmt, args);
    va_end(args);
}

// The trace of a play: one file, lines flushed as written.
#include "app/KGameTrace.h"

#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "characters/KPerso.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::mutex gTraceMutex;
FILE* gTraceFile = nullptr;
std::string gTracePath;
int gTraceWriteError = 0; // the first failed write's cause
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
    if (std::fflush(gTraceFile) != 0 && gTraceWriteError == 0)
        gTraceWriteError = errno; // said when the trace is closed
}
} // namespace

bool KGameTrace::Open(const char* path)
{
    Close();
    if (path == nullptr || *path == '\0')
        return false;
    // Written from its first line, never through a temporary file: the run's record is asked first, so a trace
    // named as a file the run read (the preferences, a scripted input) is refused before it is emptied; a FIFO
    // that no program reads is refused at once (a plain open waited for a reader for good).
    FILE* file = platform::OpenOutputStream(path);
    if (file == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraceFile = file;
    gTracePath = path;
    gTraceWriteError = 0;
    gTraceFrame = 0;
    return true;
}

void KGameTrace::Close()
{
    std::lock_guard<std::mutex> lock(gTraceMutex);
    if (gTraceFile != nullptr)
    {
        // A trace whose lines could not all be written (a full disk, /dev/full) is said: it ended silently,
        // as if whole.
        const bool failed = std::ferror(gTraceFile) != 0;
        if (std::fclose(gTraceFile) != 0 && gTraceWriteError == 0)
            gTraceWriteError = errno;
        if (failed || gTraceWriteError != 0)
            std::fprintf(stderr, "KestraneStatic: the trace file %s was not written whole (%s)\n", gTracePath.c_str(),
                         gTraceWriteError != 0 ? std::strerror(gTraceWriteError) : "a write failed");
    }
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

const ZPX_NODE* KGameTrace::SectorOf(const ZPX_NODE* where, const ZPX_NODE* scene)
{
    // The sector lookup answers the scene itself, or a group of sectors right under it, for a point that no
    // sector holds, and the motion keeps that answer as the hero's sector when he starts outside every one:
    // named, such a node reads as a sector of the level (the scene's name as a room he walks in).
    if (where == nullptr || where == scene)
        return nullptr;
    if (scene != nullptr && where->Get_Parent() == scene && where->Member_List_Count() != 0)
        return nullptr;
    return where;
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
    ZPX_SCENE* scene = hero->m_pOwner != nullptr ? hero->m_pOwner->GetEngineScene() : nullptr;
    const ZPX_NODE* where = hero->m_pCurrentSector;
    if (where == nullptr && scene != nullptr)
    {
        ZPX_VECTOR point(hero->m_Position[0], hero->m_Position[1], hero->m_Position[2], 1.0f);
        where = scene->Find_Sector(&point);
    }
    const ZPX_NODE* traced = SectorOf(where, scene);
    const char* sector = traced != nullptr ? traced->Get_Name() : nullptr;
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

// Automates: the ".aut" reader, the ".qsa" companion, the cache, and the states' animation steps.
#include "World/GEAutomate.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GENodeWalk.h"
#include "World/GEClock.h"
#include "platform/crtrand.h"
#include "zpx/anim.h"
#include "zpx/kernel.h"
#include "zpx/node.h"
#include "zpx/storage.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

// The entries are GEAutomate pointers that belong to the cache: GEReleaseAutomates deletes them,
// and an automate deleted elsewhere takes itself out in its destructor when m_bCached is set.
GEMultiList gAutomateCache;

namespace
{
/// Largest count an automate file may give (states, animations, orders, links, conditions); a count must
/// also not exceed the length of the text, which could never hold that many entries.
constexpr int32_t kMaxCount = 65536;

// The copy is made with new[] and must be freed with delete[]. Null comes back both for a null
// text and for a failed allocation, so a name made here has to be tested before it is compared, as
// GEFindAutomate does.
char* CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(text) + 1];
    if (copy != nullptr)
        std::strcpy(copy, text);
    return copy;
}

/// Reads an integer key from the cursor; logs the failure.
int ReadInt(GEParser& parser, const char* key, int32_t& out)
{
    // The number goes through a local, so out keeps its earlier value when the key cannot be read.
    // A result of 0 means success here and in the other readers.
    int value = 0;
    int result = parser.GetInt(key, &value, false);
    if (result != 0)
    {
        GELog("GEParser::GetInt failed with key %s", key);
        return result;
    }
    out = value;
    return 0;
}

// Unlike ReadInt, this hands out straight to the parser, so after a failure its content is
// whatever GetFloat left there.
int ReadFloat(GEParser& parser, const char* key, float& out)
{
    int result = parser.GetFloat(key, &out, false);
    if (result != 0)
        GELog("GEParser::GetFloat failed with key %s", key);
    return result;
}

/// Reads a word key into a new heap copy (delete[]).
int ReadWord(GEParser& parser, const char* key, char** out, bool fromStart)
{
    int result = parser.GetString(key, out, fromStart, false);
    if (result != 0)
        GELog("GEParser::GetString failed with key %s", key);
    return result;
}

/// A count read from the file: not negative, and not more than the text could hold.
bool CountFits(GEParser& parser, int32_t count, const char* key)
{
    if (count >= 0 && count <= kMaxCount && static_cast<size_t>(count) <= parser.GetLength())
        return true;
    GELog("GEAutomate::Load : %s %d is not a possible count", key, count);
    return false;
}

/// The automate's name: the part of its path after the last backslash. GEActor::LoadAutomate looks the cache
/// up by the same rule, so every path that names a loaded automate finds it.
std::string FileNameOf(const char* path)
{
    // Only a backslash separates here: "chars\hero.aut" gives "hero.aut", while "chars/hero.aut"
    // is kept whole.
    const char* name = std::strrchr(path, '\\');
    return name != nullptr ? name + 1 : path;
}

// The part before the last separator, without the separator itself; both slashes count.
// "chars\hero.aut" gives "chars", and a bare "hero.aut" gives an empty string, which Load takes as
// "no folder to put in front".
std::string FolderOf(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            last = p;
    return last != nullptr ? std::string(path, static_cast<size_t>(last - path)) : std::string();
}

// Node callback for GEClearTransformControls. Nodes without a transform plug, or whose plug holds
// no object, are left as they are.
ZPX_NODE* ClearTransformControl(ZPX_NODE* node, void*)
{
    if (ZPX_PLUG* plug = node->Find_Plug(zpx_plug::Transform); plug != nullptr && plug->Object != nullptr)
        (void)node->Set_Control(zpx_plug::Transform, nullptr); // removing a control cannot fail
    return nullptr;
}

// Folds a missing multi-animation and an index without animation into one null, so that
// StartAnimation has a single pointer to test.
ZPX_NODE_ANIMATION* AnimationOf(ZPX_MULTI_ANIMATION* multi, int index)
{
    return multi != nullptr ? multi->Get_Animation(index) : nullptr;
}
} // namespace

// The state owns its links and order holders but not the states its links point to; those are
// elements of the same m_pStates array. m_nLinkCount counts only links already stored, so a state
// whose reading stopped halfway is freed correctly too.
GEAutomateState::~GEAutomateState()
{
    delete[] m_pName;
    for (int32_t i = 0; i < m_nLinkCount; ++i)
        delete m_ppLinks[i];
    delete[] m_ppLinks;
    while (GEMultiListNode* head = m_Orders.GetHead())
    {
        delete static_cast<GEStringHolder*>(head->data);
        m_Orders.RemoveStart();
    }
}

// The order matters: the clock is reset first so that the type, speed and direction set afterwards
// stand, and the end modes and the pose come last because they use the finished clock. Without
// reset the clock keeps its time and start, and only type, speed and direction change.
void GEAutomateState::StartAnimation(ZPX_MULTI_ANIMATION* multi, bool applyNow, GEClock& clock, bool reset)
{
    if (m_nHierarchyCount == 0)
        return;
    if (reset)
        clock.Reset();
    ZPX_NODE_ANIMATION* animation = AnimationOf(multi, m_nAnimationIndex);
    clock.m_nType = m_nClockType;
    // A frame rate of exactly -1 asks for the animation's own rate. When there is no animation, or
    // it gives no rate, the clock keeps the speed it already had.
    if (m_fFrameRate == -1.0f)
    {
        auto* fps =
            animation != nullptr ? static_cast<float*>(animation->Get_Field_Value(zpx_field::Anim_Fps)) : nullptr;
        if (fps != nullptr)
            clock.m_fSpeed = *fps;
    }
    else
        clock.m_fSpeed = m_fFrameRate;
    clock.m_bReversed = m_bInverse;
    if (reset)
    {
        // The range stays 0 to 0 when there is no animation, which gives a start of 0 and no
        // random offset.
        float first = 0.0f, last = 0.0f;
        if (animation != nullptr)
            animation->Get_Range(&first, &last);
        uint32_t offset = 0;
        const float span = last - first;
        // The test for a span of at least 1 also protects the remainder: a span of 0.5 would be
        // cut to 0 and divide by zero. With a range of 10 to 40 the span is 30 and the offset lies
        // between 0 and 29.
        if (m_bRandomStart && span >= 1.0f)
            offset = static_cast<uint32_t>(platform::CrtRand()) % static_cast<uint32_t>(span);
        clock.m_nStart = static_cast<uint32_t>(static_cast<int32_t>(first));
        const float start = static_cast<float>(clock.m_nStart);
        clock.m_fTime = m_bInverse ? start + static_cast<float>(clock.m_nLength) + static_cast<float>(offset)
                                   : start + static_cast<float>(offset);
    }
    // Once overrides the clock type read from the file, so it has to be applied after m_nClockType
    // was copied and before the switch below picks the end modes.
    if (m_bOnce)
        clock.m_nType = GEClock::Once;
    if (animation != nullptr)
    {
        // The selectors and modes are valid ones, which an animation always takes.
        switch (clock.m_nType)
        {
        case GEClock::Loop:
            (void)animation->Set_End_Mode(ZPX_END_BEFORE, ZPX_END_CLAMP);
            (void)animation->Set_End_Mode(ZPX_END_AFTER, ZPX_END_LOOP);
            break;
        case GEClock::PingPong:
            (void)animation->Set_End_Mode(ZPX_END_BEFORE, ZPX_END_PING_PONG);
            (void)animation->Set_End_Mode(ZPX_END_AFTER, ZPX_END_PING_PONG);
            break;
        case GEClock::Once:
            (void)animation->Set_End_Mode(ZPX_END_BEFORE, ZPX_END_CLAMP);
            (void)animation->Set_End_Mode(ZPX_END_AFTER, ZPX_END_CLAMP);
            break;
        default:
            break;
        }
    }
    // The pose of an index without animation changes nothing; the state has nothing to report.
    if (applyNow && multi != nullptr)
        (void)multi->Pose(m_nAnimationIndex, clock.m_fTime, 0, 0);
}

void GEAutomateState::Pose(ZPX_MULTI_ANIMATION* multi, GEClock& clock)
{
    if (m_nHierarchyCount > 0 && multi != nullptr)
        (void)multi->Pose(m_nAnimationIndex, clock.m_fTime, 0, 0); // as in StartAnimation
}

// Two states that play the same animation are not blended: the call then leaves the pose
// untouched. Each animation is sampled at the time of its own clock, so both clocks must be kept
// running by the caller during a blend.
void GEAutomateState::Blend(ZPX_MULTI_ANIMATION* multi, float factor, GEAutomateState* other, GEClock& clock,
                            GEClock& otherClock)
{
    if (m_nHierarchyCount > 0 && multi != nullptr && other != nullptr && m_nAnimationIndex != other->m_nAnimationIndex)
        (void)multi->Blend(m_nAnimationIndex, clock.m_fTime, other->m_nAnimationIndex, otherClock.m_fTime, factor, 0,
                           0); // as in StartAnimation
}

// The links point into m_pStates without owning anything there, so the array can go in one piece.
// The animation objects are shared and only lose the one reference that each list entry holds. An
// automate that was never cached must not touch the cache, hence the flag.
GEAutomate::~GEAutomate()
{
    delete[] m_pStates;
    delete[] m_pName;
    for (GEMultiList* list : {&m_AnimationFiles, &m_Animations})
        while (GEMultiListNode* head = list->GetHead())
        {
            static_cast<ZPX_REFERENCE*>(head->data)->Release();
            list->RemoveStart();
        }
    if (m_pMultiAnimation != nullptr)
        m_pMultiAnimation->Release();
    if (m_bCached)
        gAutomateCache.Remove(this);
}

// Names are compared without regard to letter case, and the first match wins; ReadStates takes the
// last match for the default state, so the two differ when a name occurs twice.
GEAutomateState* GEAutomate::FindState(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_nStateCount; ++i)
        if (m_pStates[i].m_pName != nullptr && strcasecmp(m_pStates[i].m_pName, name) == 0)
            return &m_pStates[i];
    return nullptr;
}

// Opens the stream, asks the storage which class it holds, creates an object of that class and
// lets the storage fill it. On success the caller owns one reference to *out. A file that cannot
// be opened is accepted when missingIsError is false: the result is 0 and *out stays null, so
// callers must test the pointer as well as the code.
int GEAutomate::ReadStoredObject(const char* path, ZPX_REFERENCE** out, bool missingIsError)
{
    *out = nullptr;
    int why = 0;
    ZPX_STREAM* stream = gBigFileManager.Open(path, &why);
    if (stream == nullptr)
    {
        if (!missingIsError)
            return 0;
        GELog("GEBigFileManager::Open failed for file %s (%s)", path,
              gBigFileManager.DescribeOpenFailure(path, why).c_str());
        return GE_AUTOMATE_FILE_NOT_FOUND;
    }
    int result = 0;
    ZPX_REFERENCE* created = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::STOR) : nullptr;
    auto* storage =
        created != nullptr && created->Is_Kind_Of(zpx_id::STOR) ? static_cast<ZPX_STORAGE*>(created) : nullptr;
    if (storage == nullptr)
    {
        if (created != nullptr)
            created->Release();
        GELog("ZPX_STORAGE::Open failed for filename %s", path);
        gBigFileManager.Close(stream);
        return GE_AUTOMATE_FILE_NOT_FOUND;
    }
    storage->Add_Ref();
    if (storage->Open(stream) != 0)
    {
        GELog("ZPX_STORAGE::Open failed for filename %s", path);
        result = GE_AUTOMATE_FILE_NOT_FOUND;
    }
    else
    {
        // The class comes from the file, so the caller cannot count on a certain kind;
        // InitNodeHierarchy tests each object with Is_Kind_Of before casting it.
        ZPX_REFERENCE* object = GEKernel->Create_Object(storage->Object_Class_Id());
        if (object == nullptr)
        {
            // An animation file that yields no object is 34; a companion that cannot be read is 4, as any
            // other read failure.
            GELog("ZPX_STORAGE::Read_Object failed for filename %s", path);
            result = missingIsError ? GE_ANIMATION_FILE_NOT_FOUND : GE_AUTOMATE_FILE_NOT_FOUND;
        }
        else
        {
            object->Add_Ref();
            if (storage->Read_Object(object) != 0)
            {
                GELog("ZPX_STORAGE::Read_Object failed for filename %s", path);
                object->Release();
                result = GE_AUTOMATE_FILE_NOT_FOUND;
            }
            else
                *out = object;
        }
    }
    // The storage reads from the stream, so it is let go before the stream is closed. The object
    // read from it lives on through its own reference.
    storage->Release();
    gBigFileManager.Close(stream);
    return result;
}

// Parses the file and leaves the rest to the other overload; a parser failure is passed on with
// the parser's own code.
int GEAutomate::Load(const char* path, int flag)
{
    if (path == nullptr)
        return GE_AUTOMATE_FILE_NOT_FOUND;
    GEParser parser;
    if (int result = parser.Load(path))
    {
        GELog("GEParser::Load failed with file %s", path);
        return result;
    }
    return Load(parser, path, flag);
}

// The keys are read forward in file order, so the calls here and in ReadStates must follow the
// layout of the text. A failure returns at once and leaves what was read so far in the object, for
// the destructor to free.
int GEAutomate::Load(GEParser& parser, const char* path, int flag)
{
    delete[] m_pName;
    m_pName = CopyText(FileNameOf(path).c_str());

    // The ".qsa" companion, when asked for and present.
    if (flag == 1)
    {
        // The search is case-sensitive, and a path without ".aut" has no companion.
        // "chars\hero.aut" becomes "chars\hero.qsa". A missing companion leaves m_pMultiAnimation
        // null and loading goes on with the [ANIME] files; one that exists but cannot be read ends
        // the load.
        if (const char* aut = std::strstr(path, ".aut"))
        {
            std::string companion(path);
            companion.replace(static_cast<size_t>(aut - path), 4, ".qsa");
            if (int result = ReadStoredObject(companion.c_str(), &m_pMultiAnimation, false))
                return result;
        }
    }

    if (int result = ReadInt(parser, "[AUTOMATE]", m_nStateCount))
        return result;
    if (!CountFits(parser, m_nStateCount, "[AUTOMATE]"))
    {
        // The count goes back to 0 because m_pStates is not allocated yet and FindState would
        // otherwise walk a null array.
        m_nStateCount = 0;
        return GE_AUTOMATE_EXPORT_ERROR;
    }
    // The name in the text must be present but is thrown away: the automate goes by its file name,
    // which is what the cache is searched for.
    char* name = nullptr;
    if (int result = ReadWord(parser, "[NAME]", &name, false))
        return result;
    delete[] name;
    if (int result = ReadInt(parser, "[ANIMATIONS]", m_nAnimationCount))
        return result;
    if (!CountFits(parser, m_nAnimationCount, "[ANIMATIONS]"))
    {
        m_nAnimationCount = 0;
        return GE_AUTOMATE_EXPORT_ERROR;
    }
    // With a companion the [ANIME] names are not read at all, yet m_nAnimationCount still holds
    // the number from the text, and ReadStates checks [H_] against it.
    if (m_pMultiAnimation == nullptr)
    {
        const std::string folder = FolderOf(path);
        for (int32_t i = 0; i < m_nAnimationCount; ++i)
        {
            char* file = nullptr;
            if (int result = ReadWord(parser, "[ANIME]", &file, false))
                return result;
            // The names are relative to the automate's folder: "walk.anm" named in
            // "chars\hero.aut" is opened as "chars\walk.anm".
            const std::string animationPath = folder.empty() ? std::string(file) : folder + "\\" + file;
            delete[] file;
            ZPX_REFERENCE* object = nullptr;
            if (int result = ReadStoredObject(animationPath.c_str(), &object, true))
                return result;
            // The list takes over the reference that ReadStoredObject gave. Entries stay in file
            // order until InitNodeHierarchy consumes them.
            m_AnimationFiles.AddEnd(object);
        }
    }
    // An automate without states loads successfully, but its default and initial states stay null.
    if (m_nStateCount < 1)
        return 0;
    return ReadStates(parser);
}

int GEAutomate::ReadStates(GEParser& parser)
{
    // All states are allocated before the first is read and the array never moves, so a link may
    // take the address of a state that is read later, such as state 0 leading to state 5.
    m_pStates = new (std::nothrow) GEAutomateState[static_cast<size_t>(m_nStateCount)];
    if (m_pStates == nullptr)
    {
        m_nStateCount = 0;
        return 1;
    }
    for (int32_t i = 0; i < m_nStateCount; ++i)
    {
        GEAutomateState& state = m_pStates[i];
        int32_t value = 0;
        if (int result = ReadInt(parser, "[STATE]", state.m_nIndex))
            return result;
        // States must be numbered 0, 1, 2 and so on in file order, because [L_] uses the number
        // directly as a position in the array.
        if (state.m_nIndex != i)
        {
            GELog("GEAutomate::Load : [STATE] %d found in place %d", state.m_nIndex, i);
            return GE_AUTOMATE_EXPORT_ERROR;
        }
        if (int result = ReadWord(parser, "[NAME_STATE]", &state.m_pName, false))
            return result;
        // The key has to be there, but its number is not used; the count is set to 1, which is
        // what lets StartAnimation, Pose and Blend act on this state.
        if (int result = ReadInt(parser, "[HIERARCHIE]", value))
            return result;
        state.m_nHierarchyCount = 1;
        if (int result = ReadInt(parser, "[H_]", state.m_nAnimationIndex))
            return result;
        // The index also picks the actor's clock. One that names none of the animations (an automate of
        // states without animations) is kept and the file loads: every use of a state's clock and animation
        // checks the index, so such a state starts and poses nothing instead of reading past the clocks.
        if (state.m_nAnimationIndex < 0 || state.m_nAnimationIndex >= m_nAnimationCount)
            GELog("GEAutomate::Load : [H_] %d of state %s is not one of the %d animations", state.m_nAnimationIndex,
                  state.m_pName, m_nAnimationCount);
        if (int result = ReadInt(parser, "[TYPEANIMATION]", state.m_nClockType))
            return result;
        if (int result = ReadFloat(parser, "[FRAME_RATE]", state.m_fFrameRate))
            return result;
        const struct
        {
            const char* key;
            uint8_t* flag;
        } flags[] = {{"[BREAKABLE]", &state.m_bBreakable},
                     {"[ONCE]", &state.m_bOnce},
                     {"[INVERSE]", &state.m_bInverse},
                     {"[RANDOM_START]", &state.m_bRandomStart}};
        for (const auto& f : flags)
        {
            if (int result = ReadInt(parser, f.key, value))
                return result;
            *f.flag = value != 0 ? 1 : 0;
        }
        // Order names and link conditions share the key [C_]; only their place in the text tells
        // them apart, so these loops must read exactly as many as the counts say.
        int32_t orders = 0;
        if (int result = ReadInt(parser, "[ORDER]", orders))
            return result;
        if (!CountFits(parser, orders, "[ORDER]"))
            return GE_AUTOMATE_EXPORT_ERROR;
        for (int32_t o = 0; o < orders; ++o)
        {
            char* order = nullptr;
            if (int result = ReadWord(parser, "[C_]", &order, false))
                return result;
            auto* holder = new (std::nothrow) GEStringHolder(order);
            delete[] order;
            if (holder == nullptr)
                return 1;
            state.m_Orders.AddEnd(holder);
        }
        int32_t links = 0;
        if (int result = ReadInt(parser, "[LINK]", links))
            return result;
        if (!CountFits(parser, links, "[LINK]"))
            return GE_AUTOMATE_EXPORT_ERROR;
        if (links > 0)
        {
            state.m_ppLinks = new (std::nothrow) GEAutomateLink*[static_cast<size_t>(links)]();
            if (state.m_ppLinks == nullptr)
                return 1;
        }
        for (int32_t l = 0; l < links; ++l)
        {
            auto* link = new (std::nothrow) GEAutomateLink();
            if (link == nullptr)
                return 1;
            // The link is stored and counted before its fields are read, so that the state's
            // destructor frees it when one of the reads below fails.
            state.m_ppLinks[l] = link;
            state.m_nLinkCount = l + 1;
            int32_t target = 0;
            if (int result = ReadInt(parser, "[L_]", target))
                return result;
            if (target < 0 || target >= m_nStateCount)
            {
                GELog("GEAutomate::Load : [L_] %d of state %s is not one of the %d states", target, state.m_pName,
                      m_nStateCount);
                return GE_AUTOMATE_EXPORT_ERROR;
            }
            link->m_pTarget = &m_pStates[target];
            if (int result = ReadInt(parser, "[CONDITION]", link->m_nKindCount))
                return result;
            if (!CountFits(parser, link->m_nKindCount, "[CONDITION]"))
            {
                link->m_nKindCount = 0;
                return GE_AUTOMATE_EXPORT_ERROR;
            }
            // A link with no conditions has null m_pKinds and no [C_] entries. With one or more,
            // the three values frame, blend time and time are read whatever the count. A count of
            // 2 tests kinds 0 and 1; a count of 5 gives 0, 1, 2, -1, -1.
            if (link->m_nKindCount >= 1)
            {
                // Room for every kind tested; the three known kinds come first, any further one is invalid.
                const int32_t room = link->m_nKindCount > 3 ? link->m_nKindCount : 3;
                link->m_pKinds = new (std::nothrow) int32_t[static_cast<size_t>(room)];
                if (link->m_pKinds == nullptr)
                    return 1;
                for (int32_t k = 0; k < room; ++k)
                    link->m_pKinds[k] = k < 3 ? k : GE_CONDITION_INVALID;
                if (int result = ReadInt(parser, "[C_]", link->m_nFrame))
                    return result;
                if (int result = ReadFloat(parser, "[C_]", link->m_fBlendTime))
                    return result;
                if (int result = ReadInt(parser, "[C_]", link->m_nTime))
                    return result;
            }
            if (int result = ReadInt(parser, "[BREAKABLE]", value))
                return result;
            link->m_bBreakable = value != 0 ? 1 : 0;
        }
    }
    // This key is searched from the start of the text, not from the cursor, so it may stand before
    // or after the states.
    char* defaultName = nullptr;
    if (int result = ReadWord(parser, "[DEFAULT_STATE]", &defaultName, true))
        return result;
    GEAutomateState* found = nullptr;
    for (int32_t i = 0; i < m_nStateCount; ++i)
        if (m_pStates[i].m_pName != nullptr && strcasecmp(m_pStates[i].m_pName, defaultName) == 0)
            found = &m_pStates[i]; // the last state of that name
    if (found == nullptr)
    {
        GELog("GEAutomate::Load : [DEFAULT_STATE] %s names no state", defaultName);
        delete[] defaultName;
        return GE_AUTOMATE_STATE_NOT_FOUND;
    }
    delete[] defaultName;
    m_pDefaultState = m_pInitialState = found;
    return 0;
}

// Objects move from m_AnimationFiles to m_Animations the first time animations are added; later
// calls find the first list empty and add the kept animations to the new multi-animation. With
// addAnimations false the files stay in their list for a later call.
int GEAutomate::InitNodeHierarchy(ZPX_MULTI_ANIMATION* multi, ZPX_NODE* top, bool addAnimations)
{
    if (multi == nullptr || top == nullptr)
        return GE_MULTIANIM_HIERARCHY;
    GEClearTransformControls(top);
    if (multi->Init_Node_Hierarchy(top) != 0)
        return GE_MULTIANIM_HIERARCHY;
    if (!addAnimations)
        return 0;
    int result = 0;
    if (m_AnimationFiles.GetHead() == nullptr)
    {
        // The files were bound for an owner deleted since: the animations taken from them then are bound again.
        GEMultiList kept(m_Animations);
        while (void* data = kept.GetNext())
            if (multi->Add_Animation(static_cast<ZPX_NODE_ANIMATION*>(data)) != 0)
                return GE_ANIMATION_NOT_ADDED;
        return 0;
    }
    // The list is emptied even after a failure: once result is set, the remaining objects are only
    // released and removed, and the first error code is the one returned.
    while (GEMultiListNode* head = m_AnimationFiles.GetHead())
    {
        auto* object = static_cast<ZPX_REFERENCE*>(head->data);
        if (result == 0)
        {
            ZPX_NODE_ANIMATION* animation = nullptr;
            if (object->Is_Kind_Of(zpx_id::ANFL))
                animation = static_cast<ZPX_ANIMATION_FILE*>(object)->Find_Animation(top->Get_Name());
            else if (object->Is_Kind_Of(zpx_id::HANM))
            {
                // A single animation is taken only when its root name equals top's name, ignoring
                // letter case; a file of several is asked for the animation of that name.
                auto* single = static_cast<ZPX_NODE_ANIMATION*>(object);
                const char* root = single->Get_Root_Name();
                if (root != nullptr && top->Get_Name() != nullptr && strcasecmp(root, top->Get_Name()) == 0)
                    animation = single;
            }
            if (animation == nullptr)
                result = GE_ANIMATION_ROOT_NOT_FOUND;
            else
            {
                // This reference belongs to m_Animations. It must be taken before the release
                // below, because a single animation is the very object that is released there.
                animation->Add_Ref();
                m_Animations.AddEnd(animation);
                if (multi->Add_Animation(animation) != 0)
                    result = GE_ANIMATION_NOT_ADDED;
            }
        }
        object->Release();
        m_AnimationFiles.RemoveStart();
    }
    return result;
}

// The name must be in the form that Load stored, so "hero.aut" finds an automate read from
// "chars\hero.aut" but the full path does not.
GEAutomate* GEFindAutomate(const char* name)
{
    if (name == nullptr)
        return nullptr;
    GEMultiList view(gAutomateCache);
    while (void* data = view.GetNext())
    {
        auto* automate = static_cast<GEAutomate*>(data);
        if (automate->m_pName != nullptr && std::strcmp(automate->m_pName, name) == 0)
            return automate;
    }
    return nullptr;
}

void GEReleaseAutomates()
{
    // The loop moves on only because the destructor removes the automate from the cache, so
    // everything in the cache must have m_bCached set; otherwise the same head would be deleted
    // again.
    while (GEMultiListNode* head = gAutomateCache.GetHead())
        delete static_cast<GEAutomate*>(head->data); // leaves the cache itself
}

// The automate outlives the actor that loaded it, so its owner pointer must be cleared before the
// actor's memory goes. The walk does not stop at the first match, since one actor may own several
// automates.
void GEForgetAutomateOwner(const GEActor* actor)
{
    GEMultiList view(gAutomateCache);
    while (void* data = view.GetNext())
    {
        auto* automate = static_cast<GEAutomate*>(data);
        if (automate->m_pOwner == actor)
            automate->m_pOwner = nullptr;
    }
}

// InitNodeHierarchy runs this before it binds the multi-animation; in the other order it could
// strip controls that the binding had just set.
void GEClearTransformControls(ZPX_NODE* top)
{
    GEProcessAllNodes(top, ClearTransformControl, nullptr);
}

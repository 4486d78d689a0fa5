// Controller files written by the tests, scripted input, and the order queues of actors read back.
#pragma once

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"
#include "World/GEActor.h"
#include "World/GEController.h"
#include "World/GEStringHolder.h"
#include "platform/input.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace controller_test
{
namespace input = platform::input;

/// A pad file: NORMAL (base; walk on the left stick, strike and shout on a square click, wait always),
/// BAISSER (opened by a cross click, closed by a circle click; crawl while L2 is held) and CROCHETAGE
/// (opened by game code, closed by a start click).
inline const char* kPadFile = "[NB_MODE] 3\n"
                              "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n"
                              "[OPEN_STIMULI] 1\n[TYPE] once\n[PAD] CROSS\n"
                              "[CLOSE_STIMULI] 1\n[TYPE] ONCE\n[PAD] CIRCLE\n"
                              "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 1\n[TYPE] Pressed\n[PAD] START\n"
                              "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 3\n"
                              "[STIMULI] 1\n[PAD] ANALOG_LEFT_MOVEMENT\n[ORDER_NAMES] 1\n[NAME] MARCHER\n"
                              "[STIMULI] 1\n[PAD] SQUARE\n[ORDER_NAMES] 2\n[NAME] FRAPPER\n[NAME] CRIER\n"
                              "[STIMULI] 0\n[ORDER_NAMES] 1\n[NAME] ATTENDRE\n"
                              "[MODE] BAISSER\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
                              "[STIMULI] 1\n[PAD] L2\n[ORDER_NAMES] 1\n[NAME] RAMPER\n"
                              "[MODE] CROCHETAGE\n[NB_STIMULI_AND_ORDER_NAMES] 0\n";

/// A keyboard file: NORMAL (base; run while Left shift and Up are held), BAISSER (opened while C is held,
/// closed while Space is held; crawl on Up) and INVENTAIRE (opened by game code; a mouse entry, which is
/// always accomplished, looks). The mouse entry stands last: a device key takes the first [KEY] ahead.
inline const char* kKeyboardFile =
    "[NB_MODE] 3\n"
    "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n"
    "[OPEN_STIMULI] 1\n[TYPE] PRESSED\n[KEY] C\n"
    "[CLOSE_STIMULI] 1\n[TYPE] PRESSED\n[KEY] Space\n"
    "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n"
    "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
    "[STIMULI] 2\n[KEY] L.shift\n[KEY] Up\n[ORDER_NAMES] 2\n[NAME] COURIR\n[NAME] AVANCER\n"
    "[MODE] BAISSER\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
    "[STIMULI] 1\n[KEY] Up\n[ORDER_NAMES] 1\n[NAME] RAMPER\n"
    "[MODE] INVENTAIRE\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
    "[STIMULI] 1\n[MOUSE] look\n[ORDER_NAMES] 1\n[NAME] REGARDER\n";

/// The orders queued on the actor since the last call, in the order they were pushed (each push goes to the
/// front of the queue); the queue is emptied, as the frame does after the actors' pass.
inline std::vector<std::string> TakeOrders(GEActor& actor)
{
    std::vector<std::string> out;
    while (GEMultiListNode* head = actor.m_pOrders->GetHead())
    {
        auto* holder = static_cast<GEStringHolder*>(head->data);
        out.insert(out.begin(), holder->m_pText);
        delete holder;
        actor.m_pOrders->RemoveStart();
    }
    return out;
}

inline std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        m_OldRoot = platform::GetDataRoot();
        platform::SetDataRoot(m_Folder.Path());
        gBigFileManager.CloseBigFile();
        input::ResetScriptedInput();
        input::SetScriptedOnly(true);
        ASSERT_EQ(GEKeyboardManager::Create(), 0);
        GEKeyboardManager::Reset();
    }
    void TearDown() override
    {
        GEResetControllerActorAccess();
        GEKeyboardManager::Release();
        GEReleasePads();
        input::ResetScriptedInput();
        platform::SetDataRoot(m_OldRoot);
    }

    std::string Write(const std::string& relative, const std::string& text)
    {
        m_Folder.WriteFile(relative, text);
        return relative;
    }

    test::TempFolder m_Folder;
    std::string m_OldRoot;
};
} // namespace controller_test

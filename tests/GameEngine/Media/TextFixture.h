// Text fixtures: a font, its image, the text description, the dialogue index and dialogue files, all made
// by the tests.
#pragma once

#include "GameEngine/Media/MediaTestSupport.h"

#include <string>

namespace media_test
{
/// Font: image 256 x 128, zoom 0.5, spacing 0.01; 'A' (0,0)-(32,64), 'B' (32,0)-(64,64), 0xE9 (64,0)-(96,32),
/// ' ' (96,0)-(112,64).
inline std::string FontText()
{
    return "[IMAGE] Datas\\Fonts\\font.qst\r\n"
           "[IMAGE_WIDTH] 256\r\n[IMAGE_HEIGHT] 128\r\n"
           "[ZOOM_FACTOR] 0.5\r\n[SPACE_BETWEEN_CHAR] 0.01\r\n"
           "[CHARSET] ANSI_CHARSET\r\n"
           "[NB_CHAR] 4\r\n"
           "[CHAR] 65 0 0 32 64\r\n"
           "[CHAR] 66 32 0 64 64\r\n"
           "[CHAR] 233 64 0 96 32\r\n"
           "[CHAR] 32 96 0 112 64\r\n";
}

/// Level 1 in French: dialogue 0 voiced, one phrase; dialogue 1 silent, phrases timed 3.5 and 9 s; dialogue
/// 2 without phrases. Sounds come first: a "[SOUND]" is searched forward, past dialogues without one.
inline std::string DialogText()
{
    return "[NB_DIALOGUES] 3\r\n"
           "[NB_PHRASES] 1\r\n[SOUND] Datas\\Sounds\\d0.wav\r\n"
           "[PERSO] Tivaud\r\n[TIME] 2.0\r\n[TEXT] AB\r\n"
           "[NB_PHRASES] 2\r\n"
           "[PERSO] Guard\r\n[TIME] 3.5\r\n[TEXT] BA A\r\n"
           "[PERSO] Tivaud\r\n[TIME] 9\r\n[TEXT] \xE9\r\n"
           "[NB_PHRASES] 0\r\n";
}

class TextTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        WriteImageFile("Datas/Fonts/font.qst", 256, 128);
        WriteFile("Datas/Fonts/font.fnt", ToBytes(FontText()));
        WriteFile("Datas/Prefs/Text.ini", ToBytes("[DIALOG] Datas\\Dialogs\\dialogs.ini\r\n"
                                                  "[FONT] Datas\\Fonts\\font.fnt\r\n"
                                                  "[SUBTITLE_X] -0.5\r\n[SUBTITLE_Y] -0.9\r\n"));
        WriteFile("Datas/Dialogs/dialogs.ini", ToBytes("[NB_LANGUES] 2\r\n"
                                                       "[LANGUAGE] French\r\n[DIRECTORY] Datas\\Dialogs\\FR\\\r\n"
                                                       "[LANGUAGE] English\r\n[DIRECTORY] Datas\\Dialogs\\EN\\\r\n"
                                                       "[NB_LEVELS] 1\r\n[DIALOG_FILE] level1.dlg\r\n"));
        WriteFile("Datas/Dialogs/FR/level1.dlg", ToBytes(DialogText()));
        platform::SetManualClock(true, 5000);
        m_Scene = new GEScene(false);
        m_Camera = MakeKnownCamera();
        m_Camera->Set_Parent(m_Scene->GetEngineScene());
        m_Scene->SetDefaultCamera();
    }
    void TearDown() override
    {
        delete m_Scene;
        MediaTest::TearDown();
    }

    GEScene* m_Scene = nullptr;
    ZPX_CAMERA* m_Camera = nullptr;
};
} // namespace media_test

// Dialogue files.
#include "Media/GEDialog.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"

namespace
{
// Reads a dialogue file into nested entries and phrases and serves them by index. Load walks the
// file in one forward pass with a local parser, so the order of the reads must match the order of
// the keys in the file. The first error ends the pass with the parser's code.
constexpr int kKeyNotFound = 13;
} // namespace

int GEDialog::Load(const char* file)
{
    GEParser parser;
    int result = parser.Load(file);
    if (result != 0)
    {
        GELog("GEDialog::Load : GEParser::Load failed with file %s", file != nullptr ? file : "(null)");
        return result;
    }
    unsigned count = 0;
    if ((result = parser.GetUnsignedInt("[NB_DIALOGUES]", &count, false)) != 0)
    {
        GELog("GEDialog::Load : GEParser::GetUnsignedInt failed with key [NB_DIALOGUES]");
        return result;
    }
    std::vector<GEDialogEntry> dialogs;
    for (unsigned d = 0; d < count; ++d)
    {
        GEDialogEntry entry;
        unsigned phrases = 0;
        if ((result = parser.GetUnsignedInt("[NB_PHRASES]", &phrases, false)) != 0)
        {
            GELog("GEDialog::Load : GEParser::GetUnsignedInt failed with key [NB_PHRASES]");
            return result;
        }
        result = parser.GetString("[SOUND]", false, false);
        // The voice file is optional: code 13 leaves hasSound false and goes on, while any other
        // code ends the load.
        if (result == 0)
        {
            entry.hasSound = true;
            // Taken before the phrases are read, because the speakers below come through the same
            // GetLastString.
            entry.sound = parser.GetLastString();
        }
        else if (result != kKeyNotFound)
        {
            GELog("GEDialog::Load : GEParser::GetString failed with key [SOUND]");
            return result;
        }
        for (unsigned p = 0; p < phrases; ++p)
        {
            GEDialogPhrase phrase;
            if ((result = parser.GetString("[PERSO]", false, false)) != 0)
            {
                GELog("GEDialog::Load : GEParser::GetString failed with key [PERSO]");
                return result;
            }
            phrase.speaker = parser.GetLastString();
            if ((result = parser.GetFloat("[TIME]", &phrase.time, false)) != 0)
            {
                GELog("GEDialog::Load : GEParser::GetFloat failed with key [TIME]");
                return result;
            }
            if ((result = parser.GetLine("[TEXT]", false, true)) != 0)
            {
                GELog("GEDialog::Load : GEParser::GetLine failed with key [TEXT]");
                return result;
            }
            phrase.text = parser.GetLastLine();
            entry.phrases.push_back(std::move(phrase));
        }
        dialogs.push_back(std::move(entry));
    }
    // Replaced only after every read succeeded. A count of 0 also arrives here and empties the
    // list.
    m_Dialogs = std::move(dialogs);
    return 0;
}

const GEDialogEntry* GEDialog::GetDialog(int index) const
{
    // The size is cast to int so that a negative index is compared as a signed number.
    if (index < 0 || index >= static_cast<int>(m_Dialogs.size()))
        return nullptr;
    // Points into the vector, so a later successful Load makes the pointer invalid.
    return &m_Dialogs[static_cast<size_t>(index)];
}

// GEDialog: the dialogues of one level in one language, read from a dialogue file.
//
// Dialogue file (keyword file, keys searched forward from the parser's cursor): "[NB_DIALOGUES]" n; then per
// dialogue "[NB_PHRASES]" m, optionally "[SOUND]" voice file, then m phrases of "[PERSO]" speaker, "[TIME]"
// seconds and "[TEXT]" the rest of the line, kept in the file's encoding. A "[SOUND]" is searched forward
// like every key, so the dialogue has no sound only when no "[SOUND]" follows at all.
//
// Codes: the parser's. A failed load leaves the dialogues as they were. Counts larger than the entries
// present end the load at the first missing key; nothing is allocated for entries that are not there.
#pragma once

#include <string>
#include <vector>

struct GEDialogPhrase
{
    std::string speaker;
    std::string text;
    float time = 0.0f;
};

struct GEDialogEntry
{
    std::vector<GEDialogPhrase> phrases;
    std::string sound; // empty when the dialogue has none
    bool hasSound = false;
};

class GEDialog
{
public:
    int Load(const char* file);

    int GetDialogCount() const { return static_cast<int>(m_Dialogs.size()); }
    /// The dialogue at index, null out of range.
    const GEDialogEntry* GetDialog(int index) const;

private:
    std::vector<GEDialogEntry> m_Dialogs;
};

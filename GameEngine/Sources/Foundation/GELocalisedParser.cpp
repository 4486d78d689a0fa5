// GELocalisedParser: language index and language text.
#include "Foundation/GELocalisedParser.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace
{
constexpr int kLanguageNotAvailable = 90;
constexpr int kNoMemory = 177;
} // namespace

GELocalisedParser::~GELocalisedParser()
{
    delete m_pLanguageParser;
    delete m_pIndexParser;
    delete[] m_pLanguage;
}

int GELocalisedParser::Load(const char* indexPath)
{
    auto* parser = new (std::nothrow) GEParser();
    if (parser == nullptr)
        return kNoMemory;
    int result = parser->Load(indexPath);
    if (result != 0)
    {
        GELog("GEParser::Load failed for file %s", indexPath != nullptr ? indexPath : "(null)");
        delete parser;
        return result;
    }
    delete m_pIndexParser;
    m_pIndexParser = parser;
    return 0;
}

int GELocalisedParser::ChooseLanguage(const char* language)
{
    if (m_pIndexParser == nullptr || language == nullptr)
    {
        GELog("GELocalisedParser::ChooseLanguage failed for language %s", language != nullptr ? language : "(null)");
        return kLanguageNotAvailable;
    }
    unsigned count = 0;
    int result = m_pIndexParser->GetUnsignedInt("[NB_LANGUES]", &count, true);
    if (result != 0)
    {
        GELog("GEParser::GetUnsignedInt failed for key [NB_LANGUES]");
        return result;
    }
    m_LanguageCount = count;
    // Each entry is read from the cursor; a count larger than the entries present ends at the first
    // missing "[LANGUAGE]".
    for (unsigned i = 0; i < count; ++i)
    {
        char* name = nullptr;
        result = m_pIndexParser->GetString("[LANGUAGE]", &name, false, false);
        if (result != 0)
        {
            GELog("GEParser::GetString failed for key [LANGUAGE]");
            return result;
        }
        bool match = strcasecmp(name, language) == 0;
        delete[] name;
        if (!match)
            continue;

        char* file = nullptr;
        result = m_pIndexParser->GetString("[FILE]", &file, false, false);
        if (result != 0)
        {
            GELog("GEParser::GetString failed for key [FILE]");
            return result;
        }
        // The new text replaces the old one only once it has loaded. Mend: deleting the old parser first left
        // an empty one after a failed load, so every text of the menus and help was lost until another
        // language was chosen; the texts of the language in use now stay.
        auto* parser = new (std::nothrow) GEParser();
        char* copy = new (std::nothrow) char[std::strlen(language) + 1];
        if (parser == nullptr || copy == nullptr)
        {
            delete parser;
            delete[] copy;
            delete[] file;
            return kNoMemory;
        }
        result = parser->Load(file);
        if (result != 0)
        {
            GELog("GEParser::Load failed for file %s", file);
            delete parser;
            delete[] copy;
            delete[] file;
            return result;
        }
        m_LanguageFile = file;
        delete[] file;
        std::strcpy(copy, language);
        delete m_pLanguageParser;
        m_pLanguageParser = parser;
        delete[] m_pLanguage;
        m_pLanguage = copy;
        return 0;
    }
    GELog("GELocalisedParser::ChooseLanguage failed for language %s", language);
    return kLanguageNotAvailable;
}

// GELocalisedParser: a keyword parser for texts that exist once per language.
//
// An index file names one text file per language: "[NB_LANGUES]" n, then n pairs "[LANGUAGE]" name and
// "[FILE]" path, in this order. Load reads the index; ChooseLanguage loads the text file of a language into
// the language parser, from which derived readers (subtitles, menus, contextual help) take their texts.
//
// Codes: those of GEParser, and 90 when the index names no such language.
#pragma once

#include <string>

class GEParser;

class GELocalisedParser
{
public:
    GELocalisedParser() = default;
    virtual ~GELocalisedParser();
    GELocalisedParser(const GELocalisedParser&) = delete;
    GELocalisedParser& operator=(const GELocalisedParser&) = delete;

    /// Creates the index parser and loads the index file; its code on failure (logged).
    virtual int Load(const char* indexPath);
    /// Loads the text file of the language (name compared ignoring case). The previous language stays
    /// loaded when this fails.
    virtual int ChooseLanguage(const char* language);

    GEParser* GetIndexParser() const { return m_pIndexParser; }
    GEParser* GetLanguageParser() const { return m_pLanguageParser; }
    /// Name of the language chosen last, null before.
    const char* GetLanguage() const { return m_pLanguage; }
    /// The path of the current language's text file ("[FILE]"), empty before a language is chosen.
    const std::string& GetLanguageFile() const { return m_LanguageFile; }
    /// "[NB_LANGUES]" as read by the last ChooseLanguage.
    unsigned GetLanguageCount() const { return m_LanguageCount; }

protected:
    GEParser* m_pIndexParser = nullptr;
    GEParser* m_pLanguageParser = nullptr;
    char* m_pLanguage = nullptr;
    unsigned m_LanguageCount = 0;
    std::string m_LanguageFile;
};

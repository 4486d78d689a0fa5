// Splits a fuzz input into files: the parts are separated by lines "##", and each part becomes an anonymous
// memory file. A part may name a later one by "@2", "@3" ... (its path) or "#2", "#3" ... (its file number,
// for paths built as the memory-file folder "/proc/self/fd/" and a file name), so one input describes a
// set of files that refer to each other.
#pragma once

#include "FuzzMemoryFile.h"

#include <memory>
#include <string>
#include <vector>

class FuzzParts
{
public:
    FuzzParts(const uint8_t* data, size_t size, size_t maxParts)
    {
        std::string text(reinterpret_cast<const char*>(data), size);
        size_t start = 0;
        while (m_Texts.size() + 1 < maxParts)
        {
            size_t cut = text.find("\n##\n", start);
            if (cut == std::string::npos)
                break;
            m_Texts.push_back(text.substr(start, cut - start));
            start = cut + 4;
        }
        m_Texts.push_back(text.substr(start));
        // Paths are known once every file exists; references are replaced afterwards, last part first, so a
        // file may name any other.
        for (size_t i = 0; i < m_Texts.size(); ++i)
            m_Files.push_back(nullptr);
        for (size_t i = m_Texts.size(); i-- > 0;)
        {
            std::string body = m_Texts[i];
            for (size_t j = m_Files.size(); j-- > 0;)
            {
                std::string path = j > i && m_Files[j] ? m_Files[j]->Path() : "/nonexistent";
                std::string number = path.substr(path.rfind('/') + 1);
                Replace(body, "@" + std::to_string(j + 1), path);
                Replace(body, "#" + std::to_string(j + 1), number);
            }
            m_Files[i] = std::make_unique<FuzzMemoryFile>(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        }
    }
    size_t Count() const { return m_Files.size(); }
    const char* Path(size_t i) const { return i < m_Files.size() ? m_Files[i]->Path() : "/nonexistent"; }
    /// The memory-file folder: a path made of it and a file number names that file.
    static const char* Folder() { return "/proc/self/fd/"; }

private:
    static void Replace(std::string& body, const std::string& token, const std::string& value)
    {
        for (size_t at = body.find(token); at != std::string::npos; at = body.find(token, at + value.size()))
            body.replace(at, token.size(), value);
    }

    std::vector<std::string> m_Texts;
    std::vector<std::unique_ptr<FuzzMemoryFile>> m_Files;
};

// GEStringHolder: a heap copy of a NUL-terminated string. Order queues and automate state orders hold
// their names in it.
#pragma once

/// A heap copy (new[]) of a NUL-terminated text; null for a null text or when memory runs out.
char* GECopyText(const char* text);

class GEStringHolder
{
public:
    /// Copies the text (length + 1 bytes); a null text gives a null copy.
    explicit GEStringHolder(const char* text);
    /// Frees the copy and clears the pointer.
    ~GEStringHolder();
    GEStringHolder(const GEStringHolder&) = delete;
    GEStringHolder& operator=(const GEStringHolder&) = delete;

    char* m_pText = nullptr;
};

// GENamedObject: the root base of the engine's named things (GEEntity and so every actor, GEScene,
// GEMusic). It holds a heap copy of its name, or null when unnamed.
#pragma once

class GENamedObject
{
public:
    GENamedObject() = default;
    /// Named with a copy of name (null: unnamed).
    explicit GENamedObject(const char* name);
    GENamedObject(const GENamedObject&) = delete;
    GENamedObject& operator=(const GENamedObject&) = delete;
    /// Frees the name.
    virtual ~GENamedObject();

    /// The stored name, null when unnamed.
    const char* GetName() const { return m_pName; }
    /// Frees the old name and stores a heap copy of name; null leaves the object unnamed. name may be the
    /// object's own name.
    void SetName(const char* name);
    /// True when the stored name equals name exactly (case-sensitive). An unnamed object, or a null
    /// argument, answers false (the engine compared through the null pointer).
    bool HasName(const char* name) const;

private:
    char* m_pName = nullptr;
};

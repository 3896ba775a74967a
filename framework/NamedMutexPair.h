#pragma once
// A name and two re-entrant mutexes, named by it followed by "Rec" and by "Entity". Only the Entity mutex
// serves as a lock; the pair guards one list of an entity.

#include <memory>
#include <string>

#include "platform/base/NamedMutex.h"

class CNamedMutexPair
{
public:
    CNamedMutexPair() { Init(); }

    void Init();
    // Stores the name (cut to 59 characters) and names both mutexes. The mutexes themselves live as long as
    // the pair, so a new name never replaces a mutex another thread holds. Returns 1.
    int Create(const std::string& name);
    void LockEntity();
    void UnlockEntity();
    void Close() {}

    const std::string& GetName() const { return m_name; }
    CNamedMutex& EntityMutex() { return m_entity; }
    bool HeldByMe() const { return m_entity.HeldByMe(); }

private:
    std::string m_name;
    CNamedMutex m_rec;
    CNamedMutex m_entity;
};

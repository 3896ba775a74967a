/*
 * Create derives both mutex names from the stored name. A 59-character name plus the 6-character
 * Entity suffix is 65 characters, so the 79 cut never trims a suffix.
 */
#include "framework/NamedMutexPair.h"

void CNamedMutexPair::Init()
{
    m_name.clear();
}

int CNamedMutexPair::Create(const std::string& name)
{
    m_name = name.substr(0, 59);
    m_rec.SetName((m_name + "Rec").substr(0, 79));
    m_entity.SetName((m_name + "Entity").substr(0, 79));
    return 1;
}

void CNamedMutexPair::LockEntity()
{
    m_entity.Lock();
}

void CNamedMutexPair::UnlockEntity()
{
    m_entity.Unlock();
}

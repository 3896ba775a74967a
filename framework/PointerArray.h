#pragma once
// A pointer array that grows by exactly one element per add and never shrinks its block.
// It owns the block, not the elements. Not locked: the owner's lock guards it.

#include <cstring>
#include <new>

template <class T> class CPointerArray
{
public:
    CPointerArray() { Init(); }
    ~CPointerArray() { Free(); }
    CPointerArray(const CPointerArray&) = delete;
    CPointerArray& operator=(const CPointerArray&) = delete;

    void Init()
    {
        m_block = nullptr;
        m_count = 0;
    }

    // The new element's index, or -1 (array unchanged) when the block cannot be allocated.
    int Add(T* element)
    {
        T** grown = new (std::nothrow) T*[m_count + 1];
        if (!grown)
            return -1;
        if (m_count > 0)
            std::memcpy(grown, m_block, sizeof(T*) * m_count);
        grown[m_count] = element;
        delete[] m_block;
        m_block = grown;
        return m_count++;
    }

    // Callers keep the index below the count.
    T* GetAt(int index) const { return m_block[index]; }

    void RemoveAt(int index)
    {
        if (index < 0 || index >= m_count)
            return;
        for (int i = index; i + 1 < m_count; ++i)
            m_block[i] = m_block[i + 1];
        --m_count;
    }

    // Index of the first entry equal to element, or -1.
    int Find(const T* element) const
    {
        for (int i = 0; i < m_count; ++i)
            if (m_block[i] == element)
                return i;
        return -1;
    }

    // Frees the block only; the elements are not touched.
    void Free()
    {
        delete[] m_block;
        m_block = nullptr;
        m_count = 0;
    }

    int m_count = 0;

private:
    T** m_block = nullptr;
};

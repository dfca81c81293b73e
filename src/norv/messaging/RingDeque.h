// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace lorvat {

// A double-ended queue over one ring of slots that grows by doubling. Unlike
// std::deque it allocates nothing until the first push, which matters for a
// queue embedded in every component, and a queue that keeps a few messages in
// flight settles on one buffer. Not thread-safe: a message queue that holds
// one guards it with the queue's lock.
template <class T>
class RingDeque {
public:
    bool empty() const { return m_Size == 0; }
    size_t size() const { return m_Size; }
    T& front() { return m_Slots[m_Head]; }
    // The element i places behind the front.
    T& at(size_t i) { return m_Slots[(m_Head + i) & (m_Slots.size() - 1)]; }

    void push_back(T value)
    {
        GrowIfFull();
        m_Slots[(m_Head + m_Size) & (m_Slots.size() - 1)] = std::move(value);
        ++m_Size;
    }

    void push_front(T value)
    {
        GrowIfFull();
        m_Head = (m_Head + m_Slots.size() - 1) & (m_Slots.size() - 1);
        m_Slots[m_Head] = std::move(value);
        ++m_Size;
    }

    void pop_front()
    {
        m_Head = (m_Head + 1) & (m_Slots.size() - 1);
        --m_Size;
    }

    void clear()
    {
        m_Head = 0;
        m_Size = 0;
    }

    void swap(RingDeque& other) noexcept
    {
        m_Slots.swap(other.m_Slots);
        std::swap(m_Head, other.m_Head);
        std::swap(m_Size, other.m_Size);
    }

private:
    // The slot count stays a power of two, so positions wrap with a mask.
    void GrowIfFull()
    {
        if (m_Size < m_Slots.size())
            return;
        std::vector<T> grown(m_Slots.empty() ? 8 : m_Slots.size() * 2);
        for (size_t i = 0; i < m_Size; ++i)
            grown[i] = std::move(at(i));
        m_Slots.swap(grown);
        m_Head = 0;
    }

    std::vector<T> m_Slots;
    size_t m_Head = 0;
    size_t m_Size = 0;
};

} // namespace lorvat

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace lorvat {

/// A double-ended queue over one ring of slots that grows by doubling. Unlike
/// std::deque it allocates nothing until the first push, which matters for a
/// queue embedded in every component, and a queue that keeps a few messages in
/// flight settles on one buffer. Positions are not checked: front, at and
/// pop_front need an element there.
///
/// Threads: not thread-safe; a message queue that holds one guards it with
/// the queue's lock.
template <class T>
class RingDeque {
public:
    /// Whether it holds no element.
    bool empty() const { return m_Size == 0; }
    /// How many elements it holds.
    size_t size() const { return m_Size; }
    /// The first element; the deque must not be empty.
    T& front() { return m_Slots[m_Head]; }
    /// The last element; the deque must not be empty.
    T& back() { return at(m_Size - 1); }
    /// The element i places behind the front (0 is the front); i must be
    /// below size().
    T& at(size_t i) { return m_Slots[(m_Head + i) & (m_Slots.size() - 1)]; }

    /// Appends after the last element, doubling the ring when it is full.
    /// \throws std::bad_alloc when the ring cannot grow; the deque is unchanged.
    void push_back(T value)
    {
        GrowIfFull();
        m_Slots[(m_Head + m_Size) & (m_Slots.size() - 1)] = std::move(value);
        ++m_Size;
    }

    /// Inserts before the first element, doubling the ring when it is full.
    /// \throws std::bad_alloc when the ring cannot grow; the deque is unchanged.
    void push_front(T value)
    {
        GrowIfFull();
        m_Head = (m_Head + m_Slots.size() - 1) & (m_Slots.size() - 1);
        m_Slots[m_Head] = std::move(value);
        ++m_Size;
    }

    /// Removes the first element; the deque must not be empty. The slot's
    /// value is not destroyed until it is overwritten.
    void pop_front()
    {
        m_Head = (m_Head + 1) & (m_Slots.size() - 1);
        --m_Size;
    }

    /// Removes the last element; the deque must not be empty.
    void pop_back() { --m_Size; }

    /// Forgets every element and keeps the ring's memory for reuse.
    void clear()
    {
        m_Head = 0;
        m_Size = 0;
    }

    /// Exchanges contents and memory with another deque.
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

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstdint>

namespace lorvat {

class CComponent;

/// The slot through which messages name their sender. Each component has one
/// for as long as it lives; when its destruction begins the slot goes empty
/// and, once no delivery through it is under way, serves a later component
/// under a new generation. Slots are never freed, so a message that names a
/// sender by slot and generation (SenderLink) can always ask whether that
/// sender still lives, without a count to keep per message.
///
/// Threads: any thread may read a slot or deliver through it. Severing (the
/// component's own, once) waits for deliveries under way.
class NORV_EXPORT ComponentLink {
public:
    /// A free slot for the component (one made anew when none is free).
    static ComponentLink* Acquire(CComponent* component);
    ComponentLink(const ComponentLink&) = delete;
    ComponentLink& operator=(const ComponentLink&) = delete;

    /// The generation of the component the slot serves now.
    uint32_t Generation() const noexcept { return m_Generation.load(std::memory_order_acquire); }

    /// The component's own, as its destruction begins: the slot goes empty,
    /// and once no delivery through it is under way it is free for another
    /// component, under the next generation. Use it no more afterwards.
    void Sever() noexcept;

private:
    friend class SenderLink;

    explicit ComponentLink(CComponent* component) : m_Component(component) {}
    ~ComponentLink() = default;

    // A visitor counts itself in before it reads the component, and Sever
    // empties the slot before it reads the count: one of the two sees the
    // other. The generation moves on before the slot is free again, so a
    // visitor that comes late sees another generation.
    struct Entry {
        Entry(ComponentLink& owner, uint32_t generation);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
        ComponentLink& link;
        CComponent* component;
    };

    std::atomic<CComponent*> m_Component;
    std::atomic<uint32_t> m_Generation{0};
    std::atomic<int32_t> m_Visitors{0};
};

/// A component as a message names it: a slot and the generation of the
/// component it held, so that a reply to a sender that has gone is dropped
/// instead of reaching freed memory. A plain value: copying it costs nothing
/// and keeps nothing alive.
///
/// Threads: any thread; see ComponentLink.
class NORV_EXPORT SenderLink {
public:
    /// Names nobody.
    SenderLink() = default;
    /// Names the component (null: nobody), which must be alive.
    explicit SenderLink(CComponent* component);

    /// Whether it names a component at all, alive or not.
    explicit operator bool() const { return m_Link != nullptr; }
    /// Whether both name the same component (or both nobody).
    bool operator==(const SenderLink& other) const = default;

    /// The component while it lives, null once its destruction has begun. A
    /// snapshot: the caller must know by other means that the component is
    /// not destroyed while it uses the pointer.
    CComponent* Get() const noexcept;
    /// Calls visit(component) while the component lives; its destruction
    /// waits until visit has returned. False, and no call, once it has gone.
    /// visit must be brief and must not destroy the component.
    template <class Visitor>
    bool Visit(Visitor&& visit) const
    {
        if (!m_Link)
            return false;
        ComponentLink::Entry entry(*m_Link, m_Generation);
        if (!entry.component)
            return false;
        visit(*entry.component);
        return true;
    }

private:
    ComponentLink* m_Link = nullptr;
    uint32_t m_Generation = 0;
};

} // namespace lorvat

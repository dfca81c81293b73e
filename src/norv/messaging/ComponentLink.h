// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstdint>

namespace lorvat {

class CComponent;
class CMessage;

/// A counted handle on one component that goes empty when the component's
/// destruction begins. A message names its sender through one, so that a
/// reply to a sender that has gone is dropped instead of reaching freed
/// memory. The component keeps one hold on its link; every message naming it
/// as sender keeps another. HoldPtr<ComponentLink> holds one.
///
/// Threads: any thread may hold, release, read or deliver through a link.
/// Severing (the component's own, once) waits for deliveries under way.
class NORV_EXPORT ComponentLink {
public:
    /// A link to the component, with one hold for the caller.
    static ComponentLink* Create(CComponent* component);
    ComponentLink(const ComponentLink&) = delete;
    ComponentLink& operator=(const ComponentLink&) = delete;

    /// Takes a hold, or gives one back (the last frees the link). Any thread.
    ///@{
    void HoldObject() noexcept { m_Holds.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseObject() noexcept;
    ///@}

    /// The component while it lives, null once its destruction has begun. A
    /// snapshot: the caller must know by other means that the component is
    /// not destroyed while it uses the pointer (a message's handler may use
    /// its sender while the sender waits for the reply, for instance).
    CComponent* Get() const noexcept { return m_Component.load(std::memory_order_acquire); }

    /// Queues the message, with its hold, to the component while it lives,
    /// through the engine's dispatch. False when the component has gone: the
    /// message is left untouched, its hold still the caller's.
    bool Deliver(CMessage* message);
    /// Calls visit(component) while the component lives; its destruction
    /// waits until visit has returned. False, and no call, once it has gone.
    /// visit must be brief and must not destroy the component.
    template <class Visitor>
    bool Visit(Visitor&& visit)
    {
        Entry entry(*this);
        if (!entry.component)
            return false;
        visit(*entry.component);
        return true;
    }

    /// The component's own, as its destruction begins: from now on the link
    /// is empty; returns once no delivery through it is under way.
    void Sever() noexcept;

private:
    explicit ComponentLink(CComponent* component) : m_Component(component) {}
    ~ComponentLink() = default;

    // A visitor counts itself in before it reads the component, and Sever
    // empties the link before it reads the count: one of the two sees the
    // other.
    struct Entry {
        explicit Entry(ComponentLink& owner);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
        ComponentLink& link;
        CComponent* component;
    };

    std::atomic<CComponent*> m_Component;
    std::atomic<int32_t> m_Visitors{0};
    std::atomic<int32_t> m_Holds{1};
};

} // namespace lorvat

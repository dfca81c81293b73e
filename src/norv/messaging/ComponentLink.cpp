// SPDX-License-Identifier: MIT
#include "norv/messaging/ComponentLink.h"

#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <vector>

namespace lorvat {

namespace {

// Slots no component uses now. As many slots exist as components ever lived
// at once; they stay for the process's lifetime.
struct FreeSlots {
    norv::platform::CriticalSection lock;
    std::vector<ComponentLink*> slots NORV_GUARDED_BY(lock);
};

FreeSlots& Free()
{
    static auto* free = new FreeSlots;
    return *free;
}

} // namespace

ComponentLink* ComponentLink::Acquire(CComponent* component)
{
    FreeSlots& free = Free();
    {
        norv::platform::CriticalSectionLock guard(free.lock);
        if (!free.slots.empty()) {
            ComponentLink* slot = free.slots.back();
            free.slots.pop_back();
            slot->m_Component.store(component, std::memory_order_seq_cst);
            return slot;
        }
    }
    return new ComponentLink(component);
}

ComponentLink::Entry::Entry(ComponentLink& owner, uint32_t generation) : link(owner)
{
    link.m_Visitors.fetch_add(1, std::memory_order_seq_cst);
    component = link.m_Component.load(std::memory_order_seq_cst);
    if (link.m_Generation.load(std::memory_order_seq_cst) != generation)
        component = nullptr;
}

ComponentLink::Entry::~Entry()
{
    // Only an emptied slot has anyone waiting on the count.
    if (link.m_Visitors.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        !link.m_Component.load(std::memory_order_seq_cst))
        link.m_Visitors.notify_all();
}

void ComponentLink::Sever() noexcept
{
    m_Component.store(nullptr, std::memory_order_seq_cst);
    for (int32_t visitors = m_Visitors.load(std::memory_order_seq_cst); visitors != 0;
         visitors = m_Visitors.load(std::memory_order_seq_cst))
        m_Visitors.wait(visitors, std::memory_order_seq_cst);
    m_Generation.fetch_add(1, std::memory_order_seq_cst);
    FreeSlots& free = Free();
    norv::platform::CriticalSectionLock guard(free.lock);
    free.slots.push_back(this);
}

SenderLink::SenderLink(CComponent* component)
    : m_Link(component ? component->GetLink() : nullptr), m_Generation(m_Link ? m_Link->Generation() : 0)
{
}

// The component first: a slot taken again after the generation moved on
// shows the later generation to whoever read the later component.
CComponent* SenderLink::Get() const noexcept
{
    if (!m_Link)
        return nullptr;
    CComponent* component = m_Link->m_Component.load(std::memory_order_seq_cst);
    return m_Link->m_Generation.load(std::memory_order_seq_cst) == m_Generation ? component : nullptr;
}

} // namespace lorvat

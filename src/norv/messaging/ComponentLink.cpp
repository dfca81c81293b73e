// SPDX-License-Identifier: MIT
#include "norv/messaging/ComponentLink.h"

#include "norv/messaging/MessageEngine.h"

namespace lorvat {

ComponentLink* ComponentLink::Create(CComponent* component)
{
    return new ComponentLink(component);
}

void ComponentLink::ReleaseObject() noexcept
{
    if (m_Holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ComponentLink::Entry::Entry(ComponentLink& owner) : link(owner)
{
    link.m_Visitors.fetch_add(1, std::memory_order_seq_cst);
    component = link.m_Component.load(std::memory_order_seq_cst);
}

ComponentLink::Entry::~Entry()
{
    // Only a severed link has anyone waiting on the count.
    if (link.m_Visitors.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        !link.m_Component.load(std::memory_order_seq_cst))
        link.m_Visitors.notify_all();
}

bool ComponentLink::Deliver(CMessage* message)
{
    return Visit([message](CComponent& component) { CMessageEngine::DispatchMessage(&component, message); });
}

void ComponentLink::Sever() noexcept
{
    m_Component.store(nullptr, std::memory_order_seq_cst);
    for (int32_t visitors = m_Visitors.load(std::memory_order_seq_cst); visitors != 0;
         visitors = m_Visitors.load(std::memory_order_seq_cst))
        m_Visitors.wait(visitors, std::memory_order_seq_cst);
}

} // namespace lorvat

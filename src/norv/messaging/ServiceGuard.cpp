// SPDX-License-Identifier: MIT
#include "norv/messaging/ServiceGuard.h"

#include "norv/messaging/Component.h"

namespace lorvat {

namespace {
// The library is loaded with its program, so the short form of thread-local
// access serves: one load, no call, on every service.
thread_local ServiceScope* t_InnermostScope __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace

bool ServiceGuard::TryClaim() noexcept
{
    uint32_t state = m_State.load(std::memory_order_relaxed);
    do {
        if (state & kClosed)
            return false;
    } while (!m_State.compare_exchange_weak(state, state + kOneClaim, std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
    return true;
}

void ServiceGuard::Claim() noexcept
{
    m_State.fetch_add(kOneClaim, std::memory_order_seq_cst);
}

bool ServiceGuard::Release() noexcept
{
    const uint32_t after = m_State.fetch_sub(kOneClaim, std::memory_order_seq_cst) - kOneClaim;
    if (after >= kOneClaim)
        return false;
    if (after & kDoomed)
        return true;
    if (after & kClosed)
        m_State.notify_all();
    return false;
}

bool ServiceGuard::CallingThreadIsInside() const noexcept
{
    for (const ServiceScope* scope = t_InnermostScope; scope; scope = scope->m_Outer)
        if (scope->m_Guard == this)
            return true;
    return false;
}

void ServiceGuard::WaitForClaimsToEnd() noexcept
{
    for (uint32_t state = m_State.load(std::memory_order_seq_cst); state >= kOneClaim;
         state = m_State.load(std::memory_order_seq_cst))
        m_State.wait(state, std::memory_order_seq_cst);
}

// A handler that detaches or destroys its own component cannot wait for its
// own service; the rest of that service ends on its own, and no scheduler
// claims the component again meanwhile.
void ServiceGuard::Close() noexcept
{
    m_State.fetch_or(kClosed, std::memory_order_seq_cst);
    if (!CallingThreadIsInside())
        WaitForClaimsToEnd();
}

bool ServiceGuard::CloseForDestruction() noexcept
{
    if (!CallingThreadIsInside()) {
        Close();
        return true;
    }
    // This thread's own scope keeps the claim count above 0, so the mark is
    // seen by whichever scope leaves last, this one or another.
    m_State.fetch_or(kClosed | kDoomed, std::memory_order_seq_cst);
    return false;
}

void ServiceGuard::Open() noexcept
{
    m_State.fetch_and(~kClosed, std::memory_order_seq_cst);
}

ServiceScope::ServiceScope(CComponent& component) noexcept
    : m_Component(component), m_Guard(&component.m_ServiceGuard), m_Outer(t_InnermostScope)
{
    t_InnermostScope = this;
}

ServiceScope::~ServiceScope()
{
    t_InnermostScope = m_Outer;
    if (m_Component.m_ServiceGuard.Release())
        CComponent::DeleteDoomed(&m_Component);
}

} // namespace lorvat

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstdint>

namespace lorvat {

class CComponent;

/// Who is servicing one component: the one rule by which detaching,
/// re-attaching and destroying a component learn that no thread handles its
/// messages any more. A scheduler claims the component (TryClaim) while its
/// own structures still list it, handles, and lets go through a
/// ServiceScope; a direct HandleNextMessage counts itself in the same way.
/// Closing turns new scheduler claims away and waits for those under way.
///
/// Threads: every member may be called on any thread. A thread inside a
/// scope of its own on the component does not wait for itself: closing then
/// returns at once, and a destruction asked for meanwhile falls to the last
/// scope that leaves.
class NORV_EXPORT ServiceGuard {
public:
    /// A scheduler's claim: false, and nothing taken, once closed.
    bool TryClaim() noexcept;
    /// A claim that closing does not turn away (a direct handling), though
    /// closing waits for it all the same.
    void Claim() noexcept;
    /// Gives a claim back; true when the component was doomed meanwhile and
    /// this was the last claim, so the caller must now delete it.
    [[nodiscard]] bool Release() noexcept;

    /// Turns scheduler claims away from now on and returns once none but the
    /// calling thread's own is under way.
    void Close() noexcept;
    /// As Close, for a component whose last hold has gone: true when the
    /// caller may delete it now; false when a scope of the calling thread is
    /// still inside it, and the last scope to leave deletes it.
    [[nodiscard]] bool CloseForDestruction() noexcept;
    /// Lets scheduler claims in again (a new attachment).
    void Open() noexcept;
    /// Whether claims are turned away now.
    bool IsClosed() const noexcept { return (m_State.load(std::memory_order_acquire) & kClosed) != 0; }
    /// Whether the calling thread is inside a scope of its own on this guard.
    bool CallingThreadIsInside() const noexcept;

private:
    friend class ServiceScope;

    static constexpr uint32_t kClosed = 1u << 0;
    static constexpr uint32_t kDoomed = 1u << 1;
    static constexpr uint32_t kOneClaim = 1u << 2;

    void WaitForClaimsToEnd() noexcept;

    std::atomic<uint32_t> m_State{0};
};

/// One service of a component on this thread, from a claim already taken to
/// its end; the end deletes the component when its destruction fell to it.
/// Kept on the thread's own list, so that the guard knows its own thread.
class NORV_EXPORT ServiceScope {
public:
    /// Adopts a claim taken with TryClaim or Claim on the component's guard.
    explicit ServiceScope(CComponent& component) noexcept;
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
    /// Gives the claim back, and deletes the component when it is the last
    /// claim of a doomed one. The component must not be used after this.
    ~ServiceScope();

private:
    friend class ServiceGuard;

    CComponent& m_Component;
    const ServiceGuard* m_Guard;
    ServiceScope* m_Outer;
};

} // namespace lorvat

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WindowQueue.h"
#include "norv/scheduling/BaseScheduler.h"

namespace lorvat {

// The user-interface scheduler: it has no thread of its own. When a message
// arrives for an idle scheduler it posts the service message to the system
// window; the UI thread's message loop delivers it, and each delivery runs
// one pass that gives every attached component at most one message, posting
// again while messages remain. Passes run on the UI thread only; the traffic
// hooks run on any thread.
//
// Threads: every change of the pending count is made under m_PendingLock,
// and the service message is posted inside it, so one rise from nothing
// gives one post whichever threads race; a pass reads the count without the
// lock. s_MessageWnd is atomic, set by the host's start-up and read by every
// poster.
class NORV_EXPORT DefaultScheduler : public BaseScheduler {
public:
    // The window message that asks for a service pass; both parameters 0.
    static constexpr unsigned ServiceMessage = 4457;

    static void SetMessageWnd(norv::platform::HWND window);
    static norv::platform::HWND GetMessageWnd();

    // One service pass; with nothing pending it costs one counter read.
    void ServiceComponents() override;
    void MessageEnqueued() override;
    void MessageDequeued() override;
    void ComponentMessagesFlushed(CComponent* component, size_t count) override;

protected:
    ~DefaultScheduler() noexcept override;
    void SendServiceMessage() override;
    void OnComponentAttached(CComponent* component) override;
    void OnComponentDetached(CComponent* component) override;

private:
    template <class T>
    friend class ObjectFactoryClass;

    DefaultScheduler();
    void AddPending(int32_t count);
    bool WakeEventSignalled();

    static std::atomic<norv::platform::HWND> s_MessageWnd;
};

} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "norv/messaging/Requests.h"

#include "norv/messaging/MessageEngine.h"
#include "norv/platform/Event.h"

#include <algorithm>

namespace lorvat {

// -- sending by name ----------------------------------------------------------------

void Dispatch(CComponent* target, HoldPtr<CMessage> message)
{
    CMessageEngine::DispatchMessage(target, message.Detach());
}

// The look-up comes first, so that a refused name releases the message.
void Dispatch(const std::string& targetName, HoldPtr<CMessage> message)
{
    CComponent::HeldTarget target = CComponent::HoldTarget(targetName);
    Dispatch(target.component, std::move(message));
}

void Dispatch(const std::string& targetName, CMessage* message)
{
    CComponent::HeldTarget target = CComponent::HoldTarget(targetName);
    Dispatch(target.component, HoldPtr<CMessage>::Adopt(message));
}

// -- the reply catcher ------------------------------------------------------------

// The sender of one request. Nothing services its queue: the waiting thread
// takes the reply off it, woken by the queue's event. It is never filed and
// attached to no scheduler, so its last release (the PendingReply's) only
// severs its link, after which a reply finds it gone.
class ReplyCatcher : public CComponent {
public:
    ReplyCatcher() : CComponent("Requester") {}

    CMessage* TakeReply() { return m_MessageQueue.Dequeue(); }

protected:
    // A reply that came in before the link went, but after the waiter gave
    // up, is as undelivered as one that finds the link empty.
    bool OnFinalRelease() override
    {
        const bool deleteNow = CComponent::OnFinalRelease();
        while (CMessage* late = TakeReply()) {
            late->GetSenderLink().Visit([](CComponent& replier) { replier.m_Counters.CountUndeliveredReply(); });
            late->ReleaseObject();
        }
        return deleteNow;
    }
};

// -- waiting for a reply ----------------------------------------------------------

PendingReply::PendingReply() noexcept = default;

PendingReply::PendingReply(HoldPtr<CComponent> catcher) noexcept : m_Catcher(std::move(catcher))
{
}

PendingReply::PendingReply(PendingReply&& other) noexcept = default;

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept
{
    if (this != &other) {
        Abandon();
        m_Catcher = std::move(other.m_Catcher);
    }
    return *this;
}

PendingReply::~PendingReply()
{
    Abandon();
}

void PendingReply::Abandon() noexcept
{
    m_Catcher.Reset();
}

HoldPtr<CMessage> PendingReply::Wait(std::chrono::milliseconds timeout)
{
    if (!m_Catcher)
        return {};
    // Below INFINITE, which would wait for ever.
    const auto ms = static_cast<unsigned long>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, norv::platform::INFINITE - 1));
    if (norv::platform::WaitForSingleObject(m_Catcher->GetQueueActiveEvent(), ms) != norv::platform::WAIT_OBJECT_0)
        return {};
    auto reply = HoldPtr<CMessage>::Adopt(static_cast<ReplyCatcher*>(m_Catcher.Get())->TakeReply());
    if (reply)
        m_Catcher.Reset();
    return reply;
}

// -- requests ---------------------------------------------------------------------

PendingReply SendRequest(CComponent* target, HoldPtr<CMessage> message)
{
    HoldPtr<CComponent> catcher(new ReplyCatcher);
    message->SetSender(catcher.Get());
    CMessageEngine::DispatchMessage(target, message.Detach());
    return PendingReply(std::move(catcher));
}

PendingReply SendRequest(const std::string& targetName, HoldPtr<CMessage> message)
{
    CComponent::HeldTarget target = CComponent::HoldTarget(targetName);
    return SendRequest(target.component, std::move(message));
}

} // namespace lorvat

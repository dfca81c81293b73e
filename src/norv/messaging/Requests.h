// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/object/HoldPtr.h"

#include <chrono>
#include <string>

// Sending from outside any component: from main, a test, a thread of the
// program's own. A send names no sender; a request has its reply caught for
// the caller, who waits for it on the calling thread.

namespace lorvat {

class ReplyCatcher;

/// Queues the message, with the hold it carries, to the target: its handler
/// runs on the target's scheduler, and its reply, for a message with no
/// sender, is released. The sender is left as it is. Any thread.
NORV_EXPORT void Dispatch(CComponent* target, HoldPtr<CMessage> message);
/// As above, to the component of that name (the earliest filed that is not
/// being destroyed), held from the look-up to the enqueue. A refused name
/// releases the message.
/// \throws ObjectNotFound when no object has the name, or there is no object
///         registry; the exception names it (CExcept::GetSubject).
/// \throws NotAComponent when the object of that name is not a component.
NORV_EXPORT void Dispatch(const std::string& targetName, HoldPtr<CMessage> message);
/// As above, for a message whose one hold the caller hands over by pointer;
/// a refused name leaves the message untouched, its hold still the caller's.
NORV_EXPORT void Dispatch(const std::string& targetName, CMessage* message);

/// The reply to one request (SendRequest), awaited from outside any
/// component. It owns the small component that the reply is addressed to
/// (the request's sender, named "Requester", attached to no scheduler): the
/// first message to reach it is the reply. Dropping the PendingReply without
/// the reply taken abandons the request: a reply that comes later is
/// dropped, and counted as undelivered by the component that made it
/// (ComponentCounters::UndeliveredReplies), also when it arrives while the
/// request is being abandoned.
///
/// Threads: one PendingReply is for one thread at a time; any thread may
/// wait, but never the thread that services the target (it would wait for
/// itself until the time-out).
class NORV_EXPORT PendingReply {
public:
    /// No request.
    PendingReply() noexcept;
    /// Takes over the other's request, leaving it with none.
    PendingReply(PendingReply&& other) noexcept;
    /// Abandons the request it had, if any, and takes over the other's.
    PendingReply& operator=(PendingReply&& other) noexcept;
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    /// Abandons the request when its reply has not been taken.
    ~PendingReply();

    /// Waits on this thread up to timeout for the reply, and returns it with
    /// its hold, which passes to the caller. Empty on a time-out (the request
    /// stays pending, so that a later Wait may still take the reply), and
    /// once the reply has been taken or the request abandoned.
    HoldPtr<CMessage> Wait(std::chrono::milliseconds timeout);
    /// Whether the request is still waiting for its reply to be taken.
    bool IsPending() const { return static_cast<bool>(m_Catcher); }
    /// Gives the request up now, as the destructor does.
    void Abandon() noexcept;

private:
    friend NORV_EXPORT PendingReply SendRequest(CComponent* target, HoldPtr<CMessage> message);

    explicit PendingReply(HoldPtr<CComponent> catcher) noexcept;

    HoldPtr<CComponent> m_Catcher;
};

/// Queues the message to the target as a request: its handler runs on the
/// target's own scheduler, and the reply it returns comes back to the
/// PendingReply, for a thread to wait for. Any thread; needs no component of
/// the caller's own. The message's sender becomes the request's.
NORV_EXPORT PendingReply SendRequest(CComponent* target, HoldPtr<CMessage> message);
/// As above, to the component of that name, held from the look-up to the
/// enqueue. A refused name releases the message.
/// \throws ObjectNotFound when no object has the name, or there is no object
///         registry; the exception names it.
/// \throws NotAComponent when the object of that name is not a component.
NORV_EXPORT PendingReply SendRequest(const std::string& targetName, HoldPtr<CMessage> message);

/// Sends the request and waits for its reply on this thread, up to timeout:
/// the reply as an R, with its hold (`Request<StringReply>("Greeter",
/// MakeMessage<StringMsg>(), 2s)`). Empty on a time-out, after which a late
/// reply is dropped and counted (see PendingReply), and when the reply is
/// not an R (it is released). Never on the thread that services the target.
/// \throws ObjectNotFound, NotAComponent as SendRequest, for a target by
///         name.
template <class R = CMessage, class Target>
HoldPtr<R> Request(const Target& target, HoldPtr<CMessage> message, std::chrono::milliseconds timeout)
{
    HoldPtr<CMessage> reply = SendRequest(target, std::move(message)).Wait(timeout);
    if (R* typed = dynamic_cast<R*>(reply.Get())) {
        reply.Detach();
        return HoldPtr<R>::Adopt(typed);
    }
    return {};
}

} // namespace lorvat

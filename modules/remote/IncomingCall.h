// SPDX-License-Identifier: MIT
#pragma once

#include "remote/Envelope.h"

#include "norv/messaging/ComponentLink.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct __natsConnection;

namespace lorvat {
class CComponent;
}

namespace norv::remote {

/// Where the answers to calls from other nodes leave, shared by the bridge
/// and by the calls still in their handlers. It is open while the bridge is:
/// a handler that ends after the bridge has stopped finds nothing freed, and
/// its answer goes nowhere.
///
/// Threads: every member may be called from any thread; one lock guards the
/// connection's use and the counts.
class AnswerDesk {
public:
    /// Answers leave through the connection, in the name of that node's run.
    AnswerDesk(__natsConnection* connection, std::string node, uint64_t incarnation);

    /// Takes one more call in, to be answered or abandoned; false once the
    /// desk is closing.
    bool Admit();
    /// Sends the answer of an admitted call and counts it out (served: its
    /// handler returned); false, with nothing sent, once the desk has closed.
    bool Answer(const std::string& replySubject, Envelope& answer, bool served);
    /// Whether answers still leave.
    bool IsOpen();
    /// Takes no more calls in, waits up to wait for those taken in to be
    /// answered, and closes; returns how many were abandoned. Once.
    size_t Close(std::chrono::milliseconds wait);

    /// Calls answered after their handler returned.
    uint64_t Served();
    /// Calls still unanswered when the desk closed.
    uint64_t Abandoned();

private:
    std::mutex m_Lock;
    std::condition_variable m_Quiet;
    __natsConnection* m_Connection;
    const std::string m_Node;
    const uint64_t m_Incarnation;
    bool m_Admitting = true;
    bool m_Open = true;
    size_t m_InFlight = 0;
    uint64_t m_Served = 0;
    uint64_t m_Abandoned = 0;
};

/// A call from another node, queued to its target behind what that node
/// dispatched to it before, as an event message: a framework message that
/// marks a place in the queue, which a component passes on to its base like
/// any it does not handle. Every message a scheduler hands a component is
/// released when the handling ends, on the target's own thread: that release
/// is the call's turn. The call then runs there, as a local call would, and
/// its answer leaves as soon as the handler returns. Released anywhere else
/// (a flush, the target's destruction) the call is answered with the reason.
///
/// Threads: made on the client's delivery thread, run on the target's.
class IncomingCall : public lorvat::EventMessage {
public:
    /// The call message (its hold) for the target, whose answer goes to the
    /// reply subject; the desk has admitted it.
    IncomingCall(std::shared_ptr<AnswerDesk> desk, lorvat::CComponent& target, lorvat::HoldPtr<lorvat::CMessage> call,
                 std::string replySubject, uint64_t chain);
    ~IncomingCall() noexcept override;

    /// Has the target handle the call on this thread, as part of its chain,
    /// and answers it: where a call runs once it is known that the target
    /// may handle it here.
    static void RunHere(AnswerDesk& desk, lorvat::CComponent& target, lorvat::HoldPtr<lorvat::CMessage> call,
                        const std::string& replySubject, uint64_t chain);

protected:
    bool OnFinalRelease() override;

private:
    void Run();

    std::shared_ptr<AnswerDesk> m_Desk;
    lorvat::SenderLink m_Target;
    std::string m_TargetName;
    lorvat::HoldPtr<lorvat::CMessage> m_Call;
    std::string m_ReplySubject;
    uint64_t m_Chain;
};

} // namespace norv::remote

// SPDX-License-Identifier: MIT
#include "remote/IncomingCall.h"

#include "remote/MessageTranscoder.h"
#include "remote/OutgoingCalls.h"
#include "remote/WireText.h"

#include "norv/errors/Exceptions.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/MessageEngine.h"

#include <nats/nats.h>

#include <exception>
#include <utility>

namespace norv::remote {

// Runs calls that came from other nodes and sends their answers. Releasing a queued IncomingCall
// starts its turn: OnFinalRelease enters Run, which passes the call to RunHere if this thread is
// servicing the target, and otherwise answers with a reason. Both ways end in AnswerDesk::Answer,
// which counts out one call that Admit counted in, so Admit must have returned true first. Close
// ends admission, waits for that count to reach zero and then lets go of the connection.
AnswerDesk::AnswerDesk(natsConnection* connection, std::string node, uint64_t incarnation)
    : m_Connection(connection), m_Node(std::move(node)), m_Incarnation(incarnation)
{
}

bool AnswerDesk::Admit()
{
    std::lock_guard lock(m_Lock);
    if (!m_Admitting)
        return false;
    ++m_InFlight;
    return true;
}

// The caller fills in the reply, or a reason in target; the rest of the header is set here. Call
// it once per admitted call, as the count is unsigned and would wrap below zero.
bool AnswerDesk::Answer(const std::string& replySubject, Envelope& answer, bool served)
{
    answer.kind = Envelope::Kind::Answer;
    answer.senderNode = m_Node;
    answer.senderIncarnation = m_Incarnation;
    const std::string data = answer.Encode();
    {
        std::lock_guard lock(m_Lock);
        // Checked under the same lock as the publish, so Close cannot drop the connection in
        // between.
        if (!m_Open)
            return false;
        natsConnection_Publish(m_Connection, replySubject.c_str(), data.data(), static_cast<int>(data.size()));
        --m_InFlight;
        m_Served += served ? 1 : 0;
    }
    m_Quiet.notify_all();
    return true;
}

bool AnswerDesk::IsOpen()
{
    std::lock_guard lock(m_Lock);
    return m_Open;
}

size_t AnswerDesk::Close(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_Lock);
    if (!m_Open)
        return 0;
    // Set before the wait, which releases the lock: from here the count can only fall. With three
    // calls in flight and two answered in time, 1 is returned.
    m_Admitting = false;
    m_Quiet.wait_for(lock, wait, [this] { return m_InFlight == 0; });
    const size_t abandoned = m_InFlight;
    m_Abandoned += abandoned;
    m_InFlight = 0;
    m_Open = false;
    m_Connection = nullptr;
    return abandoned;
}

uint64_t AnswerDesk::Served()
{
    std::lock_guard lock(m_Lock);
    return m_Served;
}

uint64_t AnswerDesk::Abandoned()
{
    std::lock_guard lock(m_Lock);
    return m_Abandoned;
}

// The target's name is copied so that the answer can still give it when the target is gone.
IncomingCall::IncomingCall(std::shared_ptr<AnswerDesk> desk, lorvat::CComponent& target,
                           lorvat::HoldPtr<lorvat::CMessage> call, std::string replySubject, uint64_t chain)
    : m_Desk(std::move(desk)),
      m_Target(&target),
      m_TargetName(target.GetName()),
      m_Call(std::move(call)),
      m_ReplySubject(std::move(replySubject)),
      m_Chain(chain)
{
    // One hold, handed over with the dispatch.
    HoldObject();
}

IncomingCall::~IncomingCall() noexcept = default;

bool IncomingCall::OnFinalRelease()
{
    try {
        Run();
    } catch (...) {
        // Nothing may leave a release; the caller's time-out tells it.
    }
    return EventMessage::OnFinalRelease();
}

void IncomingCall::Run()
{
    // A call still queued when the bridge stopped was abandoned there.
    if (!m_Desk->IsOpen())
        return;
    // On its turn the target is being serviced on this thread, and its
    // destruction waits until that service is over.
    lorvat::CComponent* target = nullptr;
    // target stays null both when the component is gone and when this thread is not servicing it;
    // alive tells the two apart for the answer's text.
    const bool alive = m_Target.Visit([&](lorvat::CComponent& component) {
        if (component.GetServiceGuard().CallingThreadIsInside())
            target = &component;
    });
    if (target) {
        RunHere(*m_Desk, *target, std::move(m_Call), m_ReplySubject, m_Chain);
        return;
    }
    Envelope answer;
    answer.target = "component " + WireText::Shown(m_TargetName) +
                    (alive ? " let the call go unhandled (its queue was flushed)" : " is gone");
    m_Desk->Answer(m_ReplySubject, answer, false);
}

void IncomingCall::RunHere(AnswerDesk& desk, lorvat::CComponent& target, lorvat::HoldPtr<lorvat::CMessage> call,
                           const std::string& replySubject, uint64_t chain)
{
    if (!desk.IsOpen())
        return;
    // Declared before the call so that it spans the handler, whose own calls then belong to the
    // same chain.
    const OutgoingCalls::ChainScope scope(chain);
    Envelope answer;
    bool served = false;
    try {
        auto reply = lorvat::HoldPtr<lorvat::CMessage>::Adopt(lorvat::CMessageEngine::CallMessage(&target, call.Detach()));
        // Reached only if the handler did not throw; a null reply, or one without a codec, still
        // counts as served.
        served = true;
        if (reply && MessageTranscoder::EncodeInto(*reply, answer) != DropReason::None) {
            // The text takes the class name before it is cleared; an empty name marks an answer
            // without a reply.
            answer.target = "its reply of class " + answer.className + " has no codec";
            answer.className.clear();
        }
    } catch (lorvat::CExcept& e) {
        answer.target = "the call raised " + e.ErrorMessage();
    } catch (const std::exception& e) {
        answer.target = std::string("the call raised ") + e.what();
    } catch (...) {
        answer.target = "the call raised an exception";
    }
    // Exceptions end here too, so a failed call is also counted out and does not keep Close
    // waiting.
    desk.Answer(replySubject, answer, served);
}

} // namespace norv::remote

// SPDX-License-Identifier: MIT
// Components and messages that record what happens to them, so that a test
// can compare one trace string or a pair of counters instead of poking at
// framework internals.
#pragma once

#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/StandardMessages.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace lorvat::test {

// Handlers append "B:Ping," and the test compares the whole string.
// Thread-safe.
class Trace {
public:
    void Add(const std::string& text)
    {
        std::lock_guard lock(m_Lock);
        m_Text += text;
    }
    std::string Text()
    {
        std::lock_guard lock(m_Lock);
        return m_Text;
    }

private:
    std::mutex m_Lock;
    std::string m_Text;
};

// How many messages of a test were made and how many are gone; lets a test
// ask whether a message died without touching a pointer that may dangle.
struct Lifetimes {
    std::atomic<int> constructed{0};
    std::atomic<int> destroyed{0};
    int Alive() const { return constructed.load() - destroyed.load(); }
};

// A message that counts itself in a Lifetimes record.
class TrackedMessage : public CMessage {
public:
    explicit TrackedMessage(Lifetimes& lifetimes, const char* name = "Tracked")
        : CMessage(name), m_Lifetimes(lifetimes)
    {
        ++m_Lifetimes.constructed;
    }
    ~TrackedMessage() noexcept override { ++m_Lifetimes.destroyed; }

private:
    Lifetimes& m_Lifetimes;
};

// A component that writes "<name>:<message name>," for every message it
// handles and answers with its reply function (no reply by default). An
// EventMessage goes on to the component's own receiver, as the receive
// convention asks. The sending operations are public so that a test can send
// on its behalf.
class ProbeComponent : public CComponent {
public:
    using Reply = std::function<CMessage*(CMessage*)>;

    explicit ProbeComponent(const char* name, Trace* trace = nullptr) : CComponent(name), m_Trace(trace) {}

    CMessage* MessageReceiver(CMessage* message) override
    {
        if (dynamic_cast<EventMessage*>(message))
            return ParentMessageReceiver(message);
        ++m_Handled;
        if (m_Trace)
            m_Trace->Add(GetName() + ":" + message->GetName() + ",");
        return m_Reply ? m_Reply(message) : nullptr;
    }
    // The receive convention: what this class does not handle goes to its
    // direct base's receiver.
    CMessage* ParentMessageReceiver(CMessage* message) { return CComponent::MessageReceiver(message); }

    void OnMessage(Reply reply) { m_Reply = std::move(reply); }
    int Handled() const { return m_Handled.load(); }
    // Files the component in the object registry, as a factory would.
    ProbeComponent* Filed()
    {
        BaseInitialize(nullptr);
        return this;
    }
    // Handles everything queued now and returns how many there were.
    int Drain()
    {
        int count = 0;
        while (HasMessages()) {
            HandleNextMessage();
            ++count;
        }
        return count;
    }

    using CComponent::CallMessage;
    using CComponent::DispatchMessage;
    using CComponent::RegisterComponentListener;
    using CComponent::RegisterMessageClassListener;

private:
    Trace* m_Trace;
    Reply m_Reply;
    std::atomic<int> m_Handled{0};
};

} // namespace lorvat::test

// SPDX-License-Identifier: MIT
// The components the remote tests put on either node, and the program a
// child node runs.
#pragma once

#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace lorvat {
class StringReply;
}

namespace norv::remote::test {

// Records what reaches it (class name and sender name) and sends on its own
// behalf, so that answers come back to it.
class Probe : public lorvat::CComponent {
public:
    struct Received {
        std::string className;
        std::string sender;
        std::string detail; // a departure's reason
    };

    Probe() : CComponent("CProbe") {}

    void Send(lorvat::CComponent* target, lorvat::CMessage* message) { DispatchMessage(target, message); }
    lorvat::CMessage* Call(lorvat::CComponent* target, lorvat::CMessage* message) { return CallMessage(target, message); }
    void Shout(lorvat::CMessage* message) { DispatchMessage(message); }
    void Watch(lorvat::CComponent* source) { RegisterComponentListener(source); }

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
    // Waits until it has received at least count messages; what it has then.
    std::vector<Received> WaitFor(size_t count, std::chrono::milliseconds timeout);

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::vector<Received> m_Received;
};

// A StringReply with the text, one hold.
lorvat::StringReply* Reply(const std::string& text);

// Answers a call with StringMsg "ask TARGET TEXT" by calling TARGET (a name)
// with TEXT, and replies "<its name><<the answer>": a chain of calls across
// nodes, each hop on the relay's own scheduler. "wait N ask ..." sleeps N ms
// first.
class Relay : public lorvat::CComponent {
public:
    Relay();
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
};

// A component made without a factory: on the default scheduler, one hold.
template <class T>
lorvat::HoldPtr<T> MakeComponent()
{
    auto* made = new T;
    made->HoldObject();
    auto held = lorvat::HoldPtr<T>::Adopt(made);
    held->BaseInitialize(nullptr);
    return held;
}

// Moves the component to a thread of its own.
void MoveToItsOwnThread(lorvat::CComponent& component);

// The child node: CEcho, CReplier (on a thread of its own), CSequencer,
// CRelay and a listener on "Test3Message", joined
// to the server its environment names; prints "ready" and runs until
// SIGTERM. Returns the exit code.
int RunChildNode(const char* pluginFolder);

} // namespace norv::remote::test

// SPDX-License-Identifier: MIT
// The components the remote tests put on either node, and the program a
// child node runs.
#pragma once

#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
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


// Counts the IntegerMsg numbers that reach it; a StringMsg call answers
// with them as ranges ("1-500 502-900", "7x2" for one that came twice).
class Tally : public lorvat::CComponent {
public:
    Tally() : CComponent("CTally") {}
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
    std::string Ranges();

private:
    std::mutex m_Lock;
    std::map<int, int> m_Numbers;
};

// With NORV_TEST_CHATTER naming a file, the child node also chatters until
// that file appears: on a thread of its own it dispatches a TestMessage to
// the CEcho of every other node n0..n9 it knows, calls their CReplier in
// turn and shouts a Test3Message, and it watches each CEcho proxy and
// counts the departures it is told of, by node ("departures n3=1 n7=1" on
// its output when it stops chattering).
class Chatter : public lorvat::CComponent {
public:
    Chatter() : CComponent("CChatter") {}
    ~Chatter() noexcept override;
    void Start(std::string stopFile, std::string self);
    // Stops the chatter (when its file has not yet stopped it) and waits for its thread.
    void Join();
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
    std::string Departures();

private:
    void Loop();
    void Tick(int tick);

    std::string m_StopFile, m_Self;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    std::mutex m_Lock;
    std::map<std::string, int> m_Departures;
    std::vector<lorvat::HoldPtr<lorvat::CComponent>> m_Watched; // by this thread
};

// The child node: CEcho, CReplier (on a thread of its own), CSequencer,
// CRelay, CTally, CChatter and a listener on "Test3Message", joined
// to the server its environment names; prints "ready" and runs until
// SIGTERM. Returns the exit code.
int RunChildNode(const char* pluginFolder);

} // namespace norv::remote::test

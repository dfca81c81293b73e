// SPDX-License-Identifier: MIT
#include "TestNode.h"

#include "remote/MessageCodec.h"
#include "remote/RemoteBridge.h"
#include "remote/RemoteLeftMsg.h"

#include "norv/app/NorvSystem.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <cstdio>
#include <thread>

namespace norv::remote::test {
// Holds the components of a test node and RunChildNode, the body of the process that runs them.
// That function creates the components, starts the bridge, writes "ready" and waits for a signal;
// then it stops the traffic before the bridge and writes the totals that the tests read. Most of
// the components answer, relay or record what reaches them, while Chatter sends from a thread of
// its own to the nodes it can find. Its departures, like the records of Tally and Probe, are used
// from more than one thread and so are kept under a lock.
lorvat::StringReply* Reply(const std::string& text)
{
    auto* reply = dynamic_cast<lorvat::StringReply*>(lorvat::CComponent::CreateMessage("StringReply"));
    reply->m_String = text;
    return reply;
}

namespace {

// Answers a StringMsg by call with the text in capitals, after a pause of N
// ms when the text is "sleep N".
class Replier : public lorvat::CComponent {
public:
    Replier() : CComponent("CReplier") {}
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        auto* text = dynamic_cast<lorvat::StringMsg*>(message);
        if (!text)
            return CComponent::MessageReceiver(message);
        // rfind from position 0 matches only at the start. "sleep 250" pauses for 250 ms and is
        // then answered like other text, as "SLEEP 250".
        if (text->GetString().rfind("sleep ", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(text->GetString().substr(6))));
        std::string capitals = text->GetString();
        // toupper is undefined for negative values, which a plain char may hold; hence the
        // unsigned char.
        std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return Reply(capitals);
    }
};

// Keeps the number of the last IntegerMsg queued to it, and answers a call
// with it: a dispatch and a call that arrive out of order show. A call
// "sleep N" holds the default scheduler's thread for N ms first.
class Sequencer : public lorvat::CComponent {
public:
    Sequencer() : CComponent("CSequencer") {}
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        if (auto* number = dynamic_cast<lorvat::IntegerMsg*>(message)) {
            // If 5 is dispatched and a call follows, the answer must be "5"; an older number shows
            // that the call overtook the dispatch.
            m_Last = number->GetNum();
            return nullptr;
        }
        if (auto* text = dynamic_cast<lorvat::StringMsg*>(message)) {
            if (text->GetString().rfind("sleep ", 0) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(text->GetString().substr(6))));
            return Reply(std::to_string(m_Last));
        }
        return CComponent::MessageReceiver(message);
    }

private:
    // The answer until a first number arrives.
    int m_Last = 0;
};

} // namespace

Relay::Relay() : CComponent("CRelay")
{
}

// Carries out "ask NAME TEXT", optionally after "wait N ": it calls the component NAME with TEXT
// and returns its own name, "<" and the answer. "wait 50 ask CEcho@n1 hi" sleeps 50 ms, then sends
// "hi" to CEcho@n1. A text without "ask " goes to the base class.
lorvat::CMessage* Relay::MessageReceiver(lorvat::CMessage* message)
{
    auto* text = dynamic_cast<lorvat::StringMsg*>(message);
    if (!text)
        return CComponent::MessageReceiver(message);
    std::string asked = text->GetString();
    if (asked.rfind("wait ", 0) == 0) {
        // In "wait 50 ask ..." the digits start at 5 and the space is found at 7, so two
        // characters are read as the number and the rest starts at 8.
        const auto space = asked.find(' ', 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(asked.substr(5, space - 5))));
        asked = asked.substr(space + 1);
    }
    if (asked.rfind("ask ", 0) != 0)
        return CComponent::MessageReceiver(message);
    const std::string rest = asked.substr(4);
    const auto space = rest.find(' ');
    auto* question = dynamic_cast<lorvat::StringMsg*>(CreateMessage("StringMsg"));
    question->SetString(rest.substr(space + 1));
    // The holder owns the reply until the return, so said stays valid while its text is copied. No
    // reply, or one of another class, gives "nothing".
    auto answer = lorvat::HoldPtr<lorvat::CMessage>::Adopt(CallMessage(rest.substr(0, space), question));
    auto* said = dynamic_cast<lorvat::StringReply*>(answer.Get());
    return Reply(GetName() + "<" + (said ? said->m_String : std::string("nothing")));
}

namespace {

// Hears every shouted Test3Message and answers its sender with a Test2Message.
class ShoutAnswerer : public lorvat::CComponent {
public:
    ShoutAnswerer() : CComponent("CShoutAnswerer") {}
    // Shouts are dispatched without a receiver; this registration by class is what brings them
    // here.
    void Initialize() override { RegisterMessageClassListener("Test3Message"); }
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        if (!dynamic_cast<lorvat::Test3Message*>(message))
            return CComponent::MessageReceiver(message);
        // Through the link: the sender may be going on another thread.
        message->GetSenderLink().Visit(
            [this](lorvat::CComponent& sender) { DispatchMessage(&sender, CreateMessage("Test2Message")); });
        return nullptr;
    }
};

} // namespace

// Writes the numbers as runs: 1, 2 and 3 received once and 5 received twice give "1-3 5x2". A lost
// number thus shows as a gap and a repeated one as a count. No numbers give an empty text.
std::string Tally::Ranges()
{
    std::lock_guard lock(m_Lock);
    std::string text;
    for (auto it = m_Numbers.begin(); it != m_Numbers.end();) {
        const int first = it->first;
        int last = first;
        const int times = it->second;
        // A run goes on only while the numbers are consecutive and their counts equal. This loop
        // also moves the iterator on for the outer one, which has no step of its own.
        while (++it != m_Numbers.end() && it->first == last + 1 && it->second == times)
            last = it->first;
        text += (text.empty() ? "" : " ") + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "") +
                (times > 1 ? "x" + std::to_string(times) : "");
    }
    return text;
}

lorvat::CMessage* Tally::MessageReceiver(lorvat::CMessage* message)
{
    if (auto* number = dynamic_cast<lorvat::IntegerMsg*>(message)) {
        std::lock_guard lock(m_Lock);
        ++m_Numbers[number->GetNum()];
        return nullptr;
    }
    if (dynamic_cast<lorvat::StringMsg*>(message)) {
        auto* reply = dynamic_cast<lorvat::StringReply*>(CreateMessage("StringReply"));
        // Ranges takes the lock itself, so it is called here without it.
        reply->m_String = Ranges();
        return reply;
    }
    return CComponent::MessageReceiver(message);
}

Chatter::~Chatter() noexcept
{
    // Destroying a std::thread that is still joinable ends the process, and the loop uses this
    // object's members.
    Join();
}

void Chatter::Start(std::string stopFile, std::string self)
{
    // Both strings are set before the thread starts, so the loop can read them without a lock.
    m_StopFile = std::move(stopFile);
    m_Self = std::move(self);
    m_Thread = std::thread([this] { Loop(); });
}

void Chatter::Join()
{
    m_Stop = true;
    // RunChildNode joins and the destructor does so again; the second time, or when Start was
    // never called, there is nothing to join.
    if (m_Thread.joinable())
        m_Thread.join();
}

void Chatter::Loop()
{
    // Either Join or the appearance of the stop file ends the loop, noticed between ticks.
    for (int tick = 0; !m_Stop && !std::filesystem::exists(m_StopFile); ++tick) {
        Tick(tick);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Written by this thread as it ends, so the line is complete when Join returns. Later
    // departures are not in it: a test that creates the stop file first can then stop all its
    // nodes without their counting each other's end.
    std::printf("departures %s\n", Departures().c_str());
    std::fflush(stdout);
    m_Watched.clear();
}

void Chatter::Tick(int tick)
{
    constexpr int kNodes = 10;
    for (int i = 0; i < kNodes; ++i) {
        const std::string node = "n" + std::to_string(i);
        if (node == m_Self)
            continue;
        lorvat::CComponent* echo = nullptr;
        try {
            // A name that is not found, whether by exception or null, means the node is not there
            // now; the next tick tries again.
            echo = FindComponent("CEcho@" + node);
        } catch (const lorvat::CExcept&) {
        }
        if (!echo)
            continue;
        // Compared by address, so an echo object is registered for once, while a new object found
        // after a node's restart is registered for anew.
        const bool watched = std::any_of(m_Watched.begin(), m_Watched.end(),
                                         [&](const auto& held) { return held.Get() == echo; });
        if (!watched) {
            m_Watched.emplace_back(echo);
            RegisterComponentListener(echo);
        }
        DispatchMessage(echo, CreateMessage("TestMessage"));
        // Spreads the calls out: n3 is called at ticks 3, 13, 23 and so on, so a tick makes at
        // most one call.
        if (tick % 10 == i) {
            try {
                // Made once the replier is found, which throws when it is not
                // filed (its node's proxies come one after another).
                if (lorvat::CComponent* replier = FindComponent("CReplier@" + node)) {
                    auto* text = dynamic_cast<lorvat::StringMsg*>(CreateMessage("StringMsg"));
                    text->SetString("hello");
                    // The call releases the text, also when it raises.
                    if (lorvat::CMessage* reply = CallMessage(replier, text))
                        reply->ReleaseObject();
                }
            } catch (const std::exception&) {
                // A call to a node that goes meanwhile fails; it is counted there.
            }
        }
    }
    if (tick % 5 == 0)
        DispatchMessage(CreateMessage("Test3Message"));
}

lorvat::CMessage* Chatter::MessageReceiver(lorvat::CMessage* message)
{
    if (auto* left = dynamic_cast<RemoteLeftMsg*>(message)) {
        std::lock_guard lock(m_Lock);
        // Counted rather than just noted, so a departure told twice shows as "n3=2".
        ++m_Departures[left->GetNode()];
        return nullptr;
    }
    // What is neither a departure nor an event, such as the Test2Message answers to shouts, is
    // dropped below without a reply.
    if (dynamic_cast<lorvat::EventMessage*>(message))
        return CComponent::MessageReceiver(message);
    return nullptr;
}

std::string Chatter::Departures()
{
    std::lock_guard lock(m_Lock);
    std::string text;
    for (const auto& [node, count] : m_Departures)
        text += (text.empty() ? "" : " ") + node + "=" + std::to_string(count);
    return text;
}

void MoveToItsOwnThread(lorvat::CComponent& component)
{
    component.DetachScheduler();
    component.CreateNewScheduler(0);
}

lorvat::CMessage* Probe::MessageReceiver(lorvat::CMessage* message)
{
    if (dynamic_cast<lorvat::EventMessage*>(message))
        return CComponent::MessageReceiver(message);
    {
        std::lock_guard lock(m_Lock);
        lorvat::CComponent* sender = message->GetSender();
        auto* left = dynamic_cast<RemoteLeftMsg*>(message);
        // Names and reason are stored as text, so an entry does not depend on the message or its
        // sender afterwards. A message without a sender gets an empty name.
        m_Received.push_back({MessageCodecs::ClassNameOf(*message), sender ? sender->GetName() : "",
                              left ? RemoteLeftMsg::ReasonText(left->GetReason()) : ""});
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    m_Wake.notify_all();
    return nullptr;
}

std::vector<Probe::Received> Probe::WaitFor(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_Lock);
    // The predicate also covers messages that came before the wait. After a timeout the list may
    // be shorter than count, so callers must check its size; nothing is removed here, so count is
    // a total and not a number of new messages.
    m_Wake.wait_for(lock, timeout, [&] { return m_Received.size() >= count; });
    return m_Received;
}

int RunChildNode(const char* pluginFolder)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before the system is created, because threads inherit the mask of their creator. A
    // thread with SIGTERM unblocked could take it, and its default action would end the process
    // before the totals are written.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int code = 0;
    {
        NorvSystem system(pluginFolder);
        {
            auto echo = lorvat::HoldPtr<lorvat::CComponent>::Adopt(lorvat::CComponent::CreateComponentExternal("CEcho"));
            // A slow call to the replier holds back nothing on the default thread.
            auto replier = MakeComponent<Replier>();
            MoveToItsOwnThread(*replier);
            auto answerer = MakeComponent<ShoutAnswerer>();
            auto sequencer = MakeComponent<Sequencer>();
            auto relay = MakeComponent<Relay>();
            auto tally = MakeComponent<Tally>();
            auto chatter = MakeComponent<Chatter>();
            RemoteBridge* bridge = nullptr;
            try {
                bridge = RemoteBridge::Start();
            } catch (lorvat::CExcept& e) {
                std::fprintf(stderr, "%s\n", e.ErrorMessage().c_str());
                // "ready" is never written in this case; a test waiting for it sees the process
                // end instead.
                code = 3;
            }
            if (bridge) {
                std::printf("ready\n");
                // Output to a file is buffered, and the tests poll that file for the word, so it
                // must be flushed.
                std::fflush(stdout);
                if (const char* stopFile = std::getenv("NORV_TEST_CHATTER"))
                    chatter->Start(stopFile, bridge->GetNode());
                int received = 0;
                // Takes one of the blocked signals as a plain return value, so the shutdown below
                // runs as ordinary code and not in a signal handler.
                sigwait(&signals, &received);
                // The chatter ends before the bridge, so no tick sends or calls while the bridge
                // is stopping.
                chatter->Join();
                // Its books, whole once it has stopped, for the tests that add them up.
                bridge->Stop();
                // Read between Stop, after which the counts are whole, and StopAndRelease, after
                // which the bridge must not be used.
                const RemoteStats stats = bridge->Stats();
                std::fprintf(stderr, "node %s: sent %llu, received %llu, dropped %llu; shouts %llu, %llu, %llu\n",
                             bridge->GetNode().c_str(), static_cast<unsigned long long>(stats.sent),
                             static_cast<unsigned long long>(stats.received),
                             static_cast<unsigned long long>(stats.dropped),
                             static_cast<unsigned long long>(stats.shoutsSent),
                             static_cast<unsigned long long>(stats.shoutsReceived),
                             static_cast<unsigned long long>(stats.shoutsDropped));
                RemoteBridge::StopAndRelease(bridge);
                std::printf("tally %s\n", tally->Ranges().c_str());
                std::fflush(stdout);
            }
        }
        // The inner block has ended, so the holders of the components are gone before the threads
        // are stopped.
        system.StopAllThreads();
    }
    return code;
}

} // namespace norv::remote::test

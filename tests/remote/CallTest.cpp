// SPDX-License-Identifier: MIT
// Calls between nodes: where they run, their order behind dispatches, chains
// that come back, time-outs and a bounded stop. This process is node "b", a
// child process is "a"; a bare client plays "x".
#include "RemoteFixture.h"

#include "remote/MessageTranscoder.h"
#include "remote/RemoteCallTimeout.h"
#include "remote/RemoteException.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <optional>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

// Long enough that x, announced once, stays for the whole test.
constexpr int kQuietMs = 10000;

// Hears the calls b makes to x and never answers them.
class SilentNode {
public:
    explicit SilentNode(const std::string& url)
    {
        natsConnection_ConnectTo(&m_Connection, url.c_str());
        natsConnection_SubscribeSync(&m_Subscription, m_Connection, "norv.node.x.b");
        natsConnection_Flush(m_Connection);
    }
    ~SilentNode()
    {
        natsSubscription_Destroy(m_Subscription);
        natsConnection_Destroy(m_Connection);
    }

private:
    natsConnection* m_Connection = nullptr;
    natsSubscription* m_Subscription = nullptr;
};

TEST_F(RemoteTest, ACallCanHaveATimeOutOfItsOwn)
{
    RemoteSettings::SetCallTimeoutMs(3000);
    StartBridge(m_Server.Url(), kQuietMs);
    BareNode x(m_Server.Url(), "x");
    x.Announce({"CReplier"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("CReplier@x") != nullptr; }, 5s));
    SilentNode silent(m_Server.Url());
    const struct {
        int withinMs; // 0: the process's setting
        std::string text;
    } cases[] = {
        {150, "Remote call to CReplier@x timed out after 150 ms"},
        {0, "Remote call to CReplier@x timed out after 3000 ms"},
    };
    for (const auto& c : cases) {
        std::optional<RemoteCallTimeout> within;
        if (c.withinMs)
            within.emplace(c.withinMs);
        std::string thrown;
        try {
            m_Probe->Call(Lookup("CReplier@x"), Message("TestMessage"));
        } catch (const RemoteException& e) {
            thrown = e.WhatAsString();
        }
        EXPECT_EQ(thrown, c.text);
    }
    EXPECT_EQ(RemoteCallTimeout::Current(), 0);
}

TEST_F(RemoteTest, AStopTellsACallerWaitingForAnAnswerAtOnce)
{
    RemoteSettings::SetCallTimeoutMs(5000);
    StartBridge(m_Server.Url(), kQuietMs);
    std::string thrown;
    std::chrono::steady_clock::duration waited{};
    std::thread stopper;
    {
        BareNode x(m_Server.Url(), "x");
        x.Announce({"CReplier"});
        ASSERT_TRUE(WaitUntil([] { return Lookup("CReplier@x") != nullptr; }, 5s));
        SilentNode silent(m_Server.Url());
        lorvat::HoldPtr<lorvat::CComponent> replier(Lookup("CReplier@x"));
        std::thread caller([&] {
            const auto start = std::chrono::steady_clock::now();
            try {
                m_Probe->Call(replier.Get(), Message("TestMessage"));
            } catch (const RemoteException& e) {
                thrown = e.WhatAsString();
            }
            waited = std::chrono::steady_clock::now() - start;
        });
        std::this_thread::sleep_for(300ms);
        // The stop itself ends once the bare clients of this process have
        // gone, after the caller has been told.
        stopper = std::thread([&] { m_Bridge->Stop(); });
        caller.join();
    }
    stopper.join();
    EXPECT_EQ(thrown, "Remote call to CReplier@x: the bridge is stopped");
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(m_Bridge->Stats().callsFailed, 1u);
}

lorvat::StringMsg* Text(const std::string& text)
{
    auto* message = dynamic_cast<lorvat::StringMsg*>(lorvat::CComponent::CreateMessage("StringMsg"));
    message->SetString(text);
    return message;
}

std::string ReplyText(lorvat::CMessage* reply)
{
    auto held = lorvat::HoldPtr<lorvat::CMessage>::Adopt(reply);
    auto* text = dynamic_cast<lorvat::StringReply*>(held.Get());
    return text ? text->m_String : "(no StringReply)";
}

TEST_F(RemoteTest, ACallInItsHandlerHoldsBackNothingElseOnItsNode)
{
    ChildProcess a;
    RemoteSettings::SetCallTimeoutMs(5000);
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a")), replier(Lookup("CReplier@a"));
    std::atomic<bool> answered{false};
    std::string answer;
    std::thread caller([&] {
        answer = ReplyText(m_Probe->Call(replier.Get(), Text("sleep 1500")));
        answered = true;
    });
    std::this_thread::sleep_for(200ms);
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        m_Probe->Send(echo.Get(), Message("TestMessage"));
    // The echoes come back while the call is still in its handler on a.
    EXPECT_EQ(m_Probe->WaitFor(20, 1000ms).size(), 20u);
    EXPECT_FALSE(answered.load());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1000ms);
    caller.join();
    EXPECT_EQ(answer, "SLEEP 1500");
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(RemoteTest, ADispatchAndThenACallFromOneSenderArriveInThatOrder)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> sequencer(Lookup("CSequencer@a"));
    ASSERT_TRUE(sequencer);
    int outOfOrder = 0;
    const int tries = 2000;
    for (int i = 1; i <= tries; ++i) {
        auto* number = dynamic_cast<lorvat::IntegerMsg*>(Message("IntegerMsg"));
        number->SetNum(i);
        m_Probe->Send(sequencer.Get(), number);
        outOfOrder += ReplyText(m_Probe->Call(sequencer.Get(), Text("last"))) != std::to_string(i);
    }
    EXPECT_EQ(outOfOrder, 0) << "of " << tries;
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(RemoteTest, AChainOfCallsThatComesBackToANodeCompletes)
{
    ChildProcess a;
    RemoteSettings::SetCallTimeoutMs(3000);
    RemoteSettings::SetExports({"CRelay"});
    auto relay = MakeComponent<Relay>();
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    // b asks a's relay, which asks b's relay, which asks a again while a's
    // relay waits in its handler: a component on a thread of its own, and
    // one on the very thread that waits (a's default scheduler).
    const struct {
        const char* question;
        const char* answer;
    } chains[] = {
        {"ask CRelay@b ask CReplier@a hello", "CRelay<CRelay<HELLO"},
        {"ask CRelay@b ask CSequencer@a last", "CRelay<CRelay<0"},
    };
    for (const auto& chain : chains) {
        const auto start = std::chrono::steady_clock::now();
        std::string answer;
        try {
            answer = ReplyText(m_Probe->Call(Lookup("CRelay@a"), Text(chain.question)));
        } catch (const RemoteException& e) {
            answer = e.WhatAsString();
        }
        EXPECT_EQ(answer, chain.answer) << chain.question;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << chain.question;
    }
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

// Answers a call by dispatching a TestMessage to the component it names.
class Bouncer : public lorvat::CComponent {
public:
    Bouncer() : CComponent("CBouncer") {}
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        auto* text = dynamic_cast<lorvat::StringMsg*>(message);
        if (!text)
            return CComponent::MessageReceiver(message);
        DispatchMessage(text->GetString(), CreateMessage("TestMessage"));
        return Reply("bounced");
    }
};

TEST_F(RemoteTest, ACallThatComesBackSendsThroughTheProxyItsCallerHolds)
{
    ChildProcess a;
    RemoteSettings::SetCallTimeoutMs(3000);
    RemoteSettings::SetExports({"CBouncer"});
    auto bouncer = MakeComponent<Bouncer>();
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> relay(Lookup("CRelay@a"));
    // The caller holds the proxy of a's relay through its call; a second
    // thread sending to that proxy meanwhile waits for it; then the call
    // comes back along its chain and its handler sends to the same proxy.
    std::thread second([&] {
        std::this_thread::sleep_for(100ms);
        m_Probe->Send(relay.Get(), Message("TestMessage"));
    });
    std::string answer;
    try {
        answer = ReplyText(m_Probe->Call(relay.Get(), Text("wait 400 ask CBouncer@b CRelay@a")));
    } catch (const RemoteException& e) {
        answer = e.WhatAsString();
    }
    second.join();
    EXPECT_EQ(answer, "CRelay<bounced");
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

// Holds each call it is given until let go (or five seconds have passed),
// then answers it and writes to the call's sender.
class Blocker : public lorvat::CComponent {
public:
    Blocker() : CComponent("CBlocker") {}
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        if (!dynamic_cast<lorvat::StringMsg*>(message))
            return CComponent::MessageReceiver(message);
        std::unique_lock lock(m_Lock);
        m_Started = true;
        m_Wake.notify_all();
        m_Wake.wait_for(lock, 5s, [&] { return m_LetGo; });
        // Its sender, a proxy the stopped bridge has let go, may be going
        // on another thread meanwhile.
        message->GetSenderLink().Visit(
            [&](lorvat::CComponent& sender) { DispatchMessage(&sender, CreateMessage("TestMessage")); });
        m_Returned = true;
        m_Wake.notify_all();
        return CreateMessage("StringReply");
    }
    bool WaitUntilStarted()
    {
        std::unique_lock lock(m_Lock);
        return m_Wake.wait_for(lock, 5s, [&] { return m_Started; });
    }
    bool LetGo()
    {
        std::unique_lock lock(m_Lock);
        m_LetGo = true;
        m_Wake.notify_all();
        return m_Wake.wait_for(lock, 5s, [&] { return m_Returned; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Started = false, m_LetGo = false, m_Returned = false;
};

// A call from x to CBlocker here, as its caller CCaller.
Envelope BlockerCall(const BareNode& x)
{
    Envelope call = x.From(Envelope::Kind::Call, "CBlocker", "", "");
    call.senderComponent = "CCaller";
    auto question = lorvat::HoldPtr<lorvat::CMessage>::Adopt(Text("wait"));
    EXPECT_EQ(MessageTranscoder::EncodeInto(*question, call), DropReason::None);
    return call;
}

TEST_F(RemoteTest, ACallToAComponentWithAFullQueueIsAnsweredAtOnceWithTheReason)
{
    auto blocker = MakeComponent<Blocker>();
    MoveToItsOwnThread(*blocker);
    RemoteSettings::SetExports({"CBlocker"});
    RemoteSettings::SetReceiveQueueLimit(2);
    StartBridge(m_Server.Url(), kQuietMs);
    BareNode x(m_Server.Url(), "x");
    x.Announce({});
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 1; }, 5s));
    const Envelope call = BlockerCall(x);
    Envelope answer;
    // One in its handler, two waiting behind it, and the next turned away.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(x.Request("norv.node.b.x", call, answer, 100)) << i;
    ASSERT_TRUE(x.Request("norv.node.b.x", call, answer, 1000));
    EXPECT_EQ(answer.target, "component CBlocker has 2 messages waiting");
    EXPECT_TRUE(blocker->LetGo());
    lorvat::EventMessage::QueueBehindAndWait(blocker.Get(), 5000);
    EXPECT_EQ(m_Bridge->Stats().callsServed, 3u);
}

TEST_F(RemoteTest, AStopWaitsBoundedlyForACallInItsHandlerAndAbandonsIt)
{
    auto blocker = MakeComponent<Blocker>();
    MoveToItsOwnThread(*blocker);
    RemoteSettings::SetExports({"CBlocker"});
    StartBridge(m_Server.Url(), kQuietMs);
    {
        // Gone before the stop, which waits for every client of the library.
        BareNode x(m_Server.Url(), "x");
        x.Announce({});
        ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 1; }, 5s));
        Envelope answer;
        EXPECT_FALSE(x.Request("norv.node.b.x", BlockerCall(x), answer, 300));
    }
    ASSERT_TRUE(blocker->WaitUntilStarted());
    const auto start = std::chrono::steady_clock::now();
    m_Bridge->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 3s);
    EXPECT_GE(took, 1900ms);
    EXPECT_EQ(m_Bridge->Stats().callsAbandoned, 1u);
    m_Bridge->Stop();
    EXPECT_EQ(Count(m_Debug.Text(), "call from other nodes unanswered"), 1u) << m_Debug.Text();
    // The bridge, its proxies and its connection go while the handler still
    // runs; it returns into none of them.
    RemoteBridge::StopAndRelease(m_Bridge);
    m_Bridge = nullptr;
    EXPECT_TRUE(blocker->LetGo());
    lorvat::EventMessage::QueueBehindAndWait(blocker.Get(), 5000);
}

} // namespace
} // namespace norv::remote::test

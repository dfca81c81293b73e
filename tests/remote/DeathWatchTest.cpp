// SPDX-License-Identifier: MIT
// The death watch: a component that listens to a proxy hears, once, that
// the component it stands for went, and why. This process is node "b"; a
// bare client plays node "x" and its later runs.
#include "RemoteFixture.h"

#include "remote/RemoteException.h"
#include "remote/RemoteLeftMsg.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

TEST_F(RemoteTest, AWatcherIsToldOnceOfEachDepartureWithItsReason)
{
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x", 1);
    x.Announce({"C1", "C2", "C3"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("C3@x") != nullptr; }, 5s));
    lorvat::HoldPtr<lorvat::CComponent> first(Lookup("C1@x"));
    for (const char* name : {"C1@x", "C2@x", "C3@x"})
        m_Probe->Watch(Lookup(name));

    x.Announce({"C1", "C3"});
    ASSERT_EQ(m_Probe->WaitFor(1, 5s).size(), 1u);

    // A new process under x's name: the proxies held across it are told,
    // not bound to the new run, which gets proxies of its own.
    BareNode again(m_Server.Url(), "x", 2);
    again.Announce({"C1", "C3"});
    ASSERT_EQ(m_Probe->WaitFor(3, 5s).size(), 3u);
    ASSERT_TRUE(WaitUntil([&] { return Lookup("C1@x") != nullptr; }, 5s));
    EXPECT_NE(Lookup("C1@x"), first.Get());
    auto* call = lorvat::CComponent::CreateMessage("TestMessage");
    std::string thrown;
    try {
        m_Probe->Call(first.Get(), call);
    } catch (const RemoteException& e) {
        thrown = e.WhatAsString();
    }
    EXPECT_EQ(thrown, "Remote call to C1@x: node x restarted");
    first.Reset();

    m_Probe->Watch(Lookup("C1@x"));
    again.Announce({}, true); // goodbye
    ASSERT_EQ(m_Probe->WaitFor(4, 5s).size(), 4u);

    BareNode third(m_Server.Url(), "x", 3);
    third.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([&] { return Lookup("C1@x") != nullptr; }, 5s));
    m_Probe->Watch(Lookup("C1@x"));
    // Then silence: gone after three announcement periods.
    const auto received = m_Probe->WaitFor(5, 5s);
    ASSERT_EQ(received.size(), 5u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * kAnnounceMs));
    EXPECT_EQ(m_Probe->WaitFor(6, 0ms).size(), 5u);

    const std::pair<std::string, std::string> expected[] = {
        {"C2@x", "component withdrawn"}, {"C1@x", "node restarted"}, {"C3@x", "node restarted"},
        {"C1@x", "node gone"},           {"C1@x", "node gone"},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].className, "RemoteLeftMsg") << i;
        // The two restarted ones come in the order of their names.
        EXPECT_EQ(received[i].sender, expected[i].first) << i;
        EXPECT_EQ(received[i].detail, expected[i].second) << i;
    }
}

// What a run sent before its goodbye may arrive after it, on another of the
// client's threads: it is delivered, and does not bring the run's proxies back.
TEST_F(RemoteTest, WhatALeftRunSentBeforeItsGoodbyeDoesNotBringItsProxyBack)
{
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x", 1);
    x.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("C1@x") != nullptr; }, 5s));
    m_Probe->Watch(Lookup("C1@x"));
    x.Announce({}, true);
    ASSERT_EQ(m_Probe->WaitFor(1, 5s).size(), 1u);
    Envelope late = x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
    late.senderComponent = "C1";
    x.Publish("norv.node.b.x", late);
    x.Flush();
    ASSERT_EQ(m_Probe->WaitFor(2, 5s).size(), 2u);
    EXPECT_EQ(Lookup("C1@x"), nullptr);
    BareNode again(m_Server.Url(), "x", 2);
    again.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("C1@x") != nullptr; }, 5s));
    const auto received = m_Probe->WaitFor(3, 500ms);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].detail, "node gone");
    EXPECT_EQ(received[1].className, "TestMessage");
}

} // namespace
} // namespace norv::remote::test

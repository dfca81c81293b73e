// SPDX-License-Identifier: MIT
// Calls to other nodes with a time-out of their own. This process is node
// "b"; a bare client plays "x", which never answers.
#include "RemoteFixture.h"

#include "remote/RemoteCallTimeout.h"
#include "remote/RemoteException.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <optional>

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

} // namespace
} // namespace norv::remote::test

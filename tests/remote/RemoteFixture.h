// SPDX-License-Identifier: MIT
// What the remote tests share: this process as node "b" beside a real
// server, its debug output, and a bare client that plays another node.
#pragma once

#include "RemoteTestSupport.h"
#include "TestNode.h"

#include "remote/Envelope.h"
#include "remote/RemoteBridge.h"

#include "norv/object/HoldPtr.h"
#include "norv/platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;

namespace norv::remote::test {

constexpr int kAnnounceMs = 200;

// A TestMessage's payload (its index, 1).
inline const std::string kTestPayload = "\x01";

// How many the bridge dropped for the reason.
uint64_t Dropped(RemoteBridge& bridge, DropReason reason);

// A child node's books, from the line it writes when its bridge has stopped.
struct Totals {
    uint64_t sent = 0, received = 0, dropped = 0;
    uint64_t shoutsSent = 0, shoutsReceived = 0, shoutsDropped = 0; // of these
    bool found = false;
};
Totals TotalsOf(const std::string& errors);

// count servers routed to each other, started; clients is set to their
// URLs, separated by commas. Fewer when one did not start. extraFor gives
// server i arguments of its own (a store, a name).
std::vector<std::unique_ptr<NatsServer>> RoutedServers(
    int count, std::string& clients, const std::function<std::vector<std::string>(int)>& extraFor = {});

// The component filed under the name, or null.
lorvat::CComponent* Lookup(const std::string& name);
size_t Count(const std::string& text, const std::string& part);

// The debug output of this process while it lives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::string Text();

private:
    static inline DebugCapture* s_Current = nullptr;
    std::mutex m_Lock;
    std::string m_Text;
    norv::platform::DebugOutputHandler m_Previous;
};

// A plain client of the server that speaks the wire format by hand, as a
// node (honest or not) would.
class BareNode {
public:
    BareNode(const std::string& url, const std::string& node, uint64_t incarnation = 77);
    ~BareNode();
    BareNode(const BareNode&) = delete;
    BareNode& operator=(const BareNode&) = delete;

    bool Connected() const { return m_Connection != nullptr; }
    // Announces node (its own name unless told) on the subject of subjectNode.
    void Announce(const std::vector<std::string>& components, bool leaving = false, std::string node = "",
                  std::string subjectNode = "", uint64_t incarnation = 0);
    // Says that node's run has fallen silent, as its watcher would.
    void SaySilent(const std::string& node, uint64_t incarnation);
    // An envelope from this node, with its node and run filled in unless set.
    Envelope From(Envelope::Kind kind, const std::string& target, const std::string& className,
                  const std::string& payload) const;
    void Publish(const std::string& subject, const Envelope& envelope);
    void PublishBytes(const std::string& subject, const std::string& bytes);
    // A request; the answer's envelope, or false without one within the time.
    bool Request(const std::string& subject, const Envelope& envelope, Envelope& answer, int timeoutMs = 1000);
    void Flush();

    const std::string m_Node;
    const uint64_t m_Incarnation;

private:
    __natsConnection* m_Connection = nullptr;
};

// Counts what reaches a subject.
class Listener {
public:
    Listener(const std::string& url, const std::string& subject);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Count() const { return m_Count.load(); }

private:
    static void Heard(__natsConnection*, __natsSubscription*, __natsMsg* message, void* closure);
    __natsConnection* m_Connection = nullptr;
    __natsSubscription* m_Subscription = nullptr;
    std::atomic<int> m_Count{0};
};

class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // announceMs: also how long a bare node's one announcement keeps it (three of them).
    void StartBridge(const std::string& url, int announceMs = kAnnounceMs);
    // A child node named node on the server, up and announced here.
    void StartChild(ChildProcess& child, const std::string& node, const std::string& url,
                    const std::vector<std::string>& environment = {});
    lorvat::CMessage* Message(const char* className) { return lorvat::CComponent::CreateMessage(className); }

    // The debug output while the test and its bridge run (stopped in TearDown,
    // before the members go).
    DebugCapture m_Debug;
    NatsServer m_Server;
    lorvat::HoldPtr<Probe> m_Probe;
    RemoteBridge* m_Bridge = nullptr;
};

} // namespace norv::remote::test

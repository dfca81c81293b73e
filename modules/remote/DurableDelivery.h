// SPDX-License-Identifier: MIT
#pragma once

#include "remote/Envelope.h"
#include "remote/MessageTranscoder.h"
#include "remote/RemoteExport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;
struct __jsCtx;
struct __kvStore;

namespace norv::remote {

// Messages for the components a node keeps durable, carried through the
// server's store (JetStream) rather than straight to the node: each
// receiving node has a stream of its own ("NORV_<node>", subjects
// norv.durable.<node>.<sender>), which keeps what was sent to it until that
// node takes it, across restarts of the server and of the node.
//
// Sending: numbered per receiving node and queued in a bounded outbox; a
// thread of its own publishes them in order, each under an id of its
// sender's run and number that lets the server drop a copy it already has,
// and publishes one again until the server says it is stored.
// Taking: a thread fetches what the stream keeps, delivers what is new
// (ids of each sending run seen here, so that what the server hands out
// again is delivered once), waits until its targets have handled it, writes
// down how far each sending run has been delivered (in a key-value bucket of
// the node's, "NORV_SEEN_<node>", read again by its next run: a server
// killed without warning forgets its last acknowledgements, and a node
// killed so forgets its own), and only then tells the server it may forget
// them. What was fetched but not
// delivered when the node stops goes back to the server for its next run.
//
// Threads: every member may be called from any thread.
class NORV_REMOTE_EXPORT DurableDelivery {
public:
    struct Hooks {
        // Delivers a new message; false when the node no longer takes any
        // (it is stopping), and then the message stays with the server.
        std::function<bool(const Envelope&)> deliver;
        // Waits until the named components have handled what was delivered to them.
        std::function<void(const std::set<std::string>&)> settle;
        std::function<void(DropReason, const std::string& className, uint64_t count)> drop;
        // One the server handed out again, dropped as a copy.
        std::function<void()> duplicate;
        std::function<void(const std::string&)> report;
    };

    // Messages waiting to be stored at most; a further one is dropped.
    static constexpr size_t kOutboxLimit = 65536;
    // Sending runs whose ids are kept for the de-duplication.
    static constexpr size_t kMaxRuns = 1024;

    DurableDelivery(__natsConnection* connection, std::string node, uint64_t run, Hooks hooks);
    ~DurableDelivery();
    DurableDelivery(const DurableDelivery&) = delete;
    DurableDelivery& operator=(const DurableDelivery&) = delete;

    static std::string StreamOf(const std::string& node);
    static std::string SubjectOf(const std::string& receiver, const std::string& sender);

    // Makes (or finds) this node's stream and starts taking from it; the
    // reason when the server cannot keep messages.
    std::optional<std::string> Receive();
    // Numbers the envelope for node and queues it; false when the outbox is full.
    bool Send(const std::string& node, Envelope envelope);
    // Gives the outbox up to drain to be stored and stops taking; returns
    // how many messages the server never stored (they are not counted here).
    uint64_t Stop(std::chrono::milliseconds drain);

private:
    struct Pending {
        std::string subject;
        std::string id;
        std::string data;
        std::string className;
    };
    // Numbers of one sending run delivered here: all up to floor, and these above it.
    struct Seen {
        uint64_t floor = 0;
        std::set<uint64_t> above;
    };

    bool EnsureContext();
    void PublishLoop();
    // Publishes one until stored; false when it never can be (it is dropped).
    bool Store(const Pending& pending);
    void TakeLoop();
    void Acknowledge(__natsMsg** messages, int count);
    // true when the message was dealt with (and may be acknowledged).
    bool Take(__natsMsg* message, std::set<std::string>& targets);
    bool IsNew(const Envelope& envelope) const;
    void Remember(const Envelope& envelope);
    void OpenSeen();
    void WriteDownSeen();

    __natsConnection* const m_Connection;
    const std::string m_Node;
    const uint64_t m_Run;
    const Hooks m_Hooks;

    std::mutex m_ContextLock;
    __jsCtx* m_Context = nullptr;

    std::mutex m_Lock; // the outbox, the numbers, the thread flags
    std::condition_variable m_Wake;
    std::deque<Pending> m_Outbox;
    std::map<std::string, uint64_t> m_Numbers; // the last given, by receiving node
    bool m_Stopping = false;
    std::chrono::steady_clock::time_point m_DrainUntil{};
    std::thread m_Publisher;
    bool m_ToldOfRetries = false; // the publisher's

    std::atomic<bool> m_Taking{false};
    std::thread m_Taker;
    __natsSubscription* m_Subscription = nullptr;
    // Taker's thread only.
    std::map<std::pair<std::string, uint64_t>, Seen> m_Seen;
    std::set<std::pair<std::string, uint64_t>> m_Touched; // runs whose floor moved since last written down
    __kvStore* m_SeenStore = nullptr;
};

} // namespace norv::remote

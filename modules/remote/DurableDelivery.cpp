// SPDX-License-Identifier: MIT
#include "remote/DurableDelivery.h"

#include "remote/RemoteSettings.h"

#include <nats/nats.h>

#include <vector>

namespace norv::remote {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDurableRoot = "norv.durable.";
constexpr const char* kConsumer = "norv";
constexpr int64_t kNanosPerMs = 1000 * 1000;
// How long a stored message waits for its receiver at most, and how much a
// receiver's stream keeps.
constexpr int64_t kMaxAgeMs = 7LL * 24 * 3600 * 1000;
constexpr int64_t kMaxStoredMessages = 1000000;
constexpr int64_t kMaxStoredBytes = 1LL << 30;
// How long the server remembers an id to drop a copy that a retry published.
constexpr int64_t kDuplicateWindowMs = 2 * 60 * 1000;
// A taken message not acknowledged within this goes to the next taker again
// (after a crash of this node); copies are dropped on arrival.
constexpr int64_t kAckWaitMs = 5000;
constexpr int kFetchBatch = 256;
constexpr int64_t kDrainWaitMs = 2000;
constexpr int64_t kFetchWaitMs = 250;
constexpr int64_t kPublishWaitMs = 1000;
// How long a question to the store waits: a server that refuses the node
// its store does not answer.
constexpr int64_t kStoreWaitMs = 2000;
constexpr auto kRetryPause = 100ms;
// How long a stopping node tries to acknowledge what it took.
constexpr auto kAckRetryLimit = 2000ms;
// Numbers above the floor kept per sending run: beyond, the floor moves up.
constexpr size_t kMaxSeenAbove = 65536;

std::string LastToken(const char* subject)
{
    const std::string text = subject ? subject : "";
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

std::string JetStreamText(natsStatus status, jsErrCode code)
{
    std::string text = natsStatus_GetText(status);
    if (code != 0)
        text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
    return text;
}

} // namespace

DurableDelivery::DurableDelivery(natsConnection* connection, std::string node, uint64_t run, Hooks hooks)
    : m_Connection(connection), m_Node(std::move(node)), m_Run(run), m_Hooks(std::move(hooks))
{
}

DurableDelivery::~DurableDelivery()
{
    Stop(0ms);
    if (m_SeenStore)
        kvStore_Destroy(m_SeenStore);
    if (m_Context)
        jsCtx_Destroy(m_Context);
}

std::string DurableDelivery::StreamOf(const std::string& node)
{
    return "NORV_" + node;
}

std::string DurableDelivery::SubjectOf(const std::string& receiver, const std::string& sender)
{
    return kDurableRoot + receiver + "." + sender;
}

bool DurableDelivery::EnsureContext()
{
    std::lock_guard lock(m_ContextLock);
    jsOptions options;
    jsOptions_Init(&options);
    options.Wait = kStoreWaitMs;
    if (!m_Context && natsConnection_JetStream(&m_Context, m_Connection, &options) != NATS_OK)
        m_Context = nullptr;
    return m_Context != nullptr;
}

std::optional<std::string> DurableDelivery::Receive()
{
    if (!EnsureContext())
        return std::string("the client cannot speak to the server's store");
    const std::string stream = StreamOf(m_Node);
    const std::string subject = kDurableRoot + m_Node + ".*";
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus status = js_GetStreamInfo(&info, m_Context, stream.c_str(), nullptr, &code);
    if (status == NATS_NOT_FOUND) {
        jsStreamConfig config;
        jsStreamConfig_Init(&config);
        const char* subjects[] = {subject.c_str()};
        config.Name = stream.c_str();
        config.Subjects = subjects;
        config.SubjectsLen = 1;
        // Taken and acknowledged is forgotten: the store holds only what waits.
        config.Retention = js_WorkQueuePolicy;
        config.Storage = js_FileStorage;
        config.Discard = js_DiscardNew;
        config.MaxMsgs = kMaxStoredMessages;
        config.MaxBytes = kMaxStoredBytes;
        config.MaxAge = kMaxAgeMs * kNanosPerMs;
        config.Duplicates = kDuplicateWindowMs * kNanosPerMs;
        status = js_AddStream(&info, m_Context, &config, nullptr, &code);
    }
    jsStreamInfo_Destroy(info);
    if (status != NATS_OK)
        return status == NATS_NO_RESPONDERS ? std::string("the server has no JetStream (start it with -js)")
               : status == NATS_TIMEOUT
                   ? "the server does not answer for its store (does this node's user have the permissions the "
                     "guide's durable delivery names?)"
                   : "the server refuses its stream " + stream + ": " + JetStreamText(status, code);

    OpenSeen();
    // Made here, not by the subscription, which would take it away with it:
    // its place in the stream is the node's, from one run to the next.
    jsConsumerConfig consumer;
    jsConsumerConfig_Init(&consumer);
    consumer.Durable = kConsumer;
    consumer.AckPolicy = js_AckExplicit;
    consumer.AckWait = kAckWaitMs * kNanosPerMs;
    consumer.MaxAckPending = 4 * kFetchBatch;
    consumer.DeliverPolicy = js_DeliverAll;
    jsConsumerInfo* consumerInfo = nullptr;
    status = js_AddConsumer(&consumerInfo, m_Context, stream.c_str(), &consumer, nullptr, &code);
    jsConsumerInfo_Destroy(consumerInfo);
    if (status != NATS_OK)
        return "the server refuses a taker of " + stream + ": " + JetStreamText(status, code);
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = stream.c_str();
    options.Consumer = kConsumer;
    status = js_PullSubscribe(&m_Subscription, m_Context, subject.c_str(), kConsumer, nullptr, &options, &code);
    if (status != NATS_OK) {
        m_Subscription = nullptr;
        return "the server refuses a taker of " + stream + ": " + JetStreamText(status, code);
    }
    m_Taking = true;
    m_Taker = std::thread([this] { TakeLoop(); });
    return std::nullopt;
}

bool DurableDelivery::Send(const std::string& node, Envelope envelope)
{
    if (!EnsureContext())
        return false;
    std::lock_guard lock(m_Lock);
    if (m_Stopping || m_Outbox.size() >= kOutboxLimit)
        return false;
    // For whichever run of that node takes it.
    envelope.targetIncarnation = 0;
    envelope.sequence = ++m_Numbers[node];
    Pending pending{SubjectOf(node, m_Node),
                    m_Node + "." + std::to_string(m_Run) + "." + node + "." + std::to_string(envelope.sequence),
                    envelope.Encode(), envelope.className};
    m_Outbox.push_back(std::move(pending));
    if (!m_Publisher.joinable())
        m_Publisher = std::thread([this] { PublishLoop(); });
    m_Wake.notify_all();
    return true;
}

void DurableDelivery::PublishLoop()
{
    std::unique_lock lock(m_Lock);
    for (;;) {
        m_Wake.wait(lock, [this] { return m_Stopping || !m_Outbox.empty(); });
        if (m_Outbox.empty() || (m_Stopping && std::chrono::steady_clock::now() >= m_DrainUntil))
            return;
        const Pending pending = m_Outbox.front();
        lock.unlock();
        const bool stored = Store(pending);
        lock.lock();
        m_Outbox.pop_front();
        if (!stored) {
            lock.unlock();
            m_Hooks.drop(DropReason::NotStored, pending.className, 1);
            lock.lock();
        }
    }
}

bool DurableDelivery::Store(const Pending& pending)
{
    for (;;) {
        jsPubOptions options;
        jsPubOptions_Init(&options);
        options.MsgId = pending.id.c_str();
        options.MaxWait = kPublishWaitMs;
        jsPubAck* ack = nullptr;
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus status = js_Publish(&ack, m_Context, pending.subject.c_str(), pending.data.data(),
                                             static_cast<int>(pending.data.size()), &options, &code);
        jsPubAck_Destroy(ack);
        if (status == NATS_OK)
            return true;
        if (status == NATS_MAX_PAYLOAD || status == NATS_INVALID_ARG)
            return false;
        if (!m_ToldOfRetries) {
            m_ToldOfRetries = true;
            m_Hooks.report("Remote: node " + m_Node + " cannot have the server store what it sends to " +
                           pending.subject + " yet (" + JetStreamText(status, code) +
                           "); it tries again, in order, until it stops");
        }
        // The server is away, restarting, or its stream is full: again, in
        // order, until it takes it or the node stops.
        std::unique_lock lock(m_Lock);
        const auto due = [this] { return m_Stopping && std::chrono::steady_clock::now() >= m_DrainUntil; };
        if (m_Wake.wait_for(lock, kRetryPause, due) || due())
            return false;
    }
}

void DurableDelivery::TakeLoop()
{
    while (m_Taking) {
        natsMsgList list{};
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus status = natsSubscription_Fetch(&list, m_Subscription, kFetchBatch, kFetchWaitMs, &code);
        if (status != NATS_OK) {
            natsMsgList_Destroy(&list);
            if (status != NATS_TIMEOUT)
                std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        // What is taken is a beginning of the batch: a node that stops
        // takes nothing more.
        int taken = 0;
        std::set<std::string> targets;
        while (taken < list.Count && m_Taking && Take(list.Msgs[taken], targets))
            ++taken;
        // Forgotten by the server only once handled here, and written down.
        if (!targets.empty())
            m_Hooks.settle(targets);
        WriteDownSeen();
        if (taken > 0)
            Acknowledge(list.Msgs, taken);
        // Not delivered: at once for the next taker, not after the wait.
        for (int i = taken; i < list.Count; ++i)
            natsMsg_Nak(list.Msgs[i], nullptr);
        natsMsgList_Destroy(&list);
    }
}

// Until the server has it: an acknowledgement lost with the server would
// hand the batch to the node's next run, which does not know it came.
// Published by hand: the client marks a message acknowledged once it has
// sent the word, and sends it no more, though a server that went down
// meanwhile never read it. The last one is a request, whose answer comes
// after the server has read the others, sent before it on the same connection.
void DurableDelivery::Acknowledge(natsMsg** messages, int count)
{
    static constexpr char kAck[] = "+ACK";
    const auto giveUp = std::chrono::steady_clock::now() + kAckRetryLimit;
    for (;;) {
        for (int i = 0; i + 1 < count; ++i)
            natsConnection_Publish(m_Connection, natsMsg_GetReply(messages[i]), kAck, sizeof kAck - 1);
        natsMsg* answer = nullptr;
        const natsStatus status = natsConnection_Request(&answer, m_Connection, natsMsg_GetReply(messages[count - 1]),
                                                         kAck, sizeof kAck - 1, kPublishWaitMs);
        natsMsg_Destroy(answer);
        if (status == NATS_OK)
            return;
        if (!m_Taking && std::chrono::steady_clock::now() >= giveUp)
            return;
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool DurableDelivery::Take(natsMsg* message, std::set<std::string>& targets)
{
    Envelope envelope;
    std::string error;
    if (!Envelope::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)), envelope,
                          error) ||
        envelope.kind != Envelope::Kind::Dispatch || envelope.sequence == 0) {
        m_Hooks.drop(DropReason::DecodeFailed, "(durable)", 1);
        return true;
    }
    // What the stream keeps for this node under a sender's subject comes
    // from that sender, where the server keeps one user per node.
    if (envelope.senderNode != LastToken(natsMsg_GetSubject(message)) ||
        !RemoteSettings::IsValidNodeName(envelope.senderNode)) {
        m_Hooks.drop(DropReason::Forged, envelope.className, 1);
        return true;
    }
    if (!IsNew(envelope)) {
        m_Hooks.duplicate();
        return true;
    }
    if (!m_Hooks.deliver(envelope))
        return false;
    Remember(envelope);
    targets.insert(envelope.target);
    return true;
}

bool DurableDelivery::IsNew(const Envelope& envelope) const
{
    auto found = m_Seen.find({envelope.senderNode, envelope.senderIncarnation});
    if (found == m_Seen.end())
        return true;
    return envelope.sequence > found->second.floor && !found->second.above.count(envelope.sequence);
}

void DurableDelivery::Remember(const Envelope& envelope)
{
    const std::pair<std::string, uint64_t> run{envelope.senderNode, envelope.senderIncarnation};
    if (!m_Seen.count(run) && m_Seen.size() >= kMaxRuns)
        m_Seen.erase(m_Seen.begin());
    Seen& seen = m_Seen[run];
    m_Touched.insert(run);
    seen.above.insert(envelope.sequence);
    while (!seen.above.empty() && *seen.above.begin() == seen.floor + 1) {
        ++seen.floor;
        seen.above.erase(seen.above.begin());
    }
    // A hole that never fills would keep the set growing: the floor moves
    // past it, and what fills it later counts as a copy.
    while (seen.above.size() > kMaxSeenAbove) {
        seen.floor = *seen.above.begin();
        seen.above.erase(seen.above.begin());
    }
}

void DurableDelivery::OpenSeen()
{
    const std::string bucket = "NORV_SEEN_" + m_Node;
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = bucket.c_str();
    config.History = 1;
    config.TTL = kMaxAgeMs * kNanosPerMs;
    config.StorageType = js_FileStorage;
    if (js_CreateKeyValue(&m_SeenStore, m_Context, &config) != NATS_OK &&
        js_KeyValue(&m_SeenStore, m_Context, bucket.c_str()) != NATS_OK) {
        m_SeenStore = nullptr;
        m_Hooks.report("Remote: node " + m_Node + " cannot write down what it took from the server's store; " +
                       "after a restart it may deliver again what it had delivered");
        return;
    }
    kvKeysList keys{};
    if (kvStore_Keys(&keys, m_SeenStore, nullptr) != NATS_OK)
        return;
    for (int i = 0; i < keys.Count; ++i) {
        const std::string key = keys.Keys[i];
        const auto dot = key.rfind('.');
        kvEntry* entry = nullptr;
        if (dot == std::string::npos || kvStore_Get(&entry, m_SeenStore, key.c_str()) != NATS_OK)
            continue;
        try {
            m_Seen[{key.substr(0, dot), std::stoull(key.substr(dot + 1))}].floor =
                std::stoull(kvEntry_ValueString(entry));
        } catch (const std::exception&) {
        }
        kvEntry_Destroy(entry);
        if (m_Seen.size() >= kMaxRuns)
            break;
    }
    kvKeysList_Destroy(&keys);
}

void DurableDelivery::WriteDownSeen()
{
    if (m_SeenStore)
        for (const auto& run : m_Touched) {
            auto found = m_Seen.find(run);
            if (found == m_Seen.end())
                continue;
            const std::string key = run.first + "." + std::to_string(run.second);
            kvStore_PutString(nullptr, m_SeenStore, key.c_str(), std::to_string(found->second.floor).c_str());
        }
    m_Touched.clear();
}

uint64_t DurableDelivery::Stop(std::chrono::milliseconds drain)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Stopping) {
            m_Stopping = true;
            m_DrainUntil = std::chrono::steady_clock::now() + drain;
        }
    }
    m_Wake.notify_all();
    if (m_Publisher.joinable())
        m_Publisher.join();
    uint64_t unstored = 0;
    {
        std::lock_guard lock(m_Lock);
        unstored = m_Outbox.size();
        m_Outbox.clear();
    }
    m_Taking = false;
    if (m_Taker.joinable())
        m_Taker.join();
    if (m_Subscription) {
        // Drained, so that nothing the client still holds outlives it; the
        // taker's place stays with the server for the node's next run.
        natsSubscription_DrainTimeout(m_Subscription, kDrainWaitMs);
        natsSubscription_WaitForDrainCompletion(m_Subscription, kDrainWaitMs);
        natsSubscription_Destroy(m_Subscription);
        m_Subscription = nullptr;
    }
    return unstored;
}

} // namespace norv::remote

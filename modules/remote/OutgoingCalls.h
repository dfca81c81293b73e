// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct __natsMsg;

namespace norv::remote {

/// The calls this node's threads wait for. Each call has an inbox of its own
/// under the node's prefix, and one subscription brings every answer. A
/// thread that waits also runs what is handed to it meanwhile: the calls of
/// its own chain that come back to this node, which would otherwise wait for
/// that very thread. Shared by the bridge and the threads waiting, so that a
/// caller woken by the bridge's stop finds this still there.
///
/// Threads: every member may be called from any thread; one lock guards the
/// table of waiters, and each waiter has a lock of its own.
class OutgoingCalls {
public:
    /// How a wait ended.
    enum class Outcome {
        Answered,     ///< the answer came
        TimedOut,     ///< none came in time
        NoResponders, ///< the server knows nobody listening on the call's subject
        Stopped       ///< the bridge stopped
    };
    /// What a waiting thread is handed to run.
    using Work = std::function<void()>;
    /// One call waited for.
    struct Waiter;

    /// Inboxes are the prefix followed by a random number.
    explicit OutgoingCalls(std::string inboxPrefix);

    /// What the answers' subscription hears.
    std::string Subjects() const { return m_Prefix + "*"; }
    /// Registers a call of the chain; its reply subject goes to reply.
    std::shared_ptr<Waiter> Open(uint64_t chain, std::string& reply);
    /// Waits up to timeout for the answer, running what is handed over
    /// meanwhile, and unregisters the call. An answer is the caller's to
    /// destroy (natsMsg_Destroy).
    Outcome Wait(const std::shared_ptr<Waiter>& waiter, std::chrono::milliseconds timeout, __natsMsg*& answer);
    /// Unregisters a call that could not be sent.
    void Cancel(const std::shared_ptr<Waiter>& waiter);
    /// From the answers' subscription: takes the message, for its waiter, or
    /// destroys it when nobody waits for it any more.
    void Answered(const char* subject, __natsMsg* message);
    /// Hands the work to the innermost thread of the chain that waits here;
    /// false when none does.
    bool HandOver(uint64_t chain, Work work);
    /// Wakes every waiter, which returns Stopped, as every later one does.
    void StopAll();

    /// Calls made, and of these the ones that failed for their callers.
    ///@{
    void CountMade() { m_Made.fetch_add(1, std::memory_order_relaxed); }
    void CountFailed() { m_Failed.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Made() const { return m_Made.load(std::memory_order_relaxed); }
    uint64_t Failed() const { return m_Failed.load(std::memory_order_relaxed); }
    ///@}

    /// The chain of the call this thread handles or waits for; 0 for none.
    static uint64_t CurrentChain();
    /// A new chain, for a call made outside any.
    static uint64_t NewChain();
    /// Makes chain the thread's for the scope's life.
    class ChainScope {
    public:
        /// Makes chain the thread's, until the scope ends.
        explicit ChainScope(uint64_t chain);
        ~ChainScope();
        ChainScope(const ChainScope&) = delete;
        ChainScope& operator=(const ChainScope&) = delete;

    private:
        uint64_t m_Outer;
    };

private:
    void Unregister(const Waiter& waiter);

    const std::string m_Prefix;
    std::mutex m_Lock;
    bool m_Stopped = false;
    std::map<uint64_t, std::shared_ptr<Waiter>> m_Waiting;
    // By chain, outermost first: only the innermost one is not waiting for
    // the others.
    std::map<uint64_t, std::vector<std::shared_ptr<Waiter>>> m_Chains;
    std::atomic<uint64_t> m_Made{0};
    std::atomic<uint64_t> m_Failed{0};
};

} // namespace norv::remote

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"

#include <atomic>
#include <cstdint>

namespace lorvat {

class TestMessage;

/// The receiving end of the benchmark's dispatch-and-handle sections. Before
/// it handles a TestMessage it tests the message's type against another
/// message class as many times as the message's index says: those misses stand
/// for the handlers a busy component's receiver passes over before it finds
/// the right one. A singleton ("CBenchmarkReceiver", type "Component"); the
/// benchmark handles its queue directly, on the benchmark's own thread.
///
/// Threads: its handlers run under the component lock, one at a time; the
/// counts may be read from any thread.
class NORV_EXPORT CBenchmarkReceiver : public CComponent {
public:
    /// Named "Unspecified" until its factory names it; made by its factory.
    CBenchmarkReceiver();
    /// Runs when the last hold goes.
    ~CBenchmarkReceiver() noexcept override;

    /// A TestMessage with index n: n failed type tests, then TestHandler.
    /// Anything else goes to the component's receiver.
    CMessage* MessageReceiver(CMessage* message) override;
    /// Passes the message to CComponent's receiver.
    CMessage* ParentMessageReceiver(CMessage* message);
    /// Counts the message as handled. No reply.
    CMessage* TestHandler(TestMessage* message);

    /// Counts kept for diagnostics: the TestMessages handled and the type tests
    /// that missed, since construction. Thread-safe; exact once the handling
    /// being counted has returned.
    ///@{
    uint64_t GetHandledCount() const { return m_Handled.load(std::memory_order_relaxed); }
    uint64_t GetMissedTypeTests() const { return m_MissedTypeTests.load(std::memory_order_relaxed); }
    ///@}

protected:
    /// Nothing to prepare.
    void Initialize() override;

private:
    // Written only by the receiver, under the component lock, so a plain
    // load and store suffice; atomic only so that readers on other threads
    // see whole values.
    std::atomic<uint64_t> m_Handled{0};
    std::atomic<uint64_t> m_MissedTypeTests{0};
};

} // namespace lorvat

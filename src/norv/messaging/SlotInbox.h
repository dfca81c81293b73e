// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CpuRelax.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace lorvat {

class CMessage;

/// The lock-free front of a message queue: many threads put messages in, one
/// at a time takes them out in the order they were put in. Messages go into
/// segments of slots; a sender claims the next slot with one compare-exchange
/// on the tail and then stores its message there, so the taker reads the
/// slots one after another and knows every message's address before it
/// touches the message, instead of chasing one link per message through
/// memory the senders wrote. Segments come from the message pool: the sender
/// that claims a segment's last slot chains the next one, the taker frees a
/// segment once it has read it. A queue nobody has sent to has none.
///
/// The tail also says whether the inbox is drained: the taker marks it so
/// when it has taken everything claimed, and the claim that follows is the
/// one that made it non-empty. A message counts as waiting from its claim,
/// so a slot may be claimed and not yet filled; a take waits for such a slot
/// (its sender is a few instructions from filling it).
///
/// Threads: Put from any thread. Take and MarkDrainedIfEmpty from one thread
/// at a time (the message queue calls them under its lock). IsDrained and
/// PutCount from any thread.
class NORV_EXPORT SlotInbox {
public:
    SlotInbox() = default;
    SlotInbox(const SlotInbox&) = delete;
    SlotInbox& operator=(const SlotInbox&) = delete;
    /// Frees the segments; the messages still in them are the owner's to
    /// take out first.
    ~SlotInbox() noexcept;

    /// Claims the next slot and stores the message there. Returns whether
    /// the inbox was drained, which makes this the put that made it
    /// non-empty. The claim is sequentially consistent. A count given is
    /// raised after the claim and before the message is visible, so a taker
    /// that sees it raised finds the message in its next take (the queue
    /// counts high-priority messages so, on a line of its own). Any thread.
    /// \throws std::bad_alloc when a segment is needed and none can be had;
    ///         nothing is claimed then.
    bool Put(CMessage* message, std::atomic<uint32_t>* countBeforeFill = nullptr);

    /// Calls take(message) for every message claimed before the call, in the
    /// order of their claims, waiting for slots claimed and not yet filled.
    /// Returns how many it took. One taker at a time.
    template <class Taker>
    size_t Take(Taker&& take);

    /// Marks the inbox drained when nothing was claimed beyond what has been
    /// taken, and says whether it did. Sequentially consistent. One taker at
    /// a time.
    bool MarkDrainedIfEmpty();
    /// Whether the inbox is marked drained. A snapshot; sequentially
    /// consistent. Any thread.
    bool IsDrained() const { return (m_Tail.load(std::memory_order_seq_cst) & kDrainedBit) != 0; }
    /// Messages put in so far (claimed ones included). A snapshot. Any thread.
    uint64_t PutCount() const { return MessagesBefore(m_Tail.load(std::memory_order_acquire) >> 1); }

    /// For tests only: called by Put between its claim and the store that
    /// fills the slot, the window a taker must not read an empty slot in.
    /// Null (the default) for none; set it only while no inbox is in use on
    /// another thread.
    static void (*s_BetweenClaimAndFill)(SlotInbox& inbox);

    /// Slots in a segment: with the link to the next, a segment fills one
    /// block of the message pool's largest size.
    static constexpr uint64_t kSlots = 31;

private:
    struct Segment {
        // The slots (a name the browser toolkit takes for a macro).
        std::atomic<CMessage*> cells[kSlots];
        std::atomic<Segment*> next;
    };
    // Positions count kSlots + 1 per segment: the extra one, after the last
    // slot, is held while the claimer of the last slot chains the next
    // segment, and no message takes it.
    static constexpr uint64_t kLap = kSlots + 1;
    static constexpr uint64_t kDrainedBit = 1;

    static uint64_t MessagesBefore(uint64_t position) { return position - position / kLap; }
    static Segment* NewSegment();
    static void FreeSegment(Segment* segment) noexcept;
    Segment* TailSegment();
    void ChainNext(Segment* full, Segment* next);
    // A claimer fills what it claimed a few instructions later, unless it
    // was preempted: spins a little, then gives the processor away.
    template <class T>
    static T* WaitForFill(std::atomic<T*>& place);
    Segment* LeaveSegment(Segment* read);

    // The senders': the position of the next claim (shifted up by one, the
    // drained bit below it) and the segment it falls in. The
    // taker's two fields share their line: a take reads the tail anyway,
    // and the line is written once per take, not once per message.
    std::atomic<uint64_t> m_Tail{kDrainedBit};
    std::atomic<Segment*> m_TailSegment{nullptr};
    // The next position to read and the segment it is in. The sender that
    // chains the first segment sets the segment once, while it is null;
    // after that only the taker does.
    uint64_t m_Head = 0;
    std::atomic<Segment*> m_HeadSegment{nullptr};
};

template <class T>
T* SlotInbox::WaitForFill(std::atomic<T*>& place)
{
    for (int spins = 0;; ++spins) {
        if (T* value = place.load(std::memory_order_acquire))
            return value;
        if (spins < 256)
            norv::platform::CpuRelax();
        else
            std::this_thread::yield();
    }
}

template <class Taker>
size_t SlotInbox::Take(Taker&& take)
{
    const uint64_t tail = m_Tail.load(std::memory_order_acquire) >> 1;
    uint64_t head = m_Head;
    if (head == tail)
        return 0;
    // The sender that chains the first segment does so before its claim,
    // and another may claim and fill before that segment is published here.
    Segment* segment = m_HeadSegment.load(std::memory_order_relaxed);
    if (!segment)
        segment = WaitForFill(m_HeadSegment);
    size_t taken = 0;
    while (head < tail) {
        const uint64_t offset = head % kLap;
        take(WaitForFill(segment->cells[offset]));
        ++taken;
        if (offset + 1 == kSlots) {
            segment = LeaveSegment(segment);
            head += 2;
        } else {
            ++head;
        }
    }
    m_Head = head;
    m_HeadSegment.store(segment, std::memory_order_relaxed);
    return taken;
}

} // namespace lorvat

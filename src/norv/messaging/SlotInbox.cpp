// SPDX-License-Identifier: MIT
#include "norv/messaging/SlotInbox.h"

#include "norv/internal/MessageAllocator.h"

#include <new>

namespace lorvat {

void (*SlotInbox::s_BetweenClaimAndFill)(SlotInbox&) = nullptr;

static_assert((SlotInbox::kSlots + 1) * sizeof(void*) == 256,
              "a segment fills one block of the pool's largest size");

SlotInbox::~SlotInbox() noexcept
{
    Segment* segment = m_HeadSegment.load(std::memory_order_acquire);
    while (segment) {
        Segment* next = segment->next.load(std::memory_order_acquire);
        FreeSegment(segment);
        segment = next;
    }
}

// Empty slots are null: a take waits on a null slot until its claimer fills
// it. The segment reaches other threads through a release (the chaining
// stores, or the compare-exchange that installs the first), which carries
// these stores with it.
SlotInbox::Segment* SlotInbox::NewSegment()
{
    auto* segment = static_cast<Segment*>(internal::AllocateMessage(sizeof(Segment)));
    for (auto& slot : segment->cells)
        new (&slot) std::atomic<CMessage*>(nullptr);
    new (&segment->next) std::atomic<Segment*>(nullptr);
    return segment;
}

void SlotInbox::FreeSegment(Segment* segment) noexcept
{
    internal::FreeMessage(segment, sizeof(Segment));
}

// The first put of the inbox's life chains its first segment; any later one
// finds the tail's segment there.
SlotInbox::Segment* SlotInbox::TailSegment()
{
    if (Segment* segment = m_TailSegment.load(std::memory_order_acquire))
        return segment;
    Segment* first = NewSegment();
    Segment* installed = nullptr;
    if (m_TailSegment.compare_exchange_strong(installed, first, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        m_HeadSegment.store(first, std::memory_order_release);
        return first;
    }
    FreeSegment(first);
    return installed;
}

// Called by the claimer of a segment's last slot, before it fills that slot,
// so the taker finds the link once it has read the slot. Until the tail
// moves on past the position after the last slot, other senders wait.
void SlotInbox::ChainNext(Segment* full, Segment* next)
{
    full->next.store(next, std::memory_order_release);
    m_TailSegment.store(next, std::memory_order_release);
    m_Tail.fetch_add(2, std::memory_order_release);
}

// The tail's segment is read after the tail, and the compare-exchange
// checks the tail has not moved since: it moves past a segment before that
// segment's successor is installed, so a claim that succeeds has read the
// segment its position lies in. The spare segment is made before the claim,
// so nothing can fail between the claim and the fill.
bool SlotInbox::Put(CMessage* message, std::atomic<uint32_t>* countBeforeFill)
{
    Segment* spare = nullptr;
    Segment* segment;
    uint64_t offset;
    uint64_t tail = m_Tail.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t position = tail >> 1;
        offset = position % kLap;
        if (offset == kSlots) {
            norv::platform::CpuRelax();
            tail = m_Tail.load(std::memory_order_acquire);
            continue;
        }
        segment = TailSegment();
        if (offset + 1 == kSlots && !spare)
            spare = NewSegment();
        if (m_Tail.compare_exchange_weak(tail, (position + 1) << 1, std::memory_order_seq_cst,
                                         std::memory_order_acquire))
            break;
    }
    if (offset + 1 == kSlots) {
        ChainNext(segment, spare);
        spare = nullptr;
    }
    if (countBeforeFill) [[unlikely]]
        countBeforeFill->fetch_add(1, std::memory_order_release);
    if (s_BetweenClaimAndFill) [[unlikely]]
        s_BetweenClaimAndFill(*this);
    segment->cells[offset].store(message, std::memory_order_release);
    if (spare) [[unlikely]]
        FreeSegment(spare);
    return (tail & kDrainedBit) != 0;
}

// Everything claimed has been read once the tail is where the taker is.
bool SlotInbox::MarkDrainedIfEmpty()
{
    uint64_t expected = m_Head << 1;
    return m_Tail.compare_exchange_strong(expected, expected | kDrainedBit, std::memory_order_seq_cst,
                                          std::memory_order_relaxed);
}

// The last slot was filled after its claimer chained the next segment, so
// the link is there; no sender touches a segment whose slots are all read.
SlotInbox::Segment* SlotInbox::LeaveSegment(Segment* read)
{
    Segment* next = read->next.load(std::memory_order_acquire);
    FreeSegment(read);
    return next;
}

} // namespace lorvat

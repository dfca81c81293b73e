// SPDX-License-Identifier: MIT
#include "norv/messaging/Message.h"

#include "norv/internal/MessageAllocator.h"

namespace lorvat {

namespace {
// Ids are handed out in construction order across all threads; the counter
// wraps from the largest positive value to the most negative. Every sender
// writes it, so it has a cache line to itself: sharing one would make each
// draw wait for the line of whatever sits beside it, and that for the draws.
struct alignas(64) MessageIdCounter {
    std::atomic<int32_t> last{0};
};
MessageIdCounter s_MessageIds;
static_assert(sizeof(MessageIdCounter) == 64);
} // namespace

CMessage::CMessage() : CMessage("Undefined", IdDrawn{DrawMessageId()})
{
}

CMessage::CMessage(const char* name) : CMessage(name, IdDrawn{DrawMessageId()})
{
}

CMessage::CMessage(const char* name, IdDrawn drawn) : CBaseObject(name), m_MsgId(drawn.id)
{
}

CMessage::CMessage(const CMessage& other)
    : CBaseObject(other),
      m_Sender(other.m_Sender),
      m_MsgId(other.m_MsgId),
      m_Synchronous(other.m_Synchronous),
      m_HighPriority(other.m_HighPriority),
      m_IsEventMessage(other.m_IsEventMessage)
{
}

CMessage& CMessage::operator=(const CMessage& other)
{
    CBaseObject::operator=(other);
    m_Sender = other.m_Sender;
    m_MsgId = other.m_MsgId;
    m_Synchronous = other.m_Synchronous;
    m_HighPriority = other.m_HighPriority;
    return *this;
}

CMessage::~CMessage() noexcept = default;

void* CMessage::operator new(std::size_t size)
{
    return internal::AllocateMessage(size);
}

void* CMessage::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return internal::AllocateMessage(size);
    } catch (...) {
        return nullptr;
    }
}

void CMessage::operator delete(void* block, std::size_t size) noexcept
{
    internal::FreeMessage(block, size);
}

// Reached only when a constructor throws after a no-throw allocation; every
// block of the pool can be released unsized.
void CMessage::operator delete(void* block, const std::nothrow_t&) noexcept
{
    internal::FreeMessage(block, 0);
}

// One atomic increment gives the same order as a lock around read-and-advance,
// without making every message constructor contend for one lock. Signed atomic
// arithmetic wraps in two's complement.
int32_t CMessage::DrawMessageId()
{
    return s_MessageIds.last.fetch_add(1, std::memory_order_relaxed);
}

} // namespace lorvat

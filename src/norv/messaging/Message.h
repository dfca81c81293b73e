// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/object/BaseObject.h"

#include <atomic>
#include <cstdint>

namespace lorvat {

class CComponent;

// The base of every message: the sender, a process-wide id drawn at
// construction, and the high-priority and synchronous marks. A message lives
// by its holds: whoever dispatches, calls or shouts it hands one hold over,
// and each delivery path releases exactly one when it is done.
class NORV_EXPORT CMessage : public CBaseObject {
public:
    CMessage();
    explicit CMessage(const char* name);
    // A copy carries its source's id; no new id is drawn.
    CMessage(const CMessage& other);
    CMessage& operator=(const CMessage& other);
    ~CMessage() noexcept override;

    void SetSender(CComponent* sender) { m_Sender = sender; }
    CComponent* GetSender() { return m_Sender; }
    int GetMsgId() { return m_MsgId; }
    bool IsSynchronous() { return m_Synchronous; }
    void SetHighPriority() { m_HighPriority = true; }
    bool IsHighPriority() { return m_HighPriority; }

private:
    static int32_t DrawMessageId();

    CComponent* m_Sender = nullptr;
    int32_t m_MsgId;
    bool m_Synchronous = false;
    bool m_HighPriority = false;

    // Ids are handed out in construction order across all threads; the
    // counter wraps from the largest positive value to the most negative.
    static std::atomic<int32_t> s_LastMessageId;
};

} // namespace lorvat

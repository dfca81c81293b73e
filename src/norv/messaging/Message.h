// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/ComponentLink.h"
#include "norv/object/BaseObject.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace lorvat {

class CComponent;

/// The base of every message: the sender, a process-wide id drawn at
/// construction, and the high-priority and synchronous marks. Derive a
/// message class from it (or from one of the ready-made messages) and add
/// the payload. A message lives by its holds: one created by class name
/// arrives with one hold for its creator, one constructed directly with none;
/// whoever dispatches, calls or shouts it hands one hold over, and each
/// delivery path releases exactly one when it is done. Keep a hold of your
/// own (HoldObject, or a HoldPtr) to use a message after handing it over.
///
/// Threads: a message travels from thread to thread. Its holds may be taken
/// and released on any thread and its id is drawn atomically; nothing else in
/// it has a lock. The sender and a derived message's payload are written by
/// whoever holds the message before handing it over (a dispatch sets the
/// sender on the dispatching thread) and read by the handler after it has
/// taken the message off a queue: the store that puts it into the inbox
/// releases those writes, the take that finds it acquires them. A
/// message that several deliveries share (a shout, or one message queued many
/// times over) must not be changed while another thread may be handling one
/// of them.
class NORV_EXPORT CMessage : public CBaseObject {
public:
    /// A message named "Undefined", with no sender and both marks clear;
    /// draws the next id.
    CMessage();
    /// As CMessage(), with the given name, which listeners by message name
    /// and named flushes compare against.
    explicit CMessage(const char* name);
    /// A copy carries its source's id; no new id is drawn. The sender and
    /// both marks are copied too.
    CMessage(const CMessage& other);
    /// Copies the base object's part, then the sender, the id and both marks.
    CMessage& operator=(const CMessage& other);
    ~CMessage() noexcept override;

    /// Stores the sender, as a link (SenderLink), so that the message never
    /// names a component that has gone. Every dispatch and call sets it to
    /// the sending component, and a reply's to the component that produced
    /// it. Null clears it.
    void SetSender(CComponent* sender) { m_Sender = SenderLink(sender); }
    /// The component that last dispatched or called the message, or null
    /// (also once that component's destruction has begun). A snapshot: see
    /// SenderLink::Get.
    CComponent* GetSender() { return m_Sender.Get(); }
    /// The sender as a link, for a reply or a look that must reach the
    /// sender only while it lives; it names nobody for a message without
    /// sender.
    const SenderLink& GetSenderLink() const { return m_Sender; }
    /// The id drawn at construction: 0, 1, 2 and so on in construction order
    /// over all threads, wrapping from the largest positive value to the most
    /// negative.
    int GetMsgId() { return m_MsgId; }
    /// The synchronous mark; nothing in the framework sets it, so it is false.
    bool IsSynchronous() { return m_Synchronous; }
    /// Marks the message high-priority: a queue puts it before every message
    /// pending there. The mark is never cleared.
    void SetHighPriority() { m_HighPriority = true; }
    /// Whether the message is marked high-priority.
    bool IsHighPriority() { return m_HighPriority; }
    /// Whether the message is an EventMessage (of that class or one derived
    /// from it), known without a type test.
    bool IsEventMessage() const { return m_IsEventMessage; }

    /// Messages are made on one thread and freed on another at a high rate;
    /// their memory comes from a pool that is cheap for that traffic. These
    /// replace the global forms for every message class, placement included.
    /// The throwing allocation raises std::bad_alloc; the no-throw form
    /// returns null instead.
    ///@{
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block, std::size_t size) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
    ///@}

protected:
    /// Set by EventMessage's constructor alone.
    void MarkAsEventMessage() { m_IsEventMessage = true; }

private:
    // The id is drawn before the base's constructor writes into the
    // message's memory: a locked increment waits for every store before it,
    // and stores into recycled memory wait for its lines.
    struct IdDrawn {
        int32_t id;
    };
    CMessage(const char* name, IdDrawn drawn);
    static int32_t DrawMessageId();

    SenderLink m_Sender;
    int32_t m_MsgId;
    bool m_Synchronous = false;
    bool m_HighPriority = false;
    bool m_IsEventMessage = false;
};

} // namespace lorvat

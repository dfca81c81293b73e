// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <map>
#include <string>
#include <unordered_map>

namespace lorvat {

/// Routes shouted messages to the components that listen for them, by source
/// component, by message name and by sender name, and provides the two
/// primitives every addressed dispatch and call rests on. One per process,
/// created through its factory ("CMessageEngine", a singleton) at start-up
/// and reached through CComponent::GetMessageEngine; components normally use
/// their own DispatchMessage, CallMessage and Register... members instead.
/// The tables hold plain pointers and own nothing; a component leaves them
/// when it is destroyed. "Class" in the two class tables means the object's
/// name, compared exactly, not its type. Any thread may shout or register.
///
/// Threads: m_EngineLock guards the three listener tables and
/// m_EntriesByListener; every member function but the two static primitives
/// takes it, so registration, unregistration and shouts from different
/// threads see whole tables. A shout keeps the lock while it queues the
/// message to each listener, so the listeners' queue locks and the scheduler
/// notifications of those enqueues nest inside it; a handler that shouts
/// holds its own component lock outside it. A component leaving the tables at
/// destruction takes it from whichever thread destroys the component.
/// PrintListeners shows its box after leaving the lock. The static primitives
/// rely only on the target's own locks and may be called from any thread.
class NORV_EXPORT CMessageEngine : public CComponent {
public:
    /// Queues the message (and its hold) to the target; the sender is left as
    /// it is. Thread-safe.
    static void DispatchMessage(CComponent* target, CMessage* message);
    /// Has the target handle the message on this thread, under the target's
    /// component lock, releases it once, and returns the reply, which the
    /// caller owns (null for none); the sender is left as it is.
    ///
    /// Whatever the target's handler raises passes to the caller, after the
    /// message has been released.
    static CMessage* CallMessage(CComponent* target, CMessage* message);

    /// Queues the message once per matching listener entry, with one hold
    /// each, then releases the caller's hold. The listeners of its sender come
    /// first, then those of its name, then those of its sender's name (none
    /// without a sender), each in registration order. A listener that matches
    /// several entries gets the message once per entry; with no listener the
    /// release destroys a message whose only hold was the caller's. The
    /// caller must own a hold; the sender is not changed, so replies go back
    /// to it.
    void ShoutMessage(CMessage* message);
    /// The listener hears every message the source shouts. A pair is kept
    /// once: registering it again changes nothing.
    void RegisterComponentListener(CComponent* source, CComponent* listener);
    /// The listener hears every message shouted by a component of that name.
    /// A pair is kept once.
    void RegisterComponentClassListener(std::string componentName, CComponent* listener);
    /// The listener hears every shouted message of that name. A pair is kept
    /// once.
    void RegisterMessageClassListener(std::string messageName, CComponent* listener);
    /// Removes the pair registered with RegisterComponentListener, if any.
    void UnregisterListener(CComponent* source, CComponent* listener);
    /// Removes every entry, in all three tables, whose listener is the given
    /// component.
    void UnregisterListener(CComponent* listener);
    /// Removes every entry that listens to the given source; the source's own
    /// registrations as a listener stay.
    void UnregisterAllMyListeners(CComponent* source);
    /// Removes the component from the tables both as a source and as a
    /// listener. A component's destructor calls it.
    void UnregisterComponent(CComponent* component);
    /// UnregisterComponent on the running engine, if any, on any thread: the
    /// engine's destruction waits for it. A component's teardown calls it.
    static void LeaveTables(CComponent* component);
    /// Shows in a message box "Listeners for : " and the component's name,
    /// then one line " -->" and the name per listener to that component, in
    /// registration order; the class tables are not shown. The box is shown
    /// after the engine lock is left, and blocks this thread while a
    /// presenter waits for an answer.
    void PrintListeners(CComponent* component);

private:
    template <class T>
    friend class ObjectFactoryClass;
    friend class CAppComponent;
    // A test seam: the tests make and destroy the registries and the engine
    // through it; the framework itself does not.
    friend class NorvTestAccess;

    CMessageEngine();
    ~CMessageEngine() noexcept override;
    void Initialize() override;
    void Lock() NORV_ACQUIRE(m_EngineLock) { m_EngineLock.Enter(); }
    void Unlock() NORV_RELEASE(m_EngineLock) { m_EngineLock.Leave(); }

    template <class Table, class Key>
    bool AddListener(Table& table, const Key& key, CComponent* listener) NORV_REQUIRES(m_EngineLock);
    template <class Table, class Key>
    size_t CountListeners(Table& table, const Key& key) NORV_REQUIRES(m_EngineLock);
    template <class Table, class Key>
    void Deliver(Table& table, const Key& key, CMessage* message, size_t& holdsLeft) NORV_REQUIRES(m_EngineLock);
    template <class Table>
    void RemoveListenerEntries(Table& table, CComponent* listener) NORV_REQUIRES(m_EngineLock);
    void ForgetEntryOf(CComponent* listener) NORV_REQUIRES(m_EngineLock);

    std::multimap<CComponent*, CComponent*> m_ComponentListeners NORV_GUARDED_BY(m_EngineLock);
    std::multimap<std::string, CComponent*, std::less<>> m_ComponentClassListeners NORV_GUARDED_BY(m_EngineLock);
    std::multimap<std::string, CComponent*, std::less<>> m_MessageClassListeners NORV_GUARDED_BY(m_EngineLock);
    norv::platform::CriticalSection m_EngineLock;
    // Entries per listener over the three tables, so that a component that
    // never listened leaves without a scan of the tables.
    std::unordered_map<CComponent*, int> m_EntriesByListener NORV_GUARDED_BY(m_EngineLock);
};

} // namespace lorvat

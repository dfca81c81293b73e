// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <map>
#include <string>
#include <unordered_map>

namespace lorvat {

// Routes shouted messages to the components that listen for them, by source
// component, by message name and by sender name, and provides the two
// primitives every addressed dispatch and call rests on. One per process,
// created through its factory at start-up. Any thread may shout or register.
//
// Threads: m_EngineLock guards the three listener tables and
// m_EntriesByListener; every member function but the two static primitives
// takes it, so registration, unregistration and shouts from different
// threads see whole tables. A shout keeps the lock while it queues the
// message to each listener, so the listeners' queue locks and the scheduler
// notifications of those enqueues nest inside it; a handler that shouts
// holds its own component lock outside it. A component leaving the tables at
// destruction takes it from whichever thread destroys the component.
// PrintListeners shows its box after leaving the lock. The static primitives
// rely only on the target's own locks and may be called from any thread.
class NORV_EXPORT CMessageEngine : public CComponent {
public:
    // Queues the message (and its hold) to the target. Thread-safe.
    static void DispatchMessage(CComponent* target, CMessage* message);
    // Has the target handle the message on this thread, releases it once, and
    // returns the reply, which the caller owns.
    static CMessage* CallMessage(CComponent* target, CMessage* message);

    // Queues the message once per matching listener entry, one hold each,
    // then releases the caller's hold.
    void ShoutMessage(CMessage* message);
    void RegisterComponentListener(CComponent* source, CComponent* listener);
    void RegisterComponentClassListener(std::string componentName, CComponent* listener);
    void RegisterMessageClassListener(std::string messageName, CComponent* listener);
    void UnregisterListener(CComponent* source, CComponent* listener);
    void UnregisterListener(CComponent* listener);
    void UnregisterAllMyListeners(CComponent* source);
    void UnregisterComponent(CComponent* component);
    // Shows the component's listeners in a message box.
    void PrintListeners(CComponent* component);

private:
    template <class T>
    friend class ObjectFactoryClass;
    friend class CAppComponent;
    friend class NorvTestAccess;

    CMessageEngine();
    ~CMessageEngine() noexcept override;
    void Initialize() override;
    void Lock() { m_EngineLock.Enter(); }
    void Unlock() { m_EngineLock.Leave(); }

    template <class Table, class Key>
    bool AddListener(Table& table, const Key& key, CComponent* listener);
    template <class Table, class Key>
    void Deliver(Table& table, const Key& key, CMessage* message);
    template <class Table>
    void RemoveListenerEntries(Table& table, CComponent* listener);
    void ForgetEntryOf(CComponent* listener);

    std::multimap<CComponent*, CComponent*> m_ComponentListeners;
    std::multimap<std::string, CComponent*, std::less<>> m_ComponentClassListeners;
    std::multimap<std::string, CComponent*, std::less<>> m_MessageClassListeners;
    norv::platform::CriticalSection m_EngineLock;
    // Entries per listener over the three tables, so that a component that
    // never listened leaves without a scan of the tables.
    std::unordered_map<CComponent*, int> m_EntriesByListener;
};

} // namespace lorvat

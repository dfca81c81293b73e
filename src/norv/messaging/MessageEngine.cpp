// SPDX-License-Identifier: MIT
#include "norv/messaging/MessageEngine.h"

#include "norv/messaging/Message.h"
#include "norv/messaging/MessageTracing.h"
#include "norv/platform/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

namespace lorvat {

using norv::platform::CriticalSectionLock;

// Keeps listener registrations in three multimaps and turns one shouted message into one enqueue
// per matching entry. Registrations go through AddListener, which also raises a per-listener
// count, and removals lower it through ForgetEntryOf, so tables and count must change within the
// same hold of the engine lock. Addressed dispatches and calls bypass the tables and go straight
// to the target.
CMessageEngine::CMessageEngine() : CComponent("CMessageEngine")
{
}

namespace {
// Components leaving the tables on any thread right now: the engine's
// destruction withdraws the engine first, then waits for them, since a
// private worker may destroy its scheduler at the moment of shutdown.
std::atomic<int> s_Leaving{0};
} // namespace

void CMessageEngine::LeaveTables(CComponent* component)
{
    s_Leaving.fetch_add(1, std::memory_order_seq_cst);
    if (CMessageEngine* engine = s_MessageEngine.load(std::memory_order_seq_cst))
        engine->UnregisterComponent(component);
    s_Leaving.fetch_sub(1, std::memory_order_release);
}

CMessageEngine::~CMessageEngine() noexcept
{
    CMessageEngine* self = this;
    s_MessageEngine.compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
    while (s_Leaving.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    CriticalSectionLock lock(m_EngineLock);
    m_ComponentListeners.clear();
    m_ComponentClassListeners.clear();
    m_MessageClassListeners.clear();
    m_EntriesByListener.clear();
}

void CMessageEngine::Initialize()
{
    SetMessageEngine(this);
}

// -- routing primitives ------------------------------------------------------------

void CMessageEngine::DispatchMessage(CComponent* target, CMessage* message)
{
    target->EnqueueMessage(message);
}

CMessage* CMessageEngine::CallMessage(CComponent* target, CMessage* message)
{
    // The destructor runs after HandleMessage has produced the return value, and also while an
    // exception unwinds, so the message outlives its handler and is released once on either path.
    struct ReleaseOnExit {
        CMessage* message;
        ~ReleaseOnExit() { message->ReleaseObject(); }
    } release{message};
    TraceMessage(TraceKind::Call, target, message);
    // HandleMessage holds the target for the call.
    return target->HandleMessage(message);
}

// -- shout ---------------------------------------------------------------------------

template <class Table, class Key>
size_t CMessageEngine::CountListeners(Table& table, const Key& key)
{
    auto [first, last] = table.equal_range(key);
    return static_cast<size_t>(std::distance(first, last));
}

// Each delivery hands one of the holds taken beforehand over to its queue.
template <class Table, class Key>
void CMessageEngine::Deliver(Table& table, const Key& key, CMessage* message, size_t& holdsLeft)
{
    auto [first, last] = table.equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        --holdsLeft;
        entry->second->EnqueueMessage(message);
    }
}

// The holds of every delivery are taken before the first one: taken one
// before each, they would pull the message's line back from the worker
// that is already releasing the earlier deliveries' holds, once per
// listener. Holds not handed over when an enqueue throws are given back.
void CMessageEngine::ShoutMessage(CMessage* message)
{
    const std::string messageName = message->GetName();
    // The sender is a key of the tables; its name is read while it cannot go.
    CComponent* sender = nullptr;
    std::string senderName;
    message->GetSenderLink().Visit([&](CComponent& component) {
        sender = &component;
        senderName = component.GetName();
    });
    TraceMessage(TraceKind::Shout, sender, message);
    CriticalSectionLock lock(m_EngineLock);
    size_t holdsLeft = CountListeners(m_MessageClassListeners, messageName);
    if (sender)
        holdsLeft += CountListeners(m_ComponentListeners, sender) +
                     CountListeners(m_ComponentClassListeners, senderName);
    for (size_t i = 0; i < holdsLeft; ++i)
        message->HoldObject();
    struct GiveBackOnExit {
        CMessage* message;
        size_t& holdsLeft;
        ~GiveBackOnExit()
        {
            for (; holdsLeft != 0; --holdsLeft)
                message->ReleaseObject();
        }
    } giveBack{message, holdsLeft};
    if (sender)
        Deliver(m_ComponentListeners, sender, message, holdsLeft);
    Deliver(m_MessageClassListeners, messageName, message, holdsLeft);
    if (sender)
        Deliver(m_ComponentClassListeners, senderName, message, holdsLeft);
    message->ReleaseObject();
}

// -- registration --------------------------------------------------------------------

// A pair is kept once; new listeners of a key go after the existing ones,
// which multimap insertion guarantees.
template <class Table, class Key>
bool CMessageEngine::AddListener(Table& table, const Key& key, CComponent* listener)
{
    auto [first, last] = table.equal_range(key);
    if (std::any_of(first, last, [listener](const auto& entry) { return entry.second == listener; }))
        return false;
    // The hint is the end of the key's range, so the entry lands behind its equals without a
    // second search.
    table.emplace_hint(last, key, listener);
    ++m_EntriesByListener[listener];
    return true;
}

void CMessageEngine::RegisterComponentListener(CComponent* source, CComponent* listener)
{
    CriticalSectionLock lock(m_EngineLock);
    AddListener(m_ComponentListeners, source, listener);
}

void CMessageEngine::RegisterComponentClassListener(std::string componentName, CComponent* listener)
{
    CriticalSectionLock lock(m_EngineLock);
    AddListener(m_ComponentClassListeners, componentName, listener);
}

void CMessageEngine::RegisterMessageClassListener(std::string messageName, CComponent* listener)
{
    CriticalSectionLock lock(m_EngineLock);
    AddListener(m_MessageClassListeners, messageName, listener);
}

// -- unregistration ------------------------------------------------------------------

void CMessageEngine::ForgetEntryOf(CComponent* listener)
{
    // A count that reaches 0 is erased, not kept, because UnregisterListener tests for presence
    // alone. A listener with two entries goes from 2 to 1 and stays; the next removal drops it.
    auto count = m_EntriesByListener.find(listener);
    if (count != m_EntriesByListener.end() && --count->second == 0)
        m_EntriesByListener.erase(count);
}

template <class Table>
void CMessageEngine::RemoveListenerEntries(Table& table, CComponent* listener)
{
    // The listener is the mapped value, not the key, so the whole table is walked. Erasing
    // invalidates the iterator, so the loop continues from the one erase returns.
    for (auto entry = table.begin(); entry != table.end();) {
        if (entry->second == listener) {
            entry = table.erase(entry);
            ForgetEntryOf(listener);
        } else {
            ++entry;
        }
    }
}

void CMessageEngine::UnregisterListener(CComponent* source, CComponent* listener)
{
    CriticalSectionLock lock(m_EngineLock);
    auto [first, last] = m_ComponentListeners.equal_range(source);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == listener) {
            m_ComponentListeners.erase(entry);
            ForgetEntryOf(listener);
            // AddListener admits a pair once, so nothing further can match, and the erased
            // iterator must not be advanced.
            return;
        }
    }
}

void CMessageEngine::UnregisterListener(CComponent* listener)
{
    CriticalSectionLock lock(m_EngineLock);
    if (!m_EntriesByListener.contains(listener))
        return;
    RemoveListenerEntries(m_ComponentListeners, listener);
    RemoveListenerEntries(m_MessageClassListeners, listener);
    RemoveListenerEntries(m_ComponentClassListeners, listener);
}

void CMessageEngine::UnregisterAllMyListeners(CComponent* source)
{
    CriticalSectionLock lock(m_EngineLock);
    auto [first, last] = m_ComponentListeners.equal_range(source);
    // Counts are lowered while the entries still exist; after the range erase these iterators
    // would be invalid.
    for (auto entry = first; entry != last; ++entry)
        ForgetEntryOf(entry->second);
    m_ComponentListeners.erase(first, last);
}

void CMessageEngine::UnregisterComponent(CComponent* component)
{
    // Each call takes the engine lock separately, so another thread may run between them and find
    // the component gone as a source but still listed as a listener.
    UnregisterAllMyListeners(component);
    UnregisterListener(component);
}

void CMessageEngine::PrintListeners(CComponent* component)
{
    std::string text;
    {
        CriticalSectionLock lock(m_EngineLock);
        text = "Listeners for : " + component->GetName() + "\n";
        auto [first, last] = m_ComponentListeners.equal_range(component);
        for (auto entry = first; entry != last; ++entry)
            text += " -->" + entry->second->GetName() + "\n";
    }
    norv::platform::MessageBox(text.c_str(), norv::platform::ApplicationCaption(), norv::platform::MB_OK);
}

} // namespace lorvat

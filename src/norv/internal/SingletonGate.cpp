// SPDX-License-Identifier: MIT
#include "norv/internal/SingletonGate.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace lorvat::internal {

namespace {

struct HeldGate {
    std::thread::id holder;
    // The holder's creation of the instance is under way.
    bool creating = false;
};

// Singleton creations are rare, so one lock and one wake-up for all classes
// will do. Never destroyed: a module's static objects may create singletons
// while the process exits.
struct Gates {
    std::mutex lock;
    std::condition_variable left;
    std::map<std::string, HeldGate, std::less<>> held;
    // The class whose gate each waiting thread waits at.
    std::map<std::thread::id, std::string> waiting;
};

Gates& TheGates()
{
    static auto* gates = new Gates;
    return *gates;
}

// Whether `holder` is `me`, or waits at a gate whose holder is, and so on.
// Waits form chains, never loops (the thread that would close one passes
// instead), so the walk ends; the bound is for safety only.
bool WaitsFor(const Gates& gates, std::thread::id holder, std::thread::id me)
{
    for (size_t step = 0; step <= gates.waiting.size(); ++step) {
        if (holder == me)
            return true;
        auto waits = gates.waiting.find(holder);
        if (waits == gates.waiting.end())
            return false;
        auto gate = gates.held.find(waits->second);
        if (gate == gates.held.end())
            return false;
        holder = gate->second.holder;
    }
    return false;
}

} // namespace

SingletonGate SingletonGate::ForLookup(const std::string& className)
{
    return SingletonGate(className, Purpose::Lookup);
}

SingletonGate SingletonGate::ForCreation(const std::string& className)
{
    return SingletonGate(className, Purpose::Creation);
}

SingletonGate::SingletonGate(const std::string& className, Purpose purpose) : m_ClassName(className)
{
    Gates& gates = TheGates();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(gates.lock);
    for (;;) {
        auto gate = gates.held.find(className);
        if (gate == gates.held.end()) {
            gates.held.emplace(className, HeldGate{me, purpose == Purpose::Creation});
            m_Role = Role::Holder;
            return;
        }
        HeldGate& held = gate->second;
        // The creation the holder's own look found wanting.
        if (held.holder == me && purpose == Purpose::Creation && !held.creating) {
            held.creating = true;
            m_Role = Role::Creating;
            return;
        }
        if (WaitsFor(gates, held.holder, me)) {
            m_Role = Role::Reentered;
            return;
        }
        gates.waiting[me] = className;
        gates.left.wait(lock);
        gates.waiting.erase(me);
    }
}

SingletonGate::SingletonGate(SingletonGate&& other) noexcept
    : m_ClassName(std::move(other.m_ClassName)), m_Role(std::exchange(other.m_Role, Role::None))
{
}

SingletonGate::~SingletonGate()
{
    if (m_Role == Role::None || m_Role == Role::Reentered)
        return;
    Gates& gates = TheGates();
    std::lock_guard lock(gates.lock);
    auto gate = gates.held.find(m_ClassName);
    if (gate == gates.held.end())
        return;
    if (m_Role == Role::Creating) {
        gate->second.creating = false;
        return;
    }
    gates.held.erase(gate);
    gates.left.notify_all();
}

} // namespace lorvat::internal

// SPDX-License-Identifier: MIT
#include "remote/OutgoingCalls.h"

#include <nats/nats.h>

#include <algorithm>
#include <random>
#include <utility>

namespace norv::remote {
namespace {

thread_local uint64_t t_Chain = 0;

} // namespace

struct OutgoingCalls::Waiter {
    uint64_t id = 0;
    uint64_t chain = 0;
    std::mutex lock;
    std::condition_variable wake;
    natsMsg* answer = nullptr;
    bool stopped = false;
    std::deque<Work> work;
    ~Waiter()
    {
        if (answer)
            natsMsg_Destroy(answer);
    }
};

OutgoingCalls::OutgoingCalls(std::string inboxPrefix) : m_Prefix(std::move(inboxPrefix))
{
}

uint64_t OutgoingCalls::CurrentChain()
{
    return t_Chain;
}

uint64_t OutgoingCalls::NewChain()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    uint64_t chain = 0;
    while (chain == 0)
        chain = generator();
    return chain;
}

OutgoingCalls::ChainScope::ChainScope(uint64_t chain) : m_Outer(std::exchange(t_Chain, chain))
{
}

OutgoingCalls::ChainScope::~ChainScope()
{
    t_Chain = m_Outer;
}

std::shared_ptr<OutgoingCalls::Waiter> OutgoingCalls::Open(uint64_t chain, std::string& reply)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->chain = chain;
    std::lock_guard lock(m_Lock);
    // Not a count: an inbox nobody can guess is one nobody answers first.
    do
        waiter->id = NewChain();
    while (m_Waiting.count(waiter->id));
    waiter->stopped = m_Stopped;
    m_Waiting.emplace(waiter->id, waiter);
    m_Chains[chain].push_back(waiter);
    reply = m_Prefix + std::to_string(waiter->id);
    return waiter;
}

void OutgoingCalls::Unregister(const Waiter& waiter)
{
    std::lock_guard lock(m_Lock);
    m_Waiting.erase(waiter.id);
    auto chain = m_Chains.find(waiter.chain);
    if (chain == m_Chains.end())
        return;
    auto& stack = chain->second;
    stack.erase(std::remove_if(stack.begin(), stack.end(),
                               [&](const std::shared_ptr<Waiter>& each) { return each.get() == &waiter; }),
                stack.end());
    if (stack.empty())
        m_Chains.erase(chain);
}

void OutgoingCalls::Cancel(const std::shared_ptr<Waiter>& waiter)
{
    Unregister(*waiter);
}

OutgoingCalls::Outcome OutgoingCalls::Wait(const std::shared_ptr<Waiter>& waiter, std::chrono::milliseconds timeout,
                                           natsMsg*& answer)
{
    answer = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const ChainScope chain(waiter->chain);
    Outcome outcome = Outcome::TimedOut;
    std::unique_lock lock(waiter->lock);
    for (;;) {
        waiter->wake.wait_until(lock, deadline,
                                [&] { return waiter->answer || waiter->stopped || !waiter->work.empty(); });
        if (!waiter->work.empty()) {
            Work work = std::move(waiter->work.front());
            waiter->work.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (waiter->answer) {
            answer = std::exchange(waiter->answer, nullptr);
            outcome = natsMsg_IsNoResponders(answer) ? Outcome::NoResponders : Outcome::Answered;
            break;
        }
        if (waiter->stopped) {
            outcome = Outcome::Stopped;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    lock.unlock();
    Unregister(*waiter);
    // What was handed over before the call left the table is of its chain,
    // and nobody else will run it.
    for (;;) {
        lock.lock();
        if (waiter->work.empty())
            break;
        Work work = std::move(waiter->work.front());
        waiter->work.pop_front();
        lock.unlock();
        work();
    }
    return outcome;
}

void OutgoingCalls::Answered(const char* subject, natsMsg* message)
{
    const std::string text = subject ? subject : "";
    std::shared_ptr<Waiter> waiter;
    if (text.compare(0, m_Prefix.size(), m_Prefix) == 0) {
        char* end = nullptr;
        const uint64_t id = std::strtoull(text.c_str() + m_Prefix.size(), &end, 10);
        std::lock_guard lock(m_Lock);
        auto found = m_Waiting.find(id);
        if (found != m_Waiting.end() && end && *end == '\0')
            waiter = found->second;
    }
    if (!waiter) {
        natsMsg_Destroy(message);
        return;
    }
    {
        std::lock_guard lock(waiter->lock);
        if (waiter->answer) {
            // A second answer to one call: the first stands.
            natsMsg_Destroy(message);
            return;
        }
        waiter->answer = message;
    }
    waiter->wake.notify_all();
}

bool OutgoingCalls::HandOver(uint64_t chain, Work work)
{
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Chains.find(chain);
        if (found == m_Chains.end() || found->second.empty())
            return false;
        waiter = found->second.back();
        // Queued under the table's lock: a waiter leaving the table after
        // this still finds it.
        std::lock_guard waiting(waiter->lock);
        waiter->work.push_back(std::move(work));
    }
    waiter->wake.notify_all();
    return true;
}

void OutgoingCalls::StopAll()
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(m_Lock);
        m_Stopped = true;
        for (const auto& [id, waiter] : m_Waiting)
            waiters.push_back(waiter);
    }
    for (const auto& waiter : waiters) {
        {
            std::lock_guard lock(waiter->lock);
            waiter->stopped = true;
        }
        waiter->wake.notify_all();
    }
}

} // namespace norv::remote

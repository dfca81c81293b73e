// SPDX-License-Identifier: MIT
// The setting that chooses the default scheduler: the single worker thread,
// or a pool of workers. Apart from AppComponent.cpp because it is the one
// start-up step that reads the environment.
#include "norv/app/AppComponent.h"

#include "norv/diagnostics/Debug.h"
#include "norv/scheduling/PoolScheduler.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lorvat {

namespace {

constexpr int kUnset = -1;
constexpr int kMaxWorkers = 1024;
std::atomic<int> s_WorkerThreads{kUnset};

int FromEnvironment()
{
    const char* text = std::getenv("NORV_WORKER_THREADS");
    if (!text || !*text)
        return 1;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < 0 || value > kMaxWorkers) {
        CDebug::OutToDebugWindow(std::string("NORV_WORKER_THREADS is not a number of worker threads (0 to ") +
                                 std::to_string(kMaxWorkers) + "): \"" + text + "\"; the default scheduler keeps "
                                 "its one worker thread");
        return 1;
    }
    return value;
}

} // namespace

void CAppComponent::SetWorkerThreads(int count)
{
    s_WorkerThreads.store(count < 0 ? kUnset : std::min(count, kMaxWorkers), std::memory_order_release);
}

int CAppComponent::GetWorkerThreads()
{
    const int set = s_WorkerThreads.load(std::memory_order_acquire);
    return set == kUnset ? FromEnvironment() : set;
}

// The creation hold goes to the caller, who leaves it to the worker threads.
BaseScheduler* CAppComponent::CreateDefaultScheduler()
{
    const int workers = GetWorkerThreads();
    if (workers == 1)
        return CreatePart<BaseScheduler>("creating the default scheduler", "ThreadScheduler").Detach();
    HoldPtr<PoolScheduler> pool = CreatePart<PoolScheduler>("creating the default scheduler", "PoolScheduler");
    pool->Start(static_cast<size_t>(workers));
    return pool.Detach();
}

} // namespace lorvat

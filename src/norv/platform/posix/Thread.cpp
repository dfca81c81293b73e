// SPDX-License-Identifier: MIT
#include "norv/platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace norv::platform {
namespace {

bool IsKnownPriority(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// Steps of the nice scale for each priority. The scale runs from 19 (lowest) to
// -20, so the kernel's seven levels spread over it roughly evenly.
int NiceOffset(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

int ReadProcessNice()
{
    // getpriority may return -1 as a value; only errno tells a failure apart.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? nice : 0;
}

// "Normal" is the nice value the process was started with, read once when the
// library loads, so a host started under `nice` keeps its level for its threads.
const int s_ProcessNice = ReadProcessNice();

void ApplyNice(unsigned long threadId, int priority)
{
    const int nice = std::clamp(s_ProcessNice + NiceOffset(priority), -20, 19);
    // A raise needs CAP_SYS_NICE or RLIMIT_NICE headroom; without them the
    // kernel refuses and the thread keeps its level, which is all a caller
    // that ignores the result can expect.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice);
}

} // namespace

unsigned long GetCurrentThreadId()
{
    thread_local const unsigned long id = static_cast<unsigned long>(::gettid());
    return id;
}

struct Thread::State {
    HANDLE m_Ended = nullptr; // manual-reset, set once the procedure is gone
    unsigned long m_Id = 0;   // written by the thread before Start returns
    // Guards m_Priority and m_Running. OS calls on the thread id are made only
    // while m_Running holds under this lock, so they can never reach another
    // thread that was handed the id after this one ended.
    mutable std::mutex m_Lock;
    int m_Priority = THREAD_PRIORITY_NORMAL;
    bool m_Running = false;
};

Thread::Thread(std::unique_ptr<State> state) : m_State(std::move(state)) {}

Thread::~Thread() noexcept
{
    CloseHandle(m_State->m_Ended);
}

ThreadHandle Thread::Start(Procedure procedure, int priority)
{
    auto state = std::make_unique<State>();
    state->m_Priority = IsKnownPriority(priority) ? priority : THREAD_PRIORITY_NORMAL;
    state->m_Ended = CreateEvent(nullptr, true, false, nullptr);
    if (!state->m_Ended)
        return nullptr;
    ThreadHandle thread(new Thread(std::move(state)));

    HANDLE started = CreateEvent(nullptr, false, false, nullptr);
    if (!started)
        return nullptr;
    try {
        std::thread(&Thread::Run, thread, std::move(procedure), started).detach();
    } catch (const std::system_error& error) {
        CloseHandle(started);
        SetLastError(static_cast<unsigned long>(error.code().value()));
        return nullptr;
    }
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    return thread;
}

void Thread::Run(ThreadHandle self, Procedure procedure, HANDLE started)
{
    State& state = *self->m_State;
    {
        std::lock_guard lock(state.m_Lock);
        state.m_Id = GetCurrentThreadId();
        state.m_Running = true;
        // Even for normal priority: a new thread inherits its starter's nice
        // value, which need not be the normal one.
        ApplyNice(state.m_Id, state.m_Priority);
    }
    SetEvent(started); // the starter closes it; not touched again here

    procedure();
    // The procedure's captures may belong to a module that is unloaded as soon
    // as a waiter learns of the end, so they go first.
    procedure = nullptr;

    {
        std::lock_guard lock(state.m_Lock);
        state.m_Running = false;
    }
    SetEvent(state.m_Ended);
    // May be the last reference: the record is then destroyed on this thread.
    self.reset();
}

unsigned long Thread::WaitForEnd(unsigned long timeoutMs) const
{
    if (HasEnded())
        return WAIT_OBJECT_0;
    if (GetCurrentThreadId() == m_State->m_Id)
        return WAIT_TIMEOUT;
    return WaitForSingleObject(m_State->m_Ended, timeoutMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool Thread::HasEnded() const
{
    return WaitForSingleObject(m_State->m_Ended, 0) == WAIT_OBJECT_0;
}

unsigned long Thread::GetId() const
{
    return m_State->m_Id;
}

bool Thread::SetPriority(int priority)
{
    if (!IsKnownPriority(priority)) {
        SetLastError(EINVAL);
        return false;
    }
    std::lock_guard lock(m_State->m_Lock);
    m_State->m_Priority = priority;
    if (m_State->m_Running)
        ApplyNice(m_State->m_Id, priority);
    return true;
}

int Thread::GetPriority() const
{
    std::lock_guard lock(m_State->m_Lock);
    return m_State->m_Priority;
}

bool SetThreadPriority(const ThreadHandle& thread, int priority)
{
    if (!thread) {
        SetLastError(EBADF);
        return false;
    }
    return thread->SetPriority(priority);
}

int GetThreadPriority(const ThreadHandle& thread)
{
    if (!thread) {
        SetLastError(EBADF);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->GetPriority();
}

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#include "norv/platform/WindowQueue.h"

#include "norv/platform/Event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norv::platform {
namespace {

struct ThreadQueue;

struct QueuedMessage {
    std::shared_ptr<WindowObject> m_Window;
    unsigned m_Message = 0;
    std::uintptr_t m_WParam = 0;
    std::intptr_t m_LParam = 0;
    std::uint64_t m_Sequence = 0;
};

using Waker = std::shared_ptr<const std::function<void()>>;

// One per thread that has created a window or pumped; shared with that
// thread's windows, so a poster holding a window can still reach the queue
// after the thread has ended (and is then turned away by m_Closed).
struct ThreadQueue {
    // True whenever m_Messages is not empty (and possibly for a while after it
    // has emptied). Posters set it under m_Lock; the owner clears it before it
    // takes messages. So "false" proves the queue empty without the lock, and
    // only the poster that sets it has a wake-up to deliver.
    std::atomic<bool> m_WakePending{false};

    std::mutex m_Lock;
    std::condition_variable m_Arrived;   // RunMessageLoop sleeps on it
    std::deque<QueuedMessage> m_Messages; // guarded by m_Lock, in posting order
    std::uint64_t m_NextSequence = 0;     // guarded by m_Lock
    bool m_Closed = false;                // guarded by m_Lock; the owner thread has ended
    bool m_QuitRequested = false;         // guarded by m_Lock
    int m_QuitCode = 0;                   // guarded by m_Lock
    Waker m_Waker;                        // guarded by m_Lock

    std::vector<HWND> m_Windows; // owner thread only
};

} // namespace

struct WindowObject {
    HWND m_Handle = nullptr;
    std::shared_ptr<ThreadQueue> m_Owner;
    // The rest is touched on the owner thread only.
    WindowProcedure m_Procedure;
    int m_CallDepth = 0;
    bool m_Destroyed = false;
};

namespace {

// -- registry of live windows ---------------------------------------------------
// Handles are numbers from a counter, never addresses, so a handle is never
// reused and a stale one can only miss the lookup.

struct WindowRegistry {
    std::mutex m_Lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowObject>> m_Windows;
    std::uintptr_t m_NextId = 1;
};

WindowRegistry& Registry()
{
    // Never destroyed: threads that end during static destruction still
    // unregister their windows here.
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

std::uintptr_t Key(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

std::shared_ptr<WindowObject> Find(HWND window)
{
    WindowRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Lock);
    const auto found = registry.m_Windows.find(Key(window));
    return found == registry.m_Windows.end() ? nullptr : found->second;
}

std::shared_ptr<WindowObject> Unregister(HWND window)
{
    WindowRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Lock);
    const auto found = registry.m_Windows.find(Key(window));
    if (found == registry.m_Windows.end())
        return nullptr;
    std::shared_ptr<WindowObject> object = std::move(found->second);
    registry.m_Windows.erase(found);
    return object;
}

// -- the calling thread's queue --------------------------------------------------

void CloseQueue(const std::shared_ptr<ThreadQueue>& queue);

struct ThreadQueueHolder {
    std::shared_ptr<ThreadQueue> m_Queue;
    ThreadQueueHolder() = default;
    ThreadQueueHolder(const ThreadQueueHolder&) = delete;
    ThreadQueueHolder& operator=(const ThreadQueueHolder&) = delete;
    // A thread's windows end with it, as its queue has nobody left to pump it.
    ~ThreadQueueHolder() noexcept
    {
        if (m_Queue)
            CloseQueue(m_Queue);
    }
};

thread_local ThreadQueueHolder t_Queue;

const std::shared_ptr<ThreadQueue>& CurrentQueue()
{
    if (!t_Queue.m_Queue)
        t_Queue.m_Queue = std::make_shared<ThreadQueue>();
    return t_Queue.m_Queue;
}

void ReleaseProcedure(WindowObject& window)
{
    // Moved out first: the procedure's destructor may itself destroy windows.
    WindowProcedure procedure = std::move(window.m_Procedure);
    window.m_Procedure = nullptr;
}

void CloseQueue(const std::shared_ptr<ThreadQueue>& queue)
{
    std::vector<std::shared_ptr<WindowObject>> windows;
    for (HWND handle : queue->m_Windows) {
        if (std::shared_ptr<WindowObject> window = Unregister(handle))
            windows.push_back(std::move(window));
    }
    queue->m_Windows.clear();
    std::deque<QueuedMessage> discarded;
    Waker waker;
    {
        std::lock_guard lock(queue->m_Lock);
        queue->m_Closed = true;
        discarded.swap(queue->m_Messages);
        waker = std::move(queue->m_Waker);
    }
    for (const std::shared_ptr<WindowObject>& window : windows) {
        window->m_Destroyed = true;
        ReleaseProcedure(*window);
    }
}

// -- delivery --------------------------------------------------------------------

void Deliver(const QueuedMessage& message)
{
    WindowObject& window = *message.m_Window;
    // Destroyed after the post looked it up, or by an earlier message of this pump.
    if (window.m_Destroyed)
        return;
    struct CallDepth {
        WindowObject& m_Window;
        explicit CallDepth(WindowObject& window) : m_Window(window) { ++m_Window.m_CallDepth; }
        ~CallDepth()
        {
            // A window that destroyed itself from its procedure kept the
            // procedure alive for the call; it goes now.
            if (--m_Window.m_CallDepth == 0 && m_Window.m_Destroyed)
                ReleaseProcedure(m_Window);
        }
    } depth(window);
    window.m_Procedure(window.m_Handle, message.m_Message, message.m_WParam, message.m_LParam);
    // the handler may post, create or destroy windows and pump again; nothing
    // below relies on state read before the call.
}

std::size_t Pump(ThreadQueue& queue)
{
    // Cleared before anything is taken: a post from here on finds it clear and
    // wakes the thread again, so no message can be stranded unannounced.
    queue.m_WakePending.exchange(false, std::memory_order_acq_rel);
    std::uint64_t limit = 0;
    {
        std::lock_guard lock(queue.m_Lock);
        limit = queue.m_NextSequence;
    }
    std::size_t delivered = 0;
    for (;;) {
        QueuedMessage message;
        {
            std::lock_guard lock(queue.m_Lock);
            // Only what was queued when the pump began: a procedure that posts
            // to its own window cannot keep one pump going for ever. Taken one
            // at a time, so a nested pump continues in posting order.
            if (queue.m_Messages.empty() || queue.m_Messages.front().m_Sequence >= limit)
                break;
            message = std::move(queue.m_Messages.front());
            queue.m_Messages.pop_front();
        }
        if (!message.m_Window->m_Destroyed)
            ++delivered;
        Deliver(message);
    }
    return delivered;
}

} // namespace

// -- public ----------------------------------------------------------------------

HWND CreateMessageWindow(WindowProcedure procedure)
{
    if (!procedure) {
        SetLastError(EINVAL);
        return nullptr;
    }
    const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
    auto window = std::make_shared<WindowObject>();
    window->m_Owner = queue;
    window->m_Procedure = std::move(procedure);
    {
        WindowRegistry& registry = Registry();
        std::lock_guard lock(registry.m_Lock);
        window->m_Handle = reinterpret_cast<HWND>(registry.m_NextId++);
        registry.m_Windows.emplace(Key(window->m_Handle), window);
    }
    queue->m_Windows.push_back(window->m_Handle);
    return window->m_Handle;
}

bool DestroyWindow(HWND window)
{
    std::shared_ptr<WindowObject> object = window ? Find(window) : nullptr;
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    if (object->m_Owner != t_Queue.m_Queue) {
        SetLastError(EPERM);
        return false;
    }
    if (!Unregister(window)) {
        SetLastError(EBADF);
        return false;
    }
    ThreadQueue& queue = *object->m_Owner;
    object->m_Destroyed = true;
    std::erase(queue.m_Windows, window);
    std::vector<QueuedMessage> discarded; // released outside the lock
    {
        std::lock_guard lock(queue.m_Lock);
        for (auto it = queue.m_Messages.begin(); it != queue.m_Messages.end();) {
            if (it->m_Window == object) {
                discarded.push_back(std::move(*it));
                it = queue.m_Messages.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (object->m_CallDepth == 0)
        ReleaseProcedure(*object);
    return true;
}

bool IsWindow(HWND window)
{
    return window && Find(window);
}

bool PostMessage(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<WindowObject> object = window ? Find(window) : nullptr;
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    // Held to the end: once the message is queued, the owner thread may
    // deliver it, destroy the window and end before the wake-up below.
    const std::shared_ptr<ThreadQueue> queue = object->m_Owner;
    Waker waker;
    bool wake = false;
    {
        std::lock_guard lock(queue->m_Lock);
        if (queue->m_Closed) {
            SetLastError(EBADF);
            return false;
        }
        queue->m_Messages.push_back({std::move(object), message, wParam, lParam, queue->m_NextSequence++});
        wake = !queue->m_WakePending.exchange(true, std::memory_order_acq_rel);
        if (wake)
            waker = queue->m_Waker;
    }
    if (wake) {
        queue->m_Arrived.notify_one();
        if (waker)
            (*waker)();
    }
    return true;
}

std::size_t PumpMessages()
{
    ThreadQueue* queue = t_Queue.m_Queue.get();
    if (!queue || !queue->m_WakePending.load(std::memory_order_acquire))
        return 0;
    return Pump(*queue);
}

int RunMessageLoop()
{
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    for (;;) {
        if (queue->m_WakePending.load(std::memory_order_acquire))
            Pump(*queue);
        std::unique_lock lock(queue->m_Lock);
        if (queue->m_QuitRequested) {
            queue->m_QuitRequested = false;
            return queue->m_QuitCode;
        }
        queue->m_Arrived.wait(lock, [&] {
            return queue->m_QuitRequested || queue->m_WakePending.load(std::memory_order_acquire);
        });
    }
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& queue = *CurrentQueue();
    std::lock_guard lock(queue.m_Lock);
    queue.m_QuitRequested = true;
    queue.m_QuitCode = exitCode;
}

std::function<void()> SetMessageWaker(std::function<void()> waker)
{
    ThreadQueue& queue = *CurrentQueue();
    Waker next = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
    Waker previous;
    bool pending = false;
    {
        std::lock_guard lock(queue.m_Lock);
        previous = std::exchange(queue.m_Waker, next);
        pending = queue.m_WakePending.load(std::memory_order_acquire);
    }
    // The wake-up for what is queued already went to the old waker (or to
    // nobody), and no other will come until a pump clears the flag.
    if (pending && next)
        (*next)();
    return previous ? *previous : std::function<void()>{};
}

} // namespace norv::platform

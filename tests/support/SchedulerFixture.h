// SPDX-License-Identifier: MIT
// The two shared schedulers made through their factories and published the
// way the application publishes them, with the service window on the test's
// own thread, so that the test is the user-interface thread and pumps it.
#pragma once

#include "FrameworkFixture.h"
#include "Probes.h"

#include "norv/components/ClassRegistry.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/Event.h"
#include "norv/platform/WindowQueue.h"
#include "norv/scheduling/DefaultScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

namespace lorvat::test {

// The probe with an EventMessage signalled, as every component signals it;
// the plain probe hands it to the base object, which ignores it.
class Probe : public ProbeComponent {
public:
    using ProbeComponent::ProbeComponent;
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (dynamic_cast<EventMessage*>(message))
            return CComponent::MessageReceiver(message);
        return ProbeComponent::MessageReceiver(message);
    }
};

// A framework object by class name, with the caller's hold (which
// HoldPtr<T>::Adopt takes over); null on failure.
template <class T>
T* Create(const std::string& className)
{
    return dynamic_cast<T*>(CComponent::GetClassRegistry()->CreateObject(className, nullptr));
}

// The threads the process runs now.
inline int ThreadCount()
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return error ? 0 : static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// A private worker ends on its own after its last component has gone, and
// destroys its scheduler on its way out, which still reaches the registry and
// the engine. Waits until the process is back to the given number of threads,
// so that a test's registry outlives every worker the test started.
inline bool WaitForThreadsToEnd(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ThreadCount() > count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The user-interface thread's side of the test: a window that receives the
// service message on the thread that made it. It counts every service message
// and, unless told otherwise, runs the pass it asks for.
class ServiceWindow {
public:
    explicit ServiceWindow(BaseScheduler*& scheduler) : m_Scheduler(scheduler)
    {
        m_Window = norv::platform::CreateMessageWindow(
            [this](norv::platform::HWND, unsigned message, std::uintptr_t, std::intptr_t) -> long {
                if (message != DefaultScheduler::ServiceMessage)
                    return 0;
                ++m_Posts;
                if (m_RunPasses && m_Scheduler)
                    m_Scheduler->ServiceComponents();
                return 0;
            });
        m_Arrived = norv::platform::CreateEvent(nullptr, false, false, nullptr);
        m_PreviousWaker = norv::platform::SetMessageWaker([this] { norv::platform::SetEvent(m_Arrived); });
        DefaultScheduler::SetMessageWnd(m_Window);
    }
    ~ServiceWindow()
    {
        DefaultScheduler::SetMessageWnd(nullptr);
        norv::platform::SetMessageWaker(m_PreviousWaker);
        norv::platform::DestroyWindow(m_Window);
        norv::platform::CloseHandle(m_Arrived);
    }
    ServiceWindow(const ServiceWindow&) = delete;
    ServiceWindow& operator=(const ServiceWindow&) = delete;

    norv::platform::HWND Handle() const { return m_Window; }
    // Service messages delivered so far.
    int Posts() const { return m_Posts; }
    // With false, service messages are only counted; the test runs passes.
    void RunPasses(bool run) { m_RunPasses = run; }

    // Pumps the test thread's queue until done() holds or timeoutMs passes;
    // sleeps on the waker between pumps. Returns done().
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (norv::platform::PumpMessages() == 0)
                norv::platform::WaitForSingleObject(m_Arrived, 20);
        }
        return true;
    }

private:
    BaseScheduler*& m_Scheduler;
    norv::platform::HWND m_Window = nullptr;
    norv::platform::HANDLE m_Arrived = nullptr;
    std::function<void()> m_PreviousWaker;
    int m_Posts = 0;
    bool m_RunPasses = true;
};

// The framework fixture plus both shared schedulers, published. Every
// component a test attaches must be gone by the end of the test body.
class SchedulerFixture : public FrameworkFixture {
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        m_DefaultScheduler = Create<ThreadScheduler>("ThreadScheduler");
        // Counted once a thread has been started: a sanitizer may start one
        // of its own with the first. The default worker ends in TearDown.
        m_Threads = ThreadCount() - 1;
        m_UIScheduler = Create<DefaultScheduler>("DefaultScheduler");
        ASSERT_NE(m_DefaultScheduler, nullptr);
        ASSERT_NE(m_UIScheduler, nullptr);
        m_UIBase = m_UIScheduler;
        m_Window = std::make_unique<ServiceWindow>(m_UIBase);
        CComponent::SetDefaultScheduler(m_DefaultScheduler);
        CComponent::SetUIScheduler(m_UIScheduler);
    }
    void TearDown() override
    {
        // The worker releases the factory's hold when it stops: the default
        // scheduler, with nothing attached, is gone after this.
        m_UIScheduler->StopScheduler();
        m_DefaultScheduler->StopScheduler();
        CComponent::SetDefaultScheduler(nullptr);
        CComponent::SetUIScheduler(nullptr);
        m_UIBase = nullptr;
        m_UIScheduler->ReleaseObject();
        m_Window.reset();
        while (norv::platform::PumpMessages() != 0) {
        }
        EXPECT_TRUE(WaitForThreadsToEnd(m_Threads)) << "a worker thread outlived its test";
        FrameworkFixture::TearDown();
    }

    ThreadScheduler* m_DefaultScheduler = nullptr;
    DefaultScheduler* m_UIScheduler = nullptr;
    BaseScheduler* m_UIBase = nullptr;
    std::unique_ptr<ServiceWindow> m_Window;
    int m_Threads = 0;
};

} // namespace lorvat::test

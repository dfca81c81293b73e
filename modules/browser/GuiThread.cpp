// SPDX-License-Identifier: MIT
#include "browser/GuiThread.h"

#include "norv/platform/DebugOutput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace norv::browser {
namespace {

// Stall detection measures with the monotonic clock, so that a change of the
// wall clock neither fakes a stall nor hides one.
using Clock = std::chrono::steady_clock;

constexpr QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::User + 0x4e52);
constexpr QEvent::Type kPingEvent = static_cast<QEvent::Type>(QEvent::User + 0x4e53);
// How often a waiting thread checks on the GUI thread.
constexpr std::chrono::milliseconds kWaitSlice(20);

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The GUI thread's object that receives the wake-ups. The events carry no
// data: the calls travel through Carrier's queue under Carrier's lock, which
// the sanitizers can see, where Qt's own event-queue locking is invisible to them.
class GuiContext final : public QObject {
public:
    bool event(QEvent* event) override;
};

struct Carrier {
    std::mutex lock;
    GuiContext* context = nullptr;
    std::thread::id guiThread;
    std::deque<std::function<void()>> calls;
    bool pingInFlight = false;
    // When the GUI thread last handled one of our events.
    std::atomic<long long> lastPulseMs{0};
    std::atomic<unsigned> stallTimeoutMs{2000};
};

Carrier& TheCarrier()
{
    static Carrier carrier;
    return carrier;
}

void RunCall(std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        norv::platform::OutputDebugString((std::string("GUI call failed: ") + error.what() + "\n").c_str());
    } catch (...) {
        norv::platform::OutputDebugString("GUI call failed with an unknown exception\n");
    }
}

bool GuiContext::event(QEvent* event)
{
    Carrier& carrier = TheCarrier();
    // Our events are posted under the carrier's lock. Taking it before the
    // event is read orders this thread after the poster for the thread
    // sanitizer, which cannot see the locking inside Qt's event queue.
    std::unique_lock lock(carrier.lock);
    const QEvent::Type type = event->type();
    if (type == kCallEvent) {
        carrier.lastPulseMs.store(NowMs());
        // Each call has an event of its own, so a call that spins a nested
        // event loop still lets the calls queued after it run inside that loop.
        if (carrier.calls.empty())
            return true;
        std::function<void()> call = std::move(carrier.calls.front());
        carrier.calls.pop_front();
        lock.unlock();
        RunCall(call);
        return true;
    }
    if (type == kPingEvent) {
        carrier.lastPulseMs.store(NowMs());
        carrier.pingInFlight = false;
        return true;
    }
    lock.unlock();
    return QObject::event(event);
}

void SendPing()
{
    Carrier& carrier = TheCarrier();
    std::lock_guard lock(carrier.lock);
    if (carrier.context == nullptr || carrier.pingInFlight)
        return;
    carrier.pingInFlight = true;
    QCoreApplication::postEvent(carrier.context, new QEvent(kPingEvent));
}

// Shared by a thread waiting in Invoke and the call it queued.
struct Ticket {
    enum class State { Queued, Running, Finished, Dropped };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Queued;
    std::exception_ptr error;
};

// Owned by the queued call: reports the call as dropped when the call is
// destroyed without having started (Detach, or a failed Post).
class DropReporter {
public:
    explicit DropReporter(std::shared_ptr<Ticket> ticket) : m_Ticket(std::move(ticket)) {}
    DropReporter(const DropReporter&) = delete;
    DropReporter& operator=(const DropReporter&) = delete;
    ~DropReporter() noexcept
    {
        std::lock_guard lock(m_Ticket->lock);
        if (m_Ticket->state == Ticket::State::Queued) {
            m_Ticket->state = Ticket::State::Dropped;
            m_Ticket->changed.notify_all();
        }
    }

private:
    std::shared_ptr<Ticket> m_Ticket;
};

} // namespace

bool GuiThread::Attach()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread())
        return false;
    Carrier& carrier = TheCarrier();
    std::lock_guard lock(carrier.lock);
    if (carrier.context == nullptr) {
        carrier.context = new GuiContext;
        carrier.guiThread = std::this_thread::get_id();
        carrier.lastPulseMs.store(NowMs());
    }
    return true;
}

void GuiThread::Detach()
{
    Carrier& carrier = TheCarrier();
    GuiContext* context = nullptr;
    std::deque<std::function<void()>> dropped;
    bool onGuiThread = false;
    {
        std::lock_guard lock(carrier.lock);
        context = std::exchange(carrier.context, nullptr);
        onGuiThread = carrier.guiThread == std::this_thread::get_id();
        carrier.guiThread = std::thread::id();
        dropped.swap(carrier.calls);
        carrier.pingInFlight = false;
    }
    // Destroyed outside the lock: each dropped call wakes its waiter, which
    // may at once try to queue again and must find the carrier detached.
    dropped.clear();
    if (context == nullptr)
        return;
    if (onGuiThread) {
        delete context;
    } else {
        // The object belongs to the GUI thread; without its pending wake-ups
        // Qt never touches it again, so leaving it is safe.
        QCoreApplication::removePostedEvents(context);
    }
}

bool GuiThread::IsAttached()
{
    Carrier& carrier = TheCarrier();
    std::lock_guard lock(carrier.lock);
    return carrier.context != nullptr;
}

bool GuiThread::IsGuiThread()
{
    Carrier& carrier = TheCarrier();
    std::lock_guard lock(carrier.lock);
    return carrier.context != nullptr && carrier.guiThread == std::this_thread::get_id();
}

bool GuiThread::Post(std::function<void()> call)
{
    Carrier& carrier = TheCarrier();
    std::unique_lock lock(carrier.lock);
    if (carrier.context == nullptr) {
        lock.unlock();
        call = nullptr;
        return false;
    }
    carrier.calls.push_back(std::move(call));
    // Posted under the lock, so that Detach cannot delete the receiver in
    // between; Qt's event queue never waits for this lock.
    QCoreApplication::postEvent(carrier.context, new QEvent(kCallEvent));
    return true;
}

bool GuiThread::Invoke(std::function<void()> call)
{
    if (IsGuiThread()) {
        call();
        return true;
    }
    auto ticket = std::make_shared<Ticket>();
    auto reporter = std::make_shared<DropReporter>(ticket);
    const bool queued = Post([ticket, reporter, call = std::move(call)] {
        {
            std::lock_guard lock(ticket->lock);
            if (ticket->state != Ticket::State::Queued)
                return;
            ticket->state = Ticket::State::Running;
        }
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(ticket->lock);
        ticket->error = std::move(error);
        ticket->state = Ticket::State::Finished;
        ticket->changed.notify_all();
    });
    reporter.reset();
    if (!queued)
        return false;

    std::unique_lock lock(ticket->lock);
    const auto ended = [&] {
        return ticket->state == Ticket::State::Finished || ticket->state == Ticket::State::Dropped;
    };
    if (!WaitWhileGuiResponds(lock, ticket->changed, ended)) {
        if (ticket->state == Ticket::State::Queued) {
            // Withdrawn: when the GUI thread comes back, the call finds itself
            // no longer queued and does nothing.
            ticket->state = Ticket::State::Dropped;
            return false;
        }
        // Started: its code may use the caller's data, so it is waited for.
        ticket->changed.wait(lock, ended);
    }
    if (ticket->state != Ticket::State::Finished)
        return false;
    // Taken out of the ticket, so that the exception is released on this
    // thread only, whichever thread lets go of the ticket last.
    if (std::exception_ptr error = std::exchange(ticket->error, nullptr)) {
        lock.unlock();
        std::rethrow_exception(error);
    }
    return true;
}

bool GuiThread::WaitWhileGuiResponds(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                     const std::function<bool()>& done)
{
    Carrier& carrier = TheCarrier();
    const long long startMs = NowMs();
    for (;;) {
        if (done())
            return true;
        lock.unlock();
        const bool attached = IsAttached();
        if (attached)
            SendPing();
        lock.lock();
        if (!attached)
            return done();
        if (cv.wait_for(lock, kWaitSlice, done))
            return true;
        const long long sinceMs = std::max(carrier.lastPulseMs.load(), startMs);
        if (NowMs() - sinceMs > static_cast<long long>(carrier.stallTimeoutMs.load()))
            return done();
    }
}

unsigned GuiThread::StallTimeoutMs()
{
    return TheCarrier().stallTimeoutMs.load();
}

void GuiThread::SetStallTimeoutMs(unsigned timeoutMs)
{
    TheCarrier().stallTimeoutMs.store(timeoutMs);
}

} // namespace norv::browser

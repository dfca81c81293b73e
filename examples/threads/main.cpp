// Which thread handles what. One component class is registered under four
// class names, each with another thread affinity; a reporter on the
// user-interface thread asks every instance where it runs, then shouts news
// that all of them hear. It prints who ran where and checks the rules.
#include "norv/Norv.h"

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace lorvat;

namespace {

// [threads-messages]
class WhereMsg : public CMessage {}; // "where do you run?"
class NewsMsg : public CMessage {};  // shouted to every listener
// The answer to either: who handled it, on which thread, for which scheduler.
class HereMsg : public CMessage {
public:
    std::string m_Who;
    std::thread::id m_Thread;
    BaseScheduler* m_Scheduler = nullptr;
};
// [threads-messages]

// [threads-worker]
class Worker : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        const bool news = dynamic_cast<NewsMsg*>(message) != nullptr;
        if (!news && !dynamic_cast<WhereMsg*>(message))
            return CComponent::MessageReceiver(message);
        auto here = MakeMessage<HereMsg>();
        here->m_Who = GetName() + (news ? " heard the news" : " answered");
        here->m_Thread = std::this_thread::get_id();
        here->m_Scheduler = GetScheduler();
        return here.Detach(); // with its one hold, back to the sender, for a shouted message too
    }
};
// [threads-worker]

std::string SchedulerName(BaseScheduler* scheduler)
{
    if (scheduler == CComponent::GetUIScheduler())
        return "the user-interface scheduler";
    if (scheduler == CComponent::GetDefaultScheduler())
        return "the default scheduler";
    if (dynamic_cast<PoolScheduler*>(scheduler))
        return "a pool";
    return "a scheduler of its own";
}

// Asks, shouts, collects the answers on the user-interface thread, and ends
// the message loop once every worker has answered twice.
class Reporter : public CComponent {
public:
    void Start(const std::vector<HoldPtr<CComponent>>& workers)
    {
        m_Expected = 2 * workers.size();
        for (const HoldPtr<CComponent>& worker : workers)
            DispatchMessage(worker.Get(), MakeMessage<WhereMsg>());
        // [threads-shout]
        // No target: a shout, queued to every listener of this component.
        // High priority puts it in front of what a listener has pending.
        auto news = MakeMessage<NewsMsg>();
        news->SetHighPriority();
        DispatchMessage(std::move(news));
        // [threads-shout]
    }
    CMessage* MessageReceiver(CMessage* message) override
    {
        auto* here = dynamic_cast<HereMsg*>(message);
        if (!here)
            return CComponent::MessageReceiver(message);
        m_Answers.emplace(here->m_Who, Answer{here->m_Thread, here->m_Scheduler});
        if (m_Answers.size() == m_Expected)
            norv::platform::PostQuitMessage(Report());
        return nullptr;
    }

private:
    struct Answer {
        std::thread::id thread;
        BaseScheduler* scheduler;
    };

    std::string ThreadName(std::thread::id thread)
    {
        if (thread == std::this_thread::get_id())
            return "the main thread";
        auto [entry, added] = m_ThreadNames.emplace(thread, "worker thread " + std::to_string(m_ThreadNames.size() + 1));
        return entry->second;
    }

    // Prints the answers in name order; returns 0 when the rules held.
    int Report()
    {
        std::map<std::string, std::thread::id> threadOf;
        for (const auto& [who, answer] : m_Answers) {
            std::printf("%-32s on %-16s for %s\n", who.c_str(), ThreadName(answer.thread).c_str(),
                        SchedulerName(answer.scheduler).c_str());
            threadOf[who.substr(0, who.find(' '))] = answer.thread;
        }
        const bool ok = threadOf["ui"] == std::this_thread::get_id()           // kind 8: the main thread
                        && threadOf["shared-1"] == threadOf["shared-2"]        // kind 2: one shared worker
                        && threadOf["shared-1"] != threadOf["ui"]
                        && threadOf["own-1"] != threadOf["own-2"]              // kind 1: a thread each
                        && threadOf["own-1"] != threadOf["shared-1"] && threadOf["own-2"] != threadOf["shared-1"]
                        && threadOf["pooled-1"] != threadOf["ui"]              // a pool: its own workers
                        && threadOf["pooled-1"] != threadOf["shared-1"] && threadOf["pooled-2"] != threadOf["ui"]
                        && threadOf["pooled-2"] != threadOf["shared-1"];
        std::puts(ok ? "every component ran where its affinity says" : "a component ran on the wrong thread");
        return ok ? 0 : 1;
    }

    size_t m_Expected = 0;
    std::multimap<std::string, Answer> m_Answers;
    std::map<std::thread::id, std::string> m_ThreadNames;
};

// [threads-factories]
// The affinity belongs to the class name: the same C++ class, three ways.
ObjectFactoryClass<Worker> s_OnUIThread({.className = "OnUIThread", .threadAffinity = ThreadAffinity::UIScheduler});
ObjectFactoryClass<Worker> s_OnDefault({.className = "OnDefaultScheduler",
                                        .threadAffinity = ThreadAffinity::DefaultScheduler});
ObjectFactoryClass<Worker> s_OnOwnThread({.className = "OnOwnThread",
                                          .threadAffinity = ThreadAffinity::OwnThread | ThreadAffinity::PriorityLowest});
// No scheduler: the program puts these on a pool of its own.
ObjectFactoryClass<Worker> s_ForAPool({.className = "ForAPool", .threadAffinity = ThreadAffinity::None});
// The positional form says the same (class name, type name, singleton,
// affinity, version, description, usage notes).
ObjectFactoryClass<Worker> s_Positional("OnDefaultToo", "Component", false, ThreadAffinity::DefaultScheduler, 1,
                                        "Unspecified description", "No usage notes provided");
// [threads-factories]
ObjectFactoryClass<Reporter> s_Reporter({.className = "Reporter", .threadAffinity = ThreadAffinity::UIScheduler});
AppConfigFactory<> s_AppConfig; // the configuration component start-up asks for

} // namespace

int main()
{
    NorvSystem system; // this thread becomes the user-interface thread
    // [threads-create]
    std::vector<HoldPtr<CComponent>> workers; // each released when the vector goes
    for (auto [className, objectName] : {std::pair{"OnUIThread", "ui"}, {"OnDefaultScheduler", "shared-1"},
                                         {"OnDefaultToo", "shared-2"}, {"OnOwnThread", "own-1"},
                                         {"OnOwnThread", "own-2"}})
        workers.push_back(Create<CComponent>(className, objectName));
    // A pool of two worker threads that share the ready components; each
    // component still handles one message at a time.
    // Its one hold belongs to its workers, which give it back when they stop.
    auto* pool = dynamic_cast<PoolScheduler*>(CreateObject("PoolScheduler"));
    pool->Start(2);
    for (const char* objectName : {"pooled-1", "pooled-2"}) {
        workers.push_back(Create<CComponent>("ForAPool", objectName));
        workers.back()->AttachScheduler(pool);
    }
    // [threads-create]
    HoldPtr<Reporter> reporter = Create<Reporter>("Reporter");
    // [threads-lookup]
    // Every object is filed under its name; a lookup of a name that has no
    // object throws.
    if (CComponent::FindComponent("shared-1") != workers[1].Get())
        return 1;
    try {
        CComponent::FindComponent("nobody");
    } catch (ObjectNotFound& error) {
        std::printf("looking up \"nobody\": %s: %s\n", error.GetName().c_str(), error.m_Message.c_str());
    }
    // [threads-lookup]
    // [threads-listen]
    for (const HoldPtr<CComponent>& worker : workers)
        CComponent::GetMessageEngine()->RegisterComponentListener(reporter.Get(), worker.Get());
    // [threads-listen]
    reporter->Start(workers);
    const int code = norv::platform::RunMessageLoop();
    reporter.Reset();
    workers.clear();
    system.StopAllThreads();
    return code;
}

// SPDX-License-Identifier: MIT
#include "CorePlacement.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sstream>

namespace peerbench {

namespace {

// Pins threads to cores with sched_setaffinity, finding the process's threads by listing
// /proc/self/task. The core list, the set of threads already placed and the round-robin position
// are shared by the static methods and guarded by this one lock; helpers that touch them take no
// lock themselves and rely on the caller holding it. Parse uses none of that state. Placement does
// nothing until Use has stored a list.
std::mutex s_Lock;
std::vector<int> s_Cores;
// The threads placed so far; forgotten once gone, so that a number the
// system gives again to a new thread is placed again.
std::set<pid_t> s_Placed;
size_t s_NextFrameworkCore = 0;

pid_t ThisThread()
{
    // The kernel's thread id, the same number that names the thread's folder in /proc/self/task,
    // so the two can be compared.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void Pin(pid_t thread, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    // A thread that ended meanwhile has nothing left to place.
    ::sched_setaffinity(thread, sizeof set, &set);
}

std::set<pid_t> ThreadsOfThisProcess()
{
    std::set<pid_t> threads;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        // atol gives 0 for the entries "." and "..", so the test for id > 0 leaves them out.
        while (const dirent* entry = ::readdir(tasks))
            if (const long id = std::atol(entry->d_name); id > 0)
                threads.insert(static_cast<pid_t>(id));
        ::closedir(tasks);
    }
    return threads;
}

int FrameworkCore()
{
    if (s_Cores.size() == 1)
        return s_Cores.front();
    // Index 0 is left to the measuring thread: with cores 2,3,4 the calls give 3, 4, 3, 4. The
    // list must not be empty here; the caller checks that.
    const int core = s_Cores[1 + s_NextFrameworkCore % (s_Cores.size() - 1)];
    ++s_NextFrameworkCore;
    return core;
}

bool Allowed(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Asks about the calling thread, so a list has to be parsed before that thread is pinned, or
    // only its own core would pass.
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && core < CPU_SETSIZE && CPU_ISSET(core, &set);
}

bool ParseRange(const std::string& item, std::vector<int>& cores)
{
    const size_t dash = item.find('-');
    const std::string first = item.substr(0, dash);
    const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
    auto number = [](const std::string& text, int& value) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4)
            return false;
        value = std::atoi(text.c_str());
        return true;
    };
    int from = 0, to = 0;
    if (!number(first, from) || !number(last, to) || to < from)
        return false;
    for (int core = from; core <= to; ++core)
        cores.push_back(core);
    return true;
}

} // namespace

std::optional<std::vector<int>> CorePlacement::Parse(const std::string& list, std::string& error)
{
    std::vector<int> cores;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        if (!ParseRange(item, cores)) {
            error = "not a core or a range of cores: \"" + item + "\"";
            return std::nullopt;
        }
    if (cores.empty()) {
        error = "no cores listed";
        return std::nullopt;
    }
    for (int core : cores)
        if (!Allowed(core)) {
            error = "core " + std::to_string(core) + " is not one this process may run on";
            return std::nullopt;
        }
    return cores;
}

void CorePlacement::Use(std::vector<int> cores)
{
    std::lock_guard lock(s_Lock);
    s_Cores = std::move(cores);
    s_Placed = {ThisThread()};
    s_NextFrameworkCore = 0;
    Pin(ThisThread(), s_Cores.front());
}

void CorePlacement::Reset()
{
    std::lock_guard lock(s_Lock);
    s_NextFrameworkCore = 0;
}

void CorePlacement::PlaceNewThreads()
{
    std::lock_guard lock(s_Lock);
    if (s_Cores.empty())
        return;
    const std::set<pid_t> threads = ThreadsOfThisProcess();
    std::erase_if(s_Placed, [&](pid_t thread) { return !threads.contains(thread); });
    // Numbered in the order the system made them.
    for (pid_t thread : threads)
        if (s_Placed.insert(thread).second)
            Pin(thread, FrameworkCore());
}

void CorePlacement::PlaceProducer(int producer)
{
    std::lock_guard lock(s_Lock);
    if (s_Cores.empty())
        return;
    const size_t count = s_Cores.size();
    // With four cores, producers 0 to 4 get indexes 0, 3, 2, 1, 0; the outer remainder turns 4
    // back into 0.
    const size_t index = (count - static_cast<size_t>(producer) % count) % count;
    // Recorded so that PlaceNewThreads does not later move it as a framework's thread.
    s_Placed.insert(ThisThread());
    Pin(ThisThread(), s_Cores[index]);
}

} // namespace peerbench

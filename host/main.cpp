// SPDX-License-Identifier: MIT
// The Norv host: starts the framework on the main thread, which becomes its
// user-interface thread, runs one job and shuts down cleanly.
#include "BrowserHost.h"
#include "HostOptions.h"

#include "norv/app/AppComponent.h"
#include "norv/benchmark/BenchmarkJob.h"
#include "norv/app/ClassTable.h"
#include "norv/messaging/Component.h"
#include "norv/platform/WindowQueue.h"
#include "norv/app/NorvSystem.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <thread>

namespace {

using norv::host::HostJob;
using norv::host::HostOptions;

constexpr unsigned kQuitRequest = 0x0400 + 1;

std::string PluginFolder(const HostOptions& options)
{
    if (options.pluginFolder)
        return *options.pluginFolder;
    std::error_code error;
    return std::filesystem::is_directory(NORV_DEFAULT_PLUGIN_DIR, error) ? NORV_DEFAULT_PLUGIN_DIR : "";
}

// Signals are taken by a thread of their own and turned into a window
// message, so the loop ends on the main thread, outside any signal handler.
// Blocked before any other thread starts, so that every thread inherits it.
sigset_t BlockTerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void ForwardSignalsTo(norv::platform::HWND window, sigset_t signals)
{
    std::thread([window, signals] {
        int received = 0;
        sigwait(&signals, &received);
        norv::platform::PostMessage(window, kQuitRequest, 0, 0);
    }).detach();
}

int RunMessageLoopUntilSignal(const sigset_t& signals)
{
    norv::platform::HWND window =
        norv::platform::CreateMessageWindow([](norv::platform::HWND, unsigned message, std::uintptr_t, std::intptr_t) {
            if (message == kQuitRequest)
                norv::platform::PostQuitMessage(0);
            return 0L;
        });
    ForwardSignalsTo(window, signals);
    std::puts("Norv is running; press Ctrl+C to stop.");
    std::fflush(stdout);
    const int code = norv::platform::RunMessageLoop();
    norv::platform::DestroyWindow(window);
    return code;
}

void ListClasses()
{
    if (lorvat::CClassRegistry* classes = lorvat::CComponent::GetClassRegistry())
        std::fputs(lorvat::FormatClassTable(*classes).c_str(), stdout);
}

int RunJob(const HostOptions& options, const sigset_t& signals)
{
    NorvSystem system(PluginFolder(options).c_str());
    int code = 0;
    switch (options.job) {
    case HostJob::ListClasses:
        ListClasses();
        break;
    case HostJob::Benchmark:
        if (std::optional<lorvat::BenchmarkRun> run = lorvat::RunSystemBenchmark()) {
            std::fputs(lorvat::FormatRunReport(*run).c_str(), stdout);
            if (const std::string shortfall = lorvat::DescribeShortfall(*run); !shortfall.empty()) {
                std::fprintf(stderr, "norvhost: %s.\n", shortfall.c_str());
                code = 1;
            }
        } else {
            std::fputs("norvhost: the system benchmark could not run.\n", stderr);
            code = 1;
        }
        break;
    default:
        code = RunMessageLoopUntilSignal(signals);
        break;
    }
    system.StopAllThreads();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    const sigset_t signals = BlockTerminationSignals();
    std::string error;
    auto options = norv::host::ParseHostOptions({argv + 1, argv + argc}, error);
    if (!options) {
        std::fprintf(stderr, "norvhost: %s\n\n%s", error.c_str(), norv::host::HostUsage().c_str());
        return 2;
    }
    if (options->job == HostJob::Help) {
        std::fputs(norv::host::HostUsage().c_str(), stdout);
        return 0;
    }
    // The browser host brings its own application, which must exist before the framework starts.
    if (options->job == HostJob::Browser)
        return norv::host::RunBrowserHost(argc, argv, *options, PluginFolder(*options), signals);
    return RunJob(*options, signals);
}

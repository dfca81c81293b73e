// SPDX-License-Identifier: MIT
// The Norv host: starts the framework on the main thread, which becomes its
// user-interface thread, runs one job and shuts down cleanly.
#include "BrowserHost.h"
#include "HostOptions.h"
#include "PluginFolder.h"
#include "QuitOnSignals.h"
#include "RemoteHost.h"

#include "norv/app/AppComponent.h"
#include "norv/app/ClassTable.h"
#include "norv/app/LogLevel.h"
#include "norv/app/NorvSystem.h"
#include "norv/benchmark/BenchmarkJob.h"
#include "norv/diagnostics/MessageTrace.h"
#include "norv/NorvVersion.h"
#include "norv/messaging/Component.h"
#include "norv/platform/WindowQueue.h"

#include <cstdio>

namespace {

using norv::host::HostJob;
using norv::host::HostOptions;
using norv::host::QuitAction;
using norv::host::QuitOnSignals;

// Reads the options, settles the plug-in folder and hands control to the browser host or to
// RunJob, whose result becomes the exit code. RunJob starts the framework, records and runs one
// job, writes the recordings and stops the threads, in that order. One QuitOnSignals object lives
// in main and is passed down by reference; the message loop here lends it a quit action for as
// long as it runs. A bad command line or plug-in folder gives 2, a failed start, job or recording
// 1.
constexpr unsigned kQuitRequest = 0x0400 + 1;

// A signal ends the loop through a window message, on the main thread.
int RunMessageLoopUntilSignal(QuitOnSignals& signals)
{
    norv::platform::HWND window =
        norv::platform::CreateMessageWindow([](norv::platform::HWND, unsigned message, std::uintptr_t, std::intptr_t) {
            if (message == kQuitRequest)
                norv::platform::PostQuitMessage(0);
            return 0L;
        });
    int code = 0;
    {
        // A message for a destroyed window is refused, so the action may
        // outlive the window.
        const QuitAction quit(signals, [window] { norv::platform::PostMessage(window, kQuitRequest, 0, 0); });
        std::puts("Norv is running; press Ctrl+C to stop.");
        // Standard output is buffered when it goes to a pipe or file, and the loop may run for a
        // long time before the next flush.
        std::fflush(stdout);
        code = norv::platform::RunMessageLoop();
    }
    norv::platform::DestroyWindow(window);
    return code;
}

void ListClasses()
{
    // Without a registry nothing is printed and the exit code stays 0.
    if (lorvat::CClassRegistry* classes = lorvat::CComponent::GetClassRegistry())
        std::fputs(lorvat::FormatClassTable(*classes).c_str(), stdout);
}

int RunRemoteJob(const HostOptions& options, QuitOnSignals& signals)
{
    std::string error;
    if (!norv::host::StartRemote(options, error)) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        return 1;
    }
    // RunJob calls this for Serve and Ping only, so whatever is not Serve is a ping. StopRemote is
    // reached only after a successful start.
    const int code = options.job == HostJob::Serve ? RunMessageLoopUntilSignal(signals) : norv::host::RunPing(options);
    norv::host::StopRemote();
    return code;
}

int RunJob(const HostOptions& options, const std::string& pluginFolder, QuitOnSignals& signals)
{
    NorvSystem system(pluginFolder.c_str());
    // The failed start has said why and shut itself down.
    if (!system.GetApp()) {
        std::fputs("norvhost: the framework did not start\n", stderr);
        return 1;
    }
    // Declared after system and therefore destroyed before it; recording begins once the framework
    // is up.
    norv::host::DiagnosticsSession diagnostics(options.diagnostics);
    int code = 0;
    switch (options.job) {
    case HostJob::ListClasses:
        ListClasses();
        break;
    case HostJob::Benchmark:
        if (std::optional<lorvat::BenchmarkRun> run = lorvat::RunSystemBenchmark()) {
            std::fputs(lorvat::FormatRunReport(*run).c_str(), stdout);
            // A report with a shortfall is still printed in full, but the exit code tells a script
            // that the run fell short.
            if (const std::string shortfall = lorvat::DescribeShortfall(*run); !shortfall.empty()) {
                std::fprintf(stderr, "norvhost: %s.\n", shortfall.c_str());
                code = 1;
            }
        } else {
            std::fputs("norvhost: the system benchmark could not run.\n", stderr);
            code = 1;
        }
        break;
    case HostJob::Serve:
    case HostJob::Ping:
        code = RunRemoteJob(options, signals);
        break;
    // Only Run gets here: main deals with Help, Version and Browser before it calls RunJob.
    default:
        code = RunMessageLoopUntilSignal(signals);
        break;
    }
    // The recordings are finished before the threads stop, and a file that could not be written
    // turns a successful job into exit code 1.
    if (!diagnostics.Finish())
        code = 1;
    system.StopAllThreads();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // The framework's user-interface thread, in traces.
    lorvat::MessageTrace::NameThisThread("main thread (user interface)");
    QuitOnSignals signals;
    std::string error;
    auto options = norv::host::ParseHostOptions({argv + 1, argv + argc}, error);
    if (!options) {
        std::fprintf(stderr, "norvhost: %s\n\n%s", error.c_str(), norv::host::HostUsage().c_str());
        return 2;
    }
    // Answered before the plug-in folder is looked up, so help and version work even with a
    // --plugins folder that does not exist.
    if (options->job == HostJob::Help) {
        std::fputs(norv::host::HostUsage().c_str(), stdout);
        return 0;
    }
    if (options->job == HostJob::Version) {
        std::printf("norvhost %s\n", lorvat::GetLibraryVersion());
        return 0;
    }
    // Set before the framework starts, because the modules' loading lines are written during the
    // start.
    if (options->verbose)
        lorvat::SetLogLevel(lorvat::LogLevel::Info);
    const std::optional<std::string> pluginFolder = norv::host::FindPluginFolder(*options, error);
    if (!pluginFolder) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        return 2;
    }
    // The browser host brings its own application, which must exist before the framework starts.
    if (options->job == HostJob::Browser)
        return norv::host::RunBrowserHost(argc, argv, *options, *pluginFolder, signals);
    return RunJob(*options, *pluginFolder, signals);
}

// SPDX-License-Identifier: MIT
#include "HostOptions.h"

namespace norv::host {

std::string HostUsage()
{
    return "Usage: norvhost [options]\n"
           "Starts the Norv framework on this thread and runs one job.\n"
           "\n"
           "  --plugins DIR      load the plug-in modules (*.nrv) of DIR, which must exist\n"
           "                     (default: the module folder of the installation the host\n"
           "                     belongs to; the host's own folder is searched too)\n"
           "  --list-classes     print every registered class and exit\n"
           "  --benchmark        run the system benchmark, print its report and exit\n"
           "  --browser          open the component browser (Qt)\n"
           "  --screenshot DIR   with --browser: write one PNG per browser page to DIR and exit\n"
           "  --help             show this text\n"
           "\n"
           "Without a job the host runs its message loop until interrupted (Ctrl+C).\n";
}

std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& arguments, std::string& error)
{
    HostOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::optional<std::string>& target) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a folder";
                return false;
            }
            target = arguments[++i];
            return true;
        };
        if (argument == "--help" || argument == "-h")
            options.job = HostJob::Help;
        else if (argument == "--list-classes")
            options.job = HostJob::ListClasses;
        else if (argument == "--benchmark")
            options.job = HostJob::Benchmark;
        else if (argument == "--browser")
            options.job = HostJob::Browser;
        else if (argument == "--plugins") {
            if (!value(options.pluginFolder))
                return std::nullopt;
        } else if (argument == "--screenshot") {
            if (!value(options.screenshotFolder))
                return std::nullopt;
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (options.screenshotFolder && options.job != HostJob::Browser) {
        error = "--screenshot needs --browser";
        return std::nullopt;
    }
    return options;
}

} // namespace norv::host

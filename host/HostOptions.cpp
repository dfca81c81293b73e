// SPDX-License-Identifier: MIT
#include "HostOptions.h"

#include <exception>
#include <utility>

namespace norv::host {

// Turns the command line into one HostOptions value, or into one error message for main to print
// with the usage text. SplitAttachedValues first separates joined values with the help of the two
// name lists, then a single loop matches each option and lets TakeOptionValue or
// TakeDiagnosticOption move the index over a value. Rules that concern several options at once are
// checked after the loop, when their order no longer matters. The usage text, the name lists and
// the loop describe the same options and have to change together.
std::string HostUsage()
{
    return "Usage: norvhost [options]\n"
           "Starts the Norv framework on this thread and runs one job.\n"
           "An option's value may follow it (--opt VALUE) or be joined to it (--opt=VALUE).\n"
           "\n"
           "Modules:\n"
           "  --plugins DIR      load the plug-in modules (*.nrv) of DIR, which must exist\n"
           "                     (default: the module folder of the installation the host\n"
           "                     belongs to; the host's own folder is searched too)\n"
           "  --verbose          say which module is loaded, before each (NORV_LOG_LEVEL=info)\n"
           "\n"
           "Jobs (without one the host runs its message loop until interrupted, Ctrl+C):\n"
           "  --list-classes     print every registered class and exit\n"
           "  --benchmark        run the system benchmark, print its report and exit\n"
           "  --browser          open the component browser (Qt)\n"
           "  --screenshot DIR   with --browser: write one PNG per browser page to DIR and exit\n"
           "\n"
           "Recording the job:\n" +
           DiagnosticUsage() +
           "\n"
           "Beyond one machine (with the remote module):\n"
           "  --node NAME        this process's node name (default: host name and process id)\n"
           "  --nats URL         the message server(s), comma-separated (default: NORV_NATS_URL)\n"
           "  --serve            export the sample module's CEcho and run the message loop\n"
           "  --ping NODE/NAME   send messages to NAME@NODE, wait for each echo, print the round trip\n"
           "  --count N          with --ping: how many messages (default 1000)\n"
           "  --size BYTES       with --ping: the payload of each (default 64)\n"
           "  --timeout MS       with --ping: how long to wait for the node and each echo (default 2000)\n"
           "\n"
           "This text and the version:\n"
           "  --help, -h         show this text\n"
           "  --version          print the version of the Norv library the host runs with and exit\n";
}

namespace {

// Takes the first list by value, so it can be extended and returned without touching the caller's.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An option in the loop below but absent here would still work as "--opt VALUE", while
// "--opt=VALUE" would stay whole and be refused as unknown.
const std::vector<std::string> kValueOptions = Joined(
    {"--plugins", "--screenshot", "--ping", "--node", "--nats", "--count", "--size", "--timeout"},
    DiagnosticValueOptions());
// Listed names get the clearer error: "--serve=1" is answered with "takes no value". The short
// "-h" is not listed, so "-h=1" is an unknown option.
const std::vector<std::string> kFlags =
    Joined({"--help", "--version", "--verbose", "--list-classes", "--benchmark", "--browser", "--serve"}, DiagnosticFlags());

} // namespace

// Stops at the first bad argument and returns nothing, so half-filled options never reach the
// caller. The error must be empty on entry, because it is what tells a bad diagnostic value from a
// good one. Of several job options the last one wins: "--list-classes --benchmark" runs the
// benchmark.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& commandLine, std::string& error)
{
    const std::optional<CommandLine> line = SplitAttachedValues(commandLine, kValueOptions, kFlags, error);
    if (!line)
        return std::nullopt;
    const std::vector<std::string>& arguments = line->arguments;
    HostOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A reference to the option's own element, so it still names the option after i has moved
        // on to the value.
        const std::string& argument = arguments[i];
        // Moves i through its capture and changes the target only on success.
        auto value = [&](std::optional<std::string>& target, const char* what = "a folder") {
            std::optional<std::string> taken = TakeOptionValue(*line, i, what, error);
            if (taken)
                target = std::move(taken);
            return taken.has_value();
        };
        // Reads a whole decimal number not below low. The target may already be overwritten when
        // this fails, which does no harm because the caller then drops all options.
        auto number = [&](int& target, int low) {
            std::optional<std::string> text;
            if (!value(text, "a number"))
                return false;
            try {
                size_t used = 0;
                target = std::stoi(*text, &used);
                // stoi stops at the first character that is no digit: "12x" yields 12 with used at
                // 2 of 3 characters, and is refused.
                if (used == text->size() && target >= low)
                    return true;
            } catch (const std::exception&) {
            }
            // Text without a number and values too large for an int arrive here through the
            // exception, the others by falling out of the test: "--count 0" fails against a low of
            // 1.
            error = argument + " needs a number of at least " + std::to_string(low);
            return false;
        };
        if (argument == "--help" || argument == "-h")
            options.job = HostJob::Help;
        else if (argument == "--version")
            options.job = HostJob::Version;
        else if (argument == "--verbose")
            options.verbose = true;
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
        } else if (argument == "--serve") {
            options.job = HostJob::Serve;
        } else if (argument == "--ping") {
            options.job = HostJob::Ping;
            if (!value(options.pingTarget, "NODE/NAME"))
                return std::nullopt;
        } else if (argument == "--node") {
            if (!value(options.node, "a name"))
                return std::nullopt;
        } else if (argument == "--nats") {
            if (!value(options.natsUrl, "a URL"))
                return std::nullopt;
        } else if (argument == "--count") {
            if (!number(options.count, 1))
                return std::nullopt;
        } else if (argument == "--size") {
            // Zero is allowed here, for messages without a payload.
            if (!number(options.size, 0))
                return std::nullopt;
        } else if (argument == "--timeout") {
            if (!number(options.timeoutMs, 1))
                return std::nullopt;
        } else if (TakeDiagnosticOption(*line, i, options.diagnostics, error)) {
            // The option was recognised, so a message in error can only mean that its value was
            // refused.
            if (!error.empty())
                return std::nullopt;
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    // Checked after the loop so that "--screenshot DIR --browser" works in either order. A later
    // job option that replaces the browser is caught too.
    if (options.screenshotFolder && options.job != HostJob::Browser) {
        error = "--screenshot needs --browser";
        return std::nullopt;
    }
    // Tested whenever a target was given, even if a later option chose another job: "alpha" is
    // refused, "alpha/CEcho" passes.
    if (options.pingTarget && options.pingTarget->find('/') == std::string::npos) {
        error = "--ping needs NODE/NAME";
        return std::nullopt;
    }
    // Has to follow the loop, since only then is it known whether --trace was given and NORV_TRACE
    // is to be ignored.
    if (!CompleteDiagnosticOptions(options.diagnostics, error))
        return std::nullopt;
    return options;
}

} // namespace norv::host

// SPDX-License-Identifier: MIT
#include "norv/platform/Process.h"

#include "norv/platform/Event.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char** environ;

namespace norv::platform {
namespace {

unsigned ResultFor(int error)
{
    SetLastError(static_cast<unsigned long>(error));
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_FORMAT;
    default:
        return ERROR_OUT_OF_RESOURCES;
    }
}

// Owns the spawn attributes for one start.
class SpawnAttributes {
public:
    SpawnAttributes() { m_Error = ::posix_spawnattr_init(&m_Attributes); }
    ~SpawnAttributes()
    {
        if (m_Error == 0)
            ::posix_spawnattr_destroy(&m_Attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // A host that waits for signals in one thread blocks them everywhere else,
    // and the child would inherit both that mask and any ignored signal: it
    // could then not even be stopped with SIGTERM. It starts clean instead.
    int Configure()
    {
        if (m_Error != 0)
            return m_Error;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        if (int error = ::posix_spawnattr_setsigmask(&m_Attributes, &none))
            return error;
        if (int error = ::posix_spawnattr_setsigdefault(&m_Attributes, &all))
            return error;
        if (int error = ::posix_spawnattr_setpgroup(&m_Attributes, 0))
            return error;
        return ::posix_spawnattr_setflags(&m_Attributes, flags);
    }

    const posix_spawnattr_t* Get() const { return &m_Attributes; }

private:
    posix_spawnattr_t m_Attributes{};
    int m_Error = 0;
};

// Nobody waits for the programs started here, but a child that is never
// waited for stays a zombie until this process ends; one small thread per
// child collects it.
void ReapWhenEnded(pid_t child)
{
    try {
        std::thread([child] {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the child runs regardless and remains a zombie
        // after it ends, which costs a process-table entry and nothing else.
    }
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < commandLine.size();) {
        const char c = commandLine[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t backslashes = 0;
            while (i < commandLine.size() && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < commandLine.size() && commandLine[i] == '"') {
                current.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // An even count leaves the quote for the next round to group.
            } else {
                current.append(backslashes, '\\');
            }
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else
            current += c;
        ++i;
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

unsigned StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return ResultFor(ENOENT);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (int error = attributes.Configure())
        return ResultFor(error);
    pid_t child = 0;
    // posix_spawnp searches PATH itself and, unlike execvp, never hands a file
    // it cannot execute to a shell; the exec's errno comes back as the result.
    if (int error = ::posix_spawnp(&child, program.c_str(), nullptr, attributes.Get(), argv.data(), environ))
        return ResultFor(error);
    ReapWhenEnded(child);
    return PROGRAM_STARTED;
}

unsigned WinExec(const char* commandLine, unsigned /*showMode*/)
{
    std::vector<std::string> arguments = SplitCommandLine(commandLine ? commandLine : "");
    if (arguments.empty())
        return ResultFor(ENOENT);
    const std::string program = std::move(arguments.front());
    arguments.erase(arguments.begin());
    return StartProgram(program, arguments);
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#include "XDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace norv::browser::testing {
namespace {

using namespace std::chrono_literals;

// The child ends with this process, however this process ends: a test that
// crashes or is stopped by a sanitizer leaves no display behind.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    // The pointers borrow the caller's strings, which outlive the exec. A failed fork returns -1,
    // which callers must test for.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died between fork and prctl would send no signal any more; the changed parent
    // id reveals that case.
    if (getppid() != parent)
        _exit(1);
    // putenv keeps the pointer instead of copying, so the entries must stay alive and writable
    // until the exec.
    for (std::string& entry : environment)
        putenv(entry.data());
    // Quiet: their chatter is not the tests' output.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A true result also reaps the child, so it comes once: a later call for the same pid gets an
// error from waitpid and returns false.
bool HasEnded(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Allows 100 waits of 20 ms, about 2 s, for a polite end before SIGKILL. The pid is then set to
// -1, which makes a repeated Stop(), as from the destructor, harmless.
void End(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !HasEnded(pid); ++i)
        std::this_thread::sleep_for(20ms);
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Polls for up to 250 times 20 ms, about 5 s, and gives up early when the process ends, as Xvfb
// does on a number in use.
template <class Ready>
bool WaitFor(pid_t pid, Ready ready)
{
    for (int i = 0; i < 250; ++i) {
        if (ready())
            return true;
        if (HasEnded(pid))
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    // For "/a:/b" the ends are 2 and 5, so start goes 0, 3, 6 and the loop stops past size 5.
    // Empty entries are skipped.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool XDisplay::Start()
{
    for (const char* program : {"Xvfb", "openbox"}) {
        if (!OnPath(program)) {
            m_Error = std::string(program) + " is not installed";
            return false;
        }
    }
    // Spread over the numbers, so that tests run side by side rarely try
    // the same one; a number in use makes Xvfb refuse, and the next is tried.
    const int first = 100 + static_cast<int>(getpid() % 400);
    for (int number = first; number < first + 40; ++number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        if (StartServer(number))
            return StartWindowManager();
        // An empty error means that this number was refused and the next may work; a set one means
        // Xvfb could not be spawned at all.
        if (!m_Error.empty())
            return false;
    }
    m_Error = "no free display number";
    return false;
}

bool XDisplay::StartServer(int number)
{
    const std::string name = ":" + std::to_string(number);
    m_Server = Spawn({"Xvfb", name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {});
    if (m_Server < 0) {
        m_Error = "Xvfb cannot be started";
        return false;
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!WaitFor(m_Server, [&] { return std::filesystem::exists(socket); })) {
        End(m_Server);
        return false;
    }
    m_Name = name;
    return true;
}

bool XDisplay::StartWindowManager()
{
    m_ReadyFile = std::filesystem::temp_directory_path() / ("norv-openbox-" + std::to_string(getpid()));
    // A file left by an earlier process with the same pid would make openbox look ready before it
    // is.
    std::filesystem::remove(m_ReadyFile);
    m_WindowManager =
        Spawn({"openbox", "--sm-disable", "--startup", "touch " + m_ReadyFile}, {"DISPLAY=" + m_Name});
    if (m_WindowManager < 0 || !WaitFor(m_WindowManager, [&] { return std::filesystem::exists(m_ReadyFile); })) {
        m_Error = "openbox cannot be started on " + m_Name + "";
        Stop();
        return false;
    }
    return true;
}

void XDisplay::Stop()
{
    // The window manager is a client of the server, so it ends first.
    End(m_WindowManager);
    End(m_Server);
    if (!m_ReadyFile.empty())
        std::filesystem::remove(m_ReadyFile);
}

} // namespace norv::browser::testing

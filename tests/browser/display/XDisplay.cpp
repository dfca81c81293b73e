// SPDX-License-Identifier: MIT
#include "XDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace norv::browser::testing {
namespace {

using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet: their chatter is not the tests' output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool HasEnded(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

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

} // namespace

bool XDisplay::Start()
{
    // Spread over the numbers, so that tests run side by side rarely try
    // the same one; a number in use makes Xvfb refuse, and the next is tried.
    const int first = 100 + static_cast<int>(getpid() % 400);
    for (int number = first; number < first + 40; ++number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        if (StartServer(number))
            return StartWindowManager();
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
        m_Error = "Xvfb cannot be started (is it installed?)";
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
    std::filesystem::remove(m_ReadyFile);
    m_WindowManager =
        Spawn({"openbox", "--sm-disable", "--startup", "touch " + m_ReadyFile}, {"DISPLAY=" + m_Name});
    if (m_WindowManager < 0 || !WaitFor(m_WindowManager, [&] { return std::filesystem::exists(m_ReadyFile); })) {
        m_Error = "openbox cannot be started on " + m_Name + " (is it installed?)";
        Stop();
        return false;
    }
    return true;
}

void XDisplay::Stop()
{
    End(m_WindowManager);
    End(m_Server);
    if (!m_ReadyFile.empty())
        std::filesystem::remove(m_ReadyFile);
}

} // namespace norv::browser::testing

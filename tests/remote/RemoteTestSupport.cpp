// SPDX-License-Identifier: MIT
#include "RemoteTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs programs as child processes for the tests and reports their exit codes and captured output;
// NatsServer uses this for a message server on the loopback address. Start spawns the child with
// its output sent to files in a temporary folder, and Wait, which both Running and Stop go
// through, reaps it. m_Pid is positive only while there is a child not yet reaped, so it decides
// whether a signal may be sent at all. The exit code stays readable after that, and the files last
// until the object is destroyed or a new Start truncates them.
extern char** environ;

namespace norv::remote::test {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool CanConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

int FreePort()
{
    // Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. The
    // socket is closed again, so the number is not reserved for the caller.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Tested once more after the deadline, so a condition that came true during the last sleep
        // still counts. Even a zero timeout tests it at least once.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ChildProcess::~ChildProcess()
{
    // The child goes first, as it may still be writing into the folder removed below.
    if (m_Pid > 0)
        Stop(SIGKILL);
    if (!m_Folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment)
{
    // Made once and kept: a second Start writes to the same two files.
    if (m_Folder.empty()) {
        char pattern[] = "/tmp/norv-remote-XXXXXX";
        m_Folder = ::mkdtemp(pattern);
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so that vector must be complete before they are
    // taken; growing it later could move the text.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = m_Folder + "/stdout", err = m_Folder + "/stderr";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A child inherits the signal mask of the spawning thread. An empty one lets SIGTERM reach it
    // even if the caller has it blocked; without the flag below the mask would be ignored.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int result = ::posix_spawnp(&m_Pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        m_Pid = -1;
    m_ExitCode = -1;
    return result == 0;
}

bool ChildProcess::Running()
{
    // Wait goes first because it may reap the child and reset m_Pid. Its -1 alone would also fit a
    // child that was never started.
    return Wait(std::chrono::milliseconds(0)) == -1 && m_Pid > 0;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_Pid <= 0)
        return m_ExitCode;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            // A death by signal is told as shells do: SIGKILL, number 9, gives 137.
            m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_ExitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds timeout)
{
    if (m_Pid <= 0)
        return m_ExitCode;
    ::kill(m_Pid, signal);
    const int code = Wait(timeout);
    // Only a positive m_Pid shows that the time ran out. This call then returns -1, while a later
    // Stop returns the stored 137.
    if (code == -1 && m_Pid > 0) {
        ::kill(m_Pid, SIGKILL);
        Wait(std::chrono::milliseconds(5000));
        return -1;
    }
    return code;
}

std::string ChildProcess::Output() const { return ReadFile(m_Folder + "/stdout"); }
std::string ChildProcess::Errors() const { return ReadFile(m_Folder + "/stderr"); }

// The port is settled once here, so a server stopped and started again keeps its Url.
NatsServer::NatsServer(std::vector<std::string> extra, int port, std::vector<std::string> environment)
    : m_Extra(std::move(extra)), m_Port(port ? port : FreePort()), m_Environment(std::move(environment))
{
}

NatsServer::~NatsServer()
{
    Stop();
}

bool NatsServer::Start()
{
    // The extra arguments first: a configuration file they name must not
    // override the address and port given here.
    std::vector<std::string> arguments = m_Extra;
    for (const char* word : {"-a", "127.0.0.1", "-p"})
        arguments.emplace_back(word);
    arguments.push_back(std::to_string(m_Port));
    if (!m_Process.Start("nats-server", arguments, m_Environment))
        return false;
    // The spawn returns before the server listens, so success means that a connection was
    // accepted.
    return WaitUntil([&] { return CanConnect(m_Port); }, std::chrono::milliseconds(10000));
}

void NatsServer::Stop()
{
    m_Process.Stop(SIGKILL);
}

} // namespace norv::remote::test

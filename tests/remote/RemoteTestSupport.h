// SPDX-License-Identifier: MIT
// Real message servers and node processes for the remote module's tests:
// each started on a free port of the loopback address, stopped by its id.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norv::remote::test {

// A port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// Waits until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A program started with its output going to files of its own.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Extra environment entries are "NAME=value".
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    // Sends the signal and waits up to the timeout for the end; the exit
    // code, or -1 when it had to be killed or did not end.
    int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits for the end; the exit code, or -1 after the timeout (still running).
    int Wait(std::chrono::milliseconds timeout);
    bool Running();
    std::string Output() const;
    std::string Errors() const;
    pid_t Pid() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
    int m_ExitCode = -1;
    std::string m_Folder;
};

// One nats-server on its own port, optionally with extra arguments
// (authorisation, cluster routes, a configuration file) and environment
// entries ("NAME=value", for the variables a configuration names).
class NatsServer {
public:
    explicit NatsServer(std::vector<std::string> extra = {}, int port = 0, std::vector<std::string> environment = {});
    ~NatsServer();
    bool Start();
    void Stop();
    int Port() const { return m_Port; }
    std::string Url() const { return "nats://127.0.0.1:" + std::to_string(m_Port); }

private:
    std::vector<std::string> m_Extra;
    int m_Port;
    std::vector<std::string> m_Environment;
    ChildProcess m_Process;
};

} // namespace norv::remote::test

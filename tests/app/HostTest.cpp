// SPDX-License-Identifier: MIT
// The host program's default job: it runs its message loop until it is told
// to stop by a termination signal, then shuts the framework down cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class RunningHost {
public:
    explicit RunningHost(std::vector<std::string> arguments)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        arguments.insert(arguments.begin(), NORV_HOST);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, NORV_HOST, &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_Out = out[0];
    }
    ~RunningHost()
    {
        if (m_Pid > 0 && !m_Reaped) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        if (m_Out >= 0)
            ::close(m_Out);
    }

    bool Started() const { return m_Pid > 0; }
    // Reads the host's output until it contains the text (or ends).
    std::string ReadUntil(const std::string& text)
    {
        char buffer[256];
        ssize_t got;
        while (m_Output.find(text) == std::string::npos && (got = ::read(m_Out, buffer, sizeof buffer)) > 0)
            m_Output.append(buffer, static_cast<size_t>(got));
        return m_Output;
    }
    int Signal(int signal) { return ::kill(m_Pid, signal); }
    // The exit status, or -1 when the host did not exit normally.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Out = -1;
    bool m_Reaped = false;
    std::string m_Output;
};

TEST(Host, DefaultJobRunsUntilATerminationSignal)
{
    for (int signal : {SIGTERM, SIGINT}) {
        RunningHost host({"--plugins", NORV_HOST_FOLDER});
        ASSERT_TRUE(host.Started());
        const std::string output = host.ReadUntil("Norv is running");
        ASSERT_NE(output.find("Norv is running"), std::string::npos) << output;
        EXPECT_EQ(host.Signal(signal), 0);
        EXPECT_EQ(host.Wait(), 0) << "signal " << signal;
    }
}

TEST(Host, UnknownOptionIsRefusedWithTheUsage)
{
    RunningHost host({"--no-such-option"});
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Wait(), 2);
}

} // namespace

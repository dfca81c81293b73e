// SPDX-License-Identifier: MIT
#include "norv/app/LoadingNotice.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace lorvat {

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Filled before the handlers are installed; the handler may only write it
// out. A path too long for it is cut, never overrun.
std::array<char, 4352> s_Line;
size_t s_LineLength = 0;
std::array<struct sigaction, kFatalSignals.size()> s_Previous;

void RestorePrevious()
{
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        sigaction(kFatalSignals[i], &s_Previous[i], nullptr);
}

extern "C" void NameTheModuleAndEnd(int signal)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, s_Line.data(), s_LineLength);
    RestorePrevious();
    // Blocked until this handler returns; a fault re-executed after it meets
    // the previous action as well.
    raise(signal);
}

} // namespace

LoadingNotice::LoadingNotice(const std::string& path)
{
    const int length = std::snprintf(s_Line.data(), s_Line.size() - 1, "the process ended while loading %s",
                                     path.c_str());
    s_LineLength = std::min(static_cast<size_t>(length < 0 ? 0 : length), s_Line.size() - 2);
    s_Line[s_LineLength++] = '\n';
    struct sigaction action = {};
    action.sa_handler = NameTheModuleAndEnd;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        sigaction(kFatalSignals[i], &action, &s_Previous[i]);
}

LoadingNotice::~LoadingNotice() noexcept
{
    RestorePrevious();
}

} // namespace lorvat

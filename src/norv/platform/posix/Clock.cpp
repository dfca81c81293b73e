// SPDX-License-Identifier: MIT
#include "norv/platform/Clock.h"

#include "norv/platform/Event.h"

#include <cerrno>
#include <chrono>

namespace norv::platform {
namespace {

// steady_clock is CLOCK_MONOTONIC here: unaffected by setting the system time.
long long MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        SetLastError(EINVAL);
        return false;
    }
    count->QuadPart = MonotonicNs();
    return true;
}

bool QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(EINVAL);
        return false;
    }
    frequency->QuadPart = 1'000'000'000;
    return true;
}

DWORD timeGetTime()
{
    // Cut to the low 32 bits on purpose: callers subtract as unsigned and so
    // survive the wrap.
    return static_cast<DWORD>(static_cast<unsigned long long>(MonotonicNs() / 1'000'000));
}

unsigned timeBeginPeriod(unsigned periodMs)
{
    return periodMs == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

unsigned timeEndPeriod(unsigned periodMs)
{
    return periodMs == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#include "norv/components/PrecisionClock.h"

#include "norv/platform/Clock.h"

#include <cinttypes>
#include <cstdio>

namespace lorvat {

int64_t PrecisionClock::s_TicksPerSecond = 0;
int64_t PrecisionClock::s_TicksPerMilli = 0;
int64_t PrecisionClock::s_TicksPerMicro = 0;

PrecisionClock::PrecisionClock(const char* label, bool start)
    : CComponent("PrecisionClock"), m_Label(label ? label : "")
{
    BaseInitialize(nullptr);
    if (start)
        StartClock();
}

PrecisionClock::~PrecisionClock() noexcept
{
    if (m_Timing)
        EndClock();
    if (!m_Reported)
        Log(StringElapsed(m_Label));
}

void PrecisionClock::Init()
{
    norv::platform::LARGE_INTEGER frequency{};
    norv::platform::QueryPerformanceFrequency(&frequency);
    s_TicksPerSecond = frequency.QuadPart;
    s_TicksPerMilli = s_TicksPerSecond / 1000;
    s_TicksPerMicro = s_TicksPerMilli / 1000;
}

int64_t PrecisionClock::GetTickCount()
{
    norv::platform::LARGE_INTEGER count{};
    norv::platform::QueryPerformanceCounter(&count);
    return count.QuadPart;
}

void PrecisionClock::StartClock()
{
    m_Timing = true;
    m_StartCount = GetTickCount();
}

void PrecisionClock::EndClock()
{
    m_EndCount = GetTickCount();
    m_Timing = false;
}

// A clock read before Init (the application clock, or a module's clock while
// it loads) measures the rate itself rather than divide by zero.
int64_t PrecisionClock::TicksPerMicro()
{
    if (s_TicksPerMicro > 0)
        return s_TicksPerMicro;
    norv::platform::LARGE_INTEGER frequency{};
    norv::platform::QueryPerformanceFrequency(&frequency);
    const int64_t perMicro = frequency.QuadPart / 1000000;
    return perMicro > 0 ? perMicro : 1;
}

std::string PrecisionClock::StringElapsed(const std::string& label)
{
    return StringElapsed(label, m_Timing ? GetTickCount() : m_EndCount);
}

std::string PrecisionClock::StringElapsed(const std::string& label, norv::platform::LARGE_INTEGER now)
{
    return StringElapsed(label, static_cast<int64_t>(now.QuadPart));
}

std::string PrecisionClock::StringElapsed(const std::string& label, int64_t now)
{
    const int64_t ticks = now - m_StartCount;
    std::string line = FormatElapsed(label, ticks / TicksPerMicro());
    m_Reported = true;
    return line;
}

// The microseconds stay 64-bit, so runs of 35 minutes and more read right;
// the label is joined outside the fixed buffer, so any length fits.
std::string PrecisionClock::FormatElapsed(const std::string& label, int64_t micro)
{
    const int64_t minutes = micro / 60000000;
    int64_t rest = micro - minutes * 60000000;
    const int seconds = static_cast<int>(rest / 1000000);
    rest -= int64_t{seconds} * 1000000;
    const int millis = static_cast<int>(rest / 1000);
    const int micros = static_cast<int>(rest - int64_t{millis} * 1000);
    char figures[96];
    std::snprintf(figures, sizeof figures, "\tSysTime:%02" PRId64 ":%02d.%03d%03d", minutes, seconds, millis,
                  micros);
    return label + figures;
}

PrecisionClock::operator std::string()
{
    return StringElapsed(m_Label);
}

void PrecisionClock::LogSnapshot(std::string label)
{
    Log(StringElapsed(label));
}

} // namespace lorvat

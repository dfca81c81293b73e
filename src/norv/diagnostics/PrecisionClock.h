// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace lorvat {

// A stopwatch on the performance counter. It turns the time since its start
// into a line "label<TAB>SysTime:mm:ss.mmmuuu" and, when never asked for one,
// reports its total once when destroyed. One clock is used by one thread at a
// time; the tick rates are measured once by Init at start-up.
//
// Threads: a clock has no lock of its own; its owner hands it from thread to
// thread. The tick rates are written by Init during start-up, on the UI
// thread, and read without a lock by every clock afterwards, so Init must not
// run while clocks are read elsewhere; a clock read before Init measures the
// rate itself.
class NORV_EXPORT PrecisionClock : public CComponent {
public:
    explicit PrecisionClock(const char* label = "", bool start = true);
    ~PrecisionClock() noexcept override;

    static void Init();
    static int64_t GetTickCount();

    void StartClock();
    void EndClock();
    bool IsTiming() const { return m_Timing; }

    // Up to now while timing, else up to the last end.
    std::string StringElapsed(const std::string& label);
    std::string StringElapsed(const std::string& label, norv::platform::LARGE_INTEGER now);
    std::string StringElapsed(const std::string& label, int64_t now);
    operator std::string();
    void LogSnapshot(std::string label);

    // The line for a span of microseconds, as StringElapsed writes it.
    static std::string FormatElapsed(const std::string& label, int64_t micro);

private:
    static int64_t TicksPerMicro();

    int64_t m_StartCount = 0;
    int64_t m_EndCount = 0;
    std::string m_Label;
    bool m_Reported = false;
    bool m_Timing = false;

    static int64_t s_TicksPerSecond;
    static int64_t s_TicksPerMilli;
    static int64_t s_TicksPerMicro;
};

} // namespace lorvat

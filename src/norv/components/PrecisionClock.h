// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace lorvat {

/// A stopwatch on the performance counter. It turns the time since its start
/// into a line "label<TAB>SysTime:mm:ss.mmmuuu" and, when never asked for one,
/// hands its total to the component log (CComponent::Log) once when
/// destroyed. One clock is used by one thread at a time; the tick rates are
/// measured once by Init at start-up.
///
/// A clock is a component named "PrecisionClock", whatever its label: it goes
/// to the default scheduler and into the object registry when they exist.
///
/// Threads: a clock has no lock of its own; its owner hands it from thread to
/// thread. The tick rates are written by Init during start-up, on the UI
/// thread, and read without a lock by every clock afterwards, so Init must not
/// run while clocks are read elsewhere; a clock read before Init measures the
/// rate itself.
class NORV_EXPORT PrecisionClock : public CComponent {
public:
    /// A clock with the label that heads its own lines; with start, it starts
    /// timing at once.
    explicit PrecisionClock(const char* label = "", bool start = true);
    /// Ends timing and, when no line was ever formatted, logs the total once.
    ~PrecisionClock() noexcept override;

    /// Measures the counter's tick rates. Called once during start-up.
    static void Init();
    /// The counter's present value, in its own ticks.
    static int64_t GetTickCount();

    /// Starts timing from now; a second start restarts.
    void StartClock();
    /// Ends timing now; the lines formatted afterwards all show the same time.
    void EndClock();
    /// True from a start to the following end.
    bool IsTiming() const { return m_Timing; }

    /// The line for label, up to now while timing, else up to the last end.
    std::string StringElapsed(const std::string& label);
    /// The line for label, up to the counter value now.
    std::string StringElapsed(const std::string& label, norv::platform::LARGE_INTEGER now);
    /// The line for label, up to the counter value now. The time is counted
    /// from the last start, or from counter value 0 when the clock was never
    /// started.
    std::string StringElapsed(const std::string& label, int64_t now);
    /// The line for the clock's own label, as StringElapsed(const std::string&).
    operator std::string();
    /// Hands the line for label (up to now while timing) to the component log.
    void LogSnapshot(std::string label);

    /// The line for a span of microseconds, as StringElapsed writes it.
    /// Minutes are padded to two digits, not limited to them.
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

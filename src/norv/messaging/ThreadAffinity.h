// SPDX-License-Identifier: MIT
#pragma once


/// The parts of a factory's thread affinity value, which decides the scheduler
/// a new component is attached to.
namespace lorvat::ThreadAffinity {

/// The low five bits of a factory's thread affinity name the scheduler kind,
/// compared exactly after masking; bits 5 to 8 give a private worker thread's
/// priority. Any other kind attaches the component to no scheduler.
inline constexpr short KindMask = 0x1f;
inline constexpr short None = 0;              ///< No scheduler: whoever owns the component services it, or attaches it.
inline constexpr short OwnThread = 1;         ///< A new thread scheduler of the component's own.
inline constexpr short DefaultScheduler = 2;  ///< The shared default scheduler; also the kind of an object made without a factory.
inline constexpr short CreatorsScheduler = 4; ///< The scheduler of the component's creator.
inline constexpr short UIScheduler = 8;       ///< The user-interface scheduler.

/// The bits that give a private worker thread's priority; any value other
/// than the three below means normal priority.
inline constexpr short PriorityMask = 0x1e0;
inline constexpr short PriorityLowest = 0x40;        ///< Lowest thread priority.
inline constexpr short PriorityHighest = 0x80;       ///< Highest thread priority.
inline constexpr short PriorityTimeCritical = 0x100; ///< Time-critical thread priority.

/// The scheduler kind of an affinity value: its bits under KindMask.
constexpr short KindOf(short affinity)
{
    return static_cast<short>(affinity & KindMask);
}

/// The Win32 thread priority the affinity's priority bits ask for: -2, 2, 15,
/// or 0 for normal.
constexpr int ThreadPriorityOf(short affinity)
{
    switch (affinity & PriorityMask) {
    case PriorityLowest:
        return -2;
    case PriorityHighest:
        return 2;
    case PriorityTimeCritical:
        return 15;
    default:
        return 0;
    }
}

} // namespace lorvat::ThreadAffinity

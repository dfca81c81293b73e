// SPDX-License-Identifier: MIT
#pragma once


namespace lorvat::ThreadAffinity {

// The low five bits of a factory's thread affinity name the scheduler kind,
// compared exactly after masking; bits 5 to 8 give a private worker thread's
// priority. Any other kind attaches the component to no scheduler.
inline constexpr short KindMask = 0x1f;
inline constexpr short OwnThread = 1;
inline constexpr short DefaultScheduler = 2;
inline constexpr short CreatorsScheduler = 4;
inline constexpr short UIScheduler = 8;

inline constexpr short PriorityMask = 0x1e0;
inline constexpr short PriorityLowest = 0x40;
inline constexpr short PriorityHighest = 0x80;
inline constexpr short PriorityTimeCritical = 0x100;

constexpr short KindOf(short affinity)
{
    return static_cast<short>(affinity & KindMask);
}

// The Win32 thread priority the affinity's priority bits ask for.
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

// SPDX-License-Identifier: MIT
#pragma once

namespace norv::platform {

/// \file
/// The spin-wait hint for loops that wait a few cycles for another thread.

/// Tells the processor that the caller is in a spin-wait loop, so that the
/// core gives way to its sibling thread and saves power meanwhile. Does
/// nothing on processors without such a hint. Thread-safe.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#pragma once

namespace norv::platform {

// Tells the processor that the caller is in a spin-wait loop, so that the
// core gives way to its sibling thread and saves power meanwhile.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace norv::platform

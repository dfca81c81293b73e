// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace lorvat::internal {

// Memory for messages. Messages are typically made on one thread and freed on
// another (the receiver's), which makes a general-purpose allocator fight over
// its arena lock on every message. Freed blocks go to a cache of the freeing
// thread and travel back in batches through a shared depot, so each thread
// touches a lock once per batch. Sizes above the largest class, and every
// block under a sanitizer build, go to the global allocator. Thread-safe.
void* AllocateMessage(std::size_t size);
void FreeMessage(void* block, std::size_t size) noexcept;

} // namespace lorvat::internal

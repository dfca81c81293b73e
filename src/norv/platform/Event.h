// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

/// \file
/// Waitable events, and the calling thread's last-error code.
///
/// The events have the kernel-event contract the framework was written
/// against: a handle, return codes instead of exceptions, 0 for "signalled".
/// The last-error code is set by every platform call that fails.
///
/// A manual-reset event stays signalled until ResetEvent, and setting it
/// releases every thread waiting on it. An auto-reset event releases exactly one
/// waiting thread per SetEvent and is left unsignalled by that release; with no
/// thread waiting it stays signalled until one wait consumes it.
///
/// All functions are thread-safe. A handle stays usable until CloseHandle; using
/// it afterwards fails with EBADF, unless a later CreateEvent has been handed the
/// same handle value again (handle values are recycled, as kernel handles are).
/// Time-outs are in milliseconds of the monotonic clock, so setting the system
/// time neither stretches nor cuts a wait.
struct EventObject;
/// An event, as CreateEvent returns it; opaque, closed by CloseHandle.
using HANDLE = EventObject*;

/// A time-out that never expires.
inline constexpr unsigned long INFINITE = 0xFFFFFFFFul;
/// The result of a wait satisfied by its first handle: a wait on n handles
/// returns WAIT_OBJECT_0 + i for handle i.
inline constexpr unsigned long WAIT_OBJECT_0 = 0;
/// The result of a wait whose time-out passed first.
inline constexpr unsigned long WAIT_TIMEOUT = 258;
/// The result of a wait that could not be made; GetLastError says why.
inline constexpr unsigned long WAIT_FAILED = 0xFFFFFFFFul;

/// Creates an event, signalled when initialState is true. attributes is accepted
/// for the call's shape and ignored. Events are private to the process, so a
/// non-empty name fails with ENOTSUP rather than quietly creating an unshared
/// event. Returns null on failure, with GetLastError set.
NORV_EXPORT HANDLE CreateEvent(void* attributes, bool manualReset, bool initialState, const char* name);

/// Signals the event (see above for who is released). Setting an already
/// signalled manual-reset event costs one atomic load; setting an event nobody
/// waits on makes no system call. Returns false, with GetLastError set to EBADF,
/// for a null or closed handle.
NORV_EXPORT bool SetEvent(HANDLE event);

/// Makes the event unsignalled; resetting an unsignalled event costs one atomic
/// load. Returns false, with GetLastError set to EBADF, for a null or closed handle.
NORV_EXPORT bool ResetEvent(HANDLE event);

/// Closes the event. Threads already waiting on it go on waiting until their
/// time-out (nothing can set it any more). Returns false, with GetLastError set
/// to EBADF, for a null or already closed handle.
NORV_EXPORT bool CloseHandle(HANDLE event);

/// Waits until the event is signalled or timeoutMs milliseconds have passed
/// (INFINITE: no limit; 0: test and return at once). An auto-reset event is
/// consumed by the wait it releases. Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or
/// WAIT_FAILED with GetLastError set (EBADF for a null or closed handle).
NORV_EXPORT unsigned long WaitForSingleObject(HANDLE event, unsigned long timeoutMs);

/// Waits until any one of count events is signalled or timeoutMs milliseconds
/// have passed (INFINITE: no limit; 0: test and return at once). Returns
/// WAIT_OBJECT_0 + i where i is the lowest index among the handles found
/// signalled when the wait is satisfied; only that event is consumed if it is an
/// auto-reset one. There is no limit on count. waitAll = true is supported only
/// for count 1 (where it means the same as wait-any); otherwise the call fails
/// with ENOTSUP. Returns WAIT_TIMEOUT, or WAIT_FAILED with GetLastError set:
/// EINVAL for count 0 or a null array, EBADF when any handle is null or closed.
NORV_EXPORT unsigned long WaitForMultipleObjects(unsigned long count, const HANDLE* handles, bool waitAll,
                                                 unsigned long timeoutMs);

/// The errno-style code of the calling thread's last failed platform call; 0 if
/// none has failed yet. Successful calls leave it unchanged. Thread-safe.
NORV_EXPORT unsigned long GetLastError();

/// Sets the calling thread's last-error code; the platform layer's own failures
/// go through this. Thread-safe.
NORV_EXPORT void SetLastError(unsigned long code);

/// The system's description of an errno-style code (the strerror text), without
/// a trailing line break. Thread-safe.
NORV_EXPORT std::string FormatMessage(unsigned long code);

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace norv::platform {

/// \file
/// Message windows and the per-thread queue that carries window messages.
///
/// They are how work posted from any thread reaches the user-interface thread.
///
/// A window belongs to the thread that created it. Any thread may post to it;
/// the message waits in the owner thread's queue until that thread pumps, and
/// is then delivered to the window's procedure on the owner thread, in posting
/// order (across all windows of the thread). A thread pumps either by running
/// the blocking loop (RunMessageLoop) or, when another event loop owns the
/// thread, by calling PumpMessages whenever its waker says messages arrived.
///
/// Failures set GetLastError: EBADF for a null, destroyed or unknown window
/// (also one whose thread has ended), EPERM for an owner-only call made from
/// another thread. Window handles are never reused, so a stale one is always
/// recognised.
struct WindowObject;
/// A message window, as CreateMessageWindow returns it; opaque.
using HWND = WindowObject*;

/// Receives the window's messages on its owner thread. May post, create and
/// destroy windows (its own included) and pump again; a nested pump keeps the
/// posting order. The result is returned to no one by a posted message.
using WindowProcedure = std::function<long(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

/// Creates a window owned by the calling thread. Returns null, with GetLastError
/// = EINVAL, for an empty procedure. The window lives until DestroyWindow or the
/// end of its thread. Thread-safe.
NORV_EXPORT HWND CreateMessageWindow(WindowProcedure procedure);

/// Destroys the window: posts to it fail from now on, messages queued for it are
/// discarded, and its procedure is released on this thread (after the current
/// call, when the window destroys itself from its own procedure). Owner thread
/// only: returns false with EPERM on another thread, EBADF for a bad handle.
NORV_EXPORT bool DestroyWindow(HWND window);

/// True while the window exists. Thread-safe.
NORV_EXPORT bool IsWindow(HWND window);

/// Queues a message for the window and returns at once, without waiting for the
/// owner thread. When the owner's queue was idle, wakes the owner: its blocking
/// loop, if it runs one, and its waker, if it set one. Returns false, with
/// GetLastError = EBADF, for a null, destroyed or orphaned window. Thread-safe.
NORV_EXPORT bool PostMessage(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

/// Delivers, on the calling thread, every message that was already queued for
/// its windows when the call began, and returns how many were delivered.
/// Messages posted meanwhile (by the procedures themselves too) wait for the
/// next pump and wake the thread again. A pump with nothing queued costs one
/// atomic load. Calling thread's queue only.
NORV_EXPORT std::size_t PumpMessages();

/// Delivers messages to the calling thread's windows as they arrive, blocking
/// while there are none, until this thread calls PostQuitMessage; returns the
/// code given there. Messages still queued at that point stay for a later pump.
NORV_EXPORT int RunMessageLoop();

/// Asks the calling thread's RunMessageLoop to return exitCode after its current
/// pump (or, when it is not running, the next time it runs). Calling thread only.
NORV_EXPORT void PostQuitMessage(int exitCode);

/// Installs the calling thread's waker and returns the previous one; an empty
/// waker removes it. The waker is called on a posting thread, perhaps with that
/// thread's locks held, each time the queue goes from idle to pending: it must
/// only arrange for PumpMessages to run soon on the owner thread (through its
/// own event loop), never pump or block itself. Wake-ups are coalesced: after
/// one, the next comes only once a pump has begun. If messages are pending when
/// the waker is installed, it is called once at once, on this thread.
NORV_EXPORT std::function<void()> SetMessageWaker(std::function<void()> waker);

} // namespace norv::platform

// SPDX-License-Identifier: MIT
#pragma once

/// \file
/// Lock annotations that clang checks (-Wthread-safety): which lock guards a
/// member, which lock a function needs held or must not hold. Empty for
/// other compilers, which do not check them.

#if defined(__clang__)
/// The attribute for clang; nothing for other compilers.
#define NORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
/// The attribute for clang; nothing for other compilers.
#define NORV_THREAD_ANNOTATION(x)
#endif

/// A class that is a lock.
#define NORV_CAPABILITY(name) NORV_THREAD_ANNOTATION(capability(name))
/// A class whose objects hold a lock for their lifetime.
#define NORV_SCOPED_CAPABILITY NORV_THREAD_ANNOTATION(scoped_lockable)
/// A member read and written only with the lock held.
#define NORV_GUARDED_BY(lock) NORV_THREAD_ANNOTATION(guarded_by(lock))
/// A pointer member whose target is read and written only with the lock held.
#define NORV_PT_GUARDED_BY(lock) NORV_THREAD_ANNOTATION(pt_guarded_by(lock))
/// A function called only with the locks held.
#define NORV_REQUIRES(...) NORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// A function called only without the locks held (it takes them itself).
#define NORV_EXCLUDES(...) NORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/// A function that takes the locks (none named: the object's own).
#define NORV_ACQUIRE(...) NORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
/// A function that leaves the locks (none named: the object's own).
#define NORV_RELEASE(...) NORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/// A function that takes the locks when it returns the value given.
#define NORV_TRY_ACQUIRE(...) NORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
/// A lock that must be taken before the locks named.
#define NORV_ACQUIRED_BEFORE(...) NORV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
/// A function whose locking the analysis cannot follow; each use says why.
#define NORV_NO_THREAD_SAFETY_ANALYSIS NORV_THREAD_ANNOTATION(no_thread_safety_analysis)

// SPDX-License-Identifier: MIT
// Declares every public class of the core library.
#pragma once

/// \namespace lorvat
/// The framework: objects with names and holds, factories and the class
/// registry, the object registry, messages and components, schedulers, the
/// application and its modules, exceptions, diagnostics and the benchmark.

/// \namespace norv::platform
/// The framework's own layer over the operating system: threads, events and
/// locks, loadable modules, the window queue of the user-interface thread,
/// clocks, local time, strings, processes and message boxes.

#include "norv/platform/CriticalSection.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/MessageBox.h"
#include "norv/platform/Event.h"
#include "norv/platform/Thread.h"
#include "norv/platform/Module.h"
#include "norv/platform/FileSearch.h"
#include "norv/platform/Clock.h"
#include "norv/platform/WaitCursor.h"
#include "norv/platform/WindowQueue.h"
#include "norv/platform/Process.h"
#include "norv/platform/WinTypes.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/Strftime.h"
#include "norv/platform/String.h"
#include "norv/platform/StringTable.h"
#include "norv/platform/OleDateTime.h"
#include "norv/platform/Time.h"
#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/HighTime.h"
#include "norv/diagnostics/HighTimeSpan.h"
#include "norv/diagnostics/PrecisionClock.h"
#include "norv/diagnostics/MessageTrace.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/errors/Exceptions.h"
#include "norv/object/BaseObject.h"
#include "norv/object/HoldPtr.h"
#include "norv/object/SmartPtr.h"
#include "norv/object/ObjectFactory.h"
#include "norv/object/ClassRegistry.h"
#include "norv/object/ObjectRegistry.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/messaging/MessageQueue.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/scheduling/ThreadAffinity.h"
#include "norv/scheduling/BaseScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"
#include "norv/scheduling/PoolScheduler.h"
#include "norv/scheduling/DefaultScheduler.h"
#include "norv/scheduling/CounterSnapshot.h"
#include "norv/app/NorvSystem.h"
#include "norv/app/AppComponent.h"
#include "norv/app/ClassTable.h"
#include "norv/app/Module.h"
#include "norv/app/Schema.h"
#include "norv/benchmark/BenchmarkSection.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/SystemSummary.h"
#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/benchmark/BenchmarkJob.h"

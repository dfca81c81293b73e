// SPDX-License-Identifier: MIT
// The classes this library makes creatable by name. They register at load in
// the order written here and unregister in the reverse order when the library
// unloads. The order is fixed only within one translation unit (C++ leaves the
// order between files open), which is why every core factory stands in this
// one file, right after the application's start-up hook that the first
// registration must find installed.
#include "norv/app/AppComponent.h"
#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/components/ClassRegistry.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/DefaultScheduler.h"
#include "norv/scheduling/PoolScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

namespace lorvat {
namespace {

// The first factory below creates the class registry, which starts the
// application clock through this hook.
[[maybe_unused]] const bool s_AppStartupHooked = (CClassRegistry::SetCreationHook(&CAppComponent::AppLoadBeginning), true);

constexpr const char* kDescription = "Unspecified description";
constexpr const char* kUsageNotes = "No usage notes provided";

ObjectFactoryClass<CBenchmarkReceiver> s_BenchmarkReceiverFactory(
    "CBenchmarkReceiver", "Component", true, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<CSystemBenchmark> s_SystemBenchmarkFactory(
    "CSystemBenchmark", "Unspecified", false, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<::BenchmarkNowMessage> s_BenchmarkNowMessageFactory(
    "BenchmarkNowMessage", "Message", false, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<RequestAppFolder> s_RequestAppFolderFactory(
    "RequestAppFolder", "Message", false, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<DefaultScheduler> s_DefaultSchedulerFactory(
    "DefaultScheduler", "Scheduler", false, 0, 1, kDescription, kUsageNotes);
ObjectFactoryClass<CMessageEngine> s_MessageEngineFactory(
    "CMessageEngine", "Engine", true, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<SetModuleMessage> s_SetModuleMessageFactory(
    "SetModuleMessage", "Message", false, 2, 1, kDescription, kUsageNotes);
ObjectFactoryClass<ThreadScheduler> s_ThreadSchedulerFactory(
    "ThreadScheduler", "Scheduler", false, 0, 1, kDescription, kUsageNotes);
ObjectFactoryClass<PoolScheduler> s_PoolSchedulerFactory(
    "PoolScheduler", "Scheduler", false, 0, 1,
    "Worker threads that share the ready components, with work stealing",
    "Attach components with AttachScheduler; Start(n) before the first attach sets the number of workers");

} // namespace
} // namespace lorvat

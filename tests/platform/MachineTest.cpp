// SPDX-License-Identifier: MIT
#include "norv/platform/Machine.h"

#include <gtest/gtest.h>

#include <thread>

#include <sched.h>

namespace norv::platform {
namespace {

// The machine the tests run on: a Linux system with its release file.
TEST(Machine, DescribesTheMachineItRunsOn)
{
    const MachineDescription machine = DescribeMachine();
    EXPECT_EQ(0u, machine.kernel.rfind("Linux ", 0)) << machine.kernel;
    EXPECT_FALSE(machine.operatingSystem.empty());
    EXPECT_EQ(machine.operatingSystem.find('"'), std::string::npos) << "quotes are taken off";
    EXPECT_EQ(std::thread::hardware_concurrency(), machine.logicalProcessors);
    EXPECT_GT(machine.physicalMemoryBytes, 64ull << 20);
    EXPECT_GE(machine.usableProcessors, 1u);
    EXPECT_LE(machine.usableProcessors, machine.logicalProcessors);
}

// Run under taskset (or pinned by the thread itself) the process may use
// fewer processors than the machine has.
TEST(Machine, UsableProcessorsFollowTheAffinityMask)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&mask)));
    int first = 0;
    while (!CPU_ISSET(first, &mask))
        ++first;
    unsigned pinned = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0)
            pinned = UsableProcessors();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

} // namespace
} // namespace norv::platform

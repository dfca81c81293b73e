// SPDX-License-Identifier: MIT
#include "norv/platform/Machine.h"

#include <gtest/gtest.h>

#include <thread>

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
}

} // namespace
} // namespace norv::platform

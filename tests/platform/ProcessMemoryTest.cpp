// SPDX-License-Identifier: MIT
#include "norv/platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace norv::platform {
namespace {

TEST(ProcessMemory, ResidentMemoryGrowsWithWhatIsTouched)
{
    const long long before = ResidentMemoryBytes();
    ASSERT_GT(before, 0);
    std::vector<char> block(64 << 20, 1); // written, so resident
    // Only half of the 64 MiB block has to show up as growth, so memory given back elsewhere
    // between the two readings is tolerated.
    EXPECT_GE(ResidentMemoryBytes(), before + (32 << 20)) << static_cast<int>(block[block.size() / 2]);
}

} // namespace
} // namespace norv::platform

// SPDX-License-Identifier: MIT
// The remote tests run one framework for the whole process (node "b" of
// most tests); started with --child-node the same program is another node.
#include "TestNode.h"

#include "norv/app/NorvSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class FrameworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_System = std::make_unique<NorvSystem>(NORV_TEST_PLUGIN_FOLDER); }
    void TearDown() override
    {
        m_System->StopAllThreads();
        m_System.reset();
    }

private:
    std::unique_ptr<NorvSystem> m_System;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child-node") == 0)
        return norv::remote::test::RunChildNode(NORV_TEST_PLUGIN_FOLDER);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);
    return RUN_ALL_TESTS();
}

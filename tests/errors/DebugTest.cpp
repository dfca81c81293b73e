// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "norv/diagnostics/Debug.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::CapturedOutput;

// Checks the text CDebug puts in a message box and writes to the debug window, as recorded by a
// CapturedOutput. A BoxCase keeps its call as a function, so that the call is made inside the test
// body, after the capture exists.
struct BoxCase {
    const char* label;
    std::function<void()> report;
    const char* shown;
};

void PrintTo(const BoxCase& value, std::ostream* stream) { *stream << value.label; }

class DebugBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(DebugBoxTest, ShowsOneMessageBoxWithTheJoinedText)
{
    CapturedOutput output;
    GetParam().report();
    EXPECT_EQ(output.Boxes(), std::vector<std::string>{GetParam().shown});
    EXPECT_EQ(output.BoxTypes(), std::vector<unsigned>{norv::platform::MB_OK});
    EXPECT_EQ(output.Debug(), "");
}

// Two arguments are joined by " : " even when both are empty, so EmptyHalves expects the separator
// alone.
INSTANTIATE_TEST_SUITE_P(
    MsgAndOut, DebugBoxTest,
    ::testing::Values(BoxCase{"MsgOne", [] { CDebug::Msg("abc"); }, "abc"},
                      BoxCase{"MsgTwo", [] { CDebug::Msg("abc", "def"); }, "abc : def"},
                      BoxCase{"OutOne", [] { CDebug::Out("abc"); }, "abc"},
                      BoxCase{"OutTwo", [] { CDebug::Out("abc", "def"); }, "abc : def"},
                      BoxCase{"EmptyHalves", [] { CDebug::Msg("", ""); }, " : "}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(DebugWindowTest, WritesTheTextAndOneLineFeedWithoutABox)
{
    CapturedOutput output;
    // Even an empty text gets its line feed, which is the "\n" expected ahead of "ready\n".
    CDebug::OutToDebugWindow("");
    CDebug::OutToDebugWindow("ready");
    EXPECT_EQ(output.Debug(), "\nready\n");
    EXPECT_TRUE(output.Boxes().empty());
}

} // namespace
} // namespace lorvat

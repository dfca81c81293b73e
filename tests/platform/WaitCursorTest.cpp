// SPDX-License-Identifier: MIT
#include "norv/platform/WaitCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace norv::platform {
namespace {

TEST(WaitCursor, CallsReachTheInstalledHandlerUntilItIsReplaced)
{
    BeginWaitCursor(); // the default does nothing
    EndWaitCursor();

    std::string trace;
    WaitCursorHandler previous = SetWaitCursorHandler([&](bool busy) { trace += busy ? "B," : "E,"; });
    EXPECT_FALSE(previous);
    BeginWaitCursor();
    BeginWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(trace, "B,B,E,");

    // The handler refers to the local trace, so it must be taken out before the test returns. The
    // call hands it back, and the next EndWaitCursor leaves the trace as it was.
    WaitCursorHandler mine = SetWaitCursorHandler({});
    ASSERT_TRUE(mine);
    EndWaitCursor();
    EXPECT_EQ(trace, "B,B,E,");
}

TEST(WaitCursor, HandlerMayReplaceItself)
{
    int calls = 0;
    SetWaitCursorHandler([&](bool) {
        ++calls;
        // This replaces the handler while it is running; EndWaitCursor then meets the empty one,
        // so the count stays at 1.
        SetWaitCursorHandler({});
    });
    BeginWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace norv::platform

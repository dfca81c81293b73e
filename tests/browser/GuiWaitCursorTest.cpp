// SPDX-License-Identifier: MIT
#include "browser/GuiWaitCursor.h"

#include "browser/GuiThread.h"
#include "norv/platform/WaitCursor.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace norv::browser {
namespace {

using testing::PumpUntil;

// Null means no override cursor is set; an override of another shape does not count either.
bool WaitCursorShown()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

class GuiWaitCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Attached before Install, as the cursor calls are carried to this thread.
        ASSERT_TRUE(GuiThread::Attach());
        GuiWaitCursor::Install();
    }
    void TearDown() override { GuiWaitCursor::Uninstall(); }
};

TEST_F(GuiWaitCursorTest, BusyStretchOfAWorkerShowsTheWaitCursorOnTheGuiThread)
{
    std::thread worker([] { norv::platform::BeginWaitCursor(); });
    // The join does not turn the event loop, so beginning a wait must not block on the GUI thread.
    // The cursor appears once the loop is pumped below.
    worker.join();
    EXPECT_TRUE(PumpUntil([] { return GuiWaitCursor::ShownCount() == 1; }));
    EXPECT_TRUE(WaitCursorShown());
    // A different thread ends the wait: the count is shared and not kept per thread.
    std::thread ender([] { norv::platform::EndWaitCursor(); });
    ender.join();
    EXPECT_TRUE(PumpUntil([] { return GuiWaitCursor::ShownCount() == 0; }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GuiWaitCursorTest, EndWithoutBeginChangesNothing)
{
    // Were this to take the count to -1, the next begin would reach 0 and not the 1 awaited below.
    norv::platform::EndWaitCursor();
    norv::platform::BeginWaitCursor();
    EXPECT_TRUE(PumpUntil([] { return GuiWaitCursor::ShownCount() == 1; }));
    norv::platform::EndWaitCursor();
    norv::platform::EndWaitCursor();
    // A fixed wait lets both ends take effect; waiting for 0 could stop after the first.
    QTest::qWait(20);
    EXPECT_EQ(GuiWaitCursor::ShownCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GuiWaitCursorTest, UninstallTakesAwayACursorStillShown)
{
    norv::platform::BeginWaitCursor();
    norv::platform::BeginWaitCursor();
    EXPECT_TRUE(PumpUntil([] { return GuiWaitCursor::ShownCount() == 2; }));
    GuiWaitCursor::Uninstall();
    // Checked without pumping, so Uninstall must have removed both levels itself.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The platform default is back: nothing reaches the GUI any more.
    norv::platform::BeginWaitCursor();
    QTest::qWait(20);
    EXPECT_EQ(GuiWaitCursor::ShownCount(), 0);
}

} // namespace
} // namespace norv::browser

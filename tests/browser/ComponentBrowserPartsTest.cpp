// SPDX-License-Identifier: MIT
// The browser component on its own, without the module and without a
// running framework.
#include "browser/ComponentBrowser.h"

#include "browser/GuiThread.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"

#include "FrameworkFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace norv::browser {
namespace {

// Checks how the browser component behaves when its frame has no window: initializing without a
// GUI must throw, and a toggle message must open nothing. Attachment to the GUI thread is state
// shared beyond one test, so TearDown attaches again even after a failure.
class ComponentBrowserPartsTest : public lorvat::test::FrameworkFixture {
protected:
    void TearDown() override
    {
        GuiThread::Attach();
        FrameworkFixture::TearDown();
    }
};

TEST_F(ComponentBrowserPartsTest, WithoutAGuiTheFrameCannotBeCreated)
{
    GuiThread::Detach();
    CComponentBrowser browser;
    try {
        browser.BaseInitialize(nullptr);
        FAIL() << "no WindowsException";
    } catch (const lorvat::WindowsException& error) {
        EXPECT_EQ(error.m_Message, "Error creating browser frame");
        EXPECT_EQ(error.Where(), nullptr);
        EXPECT_STREQ(error.Context(), "");
    }
    // The failed creation must leave no half-made window behind.
    EXPECT_FALSE(browser.GetFrame().HasWindow());
}

TEST_F(ComponentBrowserPartsTest, ToggleWithoutAWindowShowsNothing)
{
    // Attaches explicitly, so that the missing window comes from the uninitialized browser and not
    // from a missing GUI.
    ASSERT_TRUE(GuiThread::Attach());
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    CComponentBrowser browser;
    lorvat::ToggleBrowserMsg toggle;
    toggle.HoldObject();
    EXPECT_EQ(browser.HandleMessage(&toggle), nullptr);
    // Lets queued GUI work run first, so a window opened late would still be counted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(browser.GetFrame().HasWindow());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

} // namespace
} // namespace norv::browser

// SPDX-License-Identifier: MIT
// The tests that need a real X display with a window manager: where windows
// are placed, which window is in front, which has the focus. The display is
// started here, before the application that uses it.
#include "XDisplay.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace norv::browser::testing {
// Why the display tests are skipped; empty when they run.
std::string g_NoDisplay;
} // namespace norv::browser::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    norv::browser::testing::XDisplay display;
    if (!display.Start()) {
        norv::browser::testing::g_NoDisplay = display.Error();
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", display.Name().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int code = 0;
    {
        QApplication application(argc, argv);
        code = RUN_ALL_TESTS();
    }
    display.Stop();
    return code;
}

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// What the browser module offers its host beyond the classes it registers.
// The host finds these functions by name in the loaded module (dlsym on the
// module's handle), since it does not link the module. No Qt types cross.

extern "C" {

// Writes pictures of every browser window into the folder (created if
// missing), one PNG per page: "page-<n>-<caption>.png", prefixed
// "browser-<k>-" when several browsers exist. Returns how many files it
// wrote, 0 without a browser window, or -1 when the folder or a file cannot
// be written, and when called on another thread than the GUI thread; then
// the reason, the system's own where it gave one, is copied into reason
// (reasonSize bytes at most, the terminating zero included; ignored when
// null), which is empty otherwise.
__attribute__((visibility("default"))) int NorvBrowserWriteScreenshots(const char* folder, char* reason,
                                                                       std::size_t reasonSize);
}

namespace norv::browser {

using WriteScreenshotsFunction = int (*)(const char* folder, char* reason, std::size_t reasonSize);
inline constexpr const char* kWriteScreenshotsSymbol = "NorvBrowserWriteScreenshots";

} // namespace norv::browser

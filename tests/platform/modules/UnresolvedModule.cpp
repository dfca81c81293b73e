// SPDX-License-Identifier: MIT
// A module that needs a symbol nobody defines: loading it must fail at once.
extern "C" int PlatformTestNowhere();

extern "C" __attribute__((visibility("default"))) int PlatformTestCallsNowhere()
{
    return PlatformTestNowhere();
}

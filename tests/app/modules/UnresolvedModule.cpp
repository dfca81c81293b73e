// SPDX-License-Identifier: MIT
// A plug-in that needs a symbol nobody defines: its load must fail at once.
extern "C" int NorvLoaderTestNowhere();

extern "C" __attribute__((visibility("default"))) int NorvLoaderTestCallsNowhere()
{
    return NorvLoaderTestNowhere();
}

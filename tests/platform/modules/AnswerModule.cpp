// SPDX-License-Identifier: MIT
// A module that records whether its static constructor ran and exports one function.
namespace {

int s_Constructed = 0;

struct Constructor {
    Constructor() { ++s_Constructed; }
} s_Constructor;

} // namespace

extern "C" __attribute__((visibility("default"))) int PlatformTestAnswer()
{
    return 40 + s_Constructed * 2;
}

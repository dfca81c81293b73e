// SPDX-License-Identifier: MIT
// A plug-in whose static initialisation throws: loading it ends the process,
// and nothing in the loader can catch that.
#include <stdexcept>

namespace {

struct Thrower {
    Thrower() { throw std::runtime_error("a module that cannot start"); }
} s_Thrower;

} // namespace

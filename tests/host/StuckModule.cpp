// SPDX-License-Identifier: MIT
// A plug-in module that never lets the host get on, for the tests of how the
// host ends on a signal. With NORV_TEST_STUCK=initialiser its static
// initialiser never returns, so the host is stuck loading it; otherwise it
// registers a "CEcho" whose initialisation never returns, so that a system
// benchmark is stuck creating one. Each says so on stderr when it gets stuck.
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

[[noreturn]] void StayStuck(const char* where)
{
    std::fprintf(stderr, "StuckModule: stuck in %s\n", where);
    std::fflush(stderr);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool StuckInTheInitialiser()
{
    const char* where = std::getenv("NORV_TEST_STUCK");
    if (where && std::strcmp(where, "initialiser") == 0)
        StayStuck("its initialiser");
    return false;
}

const bool s_Loaded = StuckInTheInitialiser();

class StuckEcho : public lorvat::CComponent {
public:
    void Initialize() override { StayStuck("CEcho's initialisation"); }
};

lorvat::ObjectFactoryClass<StuckEcho> s_StuckEcho("CEcho", "Component", false, 2, 1,
                                                  "Never finishes its initialisation", "For the host's tests");

} // namespace

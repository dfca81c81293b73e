// SPDX-License-Identifier: MIT
// A plug-in module whose configuration component "CAppConfig" cannot start:
// its initialisation throws a std::runtime_error, or with
// NORV_TEST_THROW=int a bare int, for the host's test of a failed start.
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

class ThrowingConfig : public lorvat::CComponent {
public:
    void Initialize() override
    {
        const char* what = std::getenv("NORV_TEST_THROW");
        if (what && std::strcmp(what, "int") == 0)
            throw 42;
        throw std::runtime_error("the configuration cannot be read");
    }
};

lorvat::ObjectFactoryClass<ThrowingConfig> s_Config("CAppConfig", "Component", true, 2, 1,
                                                    "A configuration that cannot start", "For the host's tests");

} // namespace

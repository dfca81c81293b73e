// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/Component.h"
#include "norv/messaging/ThreadAffinity.h"
#include "norv/object/ObjectFactory.h"

namespace lorvat {

/// The factory of the configuration component "CAppConfig" that start-up
/// creates, for a host that has no configuration of its own to give: one
/// line, a static object in the host's own code, registers it, so that the
/// class still comes from the host (`AppConfigFactory<> s_AppConfig;`).
/// Config is the host's configuration class; a plain component by default,
/// which answers nothing. Without any "CAppConfig" the start reports
/// "Exception -- CreateObject : ..." and runs without one.
///
/// Threads: as every factory, made while the host's image loads.
template <class Config = CComponent>
class AppConfigFactory : public ObjectFactoryClass<Config> {
public:
    /// Registers Config as the singleton "CAppConfig", on the default
    /// scheduler.
    AppConfigFactory()
        : ObjectFactoryClass<Config>({.className = "CAppConfig",
                                      .objectType = "Component",
                                      .singleton = true,
                                      .threadAffinity = ThreadAffinity::DefaultScheduler,
                                      .description = "The host's configuration component",
                                      .usageNotes = "Made once at start-up"})
    {
    }
};

} // namespace lorvat

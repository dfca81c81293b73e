// SPDX-License-Identifier: MIT
// The tests' narrow way into the framework's private construction: the
// registries and the engine are otherwise made only by the application.
#pragma once

#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/object/ObjectFactory.h"

namespace lorvat {

class NorvTestAccess {
public:
    static CObjectRegistry* CreateObjectRegistry() { return CObjectRegistry::Create(); }
    static void DestroyObjectRegistry(CObjectRegistry* registry) { delete registry; }

    // Through the engine's factory, as the application does.
    static CMessageEngine* CreateMessageEngine()
    {
        return dynamic_cast<CMessageEngine*>(CComponent::GetClassRegistry()->CreateObject("CMessageEngine", nullptr));
    }
    static void DestroyMessageEngine(CMessageEngine* engine) { delete engine; }

    static CClassRegistry* ClassRegistry() { return CComponent::GetClassRegistry(); }

    // Puts a new, empty class registry in place of the current one and returns
    // the one it replaced, so that a test may clear or fill it freely.
    static CClassRegistry* SwapInClassRegistry()
    {
        CClassRegistry* previous = CComponent::GetClassRegistry();
        new CClassRegistry();
        return previous;
    }
    // Deletes the current class registry (if any) and reinstates the one
    // SwapInClassRegistry replaced.
    static void RestoreClassRegistry(CClassRegistry* previous)
    {
        delete CComponent::GetClassRegistry();
        CComponent::SetClassRegistry(previous);
        CObjectFactory::SetClassRegistry(previous);
    }
    static void DestroyClassRegistry() { delete CComponent::GetClassRegistry(); }
};

} // namespace lorvat

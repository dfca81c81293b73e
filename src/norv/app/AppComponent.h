// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"

namespace lorvat {

// The application: starts and stops the framework.
class NORV_EXPORT CAppComponent : public CComponent {
public:
    // Called when the class registry comes into being, at library load.
    static void AppLoadBeginning();

private:
    CAppComponent();
    ~CAppComponent() noexcept override;
};

} // namespace lorvat

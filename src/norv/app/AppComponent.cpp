// SPDX-License-Identifier: MIT
#include "norv/app/AppComponent.h"

namespace lorvat {

CAppComponent::CAppComponent() : CComponent("CAppComponent")
{
}

CAppComponent::~CAppComponent() noexcept = default;

void CAppComponent::AppLoadBeginning()
{
}

} // namespace lorvat

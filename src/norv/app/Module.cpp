// SPDX-License-Identifier: MIT
#include "norv/app/Module.h"

namespace lorvat {

// Keeps one window pointer for the whole process; the setter's release store pairs with the
// getter's acquire load, so a reader also sees what was written before the pointer was set.
std::atomic<void*> CModule::s_MainFrame{nullptr};

CModule::CModule(const std::string&) : CComponent("Unspecified")
{
}

CModule::~CModule() noexcept = default;

void CModule::Initialize()
{
}

void CModule::SetMainFrame(void* mainFrame)
{
    s_MainFrame.store(mainFrame, std::memory_order_release);
}

void* CModule::GetMainFrame()
{
    return s_MainFrame.load(std::memory_order_acquire);
}

} // namespace lorvat

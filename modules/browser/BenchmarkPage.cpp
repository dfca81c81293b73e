// SPDX-License-Identifier: MIT
#include "browser/BenchmarkPage.h"

#include "browser/AssignOnce.h"
#include "browser/DialogBuilder.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Message.h"
#include "norv/object/ClassRegistry.h"
#include "norv/platform/MessageBox.h"

#include <QPushButton>

#include <string>

namespace lorvat {

namespace {

// Creation straight through the class registry, which throws where the
// creation front end would report; here the failure is reported and null
// returned, since a page's button or the sheet's construction has nobody to
// pass it to.
CBaseObject* CreateThroughRegistry(const std::string& className)
{
    CClassRegistry* registry = CComponent::GetClassRegistry();
    if (registry == nullptr)
        return nullptr;
    try {
        return registry->CreateObject(className, nullptr);
    } catch (const CExcept& error) {
        CDebug::OutToDebugWindow("The benchmark page could not create " + className + " : " + error.m_Message);
        return nullptr;
    }
}

} // namespace

CBenchmarkPage::CBenchmarkPage() : PropertyPage(norv::browser::IDD_BENCHMARK)
{
    if (auto* button = norv::browser::DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_BENCHMARK))
        connect(button, &QPushButton::clicked, this, &CBenchmarkPage::OnBenchmark);
}

CBenchmarkPage::~CBenchmarkPage() = default;

void CBenchmarkPage::CreateBenchmark()
{
    norv::browser::AssignOnce(m_Benchmark, [] {
        CBaseObject* object = CreateThroughRegistry("CSystemBenchmark");
        auto* benchmark = dynamic_cast<CComponent*>(object);
        if (object && !benchmark)
            object->ReleaseObject();
        return benchmark;
    });
}

void CBenchmarkPage::OnBenchmark()
{
    namespace pf = norv::platform;
    if (pf::MessageBox(kConfirmText, kConfirmCaption, pf::MB_OKCANCEL) != pf::IDOK)
        return;
    if (m_Benchmark.Get() == nullptr)
        return;
    CBaseObject* object = CreateThroughRegistry("BenchmarkNowMessage");
    auto* message = dynamic_cast<CMessage*>(object);
    if (message == nullptr) {
        if (object)
            object->ReleaseObject();
        return;
    }
    // Queued, not dispatched: the sender stays empty and the page returns at once.
    m_Benchmark->EnqueueMessage(message);
}

} // namespace lorvat

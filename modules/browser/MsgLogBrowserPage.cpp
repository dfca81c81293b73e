// SPDX-License-Identifier: MIT
#include "browser/MsgLogBrowserPage.h"

#include "browser/AssignOnce.h"
#include "browser/DialogBuilder.h"
#include "browser/RetireComponent.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include <QPushButton>

namespace lorvat {

using norv::browser::DialogBuilder;

CMsgLogBrowserPage::CMsgLogBrowserPage()
    : PropertyPage(norv::browser::IDD_MESSAGE_LOG), CComponent("CMsgLogBrowserPage")
{
    if (auto* post = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_POST_TEST))
        connect(post, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnPostTest);
    if (auto* shout = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_SHOUT_TEST))
        connect(shout, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnShoutTest);
}

CMsgLogBrowserPage::~CMsgLogBrowserPage() noexcept
{
    norv::browser::RetireComponent(*this);
}

void CMsgLogBrowserPage::Initialize()
{
    CreateListener(m_Echo, "CEcho");
    CreateListener(m_FirstBeep, "CMessageBeep");
    CreateListener(m_SecondBeep, "CMessageBeep");
}

void CMsgLogBrowserPage::CreateListener(SmartPtr<CComponent>& member, const char* className)
{
    norv::browser::AssignOnce(member, [&] { return CreateComponent(className); });
    if (member.Get() == nullptr)
        return;
    if (CMessageEngine* engine = GetMessageEngine())
        engine->RegisterComponentListener(this, member.Get());
}

CMessage* CMsgLogBrowserPage::MessageReceiver(CMessage* message)
{
    if (auto* test = dynamic_cast<TestMessage*>(message))
        return TestHandler(test);
    if (auto* test2 = dynamic_cast<Test2Message*>(message))
        return Test2Handler(test2);
    return CComponent::MessageReceiver(message);
}

CMessage* CMsgLogBrowserPage::TestHandler(TestMessage*)
{
    CDebug::Msg("Test Message Received in CMsgLogBrowserPage");
    return nullptr;
}

CMessage* CMsgLogBrowserPage::Test2Handler(Test2Message*)
{
    CDebug::Msg("Test2 Message Received in CMsgLogBrowserPage");
    return nullptr;
}

void CMsgLogBrowserPage::OnPostTest()
{
    CBaseObject* object = CreateObject("Test2Message");
    auto* message = dynamic_cast<Test2Message*>(object);
    if (message == nullptr || m_Echo.Get() == nullptr) {
        // Nothing to post, or nobody to post it to: the message goes again.
        if (object)
            object->ReleaseObject();
        return;
    }
    DispatchMessage(m_Echo.Get(), message);
}

void CMsgLogBrowserPage::OnShoutTest()
{
    CBaseObject* object = CreateObject("TestMessage");
    auto* message = dynamic_cast<TestMessage*>(object);
    if (message == nullptr) {
        if (object)
            object->ReleaseObject();
        return;
    }
    DispatchMessage(message);
}

} // namespace lorvat

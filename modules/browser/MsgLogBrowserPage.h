// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"
#include "norv/messaging/Component.h"
#include "norv/object/SmartPtr.h"

namespace lorvat {

class Test2Message;
class TestMessage;

// The browser's third page, "Message Log", and at the same time a component
// named "CMsgLogBrowserPage": it creates three test components ("CEcho" and
// two "CMessageBeep") and makes them listeners of its shouts. "Post Test"
// posts a Test2Message to the echo component, "Shout Test" shouts a
// TestMessage to the listeners, and a TestMessage or Test2Message that comes
// back is shown in a message box. Its list is laid out and never filled.
//
// The page side (construction, buttons, destruction) belongs to the GUI
// thread; the component side handles its messages on the default scheduler's
// thread.
class CMsgLogBrowserPage : public norv::browser::PropertyPage, public CComponent {
    Q_OBJECT

public:
    Q_INVOKABLE CMsgLogBrowserPage();
    // Stops the component side first, then releases the test components.
    ~CMsgLogBrowserPage() noexcept override;

    CMessage* MessageReceiver(CMessage* message) override;

    CComponent* GetEcho() const { return m_Echo; }
    CComponent* GetFirstBeep() const { return m_FirstBeep; }
    CComponent* GetSecondBeep() const { return m_SecondBeep; }

    // The buttons' handlers.
    void OnPostTest();
    void OnShoutTest();

protected:
    // Creates the three test components and registers each as a listener of
    // the page. Throws BadCopyOverSmartPointer when run a second time.
    void Initialize() override;

    CMessage* TestHandler(TestMessage* message);
    CMessage* Test2Handler(Test2Message* message);

private:
    void CreateListener(SmartPtr<CComponent>& member, const char* className);

    SmartPtr<CComponent> m_Echo;
    SmartPtr<CComponent> m_FirstBeep;
    SmartPtr<CComponent> m_SecondBeep;
};

} // namespace lorvat

// SPDX-License-Identifier: MIT
// The sample module, loaded on its own into a bare framework.
#include "FrameworkFixture.h"
#include "SchedulerFixture.h"

#include "norv/object/HoldPtr.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Module.h"

#include <gtest/gtest.h>

#include <functional>

namespace lorvat::test {
namespace {

// Carries the same name as the class it is registered under in the last test, so the object
// registry can be asked for it by that name.
class TestBrowser : public Probe {
public:
    TestBrowser() : Probe("CComponentBrowser") {}
};

class SampleModuleTest : public FrameworkFixture {
protected:
    void SetUp() override
    {
        // The framework comes up before the module is loaded, and TearDown undoes the two in
        // reverse order.
        FrameworkFixture::SetUp();
        m_Module.Reset(norv::platform::LoadLibrary(NORV_SAMPLES_MODULE));
        ASSERT_TRUE(m_Module) << norv::platform::LastModuleError();
    }
    // What the module made must be gone first: its code goes with it.
    void TearDown() override
    {
        // Left to the member's destructor, the unloading would come only after the framework's
        // teardown. Components held in a test's local HoldPtr are gone by now, since the test body
        // has returned.
        m_Module.Reset();
        FrameworkFixture::TearDown();
    }

    HoldPtr<CComponent> Make(const char* className)
    {
        return HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal(className));
    }
    // The message comes with a hold that has to be given up once: CallMessage uses it up,
    // otherwise the test releases it.
    CMessage* Message(const char* className) { return CComponent::CreateMessage(className); }

    norv::platform::ModuleOwner m_Module;
    // Declared before the sender, which keeps its address, so it is destroyed after it.
    Trace m_Trace;
    Probe m_Sender{"Sender", &m_Trace};
};

TEST_F(SampleModuleTest, ClassesItMakesCreatable)
{
    struct Row {
        const char* name;
        const char* type;
        bool singleton;
        std::function<bool(CBaseObject*)> isExpected;
    };
    // The null pointer passed in carries only a type. Given a null StringReply*, the returned
    // check tells whether dynamic_cast<StringReply*> succeeds on the object.
    auto is = [](auto* typed) { return [](CBaseObject* object) { return dynamic_cast<decltype(typed)>(object) != nullptr; }; };
    const Row rows[] = {
        {"CAppConfig", "Component", true, is(static_cast<CComponent*>(nullptr))},
        {"CEcho", "Component", false, is(static_cast<CComponent*>(nullptr))},
        {"CMessageBeep", "Component", false, is(static_cast<CComponent*>(nullptr))},
        {"CDummyReceiver", "Component", false, is(static_cast<CComponent*>(nullptr))},
        {"StringReply", "Message", false, is(static_cast<StringReply*>(nullptr))},
        {"RequestBrowserMsg", "Message", false, is(static_cast<RequestBrowserMsg*>(nullptr))},
        {"ToggleBrowserMsg", "Message", false, is(static_cast<ToggleBrowserMsg*>(nullptr))},
        {"TestMessage", "Unspecified", false, is(static_cast<TestMessage*>(nullptr))},
        {"Test2Message", "Message", false, is(static_cast<Test2Message*>(nullptr))},
        {"Test3Message", "Message", false, is(static_cast<Test3Message*>(nullptr))},
    };
    CClassRegistry* classes = CComponent::GetClassRegistry();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CObjectFactory* factory = classes->GetFactory(row.name);
        EXPECT_STREQ(factory->GetObjectType(), row.type);
        EXPECT_EQ(factory->IsSingleton(), row.singleton);
        EXPECT_EQ(factory->GetThreadAffinity(), 2);
        // Adopted without a further hold, so each object is let go before the next row is made.
        auto object = HoldPtr<CBaseObject>::Adopt(classes->CreateObject(row.name, nullptr));
        EXPECT_TRUE(row.isExpected(object.Get()));
        EXPECT_EQ(object->GetName(), row.name);
    }
}

TEST_F(SampleModuleTest, EchoSendsTestMessagesBackToTheirSender)
{
    HoldPtr<CComponent> echo = Make("CEcho");
    ASSERT_TRUE(echo);
    struct Row {
        const char* sent;
        std::string echoed;
    };
    const Row rows[] = {
        {"TestMessage", "Sender:TestMessage,"},
        {"Test2Message", "Sender:Test2Message,"},
        {"Test3Message", ""},
    };
    for (const Row& row : rows) {
        // The trace grows across the rows, so each row compares with what was there before: after
        // the second it reads "Sender:TestMessage,Sender:Test2Message," and the third must add
        // nothing.
        const std::string before = m_Trace.Text();
        EXPECT_EQ(m_Sender.CallMessage(echo.Get(), Message(row.sent)), nullptr);
        // The echo is not the call's answer but a message queued at the sender, which handles it
        // only when drained.
        m_Sender.Drain();
        EXPECT_EQ(m_Trace.Text(), before + row.echoed) << row.sent;
    }
    // Without a sender there is no one to answer.
    CMessage* anonymous = Message("TestMessage");
    EXPECT_EQ(echo->HandleMessage(anonymous), nullptr);
    // A direct HandleMessage leaves the hold with the caller, unlike CallMessage above.
    anonymous->ReleaseObject();
    EXPECT_FALSE(m_Sender.HasMessages());
}

TEST_F(SampleModuleTest, ReceiversAcceptEveryMessageAndTheBeepSaysSo)
{
    HoldPtr<CComponent> beep = Make("CMessageBeep");
    HoldPtr<CComponent> dummy = Make("CDummyReceiver");
    for (CComponent* receiver : {beep.Get(), dummy.Get()}) {
        EXPECT_EQ(m_Sender.CallMessage(receiver, Message("Test3Message")), nullptr);
        HoldPtr<EventMessage> event(new EventMessage());
        // The copy's hold is detached for the call to use up, while the event's own keeps it alive
        // for the wait below.
        EXPECT_EQ(m_Sender.CallMessage(receiver, HoldPtr(event).Detach()), nullptr);
        EXPECT_TRUE(event->WaitFor(0)) << receiver->GetName();
    }
    // One line for each of the beep's two messages and none from the dummy; an EventMessage goes
    // by the name "Undefined".
    EXPECT_EQ(m_Output.Debug(), "CMessageBeep received Test3Message\nCMessageBeep received Undefined\n");
}

TEST_F(SampleModuleTest, ConfigurationHandsOutOneBrowserMadeOnTheFirstRequest)
{
    HoldPtr<CComponent> config = Make("CAppConfig");
    ASSERT_TRUE(config);
    auto ask = [&] {
        CMessage* answer = m_Sender.CallMessage(config.Get(), Message("RequestBrowserMsg"));
        auto* reply = dynamic_cast<ComponentReply*>(answer);
        EXPECT_NE(reply, nullptr);
        CComponent* browser = reply ? reply->m_Component : nullptr;
        // The caller owns the answer, so the component pointer is read before the release. The
        // browser outlives its reply because the configuration keeps it; the test takes no hold on
        // it.
        if (answer)
            answer->ReleaseObject();
        return browser;
    };
    EXPECT_EQ(ask(), nullptr) << "no browser class, no browser";

    // Registered only after the first request has failed, which also shows that the configuration
    // tries again after a failure.
    ObjectFactoryClass<TestBrowser> browsers("CComponentBrowser", "Component", false, 2, 1, "", "");
    CComponent* browser = ask();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->GetCreator(), config.Get());
    EXPECT_EQ(ask(), browser);
    config.Reset();
    // Looked up by name, as the browser pointer may no longer be used once the configuration is
    // gone.
    EXPECT_FALSE(m_Registry->ObjectExists("CComponentBrowser")) << "the configuration's browser goes with it";
}

} // namespace
} // namespace lorvat::test

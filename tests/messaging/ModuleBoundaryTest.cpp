// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/platform/Module.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace lorvat {
namespace {

using test::FrameworkFixture;

// Takes text messages by their base class; everything else goes on.
class TextReader : public CComponent {
public:
    TextReader() : CComponent("TextReader") {}
    std::string read;

    CMessage* MessageReceiver(CMessage* message) override
    {
        // The cast gives null for a null message as well as for another class, so both go on to
        // the base receiver. A class derived from StringMsg matches too, even when its type
        // information lives in another module.
        if (auto* text = dynamic_cast<StringMsg*>(message))
            return TextHandler(text);
        return ParentMessageReceiver(message);
    }
    // The receive convention: what this class does not handle goes to its
    // direct base's receiver.
    CMessage* ParentMessageReceiver(CMessage* message) { return CComponent::MessageReceiver(message); }

private:
    CMessage* TextHandler(StringMsg* message)
    {
        read = message->GetString();
        return nullptr;
    }
};

class ModuleBoundaryTest : public FrameworkFixture {
protected:
    void SetUp() override
    {
        // Loading runs the constructors of the module's static factories, so the fixture is fully
        // set up first. If the assertion fails, gtest skips the test body but still calls
        // TearDown.
        FrameworkFixture::SetUp();
        m_Module = norv::platform::LoadLibrary(NORV_TEST_MESSAGING_MODULE);
        ASSERT_NE(m_Module, nullptr) << norv::platform::LastModuleError();
    }
    void TearDown() override
    {
        Unload();
        FrameworkFixture::TearDown();
    }
    // May run twice in one test, once from the body and again from TearDown. Resetting the handle
    // makes the second call do nothing, and the null test also covers a failed load.
    void Unload()
    {
        if (m_Module)
            norv::platform::FreeLibrary(m_Module);
        m_Module = nullptr;
    }

    norv::platform::HMODULE m_Module = nullptr;
};

TEST_F(ModuleBoundaryTest, ModuleClassesAreCreatableExactlyWhileItIsLoaded)
{
    CClassRegistry* classes = NorvTestAccess::ClassRegistry();
    EXPECT_TRUE(classes->FactoryExists("ModuleEventMessage"));
    EXPECT_TRUE(classes->FactoryExists("ModuleTextMessage"));
    Unload();
    EXPECT_FALSE(classes->FactoryExists("ModuleEventMessage"));
    EXPECT_FALSE(classes->FactoryExists("ModuleTextMessage"));
    // Creating an unknown class by name through CComponent yields null, unlike
    // CClassRegistry::CreateObject, which throws FactoryNotFound.
    EXPECT_EQ(CComponent::CreateMessage("ModuleEventMessage"), nullptr);
}

TEST_F(ModuleBoundaryTest, CoreReceiverSignalsAnEventMessageClassOfTheModule)
{
    CMessage* created = CComponent::CreateMessage("ModuleEventMessage");
    auto* event = dynamic_cast<EventMessage*>(created);
    ASSERT_NE(event, nullptr);
    // Keeps the event readable after the worker has dealt with it. Creation gave one hold and this
    // adds a second; handling uses up one, which leaves the 1 expected below.
    event->HoldObject();
    test::ProbeComponent sender("Sender");
    CComponent worker("Worker");
    sender.DispatchMessage(&worker, event);
    // Wait() blocks the calling thread until the receiver signals, so the handling needs a thread
    // of its own.
    std::thread consumer([&] { worker.HandleNextMessage(); });
    event->Wait();
    // The signal can arrive before the worker has dropped its hold. Only after the join is the
    // count settled.
    consumer.join();
    EXPECT_EQ(event->GetHoldCount(), 1);
    event->ReleaseObject();
    EXPECT_FALSE(m_Registry->ObjectExists("ModuleEventMessage"));
}

TEST_F(ModuleBoundaryTest, TextMessageClassOfTheModuleMatchesATextHandler)
{
    CMessage* message = CComponent::CreateMessage("ModuleTextMessage");
    ASSERT_NE(message, nullptr);
    TextReader reader;
    reader.EnqueueMessage(message);
    reader.HandleNextMessage();
    EXPECT_EQ(reader.read, "written in the module");
}

TEST_F(ModuleBoundaryTest, FrameworkErrorRaisedInTheModuleIsCaughtAsCExcept)
{
    using Raise = void (*)(const CComponent*);
    auto raise = reinterpret_cast<Raise>(norv::platform::GetProcAddress(m_Module, "MessagingModuleRaise"));
    ASSERT_NE(raise, nullptr) << norv::platform::LastModuleError();
    CComponent where("Somewhere");
    try {
        raise(&where);
        FAIL() << "nothing thrown";
    } catch (CExcept& e) {
        EXPECT_STREQ(e.Name(), "NotAComponent");
        // The module appends its text directly to the name, so "Somewhere" and "is not a
        // component" meet without a space.
        EXPECT_STREQ(e.WhatAsString(), "Somewhereis not a component");
        EXPECT_EQ(e.Where(), &where);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the text open.
        EXPECT_EQ(e.ErrorMessage().rfind("Exception:NotAComponent  from:Somewhere  Message:", 0), 0u);
    }
    EXPECT_THROW(raise(&where), NotAComponent);
}

} // namespace
} // namespace lorvat

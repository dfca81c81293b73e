// SPDX-License-Identifier: MIT
// Handlers registered by message class (CComponent::On) are tried in the
// order the receive chain tests: a class's own in registration order, a
// derived class's before its base's, and what none takes falls through to
// the framework's own tests.
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/messaging/Creation.h"
#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace lorvat {
namespace {

// Checks which handler takes a message when a component and its base both register handlers
// through On, and how the handler's reply comes back. Base registers in its constructor, which
// runs before Derived's, yet Derived's handlers must be tried first. Overriding registers nothing
// and catches messages in MessageReceiver, ahead of the table. Each handler adds its name to
// m_Trace, and the tests pass messages straight to MessageReceiver and compare that text. A reply
// arrives with one hold, which the caller takes over with HoldPtr::Adopt.
class Base : public CComponent {
public:
    Base()
    {
        On<StringMsg>(&Base::TextHandler);
        On<IntegerMsg>(&Base::NumberHandler);
    }
    std::string m_Trace;

private:
    void TextHandler(StringMsg*) { m_Trace += "Base:Text,"; }
    HoldPtr<IntegerMsg> NumberHandler(IntegerMsg* number)
    {
        m_Trace += "Base:Number,";
        auto reply = MakeMessage<IntegerMsg>();
        reply->SetNum(number->GetNum() + 1);
        // The hold moves on to the receiver's caller, so the reply arrives with a count of 1.
        return reply;
    }
};

class Derived : public Base {
public:
    Derived()
    {
        // Registered before the StringMsg handler because LogMessage derives from StringMsg. In
        // the other order the text handler would match first and this one would never be called.
        On<LogMessage>(&Derived::LogHandler);
        On<StringMsg>(&Derived::TextHandler);
    }

private:
    CMessage* LogHandler(LogMessage*)
    {
        m_Trace += "Derived:Log,";
        return nullptr;
    }
    // Hides Base's function of the same name without overriding it; both stay in the table, and
    // this one is tried first.
    StringReply* TextHandler(StringMsg* text)
    {
        m_Trace += "Derived:Text,";
        auto* reply = new StringReply;
        // A plain pointer brings no hold with it, so the handler takes the one that the caller
        // will adopt.
        reply->HoldObject();
        reply->m_String = text->GetString();
        return reply;
    }
};

// An overridden receiver keeps its place in front of the table.
class Overriding : public Base {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        // Looked at before Base's table, so Base::NumberHandler never sees a number sent to this
        // class.
        if (dynamic_cast<IntegerMsg*>(message)) {
            m_Trace += "Overriding:Number,";
            return nullptr;
        }
        return Base::MessageReceiver(message);
    }
};

// One kind of message with the traces it must leave in a Derived and in an Overriding.
struct Row {
    const char* label;
    std::function<HoldPtr<CMessage>()> make;
    const char* derivedTrace;
    const char* overridingTrace;
};

void PrintTo(const Row& row, std::ostream* stream) { *stream << row.label; }

class HandlerTableTest : public ::testing::TestWithParam<Row> {};

TEST_P(HandlerTableTest, TheFirstHandlerInChainOrderTakesTheMessage)
{
    Derived derived;
    Overriding overriding;
    HoldPtr<CMessage> message = GetParam().make();
    // The temporary adopts the reply's hold and releases it at the end of the statement; handlers
    // without a reply give null here. The message itself lives on through the test's own hold.
    HoldPtr<CMessage>::Adopt(derived.MessageReceiver(message.Get()));
    HoldPtr<CMessage>::Adopt(overriding.MessageReceiver(message.Get()));
    EXPECT_EQ(derived.m_Trace, GetParam().derivedTrace);
    EXPECT_EQ(overriding.m_Trace, GetParam().overridingTrace);
}

// A LogMessage shows the difference between the levels: Derived has a handler for it, while
// Overriding knows only Base's StringMsg handler, which accepts the derived class.
INSTANTIATE_TEST_SUITE_P(
    Messages, HandlerTableTest,
    ::testing::Values(Row{"DerivedClassOfAHandledOne", [] { return HoldPtr<CMessage>(MakeMessage<LogMessage>()); },
                          "Derived:Log,", "Base:Text,"},
                      Row{"HandledByBothLevels", [] { return HoldPtr<CMessage>(MakeMessage<StringMsg>()); },
                          "Derived:Text,", "Base:Text,"},
                      Row{"HandledByTheBaseOnly", [] { return HoldPtr<CMessage>(MakeMessage<IntegerMsg>()); },
                          "Base:Number,", "Overriding:Number,"},
                      Row{"HandledByNone", [] { return MakeMessage<CMessage>(); }, "", ""}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(HandlerTable, RepliesComeInEveryFormAndUnhandledMessagesReachTheFrameworksOwnTests)
{
    Derived derived;
    auto number = MakeMessage<IntegerMsg>();
    number->SetNum(41);
    auto reply = HoldPtr<CMessage>::Adopt(derived.MessageReceiver(number.Get()));
    auto* answer = dynamic_cast<IntegerMsg*>(reply.Get());
    ASSERT_NE(answer, nullptr);
    // Base::NumberHandler answers with the number plus one, 41 + 1, although the message was sent
    // to a Derived.
    EXPECT_EQ(answer->GetNum(), 42);
    EXPECT_EQ(answer->GetHoldCount(), 1) << "the HoldPtr's hold is handed over";
    auto text = MakeMessage<StringMsg>();
    text->SetString("echo");
    auto echoed = HoldPtr<CMessage>::Adopt(derived.MessageReceiver(text.Get()));
    ASSERT_NE(dynamic_cast<StringReply*>(echoed.Get()), nullptr);
    EXPECT_EQ(dynamic_cast<StringReply*>(echoed.Get())->m_String, "echo");
    auto event = HoldPtr<EventMessage>(new EventMessage);
    EXPECT_EQ(derived.MessageReceiver(event.Get()), nullptr);
    // A wait of 0 only looks at the event, so it must have been signalled before MessageReceiver
    // returned.
    EXPECT_TRUE(event->WaitFor(0)) << "no handler took it: CComponent's own test signalled it";
}

} // namespace
} // namespace lorvat

namespace lorvat {
namespace {

// A release too many while the deletion waits for the handler that made the
// last release: the object is whole, and the report names its class.
TEST(ReleaseAfterLastHold, IsReportedWithTheNameAndClassWhileTheObjectIsWhole)
{
    test::CapturedOutput output;
    auto* component = new test::ProbeComponent("Twice");
    // The only hold, so the first release in the handler is the last one due and the second is one
    // too many.
    component->HoldObject();
    component->OnMessage([component](CMessage*) -> CMessage* {
        component->ReleaseObject();
        component->ReleaseObject();
        return nullptr;
    });
    component->EnqueueMessage(MakeMessage<CMessage>().Detach());
    // The component is deleted once its handler is through, so the pointer must not be used after
    // this call.
    component->HandleNextMessage();
    EXPECT_EQ(output.Debug(), "\"Twice\" released after its last hold; the release is ignored (class "
                              "lorvat::test::ProbeComponent)\n");
}

} // namespace
} // namespace lorvat

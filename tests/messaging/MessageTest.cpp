// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;
using test::ProbeComponent;

// The benchmark registers "TestMessage" factories at run time; the tests do
// the same to see a registry-made one.
ObjectFactoryClass<TestMessage> s_TestMessageFactory("TestMessage", "Unspecified", false, 2, 1, "", "");

// -- the message base ------------------------------------------------------------------

TEST(MessageTest, NewMessageIsUndefinedWithoutSenderOrMarks)
{
    CMessage message;
    EXPECT_STREQ(message.Name(), "Undefined");
    EXPECT_EQ(message.GetSender(), nullptr);
    EXPECT_FALSE(message.IsSynchronous());
    EXPECT_FALSE(message.IsHighPriority());
    // Construction takes no hold; the first one comes from whoever wants to keep the message.
    EXPECT_EQ(message.GetHoldCount(), 0);
    EXPECT_EQ(message.MessageReceiver(&message), nullptr);
    EXPECT_STREQ(CMessage("Given").Name(), "Given");
}

TEST(MessageTest, HighPriorityOnlyEverGoesFromFalseToTrue)
{
    CMessage message;
    // The setter takes no argument, so a second call can only confirm the mark, not toggle it.
    message.SetHighPriority();
    message.SetHighPriority();
    EXPECT_TRUE(message.IsHighPriority());
    EXPECT_FALSE(message.IsSynchronous());
}

TEST(MessageTest, IdsFollowConstructionOrderAcrossClassesAndThreads)
{
    CMessage first;
    int second = 0;
    // The join ends this construction before the third message is made, which fixes the order.
    // With a first id of n the others must be n+1 and n+2, so one counter serves every class and
    // thread.
    std::thread([&] { second = StringMsg().GetMsgId(); }).join();
    EventMessage third;
    EXPECT_EQ(second, first.GetMsgId() + 1);
    EXPECT_EQ(third.GetMsgId(), first.GetMsgId() + 2);
}

// The death-test machinery runs the statement in a fresh copy of this
// program, where no message has been made yet.
TEST(MessageTest, FirstMessagesOfTheProcessHaveIdsZeroAndOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check runs in the child process, so its result travels back as the exit code: 0 only if
    // the ids were 0 and 1.
    EXPECT_EXIT(
        {
            StringMsg first;
            int second = -1;
            std::thread([&] { second = EventMessage().GetMsgId(); }).join();
            std::_Exit(first.GetMsgId() == 0 && second == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MessageTest, CopiesKeepTheIdAndDrawNone)
{
    ProbeComponent sender("Sender");
    StringMsg source;
    source.SetString("payload");
    source.SetSender(&sender);
    source.SetHighPriority();
    StringMsg copy(source);
    CMessage next;
    EXPECT_EQ(copy.GetMsgId(), source.GetMsgId());
    // If the source has id n, the next fresh message has n+1, which shows that the copy between
    // them used up no id.
    EXPECT_EQ(next.GetMsgId(), source.GetMsgId() + 1);
    EXPECT_EQ(copy.GetString(), "payload");
    EXPECT_EQ(copy.GetSender(), &sender);
    EXPECT_TRUE(copy.IsHighPriority());

    StringMsg assigned;
    // The target drew an id of its own when it was default-constructed; the assignment replaces it
    // with the source's, along with the text and the priority mark.
    assigned = source;
    EXPECT_EQ(assigned.GetMsgId(), source.GetMsgId());
    EXPECT_EQ(assigned.GetString(), "payload");
    EXPECT_TRUE(assigned.IsHighPriority());
}

TEST(MessageTest, ConcurrentConstructionHandsOutEveryIdOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // A throwaway message marks the start of the range. No other thread makes messages here, so
    // the 4 * 2000 ids that follow must be exactly base to base+7999.
    const int base = CMessage().GetMsgId() + 1;
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            // Each thread appends only to its own inner vector, and the outer one is never resized
            // meanwhile, so no lock is needed.
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(CMessage().GetMsgId());
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<bool> seen(kThreads * kEach, false);
    for (const auto& list : ids)
        for (int id : list) {
            // These two are assertions, not expectations, because the difference is used as an
            // index into seen just below.
            ASSERT_GE(id - base, 0);
            ASSERT_LT(id - base, kThreads * kEach);
            // As many ids as slots, each in range and none seen twice, means that no id was
            // skipped either.
            EXPECT_FALSE(seen[id - base]) << id;
            seen[id - base] = true;
        }
}

// -- the catalogue ---------------------------------------------------------------------

struct CatalogueEntry {
    // Becomes part of the test's name, so it must be unique and made of letters and digits. That
    // is why the two RequestAppFolder classes carry different labels.
    const char* label;
    // Returns a new message that the caller owns.
    std::function<CMessage*()> make;
    // The name a default-constructed message must report, which is "Undefined" unless the class
    // sets one itself, as SetModuleMessage does.
    const char* name;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// reports instead of the raw bytes of the struct.
void PrintTo(const CatalogueEntry& value, std::ostream* stream) { *stream << value.label; }

// The lambda fixes the concrete class at compile time, so one table can hold factories for
// unrelated message types.
template <class M>
CatalogueEntry Entry(const char* label, const char* name = "Undefined")
{
    return {label, [] { return new M(); }, name};
}

class CatalogueTest : public ::testing::TestWithParam<CatalogueEntry> {};

TEST_P(CatalogueTest, DefaultConstructedMessageIsFreshAndUnsent)
{
    // Nobody has taken a hold, so plain deletion through the base class is enough here.
    std::unique_ptr<CMessage> message(GetParam().make());
    EXPECT_STREQ(message->Name(), GetParam().name);
    // The type stays "Unknown" for a message made with new; one made through the registry gets its
    // type from the factory, as a later test shows.
    EXPECT_EQ(message->GetType(), "Unknown");
    EXPECT_EQ(message->GetSender(), nullptr);
    EXPECT_EQ(message->GetHoldCount(), 0);
    EXPECT_FALSE(message->IsHighPriority());
    EXPECT_FALSE(message->IsSynchronous());
}

INSTANTIATE_TEST_SUITE_P(
    Classes, CatalogueTest,
    ::testing::Values(Entry<StringMsg>("StringMsg"), Entry<LogMessage>("LogMessage"),
                      Entry<BrowseMessage>("BrowseMessage"), Entry<StringReply>("StringReply"),
                      Entry<StringListMsg>("StringListMsg"), Entry<IntegerMsg>("IntegerMsg"),
                      Entry<PointerMsg>("PointerMsg"), Entry<ComponentReply>("ComponentReply"),
                      Entry<TestMessage>("TestMessage"), Entry<SetModuleMessage>("SetModuleMessage", "SetModuleMessage"),
                      Entry<MsgCountsMsg>("MsgCountsMsg"), Entry<ConfigureThreadTest>("ConfigureThreadTest"),
                      Entry<EventMessage>("EventMessage"), Entry<ToggleBrowserMsg>("ToggleBrowserMsg"),
                      Entry<RequestBrowserMsg>("RequestBrowserMsg"), Entry<RequestAppFolder>("RequestAppFolder"),
                      Entry<StartTestMsg>("StartTestMsg"), Entry<DBTestMessage>("DBTestMessage"),
                      Entry<Test2Message>("Test2Message"), Entry<Test3Message>("Test3Message"),
                      Entry<TestUncaughtMessage>("TestUncaughtMessage"), Entry<TestAMessage>("TestAMessage"),
                      Entry<TestBMessage>("TestBMessage"), Entry<TestCMessage>("TestCMessage"),
                      Entry<TestDMessage>("TestDMessage"), Entry<StartThreadTest>("StartThreadTest"),
                      Entry<StopThreadTest>("StopThreadTest"), Entry<ThreadTestMsg>("ThreadTestMsg"),
                      Entry<RequestMsgCountsMsg>("RequestMsgCountsMsg"),
                      Entry<::BenchmarkNowMessage>("BenchmarkNowMessage"),
                      Entry<::RequestAppFolder>("GlobalRequestAppFolder")),
    [](const auto& test) { return std::string(test.param.label); });

TEST(CataloguePayloadTest, TextCarriersShareOneTextField)
{
    LogMessage log;
    EXPECT_EQ(log.GetString(), "");
    // The getter returns a reference to the stored text, so a caller can change the message
    // through it.
    log.GetString() += "changed in place";
    EXPECT_EQ(log.GetString(), "changed in place");
    // A null pointer is accepted and clears the text.
    log.SetString(static_cast<const char*>(nullptr));
    EXPECT_EQ(log.GetString(), "");

    BrowseMessage browse;
    std::string prompt = "Pick a file";
    browse.SetPrompt(prompt);
    // Prompt and string are one field under two names: what either setter writes, the other getter
    // reads.
    EXPECT_EQ(browse.GetString(), "Pick a file");
    browse.SetString(std::string("Other"));
    EXPECT_EQ(browse.GetPrompt(), "Other");
    // The class derives from StringMsg, so a receiver that tests for StringMsg by dynamic_cast
    // also catches this one.
    EXPECT_NE(dynamic_cast<StringMsg*>(static_cast<CMessage*>(&browse)), nullptr);
}

TEST(CataloguePayloadTest, StringListKeepsItsOrder)
{
    StringListMsg message;
    message.AddString("a");
    message.AddString("b");
    // SetString replaces the whole list, so "a" and "b" are gone, whereas AddString and AddStrings
    // append.
    message.SetString("c");
    EXPECT_EQ(message.GetStrings(), std::list<std::string>{"c"});
    std::list<std::string> more{"d", "e"};
    message.AddStrings(more);
    EXPECT_EQ(message.GetStrings(), (std::list<std::string>{"c", "d", "e"}));
    EXPECT_EQ(std::list<std::string>(message.Begin(), message.End()), message.GetStrings());
    std::list<std::string> replacement{"x", "y"};
    message.SetStrings(replacement);
    // The message keeps its own copy of the list, so a later change to the caller's list must not
    // show in it.
    replacement.push_back("z");
    EXPECT_EQ(message.GetStrings(), (std::list<std::string>{"x", "y"}));

    StringListMsg copy(message);
    EXPECT_EQ(copy.GetStrings(), message.GetStrings());
    EXPECT_EQ(copy.GetMsgId(), message.GetMsgId());
}

// PrintOn is for the class's own output; a subclass lets the test reach it.
class PrintableList : public StringListMsg {
public:
    std::string Printed()
    {
        std::ostringstream stream;
        // PrintOn has to return the very stream it was given, so that output can be chained.
        EXPECT_EQ(&PrintOn(stream), &stream);
        return stream.str();
    }
};

TEST(CataloguePayloadTest, StringListPrintsOneLinePerStringThenAnEmptyLine)
{
    PrintableList list;
    // The closing empty line is written even when the list holds nothing.
    EXPECT_EQ(list.Printed(), "\n");
    list.AddString("a");
    list.AddString("b");
    EXPECT_EQ(list.Printed(), "a\nb\n\n");
}

TEST(CataloguePayloadTest, PayloadAccessorsReadBackWhatWasWritten)
{
    ProbeComponent module("Module");
    int target = 0;

    IntegerMsg integer;
    integer.SetNum(-17);
    PointerMsg pointer;
    pointer.SetPointer(&target);
    TestMessage test;
    EXPECT_EQ(test.GetIndex(), 0);
    test.SetIndex(123456);
    MsgCountsMsg counts;
    // Sent comes first, received second; two different numbers would expose a swap.
    counts.SetMsgCounts(3, 5);
    SetModuleMessage noModule;
    SetModuleMessage withModule(&module);
    ComponentReply componentReply;
    componentReply.m_Component = &module;
    StringReply stringReply;
    stringReply.m_String = "/opt/app/";
    ConfigureThreadTest configure;
    configure.SetTestParams(1, 2, true, false, true, false);

    EXPECT_EQ(integer.GetNum(), -17);
    EXPECT_EQ(pointer.GetPointer(), &target);
    EXPECT_EQ(test.GetIndex(), 123456);
    EXPECT_EQ(counts.GetNumSent(), 3);
    EXPECT_EQ(counts.GetNumReceived(), 5);
    EXPECT_EQ(noModule.GetComponent(), nullptr);
    EXPECT_EQ(withModule.GetComponent(), &module);
    // Null is a valid value and takes the component out of the message again.
    withModule.SetComponent(nullptr);
    EXPECT_EQ(withModule.GetComponent(), nullptr);
    EXPECT_EQ(componentReply.m_Component, &module);
    EXPECT_EQ(stringReply.m_String, "/opt/app/");
}

// A copy would leave two messages owning one event, so both copying and assigning must fail to
// compile.
static_assert(!std::is_copy_constructible_v<EventMessage>, "an event message owns its event");
static_assert(!std::is_copy_assignable_v<EventMessage>, "an event message owns its event");

class CatalogueByNameTest : public FrameworkFixture {};

TEST_F(CatalogueByNameTest, RegistryMadeMessagesCarryTheirClassNameTypeAndOneHold)
{
    struct Made {
        const char* className;
        const char* type;
        std::function<bool(CMessage*)> isOfClass;
    };
    // The expected types come from each class's factory registration; the one for TestMessage
    // stands at the top. For RequestAppFolder the cast also settles which of the two classes with
    // that name the registry makes, namely the one in lorvat.
    for (const Made& made :
         {Made{"TestMessage", "Unspecified", [](CMessage* m) { return dynamic_cast<TestMessage*>(m) != nullptr; }},
          Made{"SetModuleMessage", "Message", [](CMessage* m) { return dynamic_cast<SetModuleMessage*>(m) != nullptr; }},
          Made{"RequestAppFolder", "Message",
               [](CMessage* m) { return dynamic_cast<lorvat::RequestAppFolder*>(m) != nullptr; }},
          Made{"BenchmarkNowMessage", "Message",
               [](CMessage* m) { return dynamic_cast<::BenchmarkNowMessage*>(m) != nullptr; }}}) {
        SCOPED_TRACE(made.className);
        CMessage* message = CComponent::CreateMessage(made.className);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(made.isOfClass(message));
        EXPECT_EQ(message->GetName(), made.className);
        EXPECT_EQ(message->GetType(), made.type);
        EXPECT_EQ(message->GetHoldCount(), 1);
        EXPECT_TRUE(message->GetDynamicCreation());
        // Gives back the one hold that creation through the registry took, which destroys the
        // message.
        message->ReleaseObject();
    }
    // Once released, the messages must have left no names filed behind them.
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

// -- the event message --------------------------------------------------------------------

TEST(EventMessageTest, WaitAfterTheSignalReturnsAtOnce)
{
    EventMessage message;
    EXPECT_FALSE(message.WaitFor(0)) << "not signalled yet";
    message.Signal();
    EXPECT_TRUE(message.WaitFor(0));
    EXPECT_TRUE(message.WaitFor(0)) << "the event never resets";
}

// Handled on another thread, the wait returns true; with nobody to handle it,
// false after the time-out, and the message stays queued with its own hold
// until the component goes.
TEST(EventMessageTest, QueueBehindAndWaitSaysWhetherTheTargetGotToIt)
{
    CComponent worker("Worker");
    std::thread servicing([&] {
        // Spins until the message has arrived, because HandleNextMessage is meant to find one
        // waiting.
        while (!worker.HasMessages())
            std::this_thread::yield();
        worker.HandleNextMessage();
    });
    // The time-out is only an upper limit; the call returns as soon as the other thread has
    // handled the message.
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&worker, 10000));
    servicing.join();

    CComponent idle("Idle");
    // Nobody services this component, so the wait has to run out after 20 ms.
    EXPECT_FALSE(EventMessage::QueueBehindAndWait(&idle, 20));
    EXPECT_EQ(idle.QueuedMessageCount(), 1u);
}

TEST_F(CatalogueByNameTest, WaitersWakeWhenTheComponentHandlesTheMessage)
{
    constexpr int kWaiters = 3;
    CComponent component("Worker");
    // The test's own hold keeps the message alive after the queue's hold is given back, so the
    // waiters and the last check can still use it.
    HoldPtr<EventMessage> message(new EventMessage());
    // Copying the pointer adds a second hold, and Detach passes that hold to the queue without
    // releasing it.
    component.EnqueueMessage(HoldPtr(message).Detach());

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // A waiter that starts only after the message was handled still succeeds, since the event
    // stays signalled. The test therefore needs no ordering between the waiters and the handler.
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] { woken += message->WaitFor(10000) ? 1 : 0; });
    component.HandleNextMessage();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, kWaiters);
    EXPECT_EQ(message->GetHoldCount(), 1) << "the handler gave the queue's hold back";
}

} // namespace
} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "norv/messaging/StandardMessages.h"

#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"

namespace lorvat {

// Destructors are defined here, out of line, so that each class's type
// information lives in the library alone and type tests agree across modules.

StringMsg::~StringMsg() noexcept = default;
LogMessage::~LogMessage() noexcept = default;
BrowseMessage::~BrowseMessage() noexcept = default;
StringReply::~StringReply() noexcept = default;
StringListMsg::~StringListMsg() noexcept = default;
IntegerMsg::~IntegerMsg() noexcept = default;
PointerMsg::~PointerMsg() noexcept = default;
ComponentReply::~ComponentReply() noexcept = default;
TestMessage::~TestMessage() noexcept = default;
MsgCountsMsg::~MsgCountsMsg() noexcept = default;
ConfigureThreadTest::~ConfigureThreadTest() noexcept = default;

void StringListMsg::SetString(const std::string& text)
{
    m_Strings.assign(1, text);
}

void StringListMsg::AddStrings(std::list<std::string>& strings)
{
    m_Strings.insert(m_Strings.end(), strings.begin(), strings.end());
}

std::ostream& StringListMsg::PrintOn(std::ostream& stream)
{
    for (const std::string& text : m_Strings)
        stream << text << std::endl;
    stream << std::endl;
    return stream;
}

SetModuleMessage::SetModuleMessage(CComponent* component)
    : CMessage("SetModuleMessage"), m_Component(component)
{
}

SetModuleMessage::~SetModuleMessage() noexcept = default;

void ConfigureThreadTest::SetTestParams(int first, int second, bool a, bool b, bool c, bool d)
{
    m_First = first;
    m_Second = second;
    m_A = a;
    m_B = b;
    m_C = c;
    m_D = d;
}

EventMessage::EventMessage()
    : m_Event(norv::platform::CreateEvent(nullptr, true, false, nullptr))
{
    MarkAsEventMessage();
}

EventMessage::~EventMessage() noexcept
{
    norv::platform::CloseHandle(m_Event);
}

void EventMessage::Wait()
{
    norv::platform::WaitForSingleObject(m_Event, norv::platform::INFINITE);
}

bool EventMessage::WaitFor(unsigned long timeoutMs)
{
    return norv::platform::WaitForSingleObject(m_Event, timeoutMs) == norv::platform::WAIT_OBJECT_0;
}

bool EventMessage::QueueBehindAndWait(CComponent* target, unsigned long timeoutMs)
{
    // Without a scheduler (the framework not running, or a class whose
    // scheduler could not be made) only a caller that drains the queue by
    // hand could get to the event; an endless wait for that is refused.
    if (timeoutMs == norv::platform::INFINITE && !target->HasScheduler())
        return false;
    HoldPtr<EventMessage> event(new EventMessage());
    // A hold of its own goes with the message to the target.
    target->EnqueueMessage(HoldPtr(event).Detach());
    return event->WaitFor(timeoutMs);
}

void EventMessage::Signal()
{
    norv::platform::SetEvent(m_Event);
}

#define NORV_DEFINE_PLAIN_MESSAGE(Class) Class::~Class() noexcept = default;

NORV_DEFINE_PLAIN_MESSAGE(ToggleBrowserMsg)
NORV_DEFINE_PLAIN_MESSAGE(RequestBrowserMsg)
NORV_DEFINE_PLAIN_MESSAGE(RequestAppFolder)
NORV_DEFINE_PLAIN_MESSAGE(StartTestMsg)
NORV_DEFINE_PLAIN_MESSAGE(DBTestMessage)
NORV_DEFINE_PLAIN_MESSAGE(Test2Message)
NORV_DEFINE_PLAIN_MESSAGE(Test3Message)
NORV_DEFINE_PLAIN_MESSAGE(TestUncaughtMessage)
NORV_DEFINE_PLAIN_MESSAGE(TestAMessage)
NORV_DEFINE_PLAIN_MESSAGE(TestBMessage)
NORV_DEFINE_PLAIN_MESSAGE(TestCMessage)
NORV_DEFINE_PLAIN_MESSAGE(TestDMessage)
NORV_DEFINE_PLAIN_MESSAGE(StartThreadTest)
NORV_DEFINE_PLAIN_MESSAGE(StopThreadTest)
NORV_DEFINE_PLAIN_MESSAGE(ThreadTestMsg)
NORV_DEFINE_PLAIN_MESSAGE(RequestMsgCountsMsg)

} // namespace lorvat

BenchmarkNowMessage::~BenchmarkNowMessage() noexcept = default;
RequestAppFolder::~RequestAppFolder() noexcept = default;

// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Message.h"
#include "norv/platform/Event.h"

#include <list>
#include <ostream>
#include <string>

// The ready-made messages: carriers for a text, a list of texts, a number or
// a pointer; two replies; the event message a thread waits on; the requests of
// the application and the browser; the module hand-over of schemas; and the
// test and benchmark messages. Payloads are written before dispatch and read
// by the receiver after it has taken the message off a queue.

namespace lorvat {

class CComponent;

/// A message that carries one text, empty at first.
///
/// Threads: as every message, written before dispatch and read by the
/// receiver; no lock of its own.
class NORV_EXPORT StringMsg : public CMessage {
public:
    StringMsg() = default;
    ~StringMsg() noexcept override;
    /// The text, by reference: the caller may change it in place.
    std::string& GetString() { return m_String; }
    /// Replaces the text; a null pointer gives an empty text.
    void SetString(const char* text) { m_String = text ? text : ""; }
    /// Replaces the text.
    void SetString(const std::string& text) { m_String = text; }

private:
    std::string m_String;
};

/// A text meant for a log; the framework itself handles none.
class NORV_EXPORT LogMessage : public StringMsg {
public:
    ~LogMessage() noexcept override;
};

/// A text message whose text is a prompt: prompt and text are one field
/// under two names.
class NORV_EXPORT BrowseMessage : public StringMsg {
public:
    ~BrowseMessage() noexcept override;
    /// A copy of the text.
    std::string GetPrompt() { return GetString(); }
    /// Replaces the text, as SetString does.
    void SetPrompt(std::string& prompt) { SetString(prompt); }
};

/// A reply that carries one text; the application component answers a
/// RequestAppFolder with one. No accessors: write and read m_String.
struct NORV_EXPORT StringReply : public CMessage {
    ~StringReply() noexcept override;
    std::string m_String; ///< The text, empty at first.
};

/// A message that carries a list of texts, empty at first, in order.
///
/// Threads: as every message, written before dispatch and read by the
/// receiver; no lock of its own. The references and iterators handed out
/// are into the message's own list.
class NORV_EXPORT StringListMsg : public CMessage {
public:
    ~StringListMsg() noexcept override;
    /// The list, by reference: the caller may change it in place.
    std::list<std::string>& GetStrings() { return m_Strings; }
    /// The list becomes exactly this one string.
    void SetString(const std::string& text);
    /// The list becomes a copy of the given one, in its order.
    void SetStrings(std::list<std::string>& strings) { m_Strings = strings; }
    /// Appends one string at the end.
    void AddString(const std::string& text) { m_Strings.push_back(text); }
    /// Appends copies of the given strings at the end, in their order.
    void AddStrings(std::list<std::string>& strings);
    /// The iterator to the first string.
    std::list<std::string>::iterator Begin() { return m_Strings.begin(); }
    /// The iterator past the last string.
    std::list<std::string>::iterator End() { return m_Strings.end(); }

protected:
    /// Writes each string on a line of its own, then one empty line (an empty
    /// list writes one line end); returns the stream.
    std::ostream& PrintOn(std::ostream& stream);

private:
    std::list<std::string> m_Strings;
};

/// A message that carries one signed 32-bit number, 0 at first.
class NORV_EXPORT IntegerMsg : public CMessage {
public:
    ~IntegerMsg() noexcept override;
    /// Reads and writes the number.
    ///@{
    int GetNum() { return m_Num; }
    void SetNum(int number) { m_Num = number; }
    ///@}

private:
    int32_t m_Num = 0;
};

/// A message that carries one untyped pointer, null at first. The message
/// does not own what it points to: sender and receiver must agree on its
/// type and its lifetime.
class NORV_EXPORT PointerMsg : public CMessage {
public:
    ~PointerMsg() noexcept override;
    /// Reads and writes the pointer.
    ///@{
    void* GetPointer() { return m_Pointer; }
    void SetPointer(void* pointer) { m_Pointer = pointer; }
    ///@}

private:
    void* m_Pointer = nullptr;
};

/// A reply that names a component, as a RequestBrowserMsg expects in
/// return. No accessors: write and read m_Component.
struct NORV_EXPORT ComponentReply : public CMessage {
    ~ComponentReply() noexcept override;
    CComponent* m_Component = nullptr; ///< The component (not owned), null at first.
};

/// The test and benchmark message, with an index, 0 at first. The library
/// registers no static factory for it; the benchmark registers factories of
/// its own while it runs.
class NORV_EXPORT TestMessage : public CMessage {
public:
    ~TestMessage() noexcept override;
    /// Reads and writes the index, kept as a signed 32-bit number (a larger
    /// value given to SetIndex is cut to 32 bits).
    ///@{
    long GetIndex() { return m_Index; }
    void SetIndex(long index) { m_Index = static_cast<int32_t>(index); }
    ///@}

private:
    int32_t m_Index = 0;
};

/// Hands a module component to a schema, which takes it as its module.
/// Named "SetModuleMessage" even when constructed directly.
class NORV_EXPORT SetModuleMessage : public CMessage {
public:
    /// A message that names the given component (not owned; null by default).
    explicit SetModuleMessage(CComponent* component = nullptr);
    ~SetModuleMessage() noexcept override;
    /// Reads and writes the component (not owned).
    ///@{
    CComponent* GetComponent() { return m_Component; }
    void SetComponent(CComponent* component) { m_Component = component; }
    ///@}

private:
    CComponent* m_Component;
};

/// Counts of messages sent and received, both 0 at first, for receivers
/// outside the framework.
class NORV_EXPORT MsgCountsMsg : public CMessage {
public:
    ~MsgCountsMsg() noexcept override;
    /// Sets the number sent, then the number received.
    void SetMsgCounts(int sent, int received)
    {
        m_NumSent = sent;
        m_NumReceived = received;
    }
    /// The number sent.
    int GetNumSent() { return m_NumSent; }
    /// The number received.
    int GetNumReceived() { return m_NumReceived; }

private:
    int32_t m_NumSent = 0;
    int32_t m_NumReceived = 0;
};

/// Parameters of a thread test run by receivers outside the framework. All
/// are 0 or false at first.
class NORV_EXPORT ConfigureThreadTest : public CMessage {
public:
    ~ConfigureThreadTest() noexcept override;
    /// Sets the two numbers and the four switches, in argument order. The
    /// class has no readers for them.
    void SetTestParams(int first, int second, bool a, bool b, bool c, bool d);

private:
    int32_t m_First = 0;
    int32_t m_Second = 0;
    bool m_A = false;
    bool m_B = false;
    bool m_C = false;
    bool m_D = false;
};

/// Lets a thread wait until a component has handled everything queued before
/// this message: the component signals the manual-reset event when it handles
/// it (CComponent::WaitHandler, unless a handler of its own takes the class
/// first), and the event never resets. Whoever waits must keep a hold of its
/// own beyond the one it hands over with the dispatch, because the handler's
/// release would otherwise destroy the event under the waiter: a HoldPtr for
/// the wait and a copy of it detached for the queue, or QueueBehindAndWait,
/// which does both. A high-priority message queued later still goes before
/// it. Not copyable.
///
/// Threads: Wait, WaitFor and Signal may be called on any thread, by any
/// number of waiters; the event is a platform event and needs no lock of the
/// message's.
class NORV_EXPORT EventMessage : public CMessage {
public:
    /// A message with a new manual-reset event, not signalled.
    EventMessage();
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;
    /// Closes the event. A thread still waiting on it would then wait until
    /// its time-out; the waiter's own hold keeps that from happening.
    ~EventMessage() noexcept override;

    /// Blocks until the event is signalled; returns at once when it already is.
    void Wait();
    /// As Wait, for at most timeoutMs milliseconds (INFINITE: no limit); true
    /// when signalled.
    bool WaitFor(unsigned long timeoutMs);
    /// Signals the event, waking every waiter; it stays signalled.
    void Signal();

    /// Queues a new event message behind everything the target has queued and
    /// waits until the target's handler has signalled it, or timeoutMs
    /// milliseconds have passed: true when it was signalled. The wait keeps a
    /// hold of its own, so the handler's release cannot destroy the event
    /// under it. An endless wait (INFINITE) on a target with no scheduler is
    /// refused: false at once, and nothing is queued; a target serviced by
    /// hand is waited for with a time-out. Any thread but the one that
    /// services the target.
    static bool QueueBehindAndWait(CComponent* target, unsigned long timeoutMs = norv::platform::INFINITE);

private:
    norv::platform::HANDLE m_Event;
};

/// Declares a message class with no payload of its own; its destructor is
/// defined in the library, so that type tests agree across modules. Used
/// for the catalogue below only, and undefined after it.
#define NORV_DECLARE_PLAIN_MESSAGE(Class)                                               \
    class NORV_EXPORT Class : public CMessage {                                         \
    public:                                                                             \
        ~Class() noexcept override;                                                     \
    }

/// Shows the browser window when it is hidden and hides it when it is shown;
/// the browser module handles it.
NORV_DECLARE_PLAIN_MESSAGE(ToggleBrowserMsg);
/// Asks for the browser component, which the answer names in a
/// ComponentReply; the framework itself handles none.
NORV_DECLARE_PLAIN_MESSAGE(RequestBrowserMsg);
/// Asks the application component for the application's folder; the answer
/// is a StringReply.
NORV_DECLARE_PLAIN_MESSAGE(RequestAppFolder);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(StartTestMsg);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(DBTestMessage);
/// Test message; the message-log page of the browser handles it.
NORV_DECLARE_PLAIN_MESSAGE(Test2Message);
/// Test message; the benchmark creates it by class name, from a factory
/// that a plug-in module registers.
NORV_DECLARE_PLAIN_MESSAGE(Test3Message);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(TestUncaughtMessage);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(TestAMessage);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(TestBMessage);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(TestCMessage);
/// Test message for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(TestDMessage);
/// Starts a thread test in receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(StartThreadTest);
/// Stops a thread test in receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(StopThreadTest);
/// Thread-test traffic for receivers outside the framework.
NORV_DECLARE_PLAIN_MESSAGE(ThreadTestMsg);
/// Asks receivers outside the framework for their message counts.
NORV_DECLARE_PLAIN_MESSAGE(RequestMsgCountsMsg);

} // namespace lorvat

// Outside the framework's namespace: the benchmark's start signal, and a
// second folder request that nothing in the framework creates or handles.

/// The system benchmark's start signal: it runs its measurements when it
/// handles one.
class NORV_EXPORT BenchmarkNowMessage : public lorvat::CMessage {
public:
    ~BenchmarkNowMessage() noexcept override;
};

/// A second folder request, outside the framework's namespace, that nothing
/// in the framework creates or handles; the one the application answers is
/// lorvat::RequestAppFolder.
class NORV_EXPORT RequestAppFolder : public lorvat::CMessage {
public:
    ~RequestAppFolder() noexcept override;
};

#undef NORV_DECLARE_PLAIN_MESSAGE

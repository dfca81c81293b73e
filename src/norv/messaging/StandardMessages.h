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

class NORV_EXPORT StringMsg : public CMessage {
public:
    StringMsg() = default;
    ~StringMsg() noexcept override;
    std::string& GetString() { return m_String; }
    void SetString(const char* text) { m_String = text ? text : ""; }
    void SetString(const std::string& text) { m_String = text; }

private:
    std::string m_String;
};

class NORV_EXPORT LogMessage : public StringMsg {
public:
    ~LogMessage() noexcept override;
};

// The prompt is the text: one field under two names.
class NORV_EXPORT BrowseMessage : public StringMsg {
public:
    ~BrowseMessage() noexcept override;
    std::string GetPrompt() { return GetString(); }
    void SetPrompt(std::string& prompt) { SetString(prompt); }
};

struct NORV_EXPORT StringReply : public CMessage {
    ~StringReply() noexcept override;
    std::string m_String;
};

class NORV_EXPORT StringListMsg : public CMessage {
public:
    ~StringListMsg() noexcept override;
    std::list<std::string>& GetStrings() { return m_Strings; }
    // The list becomes exactly this one string.
    void SetString(const std::string& text);
    void SetStrings(std::list<std::string>& strings) { m_Strings = strings; }
    void AddString(const std::string& text) { m_Strings.push_back(text); }
    void AddStrings(std::list<std::string>& strings);
    std::list<std::string>::iterator Begin() { return m_Strings.begin(); }
    std::list<std::string>::iterator End() { return m_Strings.end(); }

protected:
    // Each string on a line of its own, then one empty line.
    std::ostream& PrintOn(std::ostream& stream);

private:
    std::list<std::string> m_Strings;
};

class NORV_EXPORT IntegerMsg : public CMessage {
public:
    ~IntegerMsg() noexcept override;
    int GetNum() { return m_Num; }
    void SetNum(int number) { m_Num = number; }

private:
    int32_t m_Num = 0;
};

class NORV_EXPORT PointerMsg : public CMessage {
public:
    ~PointerMsg() noexcept override;
    void* GetPointer() { return m_Pointer; }
    void SetPointer(void* pointer) { m_Pointer = pointer; }

private:
    void* m_Pointer = nullptr;
};

struct NORV_EXPORT ComponentReply : public CMessage {
    ~ComponentReply() noexcept override;
    CComponent* m_Component = nullptr;
};

class NORV_EXPORT TestMessage : public CMessage {
public:
    ~TestMessage() noexcept override;
    long GetIndex() { return m_Index; }
    void SetIndex(long index) { m_Index = static_cast<int32_t>(index); }

private:
    int32_t m_Index = 0;
};

// Named "SetModuleMessage" even when constructed directly.
class NORV_EXPORT SetModuleMessage : public CMessage {
public:
    explicit SetModuleMessage(CComponent* component = nullptr);
    ~SetModuleMessage() noexcept override;
    CComponent* GetComponent() { return m_Component; }
    void SetComponent(CComponent* component) { m_Component = component; }

private:
    CComponent* m_Component;
};

class NORV_EXPORT MsgCountsMsg : public CMessage {
public:
    ~MsgCountsMsg() noexcept override;
    void SetMsgCounts(int sent, int received)
    {
        m_NumSent = sent;
        m_NumReceived = received;
    }
    int GetNumSent() { return m_NumSent; }
    int GetNumReceived() { return m_NumReceived; }

private:
    int32_t m_NumSent = 0;
    int32_t m_NumReceived = 0;
};

// Parameters of a thread test run by receivers outside the framework.
class NORV_EXPORT ConfigureThreadTest : public CMessage {
public:
    ~ConfigureThreadTest() noexcept override;
    void SetTestParams(int first, int second, bool a, bool b, bool c, bool d);

private:
    int32_t m_First = 0;
    int32_t m_Second = 0;
    bool m_A = false;
    bool m_B = false;
    bool m_C = false;
    bool m_D = false;
};

// Lets a thread wait until a component has handled everything queued before
// this message: the component signals the manual-reset event when it handles
// it, and the event never resets. Whoever waits must keep a hold of its own
// beyond the one it hands over with the dispatch, because the handler's
// release would otherwise destroy the event under the waiter: a HoldPtr for
// the wait and a copy of it detached for the queue, or QueueBehindAndWait,
// which does both. Not copyable.
// Wait, WaitFor and Signal may be called on any thread; the event is a
// platform event and needs no lock of the message's.
class NORV_EXPORT EventMessage : public CMessage {
public:
    EventMessage();
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;
    ~EventMessage() noexcept override;

    // Blocks until the event is signalled; returns at once when it already is.
    void Wait();
    // As Wait, for at most timeoutMs milliseconds; true when signalled.
    bool WaitFor(unsigned long timeoutMs);
    void Signal();

    // Queues a new event message behind everything the target has queued and
    // waits until the target's handler has signalled it, or timeoutMs
    // milliseconds have passed: true when it was signalled. The wait keeps a
    // hold of its own, so the handler's release cannot destroy the event
    // under it. An endless wait (INFINITE) on a target with no scheduler is
    // refused: false at once, and nothing is queued; a target serviced by
    // hand is waited for with a time-out. Any thread but the one that
    // services the target.
    static bool QueueBehindAndWait(CComponent* target, unsigned long timeoutMs = norv::platform::INFINITE);

private:
    norv::platform::HANDLE m_Event;
};

#define NORV_DECLARE_PLAIN_MESSAGE(Class)                                               \
    class NORV_EXPORT Class : public CMessage {                                         \
    public:                                                                             \
        ~Class() noexcept override;                                                     \
    }

NORV_DECLARE_PLAIN_MESSAGE(ToggleBrowserMsg);
NORV_DECLARE_PLAIN_MESSAGE(RequestBrowserMsg);
NORV_DECLARE_PLAIN_MESSAGE(RequestAppFolder);
NORV_DECLARE_PLAIN_MESSAGE(StartTestMsg);
NORV_DECLARE_PLAIN_MESSAGE(DBTestMessage);
NORV_DECLARE_PLAIN_MESSAGE(Test2Message);
NORV_DECLARE_PLAIN_MESSAGE(Test3Message);
NORV_DECLARE_PLAIN_MESSAGE(TestUncaughtMessage);
NORV_DECLARE_PLAIN_MESSAGE(TestAMessage);
NORV_DECLARE_PLAIN_MESSAGE(TestBMessage);
NORV_DECLARE_PLAIN_MESSAGE(TestCMessage);
NORV_DECLARE_PLAIN_MESSAGE(TestDMessage);
NORV_DECLARE_PLAIN_MESSAGE(StartThreadTest);
NORV_DECLARE_PLAIN_MESSAGE(StopThreadTest);
NORV_DECLARE_PLAIN_MESSAGE(ThreadTestMsg);
NORV_DECLARE_PLAIN_MESSAGE(RequestMsgCountsMsg);

} // namespace lorvat

// Outside the framework's namespace: the benchmark's start signal, and a
// second folder request that nothing in the framework creates or handles.
class NORV_EXPORT BenchmarkNowMessage : public lorvat::CMessage {
public:
    ~BenchmarkNowMessage() noexcept override;
};

class NORV_EXPORT RequestAppFolder : public lorvat::CMessage {
public:
    ~RequestAppFolder() noexcept override;
};

#undef NORV_DECLARE_PLAIN_MESSAGE

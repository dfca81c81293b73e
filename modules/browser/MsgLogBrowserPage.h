// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"
#include "norv/messaging/Component.h"
#include "norv/object/SmartPtr.h"

#include <QString>

#include <memory>
#include <string>

class QComboBox;

namespace lorvat {

class Test2Message;
class TestMessage;

// The browser's third page, "Message Log", and at the same time a component
// named "CMsgLogBrowserPage": it creates three test components ("CEcho" and
// two "CMessageBeep") and makes them listeners of its shouts. "Post Test"
// posts a Test2Message to the echo component, "Shout Test" shouts a
// TestMessage to the listeners, and a TestMessage or Test2Message that comes
// back is shown in a message box. Every message the page receives also gets
// a row in its list: the time, the message's class, its sender, its receiver
// and its id; so does every test message the page sends. The newest kMaxRows
// rows stay; Clear empties the list, and the filter shows the rows of one
// message class ("Message": all).
//
// The page side (construction, buttons, destruction) belongs to the GUI
// thread; the component side handles its messages on the default scheduler's
// thread.
class CMsgLogBrowserPage : public norv::browser::PropertyPage, public CComponent {
    Q_OBJECT

public:
    static constexpr int kMaxRows = 1000;
    // The filter text that stands for every message class.
    static constexpr const char* kNoFilter = "Message";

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
    void OnClear();

    // The class a row names for the message: its factory's class, else its
    // C++ class without the namespace.
    static std::string MessageClassOf(CMessage& message);

protected:
    bool OnInitDialog() override;

    // Creates the three test components and registers each as a listener of
    // the page. Throws BadCopyOverSmartPointer when run a second time.
    void Initialize() override;

    CMessage* TestHandler(TestMessage* message);
    CMessage* Test2Handler(Test2Message* message);

private:
    struct Inbox;
    struct LogRow;

    void CreateListener(SmartPtr<CComponent>& member, const char* className);
    // On the handling thread: notes the message for the list.
    void NoteReceived(CMessage& message);
    void AppendRows(const std::vector<LogRow>& rows);
    // On the GUI thread: a row for a message the page is about to send.
    void NoteSent(CMessage& message, const QString& receiver);
    static bool Passes(const QString& filter, const QString& messageClass);
    void OfferClass(const QString& messageClass);
    void ApplyFilter(const QString& filter);

    // Shared with the calls carried to the GUI thread, which may come after
    // the page has gone.
    std::shared_ptr<Inbox> m_Inbox;
    QComboBox* m_Filter = nullptr;
    // The receiver of what the page handles: the page's own component name.
    const QString m_ReceiverName;

    SmartPtr<CComponent> m_Echo;
    SmartPtr<CComponent> m_FirstBeep;
    SmartPtr<CComponent> m_SecondBeep;
};

} // namespace lorvat

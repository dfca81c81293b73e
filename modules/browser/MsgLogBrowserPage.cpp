// SPDX-License-Identifier: MIT
#include "browser/MsgLogBrowserPage.h"

#include "browser/AssignOnce.h"
#include "browser/DialogBuilder.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include "browser/GuiThread.h"
#include "norv/object/ObjectFactory.h"

#include <QHeaderView>
#include <QPushButton>
#include <QThread>
#include <QTime>
#include <QTreeWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace lorvat {

using norv::browser::DialogBuilder;
using norv::browser::GuiThread;

struct CMsgLogBrowserPage::LogRow {
    QString time;
    QString messageClass;
    QString sender;
};

// Rows noted on the handling thread wait here for the GUI thread; one carried
// call at a time takes whatever has gathered. At most kMaxRows wait: the
// list would drop older ones anyway.
struct CMsgLogBrowserPage::Inbox {
    std::mutex lock;
    std::deque<LogRow> waiting;
    bool carried = false;
    // GUI thread only; null once the page has gone.
    CMsgLogBrowserPage* page = nullptr;

    static void Deliver(const std::shared_ptr<Inbox>& inbox)
    {
        std::vector<LogRow> rows;
        {
            std::lock_guard guard(inbox->lock);
            rows.assign(inbox->waiting.begin(), inbox->waiting.end());
            inbox->waiting.clear();
            inbox->carried = false;
        }
        if (inbox->page != nullptr)
            inbox->page->AppendRows(rows);
    }
};

CMsgLogBrowserPage::CMsgLogBrowserPage()
    : PropertyPage(norv::browser::IDD_MESSAGE_LOG), CComponent("CMsgLogBrowserPage"), m_Inbox(std::make_shared<Inbox>())
{
    m_Inbox->page = this;
    if (auto* post = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_POST_TEST))
        connect(post, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnPostTest);
    if (auto* shout = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_SHOUT_TEST))
        connect(shout, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnShoutTest);
}

CMsgLogBrowserPage::~CMsgLogBrowserPage() noexcept
{
    // Qt deletes the page directly, and its handlers use the page: it stops
    // before anything of it goes.
    StopServicing();
    m_Inbox->page = nullptr;
}

bool CMsgLogBrowserPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Message"), QStringLiteral("Sender")});
    const int width = list->width();
    list->setColumnWidth(0, width * 3 / 16);
    list->setColumnWidth(1, width * 7 / 16);
    list->setColumnWidth(2, width * 6 / 16);
    // The last column takes what the frame leaves, so no scroll bar appears
    // for the few pixels the sixteenths do not cover.
    list->header()->setStretchLastSection(true);
    return true;
}

std::string CMsgLogBrowserPage::MessageClassOf(CMessage& message)
{
    if (CObjectFactory* factory = message.GetFactory()) {
        if (const char* name = factory->GetCreatedObjectName())
            return name;
    }
    const char* mangled = typeid(message).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    constexpr std::string_view kNamespace = "lorvat::";
    if (name.rfind(kNamespace, 0) == 0)
        name.erase(0, kNamespace.size());
    return name;
}

void CMsgLogBrowserPage::NoteReceived(CMessage& message)
{
    CComponent* sender = message.GetSender();
    LogRow row{QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
               QString::fromStdString(MessageClassOf(message)),
               sender != nullptr ? QString::fromStdString(sender->GetName()) : QString()};
    // Handled on the page's own thread (called directly there), the row goes
    // in at once.
    const bool onPageThread = QThread::currentThread() == thread();
    {
        std::lock_guard guard(m_Inbox->lock);
        if (m_Inbox->waiting.size() >= static_cast<std::size_t>(kMaxRows))
            m_Inbox->waiting.pop_front();
        m_Inbox->waiting.push_back(std::move(row));
        if (!onPageThread && !m_Inbox->carried) {
            const std::shared_ptr<Inbox> inbox = m_Inbox;
            m_Inbox->carried = GuiThread::Post([inbox] { Inbox::Deliver(inbox); });
        }
    }
    if (onPageThread)
        Inbox::Deliver(m_Inbox);
}

void CMsgLogBrowserPage::AppendRows(const std::vector<LogRow>& rows)
{
    auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    if (list == nullptr)
        return;
    QList<QTreeWidgetItem*> items;
    for (const LogRow& row : rows)
        items.append(new QTreeWidgetItem(QStringList{row.time, row.messageClass, row.sender}));
    list->addTopLevelItems(items);
    while (list->topLevelItemCount() > kMaxRows)
        delete list->takeTopLevelItem(0);
    list->scrollToBottom();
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
    if (message != nullptr)
        NoteReceived(*message);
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

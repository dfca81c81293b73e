// SPDX-License-Identifier: MIT
#include "browser/MsgLogBrowserPage.h"

#include "browser/AssignOnce.h"
#include "browser/ColumnShares.h"
#include "browser/DialogBuilder.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include "browser/GuiThread.h"
#include "norv/object/ObjectFactory.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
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

// Builds the message log page, a Qt dialog page that is also a component. A message received
// becomes a LogRow on the handling thread, waits in the shared Inbox, and is moved by Deliver to
// AppendRows on the GUI thread, where the filter and the row limit are applied. A test message the
// page sends skips the Inbox, since its button handler already runs on the GUI thread. The
// destructor must stop the servicing before it clears the Inbox's page pointer, because a Deliver
// still queued may run after the page has gone.
struct CMsgLogBrowserPage::LogRow {
    QString time;
    QString messageClass;
    QString sender;
    QString receiver;
    int messageId = 0;
};

namespace {

// The order is shared with the header labels, the column shares and the texts AppendRows gives
// each item, so a new column has to be added in all of them at the same place.
enum LogColumn { kTime, kMessage, kSender, kReceiver, kMessageId };

QString Now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// Rows noted on the handling thread wait here for the GUI thread; one carried
// call at a time takes whatever has gathered. At most kMaxRows wait: the
// list would drop older ones anyway.
struct CMsgLogBrowserPage::Inbox {
    std::mutex lock;
    std::deque<LogRow> waiting;
    // Guarded by lock, like waiting. True from a successful Post until a Deliver empties the list,
    // so three messages noted before the event loop turns cost one carried call, which takes all
    // three rows.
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
            // Cleared under the same lock that empties the list. If it were cleared later, a row
            // noted in between would see a call still on its way, post none, and stay waiting
            // until another message came.
            inbox->carried = false;
        }
        // Outside the lock, so that filling the widget does not hold up the thread noting the next
        // message.
        if (inbox->page != nullptr)
            inbox->page->AppendRows(rows);
    }
};

CMsgLogBrowserPage::CMsgLogBrowserPage()
    : PropertyPage(norv::browser::IDD_MESSAGE_LOG), CComponent("CMsgLogBrowserPage"), m_Inbox(std::make_shared<Inbox>()),
      m_ReceiverName(QString::fromStdString(GetName()))
{
    m_Inbox->page = this;
    if (auto* post = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_POST_TEST))
        connect(post, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnPostTest);
    if (auto* shout = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_SHOUT_TEST))
        connect(shout, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnShoutTest);
    // The filter, placed as on the other pages, and Clear beside the test
    // buttons.
    auto* label = DialogBuilder::AddControl<QLabel>(this, "messageFilterLabel", 7, 230, 16, 8, DialogBuilder::FollowBottom);
    label->setText(QStringLiteral("Filter"));
    m_Filter = DialogBuilder::AddControl<QComboBox>(this, "messageFilter", 26, 229, 89, 12, DialogBuilder::FollowBottom);
    m_Filter->setEditable(true);
    // As tall as the field needs, like the template's combo boxes.
    m_Filter->resize(m_Filter->width(), m_Filter->sizeHint().height());
    DialogBuilder::SetAnchors(m_Filter, DialogBuilder::FollowBottom);
    // Typed text filters but is not added to the entries; these come from OfferClass alone.
    m_Filter->setInsertPolicy(QComboBox::NoInsert);
    m_Filter->addItem(QString::fromUtf8(kNoFilter));
    label->setBuddy(m_Filter);
    // Connected after the first entry is added, so that adding it does not run ApplyFilter.
    connect(m_Filter, &QComboBox::currentTextChanged, this, &CMsgLogBrowserPage::ApplyFilter);
    auto* clear = DialogBuilder::AddControl<QPushButton>(this, "messageClear", 237, 227, 58, 16,
                                                         DialogBuilder::FollowBottom | DialogBuilder::FollowRight);
    clear->setText(QStringLiteral("Clear"));
    connect(clear, &QPushButton::clicked, this, &CMsgLogBrowserPage::OnClear);
    DialogBuilder::OrderTabs(this);
}

CMsgLogBrowserPage::~CMsgLogBrowserPage() noexcept
{
    // Qt deletes the page directly, and its handlers use the page: it stops
    // before anything of it goes.
    StopServicing();
    // A Deliver still queued holds its own reference to the Inbox, finds null here and discards
    // its rows. Both run on the GUI thread, so the pointer needs no lock.
    m_Inbox->page = nullptr;
}

bool CMsgLogBrowserPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Message"), QStringLiteral("Sender"),
                           QStringLiteral("Receiver"), QStringLiteral("Id")});
    list->headerItem()->setTextAlignment(kMessageId, Qt::AlignRight | Qt::AlignVCenter);
    // The last column takes what the frame leaves, so no scroll bar appears
    // for the few pixels the shares do not cover.
    list->header()->setStretchLastSection(true);
    // One share for each column: 3 + 3 + 4 + 6 = 16 sixteenths of the room beyond the headings go
    // to the texts, and none to the id.
    norv::browser::ColumnShares::Keep(list, {3, 3, 4, 6, 0}, norv::browser::ColumnShares::Floor::Heading);
    return true;
}

std::string CMsgLogBrowserPage::MessageClassOf(CMessage& message)
{
    if (CObjectFactory* factory = message.GetFactory()) {
        if (const char* name = factory->GetCreatedObjectName())
            return name;
    }
    // The message is a reference to a polymorphic type, so this names its actual class, not
    // CMessage.
    const char* mangled = typeid(message).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails, the row shows the mangled name rather than nothing. The demangled
    // buffer comes from malloc, hence the free below, which accepts null.
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    constexpr std::string_view kNamespace = "lorvat::";
    // Matches at the start only: "lorvat::Test2Message" loses its first 8 characters and becomes
    // "Test2Message".
    if (name.rfind(kNamespace, 0) == 0)
        name.erase(0, kNamespace.size());
    return name;
}

void CMsgLogBrowserPage::NoteReceived(CMessage& message)
{
    // Read through the link: the sender may be going on another thread.
    QString senderName;
    message.GetSenderLink().Visit(
        [&senderName](CComponent& sender) { senderName = QString::fromStdString(sender.GetName()); });
    // The time is taken here, on the handling thread, so it tells when the message was handled
    // even if the GUI thread shows the row much later.
    LogRow row{Now(), QString::fromStdString(MessageClassOf(message)), senderName, m_ReceiverName,
               message.GetMsgId()};
    // Handled on the page's own thread (called directly there), the row goes
    // in at once.
    const bool onPageThread = QThread::currentThread() == thread();
    {
        std::lock_guard guard(m_Inbox->lock);
        // With 1000 rows waiting, the oldest goes and the new one makes it 1000 again, so a busy
        // GUI thread cannot let the list grow without bound.
        if (m_Inbox->waiting.size() >= static_cast<std::size_t>(kMaxRows))
            m_Inbox->waiting.pop_front();
        m_Inbox->waiting.push_back(std::move(row));
        if (!onPageThread && !m_Inbox->carried) {
            const std::shared_ptr<Inbox> inbox = m_Inbox;
            // Keeps the result of Post: when the call was dropped, the flag stays false, the row
            // stays waiting, and the next message tries again.
            m_Inbox->carried = GuiThread::Post([inbox] { Inbox::Deliver(inbox); });
        }
    }
    // After the lock is released, since Deliver takes the same mutex. Going through the Inbox puts
    // rows that were already waiting ahead of this one.
    if (onPageThread)
        Inbox::Deliver(m_Inbox);
}

void CMsgLogBrowserPage::AppendRows(const std::vector<LogRow>& rows)
{
    auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    if (list == nullptr)
        return;
    const QString filter = m_Filter->currentText();
    QList<QTreeWidgetItem*> items;
    for (const LogRow& row : rows) {
        auto* item = new QTreeWidgetItem(QStringList{row.time, row.messageClass, row.sender, row.receiver});
        item->setData(kMessageId, Qt::DisplayRole, row.messageId);
        item->setTextAlignment(kMessageId, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kReceiver, row.receiver);
        items.append(item);
        // Leaves the filter's text as it was, so the filter read before the loop still holds for
        // the rows below.
        OfferClass(row.messageClass);
    }
    list->addTopLevelItems(items);
    // Only once the items are in the list, because Qt ignores setHidden on an item that belongs to
    // no tree.
    for (QTreeWidgetItem* item : items)
        item->setHidden(!Passes(filter, item->text(kMessage)));
    // Hidden rows count too: 30 rows added to 990 make 1020, and the 20 oldest go. Taking an item
    // hands over its ownership, so it is deleted here.
    while (list->topLevelItemCount() > kMaxRows)
        delete list->takeTopLevelItem(0);
    list->scrollToBottom();
}

bool CMsgLogBrowserPage::Passes(const QString& filter, const QString& messageClass)
{
    // The whole name must match, case included: "Test" typed on the way to "TestMessage" hides the
    // rows of both test messages.
    return filter.isEmpty() || filter == QString::fromUtf8(kNoFilter) || filter == messageClass;
}

void CMsgLogBrowserPage::OfferClass(const QString& messageClass)
{
    if (m_Filter->findText(messageClass) >= 0)
        return;
    // Kept in order after the entry for every class; the text shown stays.
    const QSignalBlocker quiet(m_Filter);
    const QString shown = m_Filter->currentText();
    // Starts past the kNoFilter entry, which keeps index 0. With "Test2Message" at 1,
    // "TestMessage" goes in at 2, as '2' sorts before 'M'.
    int at = 1;
    while (at < m_Filter->count() && m_Filter->itemText(at) < messageClass)
        ++at;
    m_Filter->insertItem(at, messageClass);
    m_Filter->setCurrentIndex(m_Filter->findText(shown));
    // Text that is no entry gives index -1, which empties the field, so what the user had typed is
    // put back.
    if (m_Filter->currentText() != shown)
        m_Filter->setEditText(shown);
}

void CMsgLogBrowserPage::ApplyFilter(const QString& filter)
{
    auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        item->setHidden(!Passes(filter, item->text(kMessage)));
    }
}

void CMsgLogBrowserPage::OnClear()
{
    {
        // Rows still waiting go as well, or they would appear just after the list was cleared. A
        // call already queued then finds nothing to add, and carried is left alone.
        std::lock_guard guard(m_Inbox->lock);
        m_Inbox->waiting.clear();
    }
    DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST)->clear();
}

void CMsgLogBrowserPage::NoteSent(CMessage& message, const QString& receiver)
{
    // Appended directly, so it can stand above a row for a message received earlier that is still
    // waiting in the Inbox.
    AppendRows({LogRow{Now(), QString::fromStdString(MessageClassOf(message)), QString::fromStdString(GetName()),
                       receiver, message.GetMsgId()}});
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
    // A component that could not be created is skipped and its member stays null; the button
    // handlers check for that.
    if (member.Get() == nullptr)
        return;
    if (CMessageEngine* engine = GetMessageEngine())
        engine->RegisterComponentListener(this, member.Get());
}

CMessage* CMsgLogBrowserPage::MessageReceiver(CMessage* message)
{
    // Noted before it is handled, and for every class of message, not only the two tests. A null
    // message gets no row and falls through both casts to the base class.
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
    // Null both when nothing was created and when the object is of another class; object is kept
    // so that the latter can still be released.
    auto* message = dynamic_cast<Test2Message*>(object);
    if (message == nullptr || m_Echo.Get() == nullptr) {
        // Nothing to post, or nobody to post it to: the message goes again.
        if (object)
            object->ReleaseObject();
        return;
    }
    // Noted before it goes: once dispatched, it may be handled and gone.
    NoteSent(*message, QString::fromStdString(m_Echo->GetName()));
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
    QStringList listeners;
    // Names the components that exist. With none, the receiver reads just "shout: " and the
    // message is still dispatched.
    for (const SmartPtr<CComponent>* member : {&m_Echo, &m_FirstBeep, &m_SecondBeep}) {
        if (member->Get() != nullptr)
            listeners << QString::fromStdString((*member)->GetName());
    }
    NoteSent(*message, QStringLiteral("shout: ") + listeners.join(QStringLiteral(", ")));
    DispatchMessage(message);
}

} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "browser/MsgLogBrowserPage.h"

#include "browser/DialogBuilder.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectRegistry.h"

#include "FrameworkFixture.h"
#include "TestComponents.h"

#include <QPushButton>
#include <QTime>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

using lorvat::CMsgLogBrowserPage;
using testing::ModuleFactory;
using testing::Recorder;

using Seen = std::vector<std::string>;

// No scheduler runs here: what the page sends waits in the receivers'
// queues until the test drains them.
class MsgLogBrowserPageTest : public lorvat::test::FrameworkFixture {
protected:
    // The cast gives null both when the page has no echo and when the echo is not a Recorder, so
    // tests assert on it before use.
    Recorder* Echo() { return dynamic_cast<Recorder*>(m_Page->GetEcho()); }
    Recorder* FirstBeep() { return dynamic_cast<Recorder*>(m_Page->GetFirstBeep()); }
    Recorder* SecondBeep() { return dynamic_cast<Recorder*>(m_Page->GetSecondBeep()); }
    void Click(int id) { DialogBuilder::Control<QPushButton>(m_Page.get(), id)->click(); }

    // Optional, so that a test can drop this factory before the page is initialised and see how
    // the page does without the class.
    std::optional<ModuleFactory<Recorder>> m_EchoFactory{std::in_place, "CEcho", "Component"};
    ModuleFactory<Recorder> m_BeepFactory{"CMessageBeep", "Component"};
    ModuleFactory<lorvat::TestMessage> m_TestFactory{"TestMessage", "Unspecified"};
    std::optional<ModuleFactory<lorvat::Test2Message>> m_Test2Factory{std::in_place, "Test2Message", "Message"};
    // Declared last and so destroyed first: the page gives up its components while the factories
    // that made them still exist.
    std::unique_ptr<CMsgLogBrowserPage> m_Page = std::make_unique<CMsgLogBrowserPage>();
};

TEST_F(MsgLogBrowserPageTest, InitialisationCreatesTheThreeTestComponents)
{
    EXPECT_EQ(m_Page->GetName(), "CMsgLogBrowserPage");
    // The components are created in here, not in the page's constructor, so the factories must be
    // registered by now.
    m_Page->BaseInitialize(nullptr);
    ASSERT_NE(Echo(), nullptr);
    ASSERT_NE(FirstBeep(), nullptr);
    ASSERT_NE(SecondBeep(), nullptr);
    EXPECT_NE(FirstBeep(), SecondBeep());
    EXPECT_EQ(Echo()->GetName(), "CEcho");
    EXPECT_EQ(FirstBeep()->GetName(), "CMessageBeep");
    EXPECT_EQ(Echo()->GetCreator(), m_Page.get());
    // Each holds only the page's hold.
    EXPECT_EQ(Echo()->GetHoldCount(), 1);
    EXPECT_EQ(SecondBeep()->GetHoldCount(), 1);
}

TEST_F(MsgLogBrowserPageTest, ShoutTestQueuesOneTestMessageAtEachListener)
{
    m_Page->BaseInitialize(nullptr);
    Click(IDC_SHOUT_TEST);
    // The sender is part of each recorded entry, and a list of one also rules out a second
    // delivery.
    const Seen once{"TestMessage from CMsgLogBrowserPage"};
    EXPECT_EQ(Echo()->Drain(), once);
    EXPECT_EQ(FirstBeep()->Drain(), once);
    EXPECT_EQ(SecondBeep()->Drain(), once);
    // The page does not queue its own shout to itself.
    EXPECT_FALSE(m_Page->HasMessages());
}

TEST_F(MsgLogBrowserPageTest, PostTestQueuesOneTest2MessageAtTheEchoOnly)
{
    m_Page->BaseInitialize(nullptr);
    Click(IDC_POST_TEST);
    // The post goes to a single receiver, unlike the shout, so both beeps must stay empty.
    EXPECT_EQ(Echo()->Drain(), Seen{"Test2Message from CMsgLogBrowserPage"});
    EXPECT_TRUE(FirstBeep()->Drain().empty());
    EXPECT_TRUE(SecondBeep()->Drain().empty());
}

TEST_F(MsgLogBrowserPageTest, TestMessagesThatComeBackAreShownAndOthersAreNot)
{
    m_Page->BaseInitialize(nullptr);
    auto* test = new lorvat::TestMessage;
    auto* test2 = new lorvat::Test2Message;
    auto* other = new lorvat::Test3Message;
    for (lorvat::CMessage* message : std::vector<lorvat::CMessage*>{test, test2, other}) {
        message->HoldObject();
        // Dispatching only queues the message at the page; nothing is handled until the loop
        // below.
        lorvat::CMessageEngine::DispatchMessage(m_Page.get(), message);
    }
    while (m_Page->HasMessages())
        m_Page->HandleNextMessage();
    // Three messages give two boxes, in the order sent; Test3Message is received without one.
    EXPECT_EQ(m_Output.Boxes(), (Seen{"Test Message Received in CMsgLogBrowserPage",
                                      "Test2 Message Received in CMsgLogBrowserPage"}));
}

// Every message received gets a row: when, which class, from whom.
TEST_F(MsgLogBrowserPageTest, EachMessageReceivedGetsARowWithTimeClassAndSender)
{
    m_Page->BaseInitialize(nullptr);
    m_Page->Activate();
    auto* test = new lorvat::TestMessage;
    // Only the first message gets a sender, so the second row can show what an absent one looks
    // like.
    test->SetSender(Echo());
    auto* other = new lorvat::Test3Message;
    for (lorvat::CMessage* message : std::vector<lorvat::CMessage*>{test, other}) {
        message->HoldObject();
        lorvat::CMessageEngine::DispatchMessage(m_Page.get(), message);
    }
    while (m_Page->HasMessages())
        m_Page->HandleNextMessage();
    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    // Test3Message opens no box, yet it has a row like the other.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Time"));
    // The time of arrival is not known to the test, so only its form is checked, down to the
    // milliseconds.
    EXPECT_TRUE(QTime::fromString(list->topLevelItem(0)->text(0), QStringLiteral("HH:mm:ss.zzz")).isValid());
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("TestMessage"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("CEcho"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Test3Message"));
    // Without a sender the column is empty, and the row is still made.
    EXPECT_EQ(list->topLevelItem(1)->text(2), QString());
}

TEST_F(MsgLogBrowserPageTest, TheListKeepsTheNewestRowsOnly)
{
    // The page is activated but not initialised, so the list has to work without the test
    // components.
    m_Page->Activate();
    // Five messages more than the limit, so the final count is right only if rows have been
    // dropped.
    for (int i = 0; i < CMsgLogBrowserPage::kMaxRows + 5; ++i) {
        auto* message = new lorvat::TestMessage;
        message->SetIndex(i);
        // The test's own hold keeps the message alive while the page handles it, and the release
        // after the call gives it up. No queue is involved here.
        message->HoldObject();
        m_Page->HandleMessage(message);
        message->ReleaseObject();
    }
    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    EXPECT_EQ(list->topLevelItemCount(), CMsgLogBrowserPage::kMaxRows);
}

// A page whose initialisation can be run again.
class ReinitialisablePage : public CMsgLogBrowserPage {
public:
    // Calls Initialize directly, without going through BaseInitialize a second time.
    void InitializeAgain() { Initialize(); }
};

TEST_F(MsgLogBrowserPageTest, SecondInitialisationIsRefusedAndKeepsTheFirstComponents)
{
    // A page of its own; the fixture's page is never initialised in this test, so it adds nothing
    // to the counts below.
    ReinitialisablePage page;
    page.BaseInitialize(nullptr);
    lorvat::CComponent* echo = page.GetEcho();
    ASSERT_NE(echo, nullptr);
    // Assigning over a component pointer that is already set throws, which leaves the first
    // component in place.
    EXPECT_THROW(page.InitializeAgain(), lorvat::BadCopyOverSmartPointer);
    EXPECT_EQ(page.GetEcho(), echo);
    // Still the page's single hold: the refused attempt neither added one nor released it.
    EXPECT_EQ(echo->GetHoldCount(), 1);
    // Nothing was made for the refused assignment, and the first echo is still filed.
    EXPECT_EQ(Recorder::Live(), 3);
    std::list<lorvat::CBaseObject*> echoes;
    // A second echo left over in the registry would show up as a further entry in this list.
    m_Registry->FindObjects("CEcho", echoes);
    EXPECT_EQ(echoes, std::list<lorvat::CBaseObject*>{echo});
}

TEST_F(MsgLogBrowserPageTest, WithoutTheTestClassesTheButtonsSendNothing)
{
    // Both factories go before BaseInitialize, since that is where the page asks for its
    // components.
    m_EchoFactory.reset();
    m_Test2Factory.reset();
    m_Page->BaseInitialize(nullptr);
    EXPECT_EQ(Echo(), nullptr);
    ASSERT_NE(FirstBeep(), nullptr);
    // The post lacks both its message class and its receiver, and must come to nothing without
    // throwing.
    Click(IDC_POST_TEST);
    Click(IDC_SHOUT_TEST);
    // The shout reaches the listeners there are.
    EXPECT_EQ(FirstBeep()->Drain(), Seen{"TestMessage from CMsgLogBrowserPage"});
}

} // namespace
} // namespace norv::browser

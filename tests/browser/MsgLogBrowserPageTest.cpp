// SPDX-License-Identifier: MIT
#include "browser/MsgLogBrowserPage.h"

#include "browser/DialogBuilder.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include "FrameworkFixture.h"
#include "TestComponents.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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
    // The cast gives null both when the page has no such component and when the component is not a
    // Recorder, so a null here does not tell the two apart.
    Recorder* Echo() { return dynamic_cast<Recorder*>(m_Page->GetEcho()); }
    Recorder* FirstBeep() { return dynamic_cast<Recorder*>(m_Page->GetFirstBeep()); }
    Recorder* SecondBeep() { return dynamic_cast<Recorder*>(m_Page->GetSecondBeep()); }
    // A click as the mouse gives it, in the middle of the button.
    void Click(int id) { QTest::mouseClick(DialogBuilder::Control<QPushButton>(m_Page.get(), id), Qt::LeftButton); }
    QTreeWidget* List() { return DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST); }
    // The rows shown: class, sender and receiver of each.
    Seen Shown()
    {
        // topLevelItemCount counts hidden rows too, so the isHidden test is what makes this the
        // filtered view. An empty cell stays as an empty field: a Test3Message without a sender
        // gives "Test3Message||CMsgLogBrowserPage".
        Seen rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = List()->topLevelItem(i);
            if (!row->isHidden())
                rows.push_back((row->text(1) + "|" + row->text(2) + "|" + row->text(3)).toStdString());
        }
        return rows;
    }
    // Hands the message straight to HandleMessage, past the queue, so its effect on the list can
    // be checked as soon as this returns. The hold spans the call: a hold taken and dropped inside
    // it cannot bring the count to zero while the message is in use.
    void Receive(lorvat::CMessage* message)
    {
        message->HoldObject();
        m_Page->HandleMessage(message);
        message->ReleaseObject();
    }

    // Optional, so that a test can take the class away with reset() before the page is
    // initialised.
    std::optional<ModuleFactory<Recorder>> m_EchoFactory{std::in_place, "CEcho", "Component"};
    // One factory serves both beeps: the page makes two objects of this class.
    ModuleFactory<Recorder> m_BeepFactory{"CMessageBeep", "Component"};
    ModuleFactory<lorvat::TestMessage> m_TestFactory{"TestMessage", "Unspecified"};
    std::optional<ModuleFactory<lorvat::Test2Message>> m_Test2Factory{std::in_place, "Test2Message", "Message"};
    // Declared last and so destroyed first: the page and the components it made go while their
    // factories still exist.
    std::unique_ptr<CMsgLogBrowserPage> m_Page = std::make_unique<CMsgLogBrowserPage>();
};

TEST_F(MsgLogBrowserPageTest, InitialisationCreatesTheThreeTestComponents)
{
    // Checked before BaseInitialize, as the name is there from construction on. The components are
    // made only by the initialisation.
    EXPECT_EQ(m_Page->GetName(), "CMsgLogBrowserPage");
    m_Page->BaseInitialize(nullptr);
    ASSERT_NE(Echo(), nullptr);
    ASSERT_NE(FirstBeep(), nullptr);
    ASSERT_NE(SecondBeep(), nullptr);
    // Both beeps carry the same name, so only their addresses show that they are two objects.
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
    // Comparing the whole vector checks the number as well as the text: a second copy of the
    // message at a listener would fail the test.
    const Seen once{"TestMessage from CMsgLogBrowserPage"};
    EXPECT_EQ(Echo()->Drain(), once);
    EXPECT_EQ(FirstBeep()->Drain(), once);
    EXPECT_EQ(SecondBeep()->Drain(), once);
    // The shout must not come back to the page that sent it.
    EXPECT_FALSE(m_Page->HasMessages());
}

TEST_F(MsgLogBrowserPageTest, PostTestQueuesOneTest2MessageAtTheEchoOnly)
{
    m_Page->BaseInitialize(nullptr);
    Click(IDC_POST_TEST);
    // Drain returns what was waiting at the echo; the two beeps must have nothing to return.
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
    // Dispatching only puts the three messages in the page's queue. Each is given a hold first.
    for (lorvat::CMessage* message : std::vector<lorvat::CMessage*>{test, test2, other}) {
        message->HoldObject();
        lorvat::CMessageEngine::DispatchMessage(m_Page.get(), message);
    }
    // With no scheduler running, the test takes the scheduler's part and handles the queue one
    // message at a time until it is empty.
    while (m_Page->HasMessages())
        m_Page->HandleNextMessage();
    // The boxes appear in the order of dispatch. The Test3Message was handled as well but adds no
    // box, hence two entries for three messages.
    EXPECT_EQ(m_Output.Boxes(), (Seen{"Test Message Received in CMsgLogBrowserPage",
                                      "Test2 Message Received in CMsgLogBrowserPage"}));
}

// Every message received gets a row: when, which class, from whom.
TEST_F(MsgLogBrowserPageTest, EachMessageReceivedGetsARowWithTimeClassAndSender)
{
    m_Page->BaseInitialize(nullptr);
    // The tests that look at rows activate the page before the first message arrives.
    m_Page->Activate();
    auto* test = new lorvat::TestMessage;
    // Only the first message gets a sender; the second has none, so its sender cell must be empty.
    test->SetSender(Echo());
    auto* other = new lorvat::Test3Message;
    for (lorvat::CMessage* message : std::vector<lorvat::CMessage*>{test, other}) {
        message->HoldObject();
        lorvat::CMessageEngine::DispatchMessage(m_Page.get(), message);
    }
    while (m_Page->HasMessages())
        m_Page->HandleNextMessage();
    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Time"));
    // fromString returns an invalid time when the text does not fit the pattern. This checks the
    // format of the cell, down to the milliseconds, and not which time it shows.
    EXPECT_TRUE(QTime::fromString(list->topLevelItem(0)->text(0), QStringLiteral("HH:mm:ss.zzz")).isValid());
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("TestMessage"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("CEcho"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Test3Message"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QString());
}

// What the page sends is listed too, before it goes, with its receiver and
// the id the receiver sees.
TEST_F(MsgLogBrowserPageTest, SentMessagesGetARowWithTheirReceiverAndId)
{
    m_Page->BaseInitialize(nullptr);
    m_Page->Activate();
    // Posting before shouting fixes the order of the rows: the post is row 0 and the shout is row
    // 1.
    Click(IDC_POST_TEST);
    Click(IDC_SHOUT_TEST);
    // A shout gets one row however many listeners it has; their names are joined in the receiver
    // cell.
    EXPECT_EQ(Shown(), (Seen{"Test2Message|CMsgLogBrowserPage|CEcho",
                             "TestMessage|CMsgLogBrowserPage|shout: CEcho, CMessageBeep, CMessageBeep"}));
    EXPECT_EQ(List()->headerItem()->text(3), QStringLiteral("Receiver"));
    EXPECT_EQ(List()->headerItem()->text(4), QStringLiteral("Id"));
    // The messages wait in the recorders' queues, so these are drained before their ids are read.
    Echo()->Drain();
    FirstBeep()->Drain();
    SecondBeep()->Drain();
    ASSERT_EQ(Echo()->Ids().size(), 2u);
    // The echo got both messages, the post first, so its id 0 belongs to row 0. The beep got the
    // shout alone, so its first id belongs to row 1.
    EXPECT_EQ(List()->topLevelItem(0)->data(4, Qt::DisplayRole).toInt(), Echo()->Ids()[0]);
    EXPECT_EQ(List()->topLevelItem(1)->data(4, Qt::DisplayRole).toInt(), FirstBeep()->Ids().at(0));
    // The post and the shout are separate messages and must not share an id.
    EXPECT_NE(Echo()->Ids()[0], Echo()->Ids()[1]);
}

TEST_F(MsgLogBrowserPageTest, ClearEmptiesTheListAndLaterMessagesStillArrive)
{
    // The page is not initialised here, so it has no test components; received messages are listed
    // all the same.
    m_Page->Activate();
    Receive(new lorvat::TestMessage);
    Receive(new lorvat::Test3Message);
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    // This button is found by its object name, not by a resource id as the other buttons are.
    QTest::mouseClick(m_Page->findChild<QPushButton*>(QStringLiteral("messageClear")), Qt::LeftButton);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    Receive(new lorvat::Test3Message);
    EXPECT_EQ(Shown(), Seen{"Test3Message||CMsgLogBrowserPage"});
}

// The filter offers "Message" and every class seen; typed or chosen, it
// shows that class's rows, those that arrive later included.
TEST_F(MsgLogBrowserPageTest, FilterShowsTheRowsOfOneMessageClass)
{
    m_Page->Activate();
    Receive(new lorvat::TestMessage);
    Receive(new lorvat::Test3Message);
    auto* filter = m_Page->findChild<QComboBox*>(QStringLiteral("messageFilter"));
    ASSERT_NE(filter, nullptr);
    QStringList offered;
    for (int i = 0; i < filter->count(); ++i)
        offered << filter->itemText(i);
    // "Message" comes first and the classes follow by name, not by arrival: Test3Message came
    // second but precedes TestMessage, because '3' sorts before 'M'.
    EXPECT_EQ(offered, (QStringList{"Message", "Test3Message", "TestMessage"}));

    // With everything selected the first key replaces the old text; otherwise the typed name would
    // be joined to it and match no class.
    filter->lineEdit()->selectAll();
    QTest::keyClicks(filter->lineEdit(), QStringLiteral("Test3Message"));
    EXPECT_EQ(Shown(), Seen{"Test3Message||CMsgLogBrowserPage"});
    // One message of each class arrives under the filter, and only the Test3Message may add to the
    // rows shown.
    Receive(new lorvat::TestMessage);
    Receive(new lorvat::Test3Message);
    EXPECT_EQ(Shown(), (Seen{"Test3Message||CMsgLogBrowserPage", "Test3Message||CMsgLogBrowserPage"}));
    EXPECT_EQ(filter->currentText(), QStringLiteral("Test3Message")) << "the typed text stays as classes come";

    // Entry 0 is "Message", which lets every class through. All four rows are back, two from
    // before the filter and two from under it, so filtering discards nothing.
    filter->setCurrentIndex(0);
    EXPECT_EQ(Shown().size(), 4u);
}

TEST_F(MsgLogBrowserPageTest, TheListKeepsTheNewestRowsOnly)
{
    m_Page->Activate();
    // Five messages more than the limit: the count can only stay at kMaxRows if older rows are
    // dropped as new ones come.
    for (int i = 0; i < CMsgLogBrowserPage::kMaxRows + 5; ++i) {
        auto* message = new lorvat::TestMessage;
        message->SetIndex(i);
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
    // Initialize is called from inside a derived class, which gives the test a public way to run
    // it a second time.
    void InitializeAgain() { Initialize(); }
};

TEST_F(MsgLogBrowserPageTest, SecondInitialisationIsRefusedAndKeepsTheFirstComponents)
{
    // The test uses a page of its own and leaves the fixture's page uninitialised. The three live
    // recorders counted below are therefore this page's echo and two beeps.
    ReinitialisablePage page;
    page.BaseInitialize(nullptr);
    lorvat::CComponent* echo = page.GetEcho();
    ASSERT_NE(echo, nullptr);
    // The refusal comes as an exception, and the page must be unchanged after it: same echo, still
    // with a single hold.
    EXPECT_THROW(page.InitializeAgain(), lorvat::BadCopyOverSmartPointer);
    EXPECT_EQ(page.GetEcho(), echo);
    EXPECT_EQ(echo->GetHoldCount(), 1);
    // Nothing was made for the refused assignment, and the first echo is still filed.
    EXPECT_EQ(Recorder::Live(), 3);
    std::list<lorvat::CBaseObject*> echoes;
    // Comparing with a list of one pointer shows both that the first echo is still registered and
    // that no second one is.
    m_Registry->FindObjects("CEcho", echoes);
    EXPECT_EQ(echoes, std::list<lorvat::CBaseObject*>{echo});
}

TEST_F(MsgLogBrowserPageTest, WithoutTheTestClassesTheButtonsSendNothing)
{
    // Both factories must go before BaseInitialize, because that is when the page creates its
    // components. The factories for the beeps and for TestMessage stay.
    m_EchoFactory.reset();
    m_Test2Factory.reset();
    m_Page->BaseInitialize(nullptr);
    EXPECT_EQ(Echo(), nullptr);
    ASSERT_NE(FirstBeep(), nullptr);
    // Here both the receiver and the message class are absent, and the click must simply have no
    // effect.
    Click(IDC_POST_TEST);
    Click(IDC_SHOUT_TEST);
    // The shout reaches the listeners there are.
    EXPECT_EQ(FirstBeep()->Drain(), Seen{"TestMessage from CMsgLogBrowserPage"});
}

} // namespace
} // namespace norv::browser

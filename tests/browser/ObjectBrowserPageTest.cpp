// SPDX-License-Identifier: MIT
#include "browser/ObjectBrowserPage.h"

#include "browser/DialogBuilder.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/messaging/StandardMessages.h"

#include "FrameworkFixture.h"
#include "GuiTestSupport.h"
#include "TestComponents.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

using Row = CObjectBrowserPage::Row;
using norv::browser::ActivityGraph;
using testing::ModuleFactory;
using testing::PumpUntil;
using testing::Recorder;

// The tests create objects through the two factories and read back what the page lists. Each
// object in m_Made carries one hold that belongs to the test and is released in TearDown.
class ObjectBrowserPageTest : public lorvat::test::FrameworkFixture {
protected:
    void TearDown() override
    {
        // The order matters: the page goes before the objects it lists, and the objects are
        // released before the base fixture is taken down. The factories are members and outlive
        // all of this.
        m_Page.reset();
        for (lorvat::CBaseObject* object : m_Made)
            object->ReleaseObject();
        FrameworkFixture::TearDown();
    }

    // Creates an object and files it for release in TearDown. A test that releases such an object
    // itself must also remove it from m_Made, or it would be released twice.
    template <class Factory>
    lorvat::CBaseObject* Make(Factory& factory)
    {
        m_Made.push_back(factory.CreateNewObject(nullptr));
        return m_Made.back();
    }

    // The rows the page lists, but the engine's, which every test has.
    std::vector<Row> Listed()
    {
        std::vector<Row> rows = m_Page->ListedRows();
        // The engine's row is dropped from this copy only. The page still lists it and counts it
        // in its total.
        std::erase_if(rows, [](const Row& row) { return row.name == "CMessageEngine"; });
        return rows;
    }
    // Names come in the order of the page's rows, and duplicates are kept: two recorders give the
    // same name twice.
    std::vector<std::string> ListedNames()
    {
        std::vector<std::string> names;
        for (const Row& row : Listed())
            names.push_back(row.name);
        return names;
    }
    QComboBox* Filter() { return DialogBuilder::Control<QComboBox>(m_Page.get(), IDC_TYPE_FILTER); }
    QString Total() { return DialogBuilder::Control<QLabel>(m_Page.get(), IDC_TOTAL_COUNT)->text(); }

    // The class and type names are used by these tests alone, so filtering by type singles out the
    // objects a test made.
    ModuleFactory<Recorder> m_RecorderFactory{"ObjectPageRecorder", "ObjectPageComponents"};
    ModuleFactory<lorvat::TestMessage> m_MessageFactory{"ObjectPageMessage", "ObjectPageMessages"};
    std::vector<lorvat::CBaseObject*> m_Made;
    std::unique_ptr<CObjectBrowserPage> m_Page = std::make_unique<CObjectBrowserPage>();
};

TEST_F(ObjectBrowserPageTest, ListsEveryLiveObjectWithItsClassTypeHoldsAndQueue)
{
    auto* recorder = dynamic_cast<Recorder*>(Make(m_RecorderFactory));
    lorvat::CBaseObject* message = Make(m_MessageFactory);
    // The queue takes over a hold instead of adding one. One hold from creation and one from here
    // make the 2 expected below: the queue's goes with Drain, the test's in TearDown.
    message->HoldObject();
    recorder->EnqueueMessage(dynamic_cast<lorvat::CMessage*>(message));
    m_Page->Activate();

    const std::vector<Row> rows = Listed();
    ASSERT_EQ(rows.size(), 2u);
    // The message is listed ahead of the recorder although it was made after it, so the indexes
    // below do not follow the order of creation.
    EXPECT_EQ(rows[0].name, "ObjectPageMessage");
    EXPECT_EQ(rows[0].className, "ObjectPageMessage");
    EXPECT_EQ(rows[0].type, "ObjectPageMessages");
    EXPECT_EQ(rows[0].holds, 2) << "the test's and the queue's, not the page's own";
    // -1 stands for "has no queue" and so differs from 0, an empty queue.
    EXPECT_EQ(rows[0].queued, -1) << "not a component";
    EXPECT_EQ(rows[1].name, "ObjectPageRecorder");
    EXPECT_EQ(rows[1].holds, 1);
    EXPECT_EQ(rows[1].queued, 1);
    EXPECT_EQ(rows[1].scheduler, "") << "no scheduler runs here";
    // Compared with ListedRows and not with Listed, because the total includes the engine's row.
    EXPECT_EQ(Total(), QString::number(m_Page->ListedRows().size()));
    EXPECT_EQ(DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST)->headerItem()->text(4),
              QStringLiteral("Scheduler"));
    // Empties the queue, and with it the queue's hold on the message, before TearDown releases the
    // objects.
    recorder->Drain();
}

// The counters are read at every refresh, not kept from the first listing;
// an object that is not a component leaves their cells empty.
TEST_F(ObjectBrowserPageTest, ShowsAComponentsCountersAsTheyStandAtTheRefresh)
{
    auto* recorder = dynamic_cast<Recorder*>(Make(m_RecorderFactory));
    Make(m_MessageFactory);
    m_Page->Activate();
    ASSERT_EQ(Listed().size(), 2u);
    EXPECT_EQ(Listed()[1].handled, 0);

    constexpr int kHandled = 3;
    for (int i = 0; i < kHandled; ++i) {
        // Not made with Make: the message's only hold passes to the queue, so it is gone once
        // handled. That is why two rows are expected after the refresh and not five.
        auto* message = dynamic_cast<lorvat::CMessage*>(m_MessageFactory.CreateNewObject(nullptr));
        recorder->EnqueueMessage(message);
    }
    // All three messages are queued before the first is handled, which takes the high-water mark
    // to 3. Handling each one as it came would leave it at 1.
    recorder->Drain();
    m_Page->Refresh();

    const std::vector<Row> rows = Listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].handled, -1) << "not a component";
    // A message has no counters, and -1 marks that for each of them; a component that has done
    // nothing shows 0, as the recorder did above.
    EXPECT_EQ(rows[0].highWater, -1);
    EXPECT_EQ(rows[0].longestHandlingUs, -1);
    EXPECT_EQ(rows[0].exceptions, -1);
    EXPECT_EQ(rows[1].name, "ObjectPageRecorder");
    EXPECT_EQ(rows[1].handled, kHandled);
    EXPECT_EQ(rows[1].highWater, kHandled);
    EXPECT_EQ(rows[1].exceptions, 0);
    // The queue is empty again while the high-water mark stays at 3.
    EXPECT_EQ(rows[1].queued, 0);
    const QTreeWidget* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    EXPECT_EQ(list->headerItem()->text(6), QStringLiteral("Handled"));
    EXPECT_EQ(list->headerItem()->text(9), QStringLiteral("Exceptions"));
}

TEST_F(ObjectBrowserPageTest, FilterOffersTheTypesPresentAndTheTotalCountsWhatIsListed)
{
    Make(m_RecorderFactory);
    Make(m_RecorderFactory);
    Make(m_MessageFactory);
    m_Page->Activate();
    QStringList offered;
    for (int i = 0; i < Filter()->count(); ++i)
        offered << Filter()->itemText(i);
    // "Object" heads the list and stands for no restriction; choosing entry 0 at the end of the
    // test brings back all three objects.
    EXPECT_EQ(offered.front(), QStringLiteral("Object"));
    EXPECT_TRUE(offered.contains(QStringLiteral("ObjectPageComponents")));
    EXPECT_TRUE(offered.contains(QStringLiteral("ObjectPageMessages")));

    // Choosing a type refilters at once, without a call to Refresh. The engine is of another type,
    // so the total is exactly the two recorders.
    Filter()->setCurrentIndex(Filter()->findText(QStringLiteral("ObjectPageComponents")));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"ObjectPageRecorder", "ObjectPageRecorder"}));
    EXPECT_EQ(Total(), QStringLiteral("2"));
    // A type typed into the field filters as well.
    Filter()->setEditText(QStringLiteral("ObjectPageMessages"));
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"ObjectPageMessage"});
    EXPECT_EQ(Total(), QStringLiteral("1"));
    Filter()->setCurrentIndex(0);
    // Three is what Listed leaves after taking out the engine: two recorders and one message.
    EXPECT_EQ(ListedNames().size(), 3u);
}

// On screen the list follows the registry by itself; hidden, it is left.
TEST_F(ObjectBrowserPageTest, FollowsTheRegistryWhileShownAndOnlyThen)
{
    m_Page->Activate();
    m_Page->show();
    EXPECT_TRUE(m_Page->IsRefreshing());
    Make(m_MessageFactory);
    // No Refresh is called here. The page's timer has to do it, and it can only fire while
    // PumpUntil turns the event loop.
    EXPECT_TRUE(PumpUntil([&] { return ListedNames() == std::vector<std::string>{"ObjectPageMessage"}; }, 3000));
    m_Made.back()->ReleaseObject();
    // The test has just given up its hold, so the entry must go too, or TearDown would release a
    // destroyed object.
    m_Made.pop_back();
    EXPECT_TRUE(PumpUntil([&] { return ListedNames().empty(); }, 3000));

    m_Page->hide();
    EXPECT_FALSE(m_Page->IsRefreshing());
    Make(m_MessageFactory);
    // Three intervals are long enough for a timer still running to have listed the new message.
    QTest::qWait(3 * CObjectBrowserPage::kRefreshIntervalMs);
    EXPECT_TRUE(ListedNames().empty());
}

TEST_F(ObjectBrowserPageTest, PrintObjectsWritesTheListingToTheDebugOutput)
{
    Make(m_RecorderFactory);
    m_Page->Activate();
    // Narrowing the list to one type keeps the engine's row out of the output, so the expected
    // text is a heading and a single line.
    Filter()->setEditText(QStringLiteral("ObjectPageComponents"));
    DialogBuilder::Control<QPushButton>(m_Page.get(), IDC_PRINT_OBJECTS)->click();
    // The fields are name, class, type, holds, scheduler and queue length. An empty scheduler name
    // is written as "no scheduler".
    EXPECT_EQ(m_Output.Debug(), "Objects listed : 1\nObjectPageRecorder -- ObjectPageRecorder -- ObjectPageComponents -- "
                                "1 holds -- no scheduler -- 0 queued\n");
}

// The listing holds each object only while it reads it: the owner's release
// destroys the object at once, and the row goes at the next refresh.
TEST_F(ObjectBrowserPageTest, ListingKeepsNoHoldOfItsOwn)
{
    lorvat::CBaseObject* message = Make(m_MessageFactory);
    m_Page->Activate();
    EXPECT_EQ(message->GetHoldCount(), 1);
    message->ReleaseObject();
    // The message was the only entry and is already destroyed, so nothing may be left for TearDown
    // to release.
    m_Made.clear();
    m_Page->Refresh();
    EXPECT_TRUE(ListedNames().empty());
}

// A click on a component's row gives the graph that component; its queue
// and its handling as the refreshes read them.
TEST_F(ObjectBrowserPageTest, GraphShowsTheClickedComponentsQueueAndHandlingRate)
{
    auto* recorder = dynamic_cast<Recorder*>(Make(m_RecorderFactory));
    m_Page->Activate();
    m_Page->show();
    // The click below needs a window on screen, where the rows have been laid out and have real
    // positions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Page.get()));
    const ActivityGraph* graph = m_Page->Graph();
    EXPECT_TRUE(graph->Component().isEmpty()) << "nothing chosen yet";

    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    const QList<QTreeWidgetItem*> rows = list->findItems(QStringLiteral("ObjectPageRecorder"), Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(rows.front()).center());
    EXPECT_EQ(graph->Component(), QStringLiteral("ObjectPageRecorder"));

    for (int i = 0; i < 3; ++i)
        recorder->EnqueueMessage(dynamic_cast<lorvat::CMessage*>(m_MessageFactory.CreateNewObject(nullptr)));
    // This refresh takes a reading with three messages queued and none of them handled yet.
    m_Page->Refresh();
    // Two readings at the same moment give no rate, so some time has to pass. Three messages over
    // 20 ms would be 150 per second; the test only asks for more than 0.
    QTest::qWait(20);
    recorder->Drain();
    m_Page->Refresh();
    // The queue is empty by now; the peak still comes from the earlier reading.
    EXPECT_EQ(graph->PeakQueued(), 3);
    EXPECT_GT(graph->PeakRate(), 0.0);
    EXPECT_EQ(graph->Component(), QStringLiteral("ObjectPageRecorder")) << "the choice stays across refreshes";
    m_Page->hide();
}

// Behind another page of a browser on screen the page keeps taking the
// graph's readings, without touching its list; with the browser hidden it
// stops.
TEST_F(ObjectBrowserPageTest, KeepsReadingBehindAnotherPageWhileTheBrowserIsOnScreen)
{
    auto* recorder = dynamic_cast<Recorder*>(Make(m_RecorderFactory));
    QWidget browser;
    // The page is the fixture's: it leaves the window before the window goes.
    struct Borrowed {
        QWidget* page;
        // A widget deletes its children, but the page belongs to m_Page. This object is declared
        // after the browser and so destroyed before it, which detaches the page in time, also when
        // an ASSERT leaves the test early.
        ~Borrowed() { page->setParent(nullptr); }
    } borrowed{m_Page.get()};
    m_Page->setParent(&browser);
    m_Page->Activate();
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    // Selecting the row is enough to choose the component for the graph; no mouse click is needed.
    list->findItems(QStringLiteral("ObjectPageRecorder"), Qt::MatchExactly, 0).front()->setSelected(true);
    const std::size_t before = m_Page->Graph()->ReadingCount();

    m_Page->hide();
    // Hidden itself, the page goes on because its window is still visible. A page that is its own
    // window stops when hidden.
    EXPECT_TRUE(m_Page->IsRefreshing());
    recorder->EnqueueMessage(dynamic_cast<lorvat::CMessage*>(m_MessageFactory.CreateNewObject(nullptr)));
    QTest::qWait(3 * CObjectBrowserPage::kRefreshIntervalMs);
    // The recorder really has one message queued. The old 0 shows that the rows were not
    // refreshed, and index 0 is still the recorder because the new message is not listed either.
    EXPECT_EQ(Listed()[0].queued, 0) << "the list is left as it was";
    m_Page->show();
    // Three intervals have passed but only two new readings are required, which leaves room for a
    // late timer.
    EXPECT_GE(m_Page->Graph()->ReadingCount(), before + 2);
    EXPECT_EQ(m_Page->Graph()->PeakQueued(), 1) << "read while the page was behind";

    browser.hide();
    EXPECT_FALSE(m_Page->IsRefreshing());
    // Handles the message still queued, so that none is left at the recorder when TearDown
    // releases it.
    recorder->Drain();
}

// A page refreshed far more often than its timer does (typing in the filter
// refreshes at every key) still keeps a bounded number of readings.
TEST_F(ObjectBrowserPageTest, ReadingsStayBoundedHoweverOftenThePageRefreshes)
{
    Make(m_RecorderFactory);
    m_Page->Activate();
    auto* list = DialogBuilder::Control<QTreeWidget>(m_Page.get(), IDC_OBJECT_LIST);
    list->findItems(QStringLiteral("ObjectPageRecorder"), Qt::MatchExactly, 0).front()->setSelected(true);
    // The loop refreshes without turning the event loop, so the readings lie close together in
    // time. A limit on their age alone would not bound them.
    for (std::size_t i = 0; i < CObjectBrowserPage::kMaxReadings + 100; ++i)
        m_Page->Refresh();
    EXPECT_EQ(m_Page->Graph()->ReadingCount(), CObjectBrowserPage::kMaxReadings);
}

TEST(ActivityGraph, RatesAreMessagesPerSecondBetweenReadings)
{
    using Reading = ActivityGraph::Reading;
    // Hides the outer Row within this test: here a row is a list of readings and the rates
    // expected from it.
    struct Row {
        std::deque<Reading> readings;
        std::vector<double> rates;
    };
    // A reading is time in ms, queue length and messages handled so far. In the third case 10
    // messages in 500 ms and then 20 in 1000 ms both give 20 per second. With fewer than two
    // readings there is no pair and so no rate.
    const Row rows[] = {
        {{}, {}},
        {{{0, 0, 0}}, {}},
        {{{0, 0, 0}, {500, 2, 10}, {1500, 0, 30}}, {20, 20}},
        // Two readings at one moment give no rate; a counter that went back
        // (another object under the same row) counts as nothing handled.
        {{{0, 0, 5}, {0, 0, 9}, {1000, 0, 2}}, {0}},
    };
    for (const Row& row : rows) {
        std::vector<double> rates;
        for (const ActivityGraph::RatePoint& point : ActivityGraph::Rates(row.readings))
            rates.push_back(point.perSecond);
        EXPECT_EQ(rates, row.rates) << row.readings.size() << " readings";
    }
}

TEST_F(ObjectBrowserPageTest, IsCreatableByClass)
{
    // newInstance gives null unless the class has an invokable constructor that takes no
    // arguments. The cast of a null pointer is null as well, so the one check covers both
    // failures.
    std::unique_ptr<QObject> page(CObjectBrowserPage::staticMetaObject.newInstance());
    ASSERT_NE(qobject_cast<CObjectBrowserPage*>(page.get()), nullptr);
}

} // namespace
} // namespace norv::browser

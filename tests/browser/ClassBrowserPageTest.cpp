// SPDX-License-Identifier: MIT
#include "browser/ClassBrowserPage.h"

#include "browser/DialogBuilder.h"
#include "browser/PropertySheet.h"
#include "norv/components/ClassRegistry.h"
#include "norv/messaging/StandardMessages.h"

#include "FrameworkFixture.h"
#include "GuiTestSupport.h"
#include "TestComponents.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

using lorvat::CClassBrowserPage;
using lorvat::TestMessage;
using testing::LocalFactory;
using testing::ModuleFactory;

// Drives the class list page through its real widgets and checks what a user would see: rows,
// counts, filter, tooltips and sort arrow. The fixture adds five classes of its own to the
// registry's, fills the page by activating it and shows it; tests then pick a type, click headings
// or switch tabs, and read the texts back out of the widgets. Exact row orders are checked on the
// four classes of one private type, since the full list holds whatever else is registered. Sort
// directions are kept by column and restart with each fill, so a test's clicks count from its
// latest fill.
constexpr const char* kRowType = "BrowserRows";

class ClassBrowserPageTest : public lorvat::test::FrameworkFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because activating the page reads the class registry.
        FrameworkFixture::SetUp();
        // Activating fills the list and puts the sort directions back to their start.
        // SortDirection is called without a page object, so clicks made in an earlier test would
        // otherwise still count here.
        m_Page.Activate();
        // On screen, so that the header has its sections where a click lands.
        m_Page.show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test clicks on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Page));
    }

    void TearDown() override
    {
        // The sheet must not delete the fixture's page.
        if (m_Sheet) {
            // removeTab takes the page out of the tabs but leaves its parent as it was, so the
            // parent has to be cleared as well. Otherwise resetting the sheet would delete m_Page,
            // which is a plain member and not a heap object.
            m_Sheet->removeTab(m_Sheet->indexOf(&m_Page));
            m_Page.setParent(nullptr);
            m_Sheet.reset();
        }
        FrameworkFixture::TearDown();
    }

    // The page as the first of a sheet on screen, with more pages after it.
    PropertySheet& InSheet(int morePages)
    {
        // SetUp showed the page as a window of its own; it is hidden before it becomes a tab. The
        // returned reference holds until TearDown resets the sheet.
        m_Page.hide();
        m_Sheet = std::make_unique<PropertySheet>(QStringLiteral("Sheet"), nullptr);
        m_Sheet->AddPage(&m_Page);
        // These pages stay with the sheet; TearDown takes only m_Page back out.
        for (int i = 0; i < morePages; ++i)
            m_Sheet->AddPage(new PropertyPage(IDD_BENCHMARK));
        m_Sheet->Create();
        return *m_Sheet;
    }

    QTreeWidget* List() { return DialogBuilder::Control<QTreeWidget>(&m_Page, IDC_CLASS_LIST); }
    QComboBox* Filter() { return DialogBuilder::Control<QComboBox>(&m_Page, IDC_TYPE_FILTER); }
    std::string Count(int id) { return DialogBuilder::Control<QLabel>(&m_Page, id)->text().toStdString(); }

    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            texts.push_back(List()->topLevelItem(i)->text(column).toStdString());
        return texts;
    }

    void ChooseType(const char* type)
    {
        const int index = Filter()->findText(QString::fromUtf8(type));
        // A fatal assertion leaves only this helper, not the calling test, which then goes on with
        // the filter unchanged.
        ASSERT_GE(index, 0) << type;
        Filter()->setCurrentIndex(index);
    }

    // A click on the heading as the mouse gives it, in the middle of its section.
    void ClickHeading(int column)
    {
        QHeaderView* header = List()->header();
        // The position is counted in the header's viewport, where sections can be moved by
        // scrolling, so the click is sent to the viewport and not to the header itself.
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    }

    // Classes of a type of their own, whose names sort differently byte by
    // byte than by letter: capitals before small letters, and a byte above
    // 0x7f ("\xc3\x84" is a capital A with umlaut) after every ASCII letter.
    ModuleFactory<TestMessage> m_Zeta{"Zeta", kRowType, "b description", "c usage"};
    // Descriptions and usage notes are lettered so that each column gives its own order: by name
    // Beta, Zeta, alpha, by description Beta, Zeta, then the umlaut name before alpha, by usage
    // alpha, Beta, Zeta. A sort by the wrong column therefore shows.
    ModuleFactory<TestMessage> m_Alpha{"alpha", kRowType, "d description", "a usage"};
    LocalFactory<TestMessage> m_Beta{"Beta", kRowType, "a description", "b usage"};
    ModuleFactory<TestMessage> m_Umlaut{"\xc3\x84rger", kRowType, "c description", "d usage"};
    LocalFactory<TestMessage> m_Other{"Other", "BrowserOtherRows"};
    // Declared after the factories and before the sheet, so on destruction the page goes while its
    // classes' factories still exist.
    CClassBrowserPage m_Page;
    std::unique_ptr<PropertySheet> m_Sheet;
};

TEST_F(ClassBrowserPageTest, ListsEveryClassInFiveColumns)
{
    const std::vector<lorvat::CObjectFactory*> factories = m_Engine->GetClassRegistry()->GetFactoryList();
    // Equal totals here, and exactly one row for each factory below, together rule out missing,
    // doubled and surplus rows.
    ASSERT_EQ(static_cast<std::size_t>(List()->topLevelItemCount()), factories.size());

    const char* headings[] = {"Class", "Type", "Location", "Description", "Usage"};
    ASSERT_EQ(List()->columnCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(List()->headerItem()->text(i).toStdString(), headings[i]);

    int local = 0;
    for (lorvat::CObjectFactory* factory : factories) {
        const QList<QTreeWidgetItem*> rows =
            List()->findItems(QString::fromUtf8(factory->GetCreatedObjectName()), Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1) << factory->GetCreatedObjectName();
        const QTreeWidgetItem* row = rows.front();
        EXPECT_EQ(row->text(1).toStdString(), factory->GetObjectType());
        EXPECT_EQ(row->text(2).toStdString(), factory->IsDLLBased() ? "" : "Local");
        EXPECT_EQ(row->toolTip(2).toStdString(), factory->ModuleFile()) << "where the class came from";
        EXPECT_EQ(row->text(3).toStdString(), factory->GetDescription());
        EXPECT_EQ(row->text(4).toStdString(), factory->GetUsageNotes());
        local += factory->IsDLLBased() ? 0 : 1;
    }
    // The two local classes are m_Beta and m_Other; every other factory in the registry must count
    // as DLL based.
    EXPECT_EQ(local, 2);
    EXPECT_EQ(Count(IDC_LOCAL_COUNT), std::to_string(local));
    EXPECT_EQ(Count(IDC_DLL_COUNT), std::to_string(factories.size() - 2));
    EXPECT_EQ(Count(IDC_TOTAL_COUNT), std::to_string(factories.size()));
}

// The columns keep their shares of the list's inside width at every size
// the page takes, and the headings still sort where the mouse finds them.
TEST_F(ClassBrowserPageTest, ColumnsKeepTheirSixteenthsAsTheListIsResized)
{
    // The shares add up to 16, the whole inside width.
    const int sixteenths[] = {4, 2, 4, 3, 3};
    m_Page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Page));
    const QSize start = m_Page.size();
    // One pixel more than the start gives a width that divides differently, and the return to the
    // start checks that columns shrink again after growing.
    for (const QSize size : {start, QSize(1400, 900), start + QSize(1, 0), start}) {
        m_Page.resize(size);
        // Lets pending layout and resize events run, so that the widths read below belong to the
        // new size.
        QCoreApplication::processEvents();
        const int inside = List()->viewport()->width();
        ASSERT_GT(inside, 0);
        int used = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(List()->columnWidth(i), inside * sixteenths[i] / 16) << "column " << i << " at " << size.width();
            used += List()->columnWidth(i);
        }
        // Each of the five divisions rounds down and loses less than a pixel, so at most 4 are
        // left over. An inside width of 1001 gives 250, 125, 250, 187 and 187, which is 999.
        EXPECT_GE(used, inside - 5) << "the list is filled across";
        EXPECT_FALSE(List()->horizontalScrollBar()->isVisible());
    }
    m_Page.resize(1400, 900);
    QCoreApplication::processEvents();
    ChooseType(kRowType);
    ClickHeading(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"a description", "b description", "c description", "d description"}));
    m_Page.hide();
}

TEST_F(ClassBrowserPageTest, FilterOffersObjectThenEveryTypeName)
{
    std::vector<std::string> offered;
    for (int i = 0; i < Filter()->count(); ++i)
        offered.push_back(Filter()->itemText(i).toStdString());
    std::vector<std::string> expected{"Object"};
    for (const std::string& type : m_Engine->GetClassRegistry()->GetTypeNameList())
        expected.push_back(type);
    // Comparing the whole lists also fixes the order of the type names as the registry gives it.
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(Filter()->currentIndex(), 0);
}

TEST_F(ClassBrowserPageTest, ChoosingATypeListsOnlyThatTypeAndCountsIt)
{
    ChooseType(kRowType);
    // Bytes must compare as unsigned: 0x42, 0x5a, 0x61, 0xc3. As signed values 0xc3 would be
    // negative and the umlaut name would come first.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Beta", "Zeta", "alpha", "\xc3\x84rger"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"Local", "", "", ""}));
    EXPECT_EQ(Count(IDC_LOCAL_COUNT), "1");
    EXPECT_EQ(Count(IDC_DLL_COUNT), "3");
    EXPECT_EQ(Count(IDC_TOTAL_COUNT), "4");

    ChooseType("BrowserOtherRows");
    EXPECT_EQ(Column(0), std::vector<std::string>{"Other"});
    EXPECT_EQ(Count(IDC_TOTAL_COUNT), "1");
}

// The list shows what the filter says, also after the user has looked at
// another page.
TEST_F(ClassBrowserPageTest, SwitchingToAnotherPageAndBackKeepsTheFilterShown)
{
    PropertySheet& sheet = InSheet(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ChooseType(kRowType);
    ASSERT_EQ(List()->topLevelItemCount(), 4);

    QTabBar* tabs = sheet.tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    ASSERT_EQ(sheet.currentIndex(), 1);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    ASSERT_EQ(sheet.currentIndex(), 0);
    EXPECT_EQ(Filter()->currentText().toStdString(), kRowType);
    // A refill with all classes on return would bring in at least m_Other and break this list,
    // even with the filter text still right.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Beta", "Zeta", "alpha", "\xc3\x84rger"}));
    EXPECT_EQ(Count(IDC_TOTAL_COUNT), "4");
}

// Tab goes from the tabs down the page as it reads: the list, then the filter.
TEST_F(ClassBrowserPageTest, TabVisitsTheListBeforeTheFilter)
{
    PropertySheet& sheet = InSheet(0);
    sheet.activateWindow();
    // Keyboard focus exists only in an active window; without this wait focusWidget() could be
    // null when the keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    sheet.tabBar()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), List());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Filter());
}

TEST_F(ClassBrowserPageTest, DescriptionAndUsageCellsCarryTheirWholeTextAsTooltip)
{
    LocalFactory<TestMessage> wordy{"Wordy", kRowType, "a description far longer than its column is wide, on and on",
                                    "usage notes as long"};
    // The new class was registered after the page was filled, so the list has to be filled again
    // to show it.
    m_Page.FillList(kRowType);
    const QList<QTreeWidgetItem*> rows = List()->findItems(QStringLiteral("Wordy"), Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->toolTip(3), rows.front()->text(3));
    EXPECT_EQ(rows.front()->toolTip(4).toStdString(), "usage notes as long");
}

// The first click on "Class" sorts descending, the first on any other
// heading ascending, and each further click on the same heading reverses.
TEST_F(ClassBrowserPageTest, HeadingClicksSortByTheirColumn)
{
    // The column that is read back need not be one that was clicked: the case {4} sorts by usage
    // and checks the class names, which proves that whole rows move and not just one column's
    // cells.
    struct Row {
        std::vector<int> clicks;
        int column;
        std::vector<std::string> order;
    };
    // In {3, 4, 3} the first click on 3 sorts ascending, the click on 4 leaves that direction
    // alone, and the second click on 3 turns it to descending. A direction shared by all columns
    // would not keep to this pattern.
    const Row rows[] = {
        {{}, 0, {"Beta", "Zeta", "alpha", "\xc3\x84rger"}},
        {{0}, 0, {"\xc3\x84rger", "alpha", "Zeta", "Beta"}},
        {{0, 0}, 0, {"Beta", "Zeta", "alpha", "\xc3\x84rger"}},
        {{3}, 3, {"a description", "b description", "c description", "d description"}},
        {{3, 3}, 3, {"d description", "c description", "b description", "a description"}},
        {{4}, 0, {"alpha", "Beta", "Zeta", "\xc3\x84rger"}},
        {{2}, 2, {"", "", "", "Local"}},
        {{2, 2}, 2, {"Local", "", "", ""}},
        // A heading's direction stays its own while others are clicked.
        {{3, 4, 3}, 3, {"d description", "c description", "b description", "a description"}},
    };
    for (const Row& row : rows) {
        // From the second case on the filter already stands at this type, and setting a combo box
        // to its current index signals no change. The explicit fill below is what clears the
        // previous case's sorting.
        ChooseType(kRowType);
        // Each fill starts from the class order with fresh directions.
        m_Page.FillList(kRowType);
        for (int column : row.clicks)
            ClickHeading(column);
        EXPECT_EQ(Column(row.column), row.order) << "after " << row.clicks.size() << " clicks";
        // The arrow shows the column and the way it was sorted.
        if (!row.clicks.empty()) {
            const int last = row.clicks.back();
            EXPECT_EQ(List()->header()->sortIndicatorSection(), last);
            EXPECT_EQ(List()->header()->sortIndicatorOrder(),
                      CClassBrowserPage::SortDirection(last) > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
}

TEST_F(ClassBrowserPageTest, TypeHeadingSortsAscendingThenDescendingOverAllClasses)
{
    ClickHeading(1);
    std::vector<std::string> types = Column(1);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    ClickHeading(1);
    types = Column(1);
    // Reading backwards and finding ascending order means descending order forwards; equal types
    // next to each other pass both checks.
    EXPECT_TRUE(std::is_sorted(types.rbegin(), types.rend()));
}

TEST_F(ClassBrowserPageTest, RefillRestartsTheSortDirections)
{
    // The two clicks move column 0 from 1 to -1 and column 3 from -1 to 1, so a fill that failed
    // to restart either one would be noticed.
    ClickHeading(0);
    ClickHeading(3);
    m_Page.Activate();
    // A click turns the direction round before sorting. Starting at 1, "Class" goes to descending
    // on its first click, while the others start at -1 and go to ascending.
    EXPECT_EQ(CClassBrowserPage::SortDirection(0), 1);
    for (int column = 1; column < 5; ++column)
        EXPECT_EQ(CClassBrowserPage::SortDirection(column), -1);
    std::vector<std::string> names = Column(0);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(ClassBrowserPageTest, ClassRegisteredLaterAppearsAtTheNextFill)
{
    ChooseType(kRowType);
    ModuleFactory<TestMessage> late{"Late", kRowType};
    // Registering a class does not touch a list already filled; the count stays at 4 until the
    // next fill.
    EXPECT_EQ(List()->topLevelItemCount(), 4);
    m_Page.FillList(kRowType);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Beta", "Late", "Zeta", "alpha", "\xc3\x84rger"}));
}

} // namespace
} // namespace norv::browser

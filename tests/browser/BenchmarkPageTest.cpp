// SPDX-License-Identifier: MIT
#include "browser/BenchmarkPage.h"

#include "browser/DialogBuilder.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/errors/Exceptions.h"
#include "norv/platform/MessageBox.h"

#include "FrameworkFixture.h"
#include "GuiTestSupport.h"
#include "TestComponents.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

namespace pf = norv::platform;
using lorvat::CBenchmarkPage;
using testing::Recorder;

// A page whose benchmark is a recorder, so that what a click queues can be
// seen without running a benchmark.
class RecordingBenchmarkPage : public CBenchmarkPage {
public:
    void CreateBenchmark() override
    {
        auto* recorder = new Recorder;
        recorder->HoldObject();
        m_Benchmark = recorder;
    }
    Recorder* GetRecorder() const { return dynamic_cast<Recorder*>(GetBenchmark()); }
};

class BenchmarkPageTest : public lorvat::test::FrameworkFixture {
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        m_Page.CreateBenchmark();
        // Answers the confirmation as the test says, and notes what it asked.
        m_Previous = pf::SetMessageBoxHandler([this](const char* text, const char* caption, unsigned type) {
            m_Asked.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
            return m_Answer;
        });
    }
    void TearDown() override
    {
        pf::SetMessageBoxHandler(m_Previous);
        FrameworkFixture::TearDown();
    }

    void ClickBenchmark() { DialogBuilder::Control<QPushButton>(&m_Page, IDC_BENCHMARK)->click(); }

    RecordingBenchmarkPage m_Page;
    int m_Answer = pf::IDOK;
    std::vector<std::string> m_Asked;

private:
    pf::MessageBoxHandler m_Previous;
};

TEST_F(BenchmarkPageTest, ConfirmationAsksWithItsTextAndCaption)
{
    m_Answer = pf::IDCANCEL;
    ClickBenchmark();
    EXPECT_EQ(m_Asked, std::vector<std::string>{
                           "Benchmark System?|Do you want to benchmark your system?  This will take several "
                           "minutes and will produce a timing log of various system functions.|1"});
}

TEST_F(BenchmarkPageTest, CancelQueuesNothing)
{
    m_Answer = pf::IDCANCEL;
    ClickBenchmark();
    EXPECT_FALSE(m_Page.GetRecorder()->HasMessages());
}

TEST_F(BenchmarkPageTest, EachConfirmedClickQueuesOneBenchmarkNowMessage)
{
    ClickBenchmark();
    ClickBenchmark();
    // Queued without a sender: the page is no component.
    EXPECT_EQ(m_Page.GetRecorder()->Drain(),
              (std::vector<std::string>{"BenchmarkNowMessage from nobody", "BenchmarkNowMessage from nobody"}));
}

TEST_F(BenchmarkPageTest, WithoutABenchmarkAConfirmedClickQueuesNothing)
{
    struct PageWithoutBenchmark : CBenchmarkPage {
        void CreateBenchmark() override {}
    } page;
    page.CreateBenchmark();
    DialogBuilder::Control<QPushButton>(&page, IDC_BENCHMARK)->click();
    EXPECT_EQ(m_Asked.size(), 1u);
    EXPECT_EQ(page.GetBenchmark(), nullptr);
}

// The real creation, through the class registry. Where the library does not
// provide the benchmark class yet, a stand-in takes its name.
TEST_F(BenchmarkPageTest, CreatesTheBenchmarkOnceAndRefusesASecondTime)
{
    std::optional<testing::ModuleFactory<Recorder>> standIn;
    if (!lorvat::CComponent::GetClassRegistry()->FactoryExists("CSystemBenchmark"))
        standIn.emplace("CSystemBenchmark", "Component");
    CBenchmarkPage page;
    page.CreateBenchmark();
    lorvat::CComponent* benchmark = page.GetBenchmark();
    ASSERT_NE(benchmark, nullptr);
    EXPECT_EQ(benchmark->GetName(), "CSystemBenchmark");
    EXPECT_THROW(page.CreateBenchmark(), lorvat::BadCopyOverSmartPointer);
    EXPECT_EQ(page.GetBenchmark(), benchmark);
    // Nothing was made for the refused assignment, and the first is still filed.
    std::list<lorvat::CBaseObject*> made;
    m_Registry->FindObjects("CSystemBenchmark", made);
    EXPECT_EQ(made, std::list<lorvat::CBaseObject*>{benchmark});
}

// A run without the plug-in classes: its sections that lacked an object
// show as not measured, and the button comes back when the run has ended.
TEST_F(BenchmarkPageTest, ReportShowsTheSectionsARunCouldNotMeasure)
{
    if (!lorvat::CComponent::GetClassRegistry()->FactoryExists("CSystemBenchmark"))
        GTEST_SKIP() << "needs the system benchmark";
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    lorvat::BenchmarkSettings::SetLogFolder(logs.path().toStdString());
    lorvat::BenchmarkSettings::SetSysInfoProgram("");
    lorvat::BenchmarkSettings::SetEditorProgram("");
    CBenchmarkPage page;
    page.CreateBenchmark();
    auto* benchmark = dynamic_cast<lorvat::CSystemBenchmark*>(page.GetBenchmark());
    ASSERT_NE(benchmark, nullptr);
    benchmark->SetIterations(2);
    page.Activate();
    auto* button = DialogBuilder::Control<QPushButton>(&page, IDC_BENCHMARK);
    button->click();
    EXPECT_FALSE(button->isEnabled());
    // No scheduler runs here: the run is handled on this thread.
    benchmark->HandleNextMessage();
    EXPECT_TRUE(testing::PumpUntil([&] { return button->isEnabled(); }));
    lorvat::BenchmarkSettings::ClearHostSettings();

    auto* report = page.findChild<QTreeWidget*>(QStringLiteral("benchmarkReport"));
    ASSERT_EQ(report->topLevelItemCount(), lorvat::CSystemBenchmark::SectionCount());
    const lorvat::BenchmarkRun run = benchmark->GetLastRun();
    bool anyUnmeasured = false;
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
        const lorvat::BenchmarkSection& section = run.sections[static_cast<std::size_t>(i)];
        const QTreeWidgetItem* row = report->topLevelItem(i);
        EXPECT_EQ(row->text(0).toStdString(), section.name);
        if (!section.measured) {
            anyUnmeasured = true;
            for (int column : {1, 3, 4}) {
                EXPECT_EQ(row->text(column), QStringLiteral("not measured")) << section.name;
                EXPECT_TRUE(row->toolTip(column).contains(QString::fromStdString(section.notMeasuredBecause)));
            }
        }
    }
    EXPECT_TRUE(anyUnmeasured) << "without CEcho and the receivers some sections cannot be measured";
}

} // namespace
} // namespace norv::browser

// SPDX-License-Identifier: MIT
#include "browser/BenchmarkPage.h"

#include "browser/AssignOnce.h"
#include "browser/BenchmarkChart.h"
#include "browser/ColumnShares.h"
#include "browser/DialogBuilder.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/components/ClassRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Message.h"
#include "norv/platform/MessageBox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <string>

namespace lorvat {

namespace {

// Creation straight through the class registry, which throws where the
// creation front end would report; here the failure is reported and null
// returned, since a page's button or the sheet's construction has nobody to
// pass it to.
CBaseObject* CreateThroughRegistry(const std::string& className)
{
    // Without a registry the result is null and nothing is written to the debug window; only a
    // creation that throws is reported.
    CClassRegistry* registry = CComponent::GetClassRegistry();
    if (registry == nullptr)
        return nullptr;
    try {
        return registry->CreateObject(className, nullptr);
    } catch (const CExcept& error) {
        CDebug::OutToDebugWindow("The benchmark page could not create " + className + " : " + error.m_Message);
        return nullptr;
    }
}

using norv::browser::ColumnShares;
using norv::browser::DialogBuilder;

// The values are the tree's column indexes, so their order must match the heading labels and the
// column shares in MakeReport. The last one is the column count.
enum ReportColumn { kSection, kNsPerOperation, kIterations, kTotalMs, kAverageUs, kReportColumns };

QTreeWidget* MakeReport(QWidget* parent)
{
    auto* report = new QTreeWidget(parent);
    report->setObjectName(QStringLiteral("benchmarkReport"));
    report->setRootIsDecorated(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setSelectionMode(QAbstractItemView::SingleSelection);
    // The nanoseconds lead: on a fast machine the microsecond average rounds
    // to 0 in every row.
    report->setHeaderLabels({QStringLiteral("Section"), QStringLiteral("ns per operation"),
                             QStringLiteral("Iterations"), QStringLiteral("Total ms"),
                             QString::fromUtf8("Average \u00b5s")});
    for (int i = kNsPerOperation; i < kReportColumns; ++i)
        report->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    // The last column takes what the frame leaves, so no scroll bar appears
    // for the few pixels the shares do not cover.
    report->header()->setStretchLastSection(true);
    ColumnShares::Keep(report, {16, 0, 0, 0, 0}, ColumnShares::Floor::Heading);
    return report;
}

QTreeWidgetItem* ReportRow(const BenchmarkSection& section)
{
    // A section that lacked an object it needs has no figures to show.
    const QString notMeasured = QStringLiteral("not measured");
    // Created without a parent; the tree takes ownership when ShowLastRun adds the rows.
    auto* row = new QTreeWidgetItem;
    row->setText(kSection, QString::fromStdString(section.name));
    row->setText(kNsPerOperation, section.measured ? QString::number(section.NsPerOperation(), 'f', 1) : notMeasured);
    // Iterations are shown even for a section that was not measured, which is why this column gets
    // no "Not measured" tooltip below.
    row->setText(kIterations, QString::number(section.iterations));
    row->setText(kTotalMs, section.measured ? QString::number(section.totalMs) : notMeasured);
    row->setText(kAverageUs, section.measured ? QString::number(section.averageUs) : notMeasured);
    row->setToolTip(kSection, row->text(kSection));
    if (!section.measured) {
        const QString why = QStringLiteral("Not measured: %1").arg(QString::fromStdString(section.notMeasuredBecause));
        for (int i : {kNsPerOperation, kTotalMs, kAverageUs})
            row->setToolTip(i, why);
    }
    for (int i = kNsPerOperation; i < kReportColumns; ++i)
        row->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace

// Takes the benchmark button from the dialog template and adds the other controls in code. No
// benchmark component is created here; that is left to CreateBenchmark, and until then the methods
// that need one return early.
CBenchmarkPage::CBenchmarkPage() : PropertyPage(norv::browser::IDD_BENCHMARK)
{
    m_Button = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_BENCHMARK);
    if (m_Button)
        connect(m_Button, &QPushButton::clicked, this, &CBenchmarkPage::OnBenchmark);
    // The report and, beside it, its chart; the user may move the border.
    auto* split = DialogBuilder::AddControl<QSplitter>(this, "benchmarkSplit", 7, 7, 436, 198,
                                                        DialogBuilder::StretchWidth | DialogBuilder::StretchHeight);
    // The report has to exist before the chart, whose constructor connects to the report's scroll
    // bar and header.
    m_Report = MakeReport(split);
    m_Chart = new norv::browser::BenchmarkChart(m_Report, split);
    m_Chart->setObjectName(QStringLiteral("benchmarkChart"));
    split->addWidget(m_Report);
    split->addWidget(m_Chart);
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);
    // Starts at the same 2:1 ratio that the stretch factors apply when the splitter is resized
    // later.
    split->setSizes({split->width() * 2 / 3, split->width() / 3});
    m_Progress = DialogBuilder::AddControl<QProgressBar>(this, "benchmarkProgress", 182, 212, 261, 13,
                                          DialogBuilder::FollowBottom | DialogBuilder::StretchWidth);
    // One step per section, so FollowRun can pass the number of finished sections straight to the
    // bar.
    m_Progress->setRange(0, CSystemBenchmark::SectionCount());
    m_Progress->hide();
    m_LogName = DialogBuilder::AddControl<QLabel>(this, "benchmarkLog", 7, 233, 376, 10,
                                   DialogBuilder::FollowBottom | DialogBuilder::StretchWidth);
    m_LogName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_OpenFolder = DialogBuilder::AddControl<QPushButton>(this, "benchmarkOpenFolder", 389, 230, 54, 14,
                                           DialogBuilder::FollowBottom | DialogBuilder::FollowRight);
    m_OpenFolder->setText(QStringLiteral("Open folder"));
    m_OpenFolder->setEnabled(false);
    connect(m_OpenFolder, &QPushButton::clicked, this, &CBenchmarkPage::OnOpenFolder);
    DialogBuilder::OrderTabs(this);
    // Stays idle until OnBenchmark starts it; FollowRun stops it again once the run has ended.
    m_Poll = new QTimer(this);
    m_Poll->setInterval(kPollIntervalMs);
    connect(m_Poll, &QTimer::timeout, this, &CBenchmarkPage::FollowRun);
}

CBenchmarkPage::~CBenchmarkPage() = default;

void CBenchmarkPage::CreateBenchmark()
{
    norv::browser::AssignOnce(m_Benchmark, [] {
        CBaseObject* object = CreateThroughRegistry("CSystemBenchmark");
        auto* benchmark = dynamic_cast<CComponent*>(object);
        // An object that is not a component cannot be held by the pointer, so it is released here
        // and the page is left without a benchmark.
        if (object && !benchmark)
            object->ReleaseObject();
        return benchmark;
    });
}

// Runs from the question to the queued message and then hands over to the timer. Cancelling,
// having no component or failing to create the message ends it early with the controls unchanged.
void CBenchmarkPage::OnBenchmark()
{
    namespace pf = norv::platform;
    if (pf::MessageBox(kConfirmText, kConfirmCaption, pf::MB_OKCANCEL) != pf::IDOK)
        return;
    if (m_Benchmark.Get() == nullptr)
        return;
    CBaseObject* object = CreateThroughRegistry("BenchmarkNowMessage");
    auto* message = dynamic_cast<CMessage*>(object);
    if (message == nullptr) {
        if (object)
            object->ReleaseObject();
        return;
    }
    CSystemBenchmark* benchmark = SystemBenchmark();
    // Read before the message is queued. A quick run could otherwise finish before the count is
    // taken, and FollowRun would then wait for one more run that nobody asked for. With 2 runs
    // finished here, the page's own run has ended once the count reaches 3.
    if (benchmark != nullptr)
        m_RunsBefore = benchmark->GetProgress().runsFinished;
    // Queued, not dispatched: the sender stays empty and the page returns at once.
    m_Benchmark->EnqueueMessage(message);
    // A component of another class still gets the message but offers no progress to follow, so the
    // button stays usable and no bar appears.
    if (benchmark == nullptr)
        return;
    // One run at a time from the page: the button comes back when it ends.
    m_WaitingForRun = true;
    m_Button->setEnabled(false);
    m_Progress->setValue(0);
    // This text stays until the benchmark reports that it is running, because FollowRun leaves the
    // bar alone before that.
    m_Progress->setFormat(QStringLiteral("Waiting to start"));
    m_Progress->show();
    m_Poll->start();
}

// The member is held as a plain component. The result is null both when there is none and when it
// is of another class, so callers check once for both cases.
CSystemBenchmark* CBenchmarkPage::SystemBenchmark() const
{
    return dynamic_cast<CSystemBenchmark*>(m_Benchmark.Get());
}

// Called by the timer at each poll. It works on one progress reading, and either ends the wait and
// shows the results or updates the bar.
void CBenchmarkPage::FollowRun()
{
    CSystemBenchmark* benchmark = SystemBenchmark();
    if (benchmark == nullptr)
        return;
    const CSystemBenchmark::Progress progress = benchmark->GetProgress();
    // The end is recognised by the count of finished runs and not by running being false, since
    // that is also the state while the message still waits in the queue.
    if (progress.runsFinished > m_RunsBefore) {
        m_Poll->stop();
        m_WaitingForRun = false;
        m_Progress->hide();
        m_Button->setEnabled(true);
        ShowLastRun();
        return;
    }
    if (!progress.running)
        return;
    m_Progress->setValue(progress.sectionsDone);
    // While a run is under way, an empty section name is shown as "finishing".
    const QString section = progress.section.empty()
                                ? QStringLiteral("finishing")
                                : QString::fromStdString(progress.section);
    m_Progress->setFormat(QStringLiteral("Section %1 of %2: %3")
                              .arg(std::min(progress.sectionsDone + 1, CSystemBenchmark::SectionCount()))
                              .arg(CSystemBenchmark::SectionCount())
                              .arg(section));
}

bool CBenchmarkPage::OnSetActive()
{
    const bool active = PropertyPage::OnSetActive();
    // While a run is awaited the report is left as it is; FollowRun refreshes it when the run
    // ends.
    if (!m_WaitingForRun)
        ShowLastRun();
    return active;
}

void CBenchmarkPage::ShowLastRun()
{
    CSystemBenchmark* benchmark = SystemBenchmark();
    if (benchmark == nullptr)
        return;
    // A local copy, so that the rows, the chart and the log name all come from the same run.
    const BenchmarkRun run = benchmark->GetLastRun();
    m_Report->clear();
    QList<QTreeWidgetItem*> rows;
    // Rows keep the order of the sections, because the chart pairs them by index.
    for (const BenchmarkSection& section : run.sections)
        rows.append(ReportRow(section));
    m_Report->addTopLevelItems(rows);
    m_Chart->Show(run.sections);
    m_LogFileName = run.logFileName;
    if (!run.logFileName.empty())
        m_LogName->setText(QStringLiteral("Log: ") + QString::fromStdString(run.logFileName));
    else
        m_LogName->setText(run.sections.empty() ? QStringLiteral("No run yet") : QStringLiteral("No log written"));
    m_LogName->setToolTip(QString::fromStdString(run.logFileName));
    m_OpenFolder->setEnabled(!m_LogFileName.empty());
}

void CBenchmarkPage::OnOpenFolder()
{
    // The button is disabled without a log, but this method is public and can be called directly.
    if (m_LogFileName.empty())
        return;
    // Drops the file name and resolves a relative path against the working directory, so the
    // folder is opened and not the log itself.
    const QString folder = QFileInfo(QString::fromStdString(m_LogFileName)).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lorvat

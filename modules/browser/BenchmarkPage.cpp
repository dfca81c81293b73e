// SPDX-License-Identifier: MIT
#include "browser/BenchmarkPage.h"

#include "browser/AssignOnce.h"
#include "browser/DialogBuilder.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Message.h"
#include "norv/object/ClassRegistry.h"
#include "norv/platform/MessageBox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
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
    // Without a registry the result is null and nothing is written; the debug output below is for
    // a creation that threw.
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

using norv::browser::DialogBuilder;

// Placed like the template's controls, in dialog units, with how each
// follows the page as it grows.
template <class T>
T* AddControl(QWidget* page, const char* name, int x, int y, int cx, int cy, unsigned anchors)
{
    // The page is the control's Qt parent and deletes it, so callers keep plain pointers.
    auto* control = new T(page);
    control->setObjectName(QString::fromUtf8(name));
    // The base units come from the page's font, so the same dialog units give a larger control
    // under a larger font.
    control->setGeometry(DialogBuilder::MapDialogRect(x, y, cx, cy, DialogBuilder::BaseUnits(page->font())));
    DialogBuilder::SetAnchors(control, anchors);
    return control;
}

QTreeWidget* AddReport(QWidget* page)
{
    auto* report = AddControl<QTreeWidget>(page, "benchmarkReport", 7, 7, 436, 198,
                                           DialogBuilder::StretchWidth | DialogBuilder::StretchHeight);
    report->setRootIsDecorated(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setSelectionMode(QAbstractItemView::SingleSelection);
    report->setHeaderLabels({QStringLiteral("Section"), QStringLiteral("Iterations"), QStringLiteral("Total ms"),
                             QString::fromUtf8("Average \u00b5s"), QStringLiteral("ns per operation")});
    const int sixteenths[] = {7, 2, 2, 2, 3};
    for (int i = 0; i < 5; ++i) {
        // The shares add up to 16 and each width is rounded down. A report 650 pixels wide gets
        // 284, 81, 81, 81 and 121, which is 648 and leaves 2 pixels for the stretched last column.
        report->setColumnWidth(i, report->width() * sixteenths[i] / 16);
        if (i > 0)
            report->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The last column takes what the frame leaves, so no scroll bar appears
    // for the few pixels the sixteenths do not cover.
    report->header()->setStretchLastSection(true);
    return report;
}

QTreeWidgetItem* ReportRow(const BenchmarkSection& section)
{
    // A section that lacked an object it needs has no figures to show.
    const QString notMeasured = QStringLiteral("not measured");
    // The iteration count is shown even for an unmeasured section. NsPerOperation is called only
    // for a measured one.
    auto* row = new QTreeWidgetItem(QStringList{
        QString::fromStdString(section.name), QString::number(section.iterations),
        section.measured ? QString::number(section.totalMs) : notMeasured,
        section.measured ? QString::number(section.averageUs) : notMeasured,
        section.measured ? QString::number(section.NsPerOperation(), 'f', 1) : notMeasured});
    // The tool tip repeats the name in full for when the column is too narrow to show it.
    row->setToolTip(0, row->text(0));
    if (!section.measured) {
        const QString why = QStringLiteral("Not measured: %1").arg(QString::fromStdString(section.notMeasuredBecause));
        // Columns 2 to 4 are the ones reading "not measured", so each of them explains why.
        for (int i = 2; i < 5; ++i)
            row->setToolTip(i, why);
    }
    for (int i = 1; i < 5; ++i)
        row->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace

CBenchmarkPage::CBenchmarkPage() : PropertyPage(norv::browser::IDD_BENCHMARK)
{
    m_Button = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_BENCHMARK);
    if (m_Button)
        connect(m_Button, &QPushButton::clicked, this, &CBenchmarkPage::OnBenchmark);
    m_Report = AddReport(this);
    m_Progress = AddControl<QProgressBar>(this, "benchmarkProgress", 182, 212, 261, 13,
                                          DialogBuilder::FollowBottom | DialogBuilder::StretchWidth);
    // One step per section, so FollowRun can pass the number of sections done straight to the bar.
    m_Progress->setRange(0, CSystemBenchmark::SectionCount());
    m_Progress->hide();
    m_LogName = AddControl<QLabel>(this, "benchmarkLog", 7, 233, 376, 10,
                                   DialogBuilder::FollowBottom | DialogBuilder::StretchWidth);
    // Lets the user select the log's name with the mouse and copy it.
    m_LogName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_OpenFolder = AddControl<QPushButton>(this, "benchmarkOpenFolder", 389, 230, 54, 14,
                                           DialogBuilder::FollowBottom | DialogBuilder::FollowRight);
    m_OpenFolder->setText(QStringLiteral("Open folder"));
    m_OpenFolder->setEnabled(false);
    connect(m_OpenFolder, &QPushButton::clicked, this, &CBenchmarkPage::OnOpenFolder);
    // Called once all the controls exist, so that the added ones are there to be put in order.
    DialogBuilder::OrderTabs(this);
    // Created idle: OnBenchmark starts it once a run is queued, and FollowRun stops it when that
    // run has ended.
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
        // An object that is not a component is released here, since only this function knows of
        // it. The page then stays without a benchmark, as it does when creation fails.
        if (object && !benchmark)
            object->ReleaseObject();
        return benchmark;
    });
}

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
    // Read before the message is queued, because the run happens on another thread and could end
    // before a later read. With 2 runs finished now, FollowRun waits until it sees at least 3.
    if (benchmark != nullptr)
        m_RunsBefore = benchmark->GetProgress().runsFinished;
    // Queued, not dispatched: the sender stays empty and the page returns at once.
    m_Benchmark->EnqueueMessage(message);
    // A component of another class still gets the message but has no progress to follow, so the
    // button stays enabled and no timer starts.
    if (benchmark == nullptr)
        return;
    // One run at a time from the page: the button comes back when it ends.
    m_WaitingForRun = true;
    m_Button->setEnabled(false);
    // Clears what an earlier run left in the bar before it is shown again.
    m_Progress->setValue(0);
    m_Progress->setFormat(QStringLiteral("Waiting to start"));
    m_Progress->show();
    m_Poll->start();
}

CSystemBenchmark* CBenchmarkPage::SystemBenchmark() const
{
    // Null both when the page holds no component and when it holds one of another class, so
    // callers need a single test.
    return dynamic_cast<CSystemBenchmark*>(m_Benchmark.Get());
}

void CBenchmarkPage::FollowRun()
{
    CSystemBenchmark* benchmark = SystemBenchmark();
    if (benchmark == nullptr)
        return;
    const CSystemBenchmark::Progress progress = benchmark->GetProgress();
    // Tested before the running flag, since a finished run no longer counts as running. The count
    // also catches a run that started and ended between two polls.
    if (progress.runsFinished > m_RunsBefore) {
        m_Poll->stop();
        m_WaitingForRun = false;
        m_Progress->hide();
        m_Button->setEnabled(true);
        ShowLastRun();
        return;
    }
    // Still queued: the bar keeps saying "Waiting to start".
    if (!progress.running)
        return;
    m_Progress->setValue(progress.sectionsDone);
    // While the run is still going, an empty name is shown as work after the sections.
    const QString section = progress.section.empty()
                                ? QStringLiteral("finishing")
                                : QString::fromStdString(progress.section);
    // The number shown is the section in progress, one more than those done. If there were 20
    // sections, 4 done would show as 5 of 20; with all 20 done the minimum keeps it at 20 instead
    // of 21.
    m_Progress->setFormat(QStringLiteral("Section %1 of %2: %3")
                              .arg(std::min(progress.sectionsDone + 1, CSystemBenchmark::SectionCount()))
                              .arg(CSystemBenchmark::SectionCount())
                              .arg(section));
}

bool CBenchmarkPage::OnSetActive()
{
    const bool active = PropertyPage::OnSetActive();
    // Coming back to the page picks up the latest report. While the page's own run is pending the
    // list is left alone, and FollowRun fills it at the end.
    if (!m_WaitingForRun)
        ShowLastRun();
    return active;
}

void CBenchmarkPage::ShowLastRun()
{
    CSystemBenchmark* benchmark = SystemBenchmark();
    if (benchmark == nullptr)
        return;
    // Kept as a local value, so the rows, the log's name and the button below all describe the
    // same run.
    const BenchmarkRun run = benchmark->GetLastRun();
    m_Report->clear();
    QList<QTreeWidgetItem*> rows;
    for (const BenchmarkSection& section : run.sections)
        rows.append(ReportRow(section));
    // The tree takes ownership of the rows; clear has already deleted the earlier ones.
    m_Report->addTopLevelItems(rows);
    m_LogFileName = run.logFileName;
    // Three cases: a log name is shown as it is, no sections means nothing has run, and sections
    // without a name mean the run left no log.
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
    // Drops the file's name: /tmp/run/bench.log gives /tmp/run. A relative name is resolved
    // against the current directory.
    const QString folder = QFileInfo(QString::fromStdString(m_LogFileName)).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lorvat

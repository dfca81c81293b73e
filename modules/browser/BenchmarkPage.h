// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"
#include "norv/messaging/Component.h"
#include "norv/object/SmartPtr.h"

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace norv::browser {
class BenchmarkChart;
}

namespace lorvat {

class CSystemBenchmark;

// The browser's fourth page, "Benchmark": it owns the system benchmark
// component and, after the user confirms, queues a BenchmarkNowMessage to
// it. The run itself happens on the benchmark's scheduler thread; meanwhile
// the button is disabled and a bar follows the run section by section. The
// last run's report is listed (one row per section: name, nanoseconds per
// operation, iterations, total milliseconds and average microseconds) with
// its chart beside it, the name of its log and "Open folder" to show where
// the log lies. GUI thread only.
class CBenchmarkPage : public norv::browser::PropertyPage {
    Q_OBJECT

public:
    static constexpr const char* kConfirmText =
        "Do you want to benchmark your system?  This will take several minutes and will produce a timing "
        "log of various system functions.";
    static constexpr const char* kConfirmCaption = "Benchmark System?";
    static constexpr int kPollIntervalMs = 150;

    Q_INVOKABLE CBenchmarkPage();
    // Releases the benchmark component.
    ~CBenchmarkPage() override;

    // Creates the "CSystemBenchmark" component through the class registry.
    // A class that cannot be created leaves the page without one (reported
    // to the debug output). Throws BadCopyOverSmartPointer when the page
    // already has its benchmark.
    virtual void CreateBenchmark();

    CComponent* GetBenchmark() const { return m_Benchmark; }

    // The button's handler: asks, and on OK queues one BenchmarkNowMessage.
    void OnBenchmark();
    // Opens the folder of the last run's log in the desktop's file manager.
    void OnOpenFolder();
    // Whether a run the page started has not ended yet.
    bool IsRunWaited() const { return m_WaitingForRun; }

protected:
    bool OnSetActive() override;

    SmartPtr<CComponent> m_Benchmark;

private:
    CSystemBenchmark* SystemBenchmark() const;
    void FollowRun();
    void ShowLastRun();

    QPushButton* m_Button = nullptr;
    QTreeWidget* m_Report = nullptr;
    norv::browser::BenchmarkChart* m_Chart = nullptr;
    QProgressBar* m_Progress = nullptr;
    QLabel* m_LogName = nullptr;
    QPushButton* m_OpenFolder = nullptr;
    QTimer* m_Poll = nullptr;
    std::string m_LogFileName;
    bool m_WaitingForRun = false;
    // Runs the benchmark had finished when the page queued its own.
    int m_RunsBefore = 0;
};

} // namespace lorvat

// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"
#include "norv/messaging/Component.h"
#include "norv/object/SmartPtr.h"

namespace lorvat {

// The browser's fourth page, "Benchmark": it owns the system benchmark
// component and, after the user confirms, queues a BenchmarkNowMessage to
// it. The run itself happens on the benchmark's scheduler thread. GUI thread
// only.
class CBenchmarkPage : public norv::browser::PropertyPage {
    Q_OBJECT

public:
    static constexpr const char* kConfirmText =
        "Do you want to benchmark your system?  This will take several minutes and will produce a timing "
        "log of various system functions.";
    static constexpr const char* kConfirmCaption = "Benchmark System?";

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

protected:
    SmartPtr<CComponent> m_Benchmark;
};

} // namespace lorvat

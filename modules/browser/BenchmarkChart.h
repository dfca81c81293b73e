// SPDX-License-Identifier: MIT
#pragma once

#include "norv/benchmark/BenchmarkSection.h"

#include <QString>
#include <QWidget>

#include <vector>

class QTreeWidget;

namespace norv::browser {

// The benchmark page's chart of the last run: one bar per section, beside
// that section's row of the report, its length the nanoseconds per operation
// on a logarithmic axis of whole decades, as the run's SVG chart draws them
// (blue under a microsecond, orange from one up; a section not measured says
// so in place of its bar). It follows the report as that scrolls. GUI thread
// only.
class BenchmarkChart final : public QWidget {
    Q_OBJECT

public:
    // Draws beside report, whose rows are the run's sections in order.
    explicit BenchmarkChart(QTreeWidget* report, QWidget* parent = nullptr);

    void Show(const std::vector<lorvat::BenchmarkSection>& sections);

    // The decades the axis spans, as powers of ten of nanoseconds: from the
    // smallest figure's down to the largest's up, 1 ns to 1 µs at least.
    struct Decades {
        int low = 0;
        int high = 3;
    };
    static Decades DecadesFor(const std::vector<lorvat::BenchmarkSection>& sections);
    // "1 ns", "10 ns", "100 ns", "1 µs", ... for a power of ten of nanoseconds.
    static QString DecadeLabel(int exponent);
    // Where a figure of ns nanoseconds ends, as a share of the axis (0 to 1).
    static double Position(double ns, Decades decades);

    const std::vector<lorvat::BenchmarkSection>& Sections() const { return m_Sections; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTreeWidget* m_Report;
    std::vector<lorvat::BenchmarkSection> m_Sections;
};

} // namespace norv::browser

// SPDX-License-Identifier: MIT
#include "browser/BenchmarkChart.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace norv::browser {
namespace {

// Paints one horizontal bar per benchmark section, level with that section's row in the report
// tree. Show copies the sections and asks for a repaint; paintEvent then works out the axis from
// them and asks the tree where each row lies at that moment, so no row position is stored between
// paints. Scrolling the tree or changing its header geometry only requests another repaint.
// Section i is paired with top-level row i, so the tree has to be filled in the same order as the
// sections.
const QColor kFast(0x2e, 0x86, 0xc1);
const QColor kSlow(0xe6, 0x7e, 0x22);
const QColor kNotMeasured(0xc0, 0x39, 0x2b);
// 10^3 ns is 1 µs. The axis always includes this decade, and its grid line is the dashed one.
constexpr int kMicrosecondExponent = 3;

QString ValueLabel(double ns)
{
    if (ns >= 1000)
        return QString::fromUtf8("%1 \u00b5s").arg(ns / 1000, 0, 'f', ns >= 10000 ? 1 : 2);
    return QStringLiteral("%1 ns").arg(ns, 0, 'f', ns >= 100 ? 0 : 1);
}

} // namespace

BenchmarkChart::BenchmarkChart(QTreeWidget* report, QWidget* parent) : QWidget(parent), m_Report(report)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMinimumWidth(120);
    const auto follow = [this] { update(); };
    connect(report->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(report->header(), &QHeaderView::geometriesChanged, this, follow);
}

void BenchmarkChart::Show(const std::vector<lorvat::BenchmarkSection>& sections)
{
    m_Sections = sections;
    update();
}

BenchmarkChart::Decades BenchmarkChart::DecadesFor(const std::vector<lorvat::BenchmarkSection>& sections)
{
    const lorvat::DecadeSpan span = lorvat::MeasuredDecades(sections);
    Decades decades;
    decades.low = span.low;
    decades.high = span.high;
    decades.low = std::min(decades.low, kMicrosecondExponent);
    // Keeps high above low, since Position divides by their difference. A measured span of 3 to 3
    // becomes 3 to 4, while 5 to 5 becomes 3 to 5 through the line above.
    decades.high = std::max({decades.high, decades.low + 1, kMicrosecondExponent});
    return decades;
}

QString BenchmarkChart::DecadeLabel(int exponent)
{
    static const char* const kUnits[] = {"ns", "\u00b5s", "ms", "s"};
    // Three decades share a unit: exponent 4 gives unit 1 and 10^1, so "10 µs". From 10^9 on the
    // unit stays seconds, so exponent 10 reads "10 s".
    const int unit = std::clamp(exponent / 3, 0, 3);
    const long long value = std::llround(std::pow(10.0, exponent - unit * 3));
    return QStringLiteral("%1 %2").arg(value).arg(QString::fromUtf8(kUnits[unit]));
}

double BenchmarkChart::Position(double ns, Decades decades)
{
    // Raising ns to at least 1 keeps the logarithm defined for zero. On an axis of 0 to 3, 100 ns
    // lands at 2/3.
    const double position = (std::log10(std::max(ns, 1.0)) - decades.low) / (decades.high - decades.low);
    return std::clamp(position, 0.0, 1.0);
}

void BenchmarkChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QColor text = palette().color(QPalette::Text);
    // The axis lies in the band of the report's headings, the bars at the
    // heights of its rows.
    const int headerBottom = m_Report->header()->height();
    // Space kept free to the right of the axis, so that a bar of full length still has room for
    // its figure.
    const int valueRoom = metrics.horizontalAdvance(QStringLiteral("000.00 \u00b5s")) + 8;
    const int left = 8;
    const int right = width() - valueRoom;
    if (right - left < 20)
        return;
    const Decades decades = DecadesFor(m_Sections);
    auto xOf = [&](double ns) { return left + Position(ns, decades) * (right - left); };

    if (m_Sections.empty()) {
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Nanoseconds per operation\nafter a run"));
        return;
    }
    for (int exponent = decades.low; exponent <= decades.high; ++exponent) {
        const int x = static_cast<int>(std::lround(xOf(std::pow(10.0, exponent))));
        const bool microsecond = exponent == kMicrosecondExponent;
        QPen pen(microsecond ? kNotMeasured : palette().color(QPalette::Midlight));
        if (microsecond)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(x, headerBottom, x, height() - 2);
        const QString label = DecadeLabel(exponent);
        const int labelWidth = metrics.horizontalAdvance(label);
        painter.setPen(microsecond ? kNotMeasured : text);
        // Centred on its grid line, but pushed inwards at both ends so that the first and last
        // labels are not cut off.
        painter.drawText(QRect(std::clamp(x - labelWidth / 2, 2, width() - 2 - labelWidth), 0, labelWidth, headerBottom),
                         Qt::AlignCenter, label);
    }

    // A row scrolled halfway under the heading would otherwise paint its bar over the axis labels.
    painter.setClipRect(QRect(0, headerBottom, width(), height() - headerBottom));
    // The smaller count keeps both indexes valid when the tree and the sections differ in length.
    const int count = std::min(static_cast<int>(m_Sections.size()), m_Report->topLevelItemCount());
    for (int i = 0; i < count; ++i) {
        const QRect row = m_Report->visualItemRect(m_Report->topLevelItem(i));
        if (!row.isValid())
            continue;
        // The row's rectangle is relative to the tree's viewport, so it already reflects
        // scrolling. The shared window serves as the common ground for converting it to this
        // widget's coordinates.
        const int top = mapFrom(window(), m_Report->viewport()->mapTo(window(), row.topLeft())).y();
        const QRect band(left, top, width() - left, row.height());
        if (band.bottom() < headerBottom || band.top() > height())
            continue;
        const lorvat::BenchmarkSection& section = m_Sections[static_cast<std::size_t>(i)];
        const double ns = section.NsPerOperation();
        if (!section.measured || ns <= 0) {
            painter.setPen(section.measured ? text : kNotMeasured);
            painter.drawText(band.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             section.measured ? QStringLiteral("no data") : QStringLiteral("not measured"));
            continue;
        }
        const int end = static_cast<int>(std::lround(xOf(ns)));
        // At least one pixel wide, so a figure at the very start of the axis still shows.
        const QRect bar(left, top + 3, std::max(1, end - left), std::max(2, row.height() - 6));
        painter.fillRect(bar, ns >= 1000 ? kSlow : kFast);
        painter.setPen(text);
        painter.drawText(QRect(bar.right() + 4, top, width() - bar.right() - 6, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, ValueLabel(ns));
    }
}

} // namespace norv::browser

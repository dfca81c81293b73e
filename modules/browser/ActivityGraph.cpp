// SPDX-License-Identifier: MIT
#include "browser/ActivityGraph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace norv::browser {
namespace {

// Draws two curves on one time axis, the queue length and the handling rate of one component, each
// with its own vertical scale and colour. Show takes a snapshot of the readings, derives rates and
// peaks from it and asks for a repaint; paintEvent works from that stored state alone, so curves,
// peaks and scales agree with each other. The newest moment lies at the right edge and older
// points move left until they leave the span.
const QColor kQueueColour(0x2e, 0x86, 0xc1);
const QColor kRateColour(0xe6, 0x7e, 0x22);

// A scale's top: the peak rounded up to 1, 2 or 5 times a power of ten, so
// the axis reads in round numbers; at least 1.
double RoundedTop(double peak)
{
    // Also covers zero, which has no logarithm, and keeps the scale above zero for the division in
    // paintEvent.
    if (peak <= 1)
        return 1;
    // For a peak of 37 the decade is 10; 10 and 20 are too small, so the top becomes 50. A peak of
    // 700 passes 500 and ends at 1000.
    const double decade = std::pow(10.0, std::floor(std::log10(peak)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (peak <= step * decade)
            return step * decade;
    }
    // Left for rounding in log10 and pow that puts the decade slightly too low.
    return 10 * decade;
}

// One decimal only for small fractions: 2.46 becomes "2.5", while 3.0 becomes "3" and 12.4 becomes
// "12".
QString Figure(double value)
{
    return value >= 10 || value == std::floor(value) ? QString::number(std::llround(value))
                                                     : QString::number(value, 'f', 1);
}

} // namespace

ActivityGraph::ActivityGraph(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

// Turns a running total into a rate between neighbours, dated at the later reading, so n readings
// give at most n - 1 points. From 40 handled at 1000 ms to 55 at 1500 ms is 15 in 500 ms, or 30
// per second.
std::deque<ActivityGraph::RatePoint> ActivityGraph::Rates(const std::deque<Reading>& readings)
{
    std::deque<RatePoint> rates;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const Reading& before = readings[i - 1];
        const Reading& after = readings[i];
        const int64_t ms = after.atMs - before.atMs;
        // Readings with the same or a decreasing time have no usable interval and would divide by
        // zero or turn the sign.
        if (ms <= 0)
            continue;
        // A total that went down counts as no work, not as a negative rate.
        const long long handled = std::max(0LL, after.handled - before.handled);
        rates.push_back({after.atMs, static_cast<double>(handled) * 1000.0 / static_cast<double>(ms)});
    }
    return rates;
}

// Replaces everything shown before. An empty component name brings up the hint instead of the
// curves.
void ActivityGraph::Show(const QString& component, const std::deque<Reading>& readings, int64_t nowMs)
{
    m_Component = component;
    m_NowMs = nowMs;
    m_Readings.clear();
    for (const Reading& reading : readings) {
        if (reading.atMs >= nowMs - kSpanMs)
            m_Readings.push_back(reading);
    }
    // Computed from the readings kept above, so the peaks describe only what is in view, and the
    // oldest kept reading has no rate of its own.
    m_Rates = Rates(m_Readings);
    m_PeakQueued = 0;
    for (const Reading& reading : m_Readings)
        m_PeakQueued = std::max(m_PeakQueued, reading.queued);
    m_PeakRate = 0;
    for (const RatePoint& rate : m_Rates)
        m_PeakRate = std::max(m_PeakRate, rate.perSecond);
    update();
}

void ActivityGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    painter.setPen(palette().color(QPalette::Mid));
    // An outline one pixel wide is drawn one pixel beyond the rectangle's width and height, hence
    // the -1 to keep it inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QColor text = palette().color(QPalette::Text);
    if (m_Component.isEmpty()) {
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter,
                         QStringLiteral("Select a component to see its queue and handling rate over the last minute"));
        return;
    }

    const double queueTop = RoundedTop(static_cast<double>(m_PeakQueued));
    const double rateTop = RoundedTop(m_PeakRate);
    const QString queueAxis = Figure(queueTop);
    const QString rateAxis = Figure(rateTop) + QStringLiteral("/s");
    // The margins follow the width of the axis figures, so a larger scale narrows the plot and its
    // labels do not run into it.
    const int left = 8 + metrics.horizontalAdvance(queueAxis) + 4;
    const int right = width() - 8 - metrics.horizontalAdvance(rateAxis) - 4;
    const int top = 4 + line + 4;
    const int bottom = height() - 4 - line - 2;
    // Too little room for a readable plot: the frame alone remains.
    if (right - left < 20 || bottom - top < 10)
        return;

    // The heading: whose activity, and the legend with the peaks.
    painter.setPen(text);
    painter.drawText(QRect(8, 4, width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter,
                     m_Component + QStringLiteral(" \u2014 last minute"));
    const QString rateLegend = QStringLiteral("handled per second (peak %1)").arg(Figure(m_PeakRate));
    const QString queueLegend = QStringLiteral("queued (peak %1)").arg(m_PeakQueued);
    // The legend is laid out from the right edge leftwards, so the rate's text is placed first and
    // the queue's 16 pixels before it.
    int x = width() - 8 - metrics.horizontalAdvance(rateLegend);
    painter.setPen(kRateColour);
    painter.drawText(QPoint(x, 4 + metrics.ascent()), rateLegend);
    x -= 16 + metrics.horizontalAdvance(queueLegend);
    painter.setPen(kQueueColour);
    painter.drawText(QPoint(x, 4 + metrics.ascent()), queueLegend);

    // Axes: time from a minute ago to now below, each series' scale on its side.
    const QRect plot(QPoint(left, top), QPoint(right, bottom));
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(plot.topLeft(), plot.topRight());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.setPen(kQueueColour);
    painter.drawText(QRect(4, top - line / 2, left - 8, line), Qt::AlignRight | Qt::AlignVCenter, queueAxis);
    painter.drawText(QRect(4, bottom - line / 2, left - 8, line), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("0"));
    painter.setPen(kRateColour);
    painter.drawText(QRect(right + 4, top - line / 2, width() - right - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
                     rateAxis);
    painter.setPen(text);
    for (int seconds : {60, 45, 30, 15, 0}) {
        // With left at 40 and right at 640, the mark for 45 seconds falls at 640 - 450 = 190. The
        // labels are written for a minute, so kSpanMs has to stay one minute for the curves to
        // match them.
        const int tick = right - (right - left) * seconds / 60;
        painter.drawLine(tick, bottom, tick, bottom + 3);
        const QString label = seconds == 0 ? QStringLiteral("now") : QStringLiteral("\u2212%1 s").arg(seconds);
        const int labelWidth = metrics.horizontalAdvance(label);
        // Centred under its mark, but pushed inwards at both ends, where half the label could
        // leave the widget.
        const int labelLeft = std::clamp(tick - labelWidth / 2, 4, width() - 4 - labelWidth);
        painter.drawText(QPoint(labelLeft, bottom + 2 + metrics.ascent()), label);
    }

    // Age 0 lies at the right edge and a full span at the left. Clamping holds a reading dated
    // after m_NowMs at the right edge.
    auto xOf = [&](int64_t atMs) {
        const double age = static_cast<double>(m_NowMs - atMs) / static_cast<double>(kSpanMs);
        return right - std::clamp(age, 0.0, 1.0) * (right - left);
    };
    // Pixel rows count downwards, so a value is subtracted from the bottom: 25 on a scale to 50
    // lies at half height.
    auto yOf = [&](double value, double scaleTop) { return bottom - std::min(value / scaleTop, 1.0) * (bottom - top); };

    QPainterPath queue;
    for (std::size_t i = 0; i < m_Readings.size(); ++i) {
        const QPointF point(xOf(m_Readings[i].atMs), yOf(static_cast<double>(m_Readings[i].queued), queueTop));
        // The first point only moves the pen; a path begun with lineTo would draw a line from the
        // widget's corner.
        i == 0 ? queue.moveTo(point) : queue.lineTo(point);
    }
    QPainterPath rate;
    for (std::size_t i = 0; i < m_Rates.size(); ++i) {
        const QPointF point(xOf(m_Rates[i].atMs), yOf(m_Rates[i].perSecond, rateTop));
        i == 0 ? rate.moveTo(point) : rate.lineTo(point);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRateColour, 1.5));
    painter.drawPath(rate);
    // The queue is drawn last and so covers the rate where the two curves meet.
    painter.setPen(QPen(kQueueColour, 1.5));
    painter.drawPath(queue);
}

} // namespace norv::browser

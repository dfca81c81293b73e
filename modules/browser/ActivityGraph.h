// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>

namespace norv::browser {

// A small graph of one component's activity over the last minute: the length
// of its queue and the messages it handled per second, as read at each
// refresh of the object page. The page keeps the readings; the graph only
// draws the ones it is given. GUI thread only.
class ActivityGraph final : public QWidget {
    Q_OBJECT

public:
    // One reading: when (milliseconds on a steady clock), how many messages
    // waited, and how many the component had handled so far.
    struct Reading {
        int64_t atMs = 0;
        long long queued = 0;
        long long handled = 0;
    };
    static constexpr int64_t kSpanMs = 60'000;

    explicit ActivityGraph(QWidget* parent = nullptr);

    // What to draw: the component's name (empty: none chosen) and its
    // readings, oldest first, up to nowMs.
    void Show(const QString& component, const std::deque<Reading>& readings, int64_t nowMs);

    // Messages handled per second between each reading and the one before,
    // at the later one's time; a counter that went back (another object under
    // the same key) counts as no handling.
    struct RatePoint {
        int64_t atMs;
        double perSecond;
    };
    static std::deque<RatePoint> Rates(const std::deque<Reading>& readings);

    const QString& Component() const { return m_Component; }
    // The largest queue length and handling rate among the readings shown.
    long long PeakQueued() const { return m_PeakQueued; }
    double PeakRate() const { return m_PeakRate; }
    std::size_t ReadingCount() const { return m_Readings.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_Component;
    std::deque<Reading> m_Readings;
    std::deque<RatePoint> m_Rates;
    int64_t m_NowMs = 0;
    long long m_PeakQueued = 0;
    double m_PeakRate = 0;
};

} // namespace norv::browser

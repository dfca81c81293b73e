// SPDX-License-Identifier: MIT
#include "browser/ColumnShares.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>
#include <utility>

namespace norv::browser {

ColumnShares::ColumnShares(QTreeWidget* list, std::vector<int> sixteenths, Floor floor)
    : QObject(list), m_List(list), m_Sixteenths(std::move(sixteenths)), m_Floor(floor)
{
}

ColumnShares* ColumnShares::Keep(QTreeWidget* list, std::vector<int> sixteenths, Floor floor)
{
    auto* shares = new ColumnShares(list, std::move(sixteenths), floor);
    // The inside, not the list: its width is what the columns have to fill,
    // and it narrows when the vertical scroll bar appears.
    list->viewport()->installEventFilter(shares);
    if (floor == Floor::Heading)
        connect(list->header(), &QHeaderView::sortIndicatorChanged, shares, &ColumnShares::Apply);
    shares->Apply();
    return shares;
}

std::vector<int> ColumnShares::Widths(int width, const std::vector<int>& sixteenths, const std::vector<int>& headings,
                                      Floor floor)
{
    std::vector<int> widths(sixteenths.size(), 0);
    if (floor == Floor::None) {
        for (std::size_t i = 0; i < sixteenths.size(); ++i)
            widths[i] = width * sixteenths[i] / 16;
        return widths;
    }
    const int needed = std::accumulate(headings.begin(), headings.end(), 0);
    const int spare = std::max(0, width - needed);
    const int total = std::max(1, std::accumulate(sixteenths.begin(), sixteenths.end(), 0));
    for (std::size_t i = 0; i < sixteenths.size(); ++i)
        widths[i] = (i < headings.size() ? headings[i] : 0) + spare * sixteenths[i] / total;
    return widths;
}

void ColumnShares::Apply()
{
    std::vector<int> headings;
    QHeaderView* header = m_List->header();
    if (m_Floor == Floor::Heading) {
        // The heading's text with the style's margins, and room for the sort
        // arrow only where it is shown: Qt's own size hint keeps that room in
        // every column, which across ten columns is a column's width.
        const QFontMetrics metrics(header->font());
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int arrow = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
        for (std::size_t i = 0; i < m_Sixteenths.size(); ++i) {
            const int column = static_cast<int>(i);
            const QString text = m_List->headerItem()->text(column);
            const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == column;
            // Qt keeps no section narrower than its least, whatever is set.
            headings.push_back(std::max(header->minimumSectionSize(),
                                        metrics.horizontalAdvance(text) + 2 * margin + 4 + (sorted ? arrow : 0)));
        }
    }
    const std::vector<int> widths = Widths(m_List->viewport()->width(), m_Sixteenths, headings, m_Floor);
    for (std::size_t i = 0; i < widths.size(); ++i)
        m_List->setColumnWidth(static_cast<int>(i), widths[i]);
}

bool ColumnShares::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}

} // namespace norv::browser

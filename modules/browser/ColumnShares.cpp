// SPDX-License-Identifier: MIT
#include "browser/ColumnShares.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>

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
    for (std::size_t i = 0; i < m_Sixteenths.size(); ++i)
        headings.push_back(header->sectionSizeHint(static_cast<int>(i)));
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

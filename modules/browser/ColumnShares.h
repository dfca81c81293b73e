// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <vector>

class QTreeWidget;

namespace norv::browser {

// Keeps a list's columns at shares of the list's inside width, in
// sixteenths, each time the list is resized (the vertical scroll bar coming
// and going included). Strict shares give column i exactly w * share / 16
// pixels (signed, truncating); shares over headings first give every column
// room for its heading and share out what is left. Owned by the list; GUI
// thread only.
class ColumnShares final : public QObject {
public:
    enum class Floor { None, Heading };

    // Sets the widths now and whenever the list's inside is resized. The
    // shares name the list's columns in order.
    static ColumnShares* Keep(QTreeWidget* list, std::vector<int> sixteenths, Floor floor = Floor::None);

    // The widths for an inside width of width pixels, given each column's
    // heading width (used with Floor::Heading only).
    static std::vector<int> Widths(int width, const std::vector<int>& sixteenths, const std::vector<int>& headings,
                                   Floor floor);

    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColumnShares(QTreeWidget* list, std::vector<int> sixteenths, Floor floor);

    QTreeWidget* m_List;
    std::vector<int> m_Sixteenths;
    Floor m_Floor;
};

} // namespace norv::browser

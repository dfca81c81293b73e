// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"

#include <array>
#include <string>

class QComboBox;
class QTreeWidget;

namespace lorvat {

class CClassRegistry;

// The browser's first page, "Class Browser": every class of the class
// registry, one row each, with its type, location (library or module),
// description and usage notes (whole in their tooltips); a type filter, the
// counts of local, module and all listed classes, and sorting by any column
// through a click on its heading. GUI thread only.
class CClassBrowserPage : public norv::browser::PropertyPage {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 5;

    // Records the class registry as it stands now; the page lists that one.
    Q_INVOKABLE CClassBrowserPage();
    ~CClassBrowserPage() override;

    // The filter text that stands for every type.
    static constexpr const char* kNoFilter = "Object";

    // Refills the list with the classes of the filter's type ("Object": all),
    // updates the counts and sorts by class name, ascending.
    void FillList(const std::string& filter);
    // Reverses the column's direction and sorts the rows by it.
    void OnColumnClick(int column);
    // Sorts the rows by the column's texts, compared byte by byte, in the
    // column's current direction.
    void SortByColumn(int column);

    // The direction of each column: +1 ascending, -1 descending. Shared by all
    // pages, as the sort order of the one list a user looks at.
    static int SortDirection(int column) { return s_SortDirections[static_cast<std::size_t>(column)]; }

protected:
    bool OnInitDialog() override;
    // Lists the classes again, of the type the filter shows.
    bool OnSetActive() override;

private:
    std::string CurrentFilter() const;
    void OnSelChangeTypeFilter(int index);
    void FillTypeFilter();

    QComboBox* m_TypeFilter = nullptr;
    QTreeWidget* m_ClassList = nullptr;
    std::string m_DllCount;
    std::string m_LocalCount;
    std::string m_TotalCount;
    CClassRegistry* const m_ClassRegistry;

    static std::array<int, kColumnCount> s_SortDirections;
};

} // namespace lorvat

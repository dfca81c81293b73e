// SPDX-License-Identifier: MIT
#include "browser/ClassBrowserPage.h"

#include "browser/ColumnShares.h"
#include "browser/DialogBuilder.h"
#include "norv/components/ClassRegistry.h"
#include "norv/object/ObjectFactory.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace lorvat {

using norv::browser::DialogBuilder;

namespace {

// Lists a registry's classes as rows of a tree widget, filtered by type and sorted by the clicked
// heading. Activating the page or choosing a filter runs FillList, which rebuilds the rows,
// updates the three counts and ends in SortByColumn; a heading click reverses that column's
// direction and sorts the rows already there. The directions are static, so a fill in one page
// resets them for the others too. OnInitDialog has to run before rows can appear, as it finds the
// list and the filter.
struct Column {
    const char* heading;
    // Sixteenths of the list's width.
    int sixteenths;
};

// The shares add up to 16, so the columns together span the list: at a width of 480 they get 120,
// 60, 120, 90 and 90 pixels.
constexpr std::array<Column, CClassBrowserPage::kColumnCount> kColumns = {{
    {"Class", 4},
    {"Type", 2},
    {"Location", 4},
    {"Description", 3},
    {"Usage", 3},
}};

// A null text from a factory becomes an empty cell.
QString Text(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

void SetLabel(QWidget* page, int id, const std::string& text)
{
    if (auto* label = DialogBuilder::Control<QLabel>(page, id))
        label->setText(QString::fromStdString(text));
}

// What each fill starts from: the class name ascending; every other column
// at -1, so that its first click (which reverses first) sorts it ascending.
constexpr std::array<int, CClassBrowserPage::kColumnCount> kFirstSortDirections = {1, -1, -1, -1, -1};

} // namespace

std::array<int, CClassBrowserPage::kColumnCount> CClassBrowserPage::s_SortDirections = kFirstSortDirections;

// The registry may be null: the filter then offers only "Object" and the list stays empty.
CClassBrowserPage::CClassBrowserPage()
    : PropertyPage(norv::browser::IDD_CLASS_BROWSER), m_ClassRegistry(CComponent::GetClassRegistry())
{
}

CClassBrowserPage::~CClassBrowserPage() = default;

bool CClassBrowserPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    m_TypeFilter = DialogBuilder::Control<QComboBox>(this, norv::browser::IDC_TYPE_FILTER);
    m_ClassList = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_CLASS_LIST);

    // Room for small icons, though no row carries one.
    m_ClassList->setIconSize(QSize(16, 16));
    QStringList headings;
    for (const Column& column : kColumns)
        headings << QString::fromUtf8(column.heading);
    m_ClassList->setHeaderLabels(headings);
    std::vector<int> sixteenths;
    for (int i = 0; i < kColumnCount; ++i) {
        sixteenths.push_back(kColumns[static_cast<std::size_t>(i)].sixteenths);
        m_ClassList->headerItem()->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
    }
    norv::browser::ColumnShares::Keep(m_ClassList, std::move(sixteenths));
    // The arrow shows the order the page sorted by; Qt's own sorting stays off.
    m_ClassList->header()->setSortIndicatorShown(true);
    connect(m_ClassList->header(), &QHeaderView::sectionClicked, this, &CClassBrowserPage::OnColumnClick);

    FillTypeFilter();
    connect(m_TypeFilter, &QComboBox::currentIndexChanged, this, &CClassBrowserPage::OnSelChangeTypeFilter);
    return true;
}

void CClassBrowserPage::FillTypeFilter()
{
    // Selecting the first entry here is not a user's choice: it fills nothing.
    const QSignalBlocker quiet(m_TypeFilter);
    m_TypeFilter->clear();
    m_TypeFilter->addItem(QString::fromUtf8(kNoFilter));
    if (m_ClassRegistry) {
        for (const std::string& type : m_ClassRegistry->GetTypeNameList())
            m_TypeFilter->addItem(QString::fromStdString(type));
    }
    m_TypeFilter->setCurrentIndex(0);
}

// Filling on each activation picks up classes registered since the last one; it also drops the
// user's sorting.
bool CClassBrowserPage::OnSetActive()
{
    const bool active = PropertyPage::OnSetActive();
    FillList(CurrentFilter());
    return active;
}

std::string CClassBrowserPage::CurrentFilter() const
{
    if (m_TypeFilter == nullptr || m_TypeFilter->currentIndex() < 0)
        return kNoFilter;
    return m_TypeFilter->currentText().toStdString();
}

// Index -1 means that no entry is selected; the rows then stay as they are.
void CClassBrowserPage::OnSelChangeTypeFilter(int index)
{
    if (index >= 0)
        FillList(m_TypeFilter->itemText(index).toStdString());
}

void CClassBrowserPage::FillList(const std::string& filter)
{
    if (m_ClassList == nullptr)
        return;
    m_ClassList->clear();
    int local = 0;
    int dll = 0;
    // A copy taken under the registry's lock: a module that registers while
    // the list fills changes the next fill, not this one.
    const std::vector<CObjectFactory*> factories =
        m_ClassRegistry ? m_ClassRegistry->GetFactoryList() : std::vector<CObjectFactory*>();
    QList<QTreeWidgetItem*> rows;
    for (CObjectFactory* factory : factories) {
        const char* type = factory->GetObjectType();
        if (filter != kNoFilter && filter != (type ? type : ""))
            continue;
        const bool fromModule = factory->IsDLLBased();
        ++(fromModule ? dll : local);
        auto* row = new QTreeWidgetItem;
        row->setText(0, Text(factory->GetCreatedObjectName()));
        row->setData(0, Qt::UserRole, static_cast<int>(rows.size()));
        row->setText(1, Text(type));
        row->setText(2, fromModule ? QString() : QStringLiteral("Local"));
        // Empty for every module's class, so the cell says where it came from
        // when asked.
        row->setToolTip(2, QString::fromStdString(factory->ModuleFile()));
        // Long texts are cut at the column's edge; the tooltip has them whole.
        for (int column : {3, 4}) {
            row->setText(column, Text(column == 3 ? factory->GetDescription() : factory->GetUsageNotes()));
            row->setToolTip(column, row->text(column));
        }
        rows.append(row);
    }
    m_ClassList->addTopLevelItems(rows);

    m_DllCount = std::to_string(dll);
    m_LocalCount = std::to_string(local);
    m_TotalCount = std::to_string(dll + local);
    SetLabel(this, norv::browser::IDC_DLL_COUNT, m_DllCount);
    SetLabel(this, norv::browser::IDC_LOCAL_COUNT, m_LocalCount);
    SetLabel(this, norv::browser::IDC_TOTAL_COUNT, m_TotalCount);

    s_SortDirections = kFirstSortDirections;
    SortByColumn(0);
}

void CClassBrowserPage::OnColumnClick(int column)
{
    if (column < 0 || column >= kColumnCount)
        return;
    // After a fill, a first click on "Type" turns -1 into 1, ascending, while one on "Class" turns
    // 1 into -1, descending. The other columns keep their directions.
    int& direction = s_SortDirections[static_cast<std::size_t>(column)];
    direction = -direction;
    SortByColumn(column);
}

void CClassBrowserPage::SortByColumn(int column)
{
    if (m_ClassList == nullptr || column < 0 || column >= kColumnCount)
        return;
    const int direction = s_SortDirections[static_cast<std::size_t>(column)];
    std::vector<std::pair<std::string, QTreeWidgetItem*>> rows;
    // takeChildren detaches the rows without deleting them, so each must go back into the list
    // below.
    for (QTreeWidgetItem* row : m_ClassList->invisibleRootItem()->takeChildren())
        rows.emplace_back(row->text(column).toStdString(), row);
    // std::string compares its bytes as unsigned characters, as strcmp does.
    std::stable_sort(rows.begin(), rows.end(), [direction](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        // Both directions compare strictly, so equal texts keep their previous order: sorting by
        // type after a fill leaves the classes of one type in name order.
        return direction > 0 ? order < 0 : order > 0;
    });
    QList<QTreeWidgetItem*> ordered;
    for (auto& row : rows)
        ordered.append(row.second);
    m_ClassList->addTopLevelItems(ordered);
    m_ClassList->header()->setSortIndicator(column, direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

} // namespace lorvat

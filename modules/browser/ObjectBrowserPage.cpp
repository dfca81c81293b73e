// SPDX-License-Identifier: MIT
#include "browser/ObjectBrowserPage.h"

#include "browser/ColumnShares.h"
#include "browser/DialogBuilder.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/scheduling/BaseScheduler.h"
#include "norv/scheduling/PoolScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <set>

using norv::browser::DialogBuilder;

namespace {

// Shows the objects in the framework's registry as a sortable, filterable table that follows the
// registry while the page is visible. Refresh is the one path: ReadRegistry copies a snapshot into
// plain rows, OfferTypes brings the filter's choices up to date, and ShowRows matches the rows
// with the tree items kept in m_Items from the last pass. A timer that runs between showEvent and
// hideEvent drives it, as do activating the page, changing the filter and printing. OnInitDialog
// has to find the list first; until then a refresh does nothing.
struct Column {
    const char* heading;
    // Sixteenths of what the list's width leaves beyond the headings: the
    // texts get the room, the numbers little more than their headings.
    int sixteenths;
};

constexpr std::array<Column, CObjectBrowserPage::kColumnCount> kColumns = {{
    {"Name", 5},
    {"Class", 4},
    {"Type", 2},
    {"Holds", 0},
    {"Scheduler", 5},
    {"Queued", 0},
    {"Handled", 0},
    {"High water", 0},
    {"Longest \u00b5s", 0},
    {"Exceptions", 0},
}};

enum ColumnIndex { kName, kClass, kType, kHolds, kScheduler, kQueued, kHandled, kHighWater, kLongest, kExceptions };

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Numbers as numbers, so that sorting by them goes by value; a negative one
// stands for "not a component" and leaves the cell empty.
template <class Number>
void ShowNumber(QTreeWidgetItem& item, int column, Number value)
{
    item.setData(column, Qt::DisplayRole, value >= 0 ? QVariant(value) : QVariant());
}

// The reverse of ShowNumber: an empty cell reads back as -1, so a row taken from the list still
// tells a component with 0 queued from an object that is no component.
template <class Number>
Number ReadNumber(const QTreeWidgetItem& item, int column)
{
    const QVariant value = item.data(column, Qt::DisplayRole);
    return value.isValid() ? value.value<Number>() : Number(-1);
}

void ShowRow(QTreeWidgetItem& item, const CObjectBrowserPage::Row& row)
{
    item.setText(kName, Text(row.name));
    item.setToolTip(kName, Text(row.name));
    item.setText(kClass, Text(row.className));
    item.setText(kType, Text(row.type));
    item.setData(kHolds, Qt::DisplayRole, row.holds);
    item.setText(kScheduler, Text(row.scheduler));
    item.setToolTip(kScheduler, Text(row.scheduler));
    ShowNumber(item, kQueued, row.queued);
    ShowNumber(item, kHandled, row.handled);
    ShowNumber(item, kHighWater, row.highWater);
    ShowNumber(item, kLongest, row.longestHandlingUs);
    ShowNumber(item, kExceptions, row.exceptions);
}

// Read in the registry pass that lists the component, from the counters the
// component keeps itself, so a refresh walks the registry once.
void ReadCounters(const lorvat::CComponent& component, CObjectBrowserPage::Row& row)
{
    // The longest handling time is cut, not rounded, to tenths: 12,345 ns / 100 is 123 in whole
    // numbers, and 123 / 10.0 gives 12.3.
    const lorvat::ComponentCounters& counters = component.GetCounters();
    row.handled = static_cast<long long>(counters.Handled());
    row.highWater = static_cast<long long>(component.QueueHighWaterMark());
    // Tenths of a microsecond, as the text table gives them.
    row.longestHandlingUs = static_cast<double>(counters.LongestHandlingNs() / 100) / 10.0;
    row.exceptions = static_cast<long long>(counters.Exceptions());
}

std::string PrintedLine(const CObjectBrowserPage::Row& row)
{
    std::string line = row.name + " -- " + (row.className.empty() ? "(no class)" : row.className) + " -- " + row.type +
                       " -- " + std::to_string(row.holds) + " holds";
    // Only a component has a queue count of 0 or more. Another object's line ends after its holds,
    // as in "Main -- (no class) -- Object -- 2 holds".
    if (row.queued >= 0)
        line += " -- " + (row.scheduler.empty() ? std::string("no scheduler") : row.scheduler) + " -- " +
                std::to_string(row.queued) + " queued";
    return line;
}

} // namespace

CObjectBrowserPage::CObjectBrowserPage() : PropertyPage(norv::browser::IDD_OBJECT_BROWSER)
{
    m_RefreshTimer = new QTimer(this);
    m_RefreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_RefreshTimer, &QTimer::timeout, this, &CObjectBrowserPage::OnRefreshTimer);
    if (auto* print = DialogBuilder::Control<QPushButton>(this, norv::browser::IDC_PRINT_OBJECTS))
        connect(print, &QPushButton::clicked, this, &CObjectBrowserPage::OnPrintObjects);
    // The list gives the graph the lower part of its place; both grow
    // across with the page, the list alone downwards.
    if (auto* list = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST)) {
        list->setGeometry(DialogBuilder::MapDialogRect(7, 7, 436, 146, DialogBuilder::BaseUnits(font())));
        DialogBuilder::SetAnchors(list, DialogBuilder::StretchWidth | DialogBuilder::StretchHeight);
    }
    m_Graph = DialogBuilder::AddControl<norv::browser::ActivityGraph>(
        this, "objectActivity", 7, 157, 436, 68, DialogBuilder::FollowBottom | DialogBuilder::StretchWidth);
    m_Clock.start();
}

CObjectBrowserPage::~CObjectBrowserPage() = default;

bool CObjectBrowserPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    m_TypeFilter = DialogBuilder::Control<QComboBox>(this, norv::browser::IDC_TYPE_FILTER);
    m_ObjectList = DialogBuilder::Control<QTreeWidget>(this, norv::browser::IDC_OBJECT_LIST);
    QStringList headings;
    for (const Column& column : kColumns)
        headings << QString::fromUtf8(column.heading);
    m_ObjectList->setHeaderLabels(headings);
    std::vector<int> sixteenths;
    for (const Column& column : kColumns)
        sixteenths.push_back(column.sixteenths);
    // The last column takes what the frame leaves, so no scroll bar appears
    // for the few pixels the sixteenths do not cover.
    m_ObjectList->header()->setStretchLastSection(true);
    norv::browser::ColumnShares::Keep(m_ObjectList, std::move(sixteenths), norv::browser::ColumnShares::Floor::Heading);
    // The selection, not the current row: Qt makes the first row current
    // when the list gets the focus, which is no choice of the user's.
    connect(m_ObjectList, &QTreeWidget::itemSelectionChanged, this, &CObjectBrowserPage::ShowSelectedActivity);
    // Rows come and go under the user's eyes: Qt keeps them in the order of
    // the heading last clicked, by name at first.
    m_ObjectList->setSortingEnabled(true);
    m_ObjectList->sortByColumn(kName, Qt::AscendingOrder);

    {
        const QSignalBlocker quiet(m_TypeFilter);
        m_TypeFilter->addItem(QString::fromUtf8(kNoFilter));
        m_TypeFilter->setCurrentIndex(0);
    }
    // Chosen from the list or typed.
    connect(m_TypeFilter, &QComboBox::currentTextChanged, this, &CObjectBrowserPage::Refresh);
    return true;
}

bool CObjectBrowserPage::OnSetActive()
{
    const bool active = PropertyPage::OnSetActive();
    Refresh();
    return active;
}

void CObjectBrowserPage::showEvent(QShowEvent* event)
{
    PropertyPage::showEvent(event);
    // Fills the list at once; the timer's first timeout comes only after a whole interval.
    Refresh();
    m_RefreshTimer->start();
}

// Behind another page of a browser on screen, the page goes on reading, so
// that the graph has the minute the user spent on the other page; with the
// browser hidden, it stops.
void CObjectBrowserPage::hideEvent(QHideEvent* event)
{
    if (!window()->isVisible())
        m_RefreshTimer->stop();
    PropertyPage::hideEvent(event);
}

void CObjectBrowserPage::OnRefreshTimer()
{
    if (!window()->isVisible()) {
        m_RefreshTimer->stop();
        return;
    }
    if (isVisible())
        Refresh();
    else if (m_ObjectList != nullptr)
        NoteReadings(ReadRegistry());
}

bool CObjectBrowserPage::IsRefreshing() const
{
    return m_RefreshTimer->isActive();
}

// The snapshot's holds keep each object alive while its component part is
// read; they are given back before any widget is touched.
std::vector<CObjectBrowserPage::Listed> CObjectBrowserPage::ReadRegistry()
{
    std::vector<Listed> rows;
    lorvat::CObjectRegistry* registry = lorvat::CBaseObject::GetObjectRegistry();
    if (registry == nullptr)
        return rows;
    const std::vector<lorvat::CObjectRegistry::Entry> entries = registry->Snapshot();
    // A scheduler is described only when the snapshot holds it.
    std::map<const lorvat::CBaseObject*, const std::string*> heldNames;
    for (const lorvat::CObjectRegistry::Entry& entry : entries) {
        if (entry.object)
            heldNames.emplace(entry.object.Get(), &entry.name);
    }
    rows.reserve(entries.size());
    for (const lorvat::CObjectRegistry::Entry& entry : entries) {
        Row row;
        row.name = entry.name;
        row.className = entry.className;
        row.type = entry.type;
        row.holds = entry.holdCount;
        if (auto* component = dynamic_cast<lorvat::CComponent*>(entry.object.Get())) {
            row.queued = static_cast<long long>(component->QueuedMessageCount());
            ReadCounters(*component, row);
            const lorvat::BaseScheduler* scheduler = component->GetScheduler();
            const auto name = heldNames.find(scheduler);
            if (scheduler != nullptr && name != heldNames.end())
                row.scheduler = SchedulerLabel(*scheduler, *name->second);
        }
        rows.push_back(Listed{entry.object.Get(), std::move(row)});
    }
    return rows;
}

// The scheduler is one a component's scheduler field named: that field is
// set by the attach, after the scheduler's initialisation wrote its thread
// id, so the id read here is the one written.
std::string CObjectBrowserPage::SchedulerLabel(const lorvat::BaseScheduler& scheduler, const std::string& name)
{
    if (&scheduler == lorvat::CComponent::GetUIScheduler())
        return "user interface";
    const bool isDefault = &scheduler == lorvat::CComponent::GetDefaultScheduler();
    if (const auto* pool = dynamic_cast<const lorvat::PoolScheduler*>(&scheduler))
        return std::string(isDefault ? "default pool, " : "pool, ") + std::to_string(pool->GetWorkerCount()) +
               " workers";
    if (const auto* thread = dynamic_cast<const lorvat::ThreadScheduler*>(&scheduler))
        return isDefault ? std::string("default worker") : "private thread " + std::to_string(thread->GetThreadId());
    return name;
}

void CObjectBrowserPage::Refresh()
{
    if (m_ObjectList == nullptr)
        return;
    const std::vector<Listed> listed = ReadRegistry();
    NoteReadings(listed);
    OfferTypes(listed);
    ShowRows(listed);
    ShowSelectedActivity();
}

namespace {

// Each listed entry's key: the n-th filing of the same object under the same
// name is the n-th such row.
template <class ListedRows, class Key>
std::vector<Key> KeysOf(const ListedRows& listed)
{
    std::vector<Key> keys;
    std::map<std::pair<const void*, std::string>, int> filings;
    for (const auto& entry : listed)
        keys.emplace_back(entry.object, entry.row.name, filings[{entry.object, entry.row.name}]++);
    return keys;
}

} // namespace

void CObjectBrowserPage::NoteReadings(const std::vector<Listed>& listed)
{
    const int64_t now = m_Clock.elapsed();
    const std::vector<RowKey> keys = KeysOf<std::vector<Listed>, RowKey>(listed);
    std::map<RowKey, std::deque<norv::browser::ActivityGraph::Reading>> kept;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Row& row = listed[i].row;
        if (row.queued < 0 || listed[i].object == nullptr)
            continue;
        auto& readings = kept[keys[i]];
        if (auto found = m_Readings.find(keys[i]); found != m_Readings.end())
            readings.swap(found->second);
        readings.push_back({now, row.queued, row.handled});
        // A minute's worth, however often the page refreshes.
        while (!readings.empty() &&
               (readings.front().atMs < now - norv::browser::ActivityGraph::kSpanMs || readings.size() > kMaxReadings))
            readings.pop_front();
    }
    m_Readings.swap(kept);
}

void CObjectBrowserPage::ShowSelectedActivity()
{
    QTreeWidgetItem* current = m_ObjectList != nullptr ? m_ObjectList->selectedItems().value(0) : nullptr;
    for (const auto& [key, item] : m_Items) {
        if (item != current)
            continue;
        const auto readings = m_Readings.find(key);
        if (readings != m_Readings.end()) {
            m_Graph->Show(item->text(kName), readings->second, m_Clock.elapsed());
            return;
        }
        break;
    }
    m_Graph->Show(QString(), {}, m_Clock.elapsed());
}

std::string CObjectBrowserPage::Filter() const
{
    const std::string text = m_TypeFilter->currentText().toStdString();
    // A cleared edit field counts as no filter, so the list does not go empty while the user is
    // retyping.
    return text.empty() ? kNoFilter : text;
}

// "Object", then every type present, the choice or typed text kept.
void CObjectBrowserPage::OfferTypes(const std::vector<Listed>& listed)
{
    // The set drops duplicates and sorts, so the same types give the same list of choices whatever
    // the registry's order.
    std::set<std::string> types;
    for (const Listed& entry : listed)
        types.insert(entry.row.type);
    QStringList offered{QString::fromUtf8(kNoFilter)};
    for (const std::string& type : types)
        offered << Text(type);
    QStringList present;
    for (int i = 0; i < m_TypeFilter->count(); ++i)
        present << m_TypeFilter->itemText(i);
    // With the same types as before, the box is left alone; rebuilding it at every refresh would
    // disturb a user who is typing or choosing.
    if (present == offered)
        return;
    // Clearing and refilling change the current text. Unblocked, those signals would call Refresh
    // again in the middle of the rebuild.
    const QSignalBlocker quiet(m_TypeFilter);
    const QString text = m_TypeFilter->currentText();
    m_TypeFilter->clear();
    m_TypeFilter->addItems(offered);
    // Typed text, or a type whose last object has gone, is not found among the choices and goes
    // back in as edit text, so the filter stays what the user set.
    const int index = m_TypeFilter->findText(text);
    if (index >= 0)
        m_TypeFilter->setCurrentIndex(index);
    else
        m_TypeFilter->setEditText(text);
}

// Rows are changed in place, so that the selection and the scroll position
// stay while the list follows the registry.
void CObjectBrowserPage::ShowRows(const std::vector<Listed>& listed)
{
    const std::string filter = Filter();
    std::map<RowKey, QTreeWidgetItem*> kept;
    QList<QTreeWidgetItem*> added;
    const int sortColumn = m_ObjectList->header()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = m_ObjectList->header()->sortIndicatorOrder();
    m_ObjectList->setSortingEnabled(false);
    const std::vector<RowKey> keys = KeysOf<std::vector<Listed>, RowKey>(listed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Listed& entry = listed[i];
        if (filter != kNoFilter && filter != entry.row.type)
            continue;
        const RowKey& key = keys[i];
        QTreeWidgetItem* item = nullptr;
        if (auto found = m_Items.find(key); found != m_Items.end()) {
            item = found->second;
            m_Items.erase(found);
        } else {
            item = new QTreeWidgetItem;
            added.append(item);
        }
        ShowRow(*item, entry.row);
        kept.emplace(key, item);
    }
    for (auto& [key, gone] : m_Items)
        delete gone;
    m_Items.swap(kept);
    m_ObjectList->addTopLevelItems(added);
    // Switching sorting off also made the headings unclickable; on again
    // sorts once and makes them clickable.
    m_ObjectList->setSortingEnabled(true);
    m_ObjectList->sortByColumn(sortColumn, sortOrder);

    if (auto* total = DialogBuilder::Control<QLabel>(this, norv::browser::IDC_TOTAL_COUNT))
        total->setText(QString::number(m_ObjectList->topLevelItemCount()));
}

// Reads the rows back from the list itself, so they come in the order and with the filter the user
// sees.
std::vector<CObjectBrowserPage::Row> CObjectBrowserPage::ListedRows() const
{
    std::vector<Row> rows;
    if (m_ObjectList == nullptr)
        return rows;
    for (int i = 0; i < m_ObjectList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_ObjectList->topLevelItem(i);
        Row row;
        row.name = item->text(kName).toStdString();
        row.className = item->text(kClass).toStdString();
        row.type = item->text(kType).toStdString();
        row.holds = item->data(kHolds, Qt::DisplayRole).toInt();
        row.scheduler = item->text(kScheduler).toStdString();
        row.queued = ReadNumber<long long>(*item, kQueued);
        row.handled = ReadNumber<long long>(*item, kHandled);
        row.highWater = ReadNumber<long long>(*item, kHighWater);
        row.longestHandlingUs = ReadNumber<double>(*item, kLongest);
        row.exceptions = ReadNumber<long long>(*item, kExceptions);
        rows.push_back(std::move(row));
    }
    return rows;
}

void CObjectBrowserPage::OnPrintObjects()
{
    // Brings the list up to date first, so that the printed lines and the count above them agree
    // with the rows on the screen.
    Refresh();
    const std::vector<Row> rows = ListedRows();
    std::string text = "Objects listed : " + std::to_string(rows.size());
    for (const Row& row : rows)
        text += "\n" + PrintedLine(row);
    lorvat::CDebug::OutToDebugWindow(text);
}

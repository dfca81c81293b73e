// SPDX-License-Identifier: MIT
#pragma once

#include "browser/ActivityGraph.h"
#include "browser/PropertyPage.h"

#include <QElapsedTimer>

#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class QComboBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace lorvat {
class BaseScheduler;
}

// The browser's second page, "Object Browser": the live objects of the
// object registry, one row per entry, with name, class, type, holds and, for
// a component, its scheduler (which one: the user-interface scheduler, the
// default worker, a private thread by its thread id, a pool by its workers), the
// messages queued at it and its handling counters (handled, queue high water,
// longest handling, exceptions). Below the list, a graph shows the selected
// component's queue length and handling rate over the last minute. The filter
// chooses a type ("Object": all; the types present are offered), the total
// counts the rows listed, and "Print Objects" writes them to the debug
// output. While the page is on screen the list follows the registry a few
// times a second; behind another page of a browser on screen it only takes
// the graph's readings; with the browser hidden, it costs nothing. Creatable by class through Qt's
// meta-object system (staticMetaObject.newInstance()). GUI thread only.
class CObjectBrowserPage : public norv::browser::PropertyPage {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 10;
    static constexpr int kRefreshIntervalMs = 300;
    // Readings kept per component for the graph, at most: a minute of
    // refreshes with room for refreshes the user causes.
    static constexpr std::size_t kMaxReadings = 600;
    // The filter text that stands for every type.
    static constexpr const char* kNoFilter = "Object";

    // One listed object as the page shows it.
    struct Row {
        std::string name;
        std::string className;
        std::string type;
        int holds = 0;
        // Empty and -1 for an object that is not a component, or whose
        // component part could not be read (it had no holds to share).
        std::string scheduler;
        long long queued = -1;
        // The component's counters, -1 likewise. The longest handling stays
        // 0 unless handling is timed.
        long long handled = -1;
        long long highWater = -1;
        double longestHandlingUs = -1;
        long long exceptions = -1;
    };

    Q_INVOKABLE CObjectBrowserPage();
    ~CObjectBrowserPage() override;

    // Reads the registry again and shows what it holds now, filtered.
    void Refresh();
    // The rows listed, in the list's order.
    std::vector<Row> ListedRows() const;
    // The button's handler: the listed rows to the debug output.
    void OnPrintObjects();
    bool IsRefreshing() const;
    // The graph below the list.
    const norv::browser::ActivityGraph* Graph() const { return m_Graph; }

    // How a scheduler is named in the Scheduler column: which of the kinds
    // it is, with its thread's id or its number of workers; a scheduler of
    // another kind by its object name.
    static std::string SchedulerLabel(const lorvat::BaseScheduler& scheduler, const std::string& name);

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A row is the same from one refresh to the next when it lists the same
    // object (by address; null for one without holds) under the same name,
    // the n-th such entry for an object filed more than once.
    using RowKey = std::tuple<const void*, std::string, int>;
    struct Listed {
        const void* object;
        Row row;
    };

    static std::vector<Listed> ReadRegistry();
    void OfferTypes(const std::vector<Listed>& listed);
    void ShowRows(const std::vector<Listed>& listed);
    // Notes each component's queue and handled count for the graph, and
    // forgets the readings older than the graph's span and those of objects
    // no longer listed.
    void NoteReadings(const std::vector<Listed>& listed);
    void ShowSelectedActivity();
    void OnRefreshTimer();
    std::string Filter() const;

    QComboBox* m_TypeFilter = nullptr;
    QTreeWidget* m_ObjectList = nullptr;
    QTimer* m_RefreshTimer = nullptr;
    std::map<RowKey, QTreeWidgetItem*> m_Items;
    norv::browser::ActivityGraph* m_Graph = nullptr;
    // Since the page was made; the readings' time axis.
    QElapsedTimer m_Clock;
    std::map<RowKey, std::deque<norv::browser::ActivityGraph::Reading>> m_Readings;
};

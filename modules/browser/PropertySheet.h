// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTabWidget>

namespace norv::browser {

class PropertyPage;

// A tabbed sheet of property pages, one tab per page in the order added. The
// pages are activated (PropertyPage::Activate) as the user selects their tabs,
// and the selected page once more when the sheet is created. GUI thread only.
class PropertySheet : public QTabWidget {
    Q_OBJECT

public:
    // The caption names the sheet (a child sheet shows no title bar of its
    // own); selectPage is the page active when the sheet is created.
    PropertySheet(const QString& caption, QWidget* parent, int selectPage = 0);
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;
    ~PropertySheet() override;

    // Appends the page as the last tab, captioned with the page's title.
    void AddPage(PropertyPage* page);
    int GetPageCount() const { return count(); }
    PropertyPage* GetPage(int index) const;
    PropertyPage* GetActivePage() const;

    // Shows the sheet inside its parent and activates the selected page.
    // Returns false when the sheet has no page to show.
    virtual bool Create();

private:
    void OnCurrentChanged(int index);

    const int m_SelectPage;
    bool m_Created = false;
};

} // namespace norv::browser

// SPDX-License-Identifier: MIT
#include "browser/PropertySheet.h"

#include "browser/PropertyPage.h"

namespace norv::browser {

PropertySheet::PropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QTabWidget(parent), m_SelectPage(selectPage)
{
    setWindowTitle(caption);
    // Tabs switch pages only when clicked; they never scroll or close.
    setUsesScrollButtons(false);
    setTabsClosable(false);
    setMovable(false);
    connect(this, &QTabWidget::currentChanged, this, &PropertySheet::OnCurrentChanged);
}

PropertySheet::~PropertySheet() = default;

void PropertySheet::AddPage(PropertyPage* page)
{
    addTab(page, page->windowTitle());
}

PropertyPage* PropertySheet::GetPage(int index) const
{
    return qobject_cast<PropertyPage*>(widget(index));
}

PropertyPage* PropertySheet::GetActivePage() const
{
    return GetPage(currentIndex());
}

bool PropertySheet::Create()
{
    if (count() == 0)
        return false;
    m_Created = true;
    const int select = m_SelectPage >= 0 && m_SelectPage < count() ? m_SelectPage : 0;
    if (currentIndex() != select)
        setCurrentIndex(select);
    else
        GetPage(select)->Activate();
    show();
    return true;
}

void PropertySheet::OnCurrentChanged(int index)
{
    // Adding the first page makes it current; pages are activated only once
    // the sheet exists, as they would be on a real sheet.
    if (!m_Created)
        return;
    if (PropertyPage* page = GetPage(index))
        page->Activate();
}

} // namespace norv::browser

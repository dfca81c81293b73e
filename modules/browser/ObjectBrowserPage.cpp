// SPDX-License-Identifier: MIT
#include "browser/ObjectBrowserPage.h"

#include "browser/DialogTemplate.h"

CObjectBrowserPage::CObjectBrowserPage() : PropertyPage(norv::browser::IDD_OBJECT_BROWSER)
{
}

CObjectBrowserPage::~CObjectBrowserPage() = default;

// SPDX-License-Identifier: MIT
#include "norv/browser/ObjectBrowserPage.h"

#include "norv/browser/DialogTemplate.h"

// Passes the dialog template's id to PropertyPage, which is all its set-up.
CObjectBrowserPage::CObjectBrowserPage() : PropertyPage(norv::browser::IDD_OBJECT_BROWSER)
{
}

CObjectBrowserPage::~CObjectBrowserPage() = default;

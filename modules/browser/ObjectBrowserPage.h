// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertyPage.h"

// The browser's second page, "Object Browser": its template laid out and
// nothing more. The list stays empty, the counter keeps its template text and
// "Print Objects" does nothing. Creatable by class through Qt's meta-object
// system (staticMetaObject.newInstance()). GUI thread only.
class CObjectBrowserPage : public norv::browser::PropertyPage {
    Q_OBJECT

public:
    Q_INVOKABLE CObjectBrowserPage();
    ~CObjectBrowserPage() override;
};

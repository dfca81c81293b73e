// SPDX-License-Identifier: MIT
#pragma once

#include "browser/PropertySheet.h"

class CObjectBrowserPage;
namespace lorvat {
class CBenchmarkPage;
class CClassBrowserPage;
class CMsgLogBrowserPage;
} // namespace lorvat

// The browser's sheet, captioned "Component Browser", with its four pages in
// the order class, object, message log, benchmark, the first selected. It
// owns the pages. Constructing it starts the message-log page's component
// part and creates the benchmark component. GUI thread only.
class CComponentBrowserPropSheet : public norv::browser::PropertySheet {
    Q_OBJECT

public:
    // Exceptions from starting the pages' framework parts pass to the caller,
    // with the pages made so far destroyed.
    explicit CComponentBrowserPropSheet(QWidget* parent);
    CComponentBrowserPropSheet(const CComponentBrowserPropSheet&) = delete;
    CComponentBrowserPropSheet& operator=(const CComponentBrowserPropSheet&) = delete;
    ~CComponentBrowserPropSheet() override;

    lorvat::CClassBrowserPage* GetClassPage() const { return m_ClassPage; }
    CObjectBrowserPage* GetObjectPage() const { return m_ObjectPage; }
    lorvat::CMsgLogBrowserPage* GetMsgLogPage() const { return m_MsgLogPage; }
    lorvat::CBenchmarkPage* GetBenchmarkPage() const { return m_BenchmarkPage; }

private:
    void DeletePages() noexcept;

    lorvat::CClassBrowserPage* m_ClassPage = nullptr;
    CObjectBrowserPage* m_ObjectPage = nullptr;
    lorvat::CMsgLogBrowserPage* m_MsgLogPage = nullptr;
    lorvat::CBenchmarkPage* m_BenchmarkPage = nullptr;
};

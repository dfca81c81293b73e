// SPDX-License-Identifier: MIT
#include "browser/ComponentBrowserPropSheet.h"

#include "browser/BenchmarkPage.h"
#include "browser/ClassBrowserPage.h"
#include "browser/MsgLogBrowserPage.h"
#include "browser/ObjectBrowserPage.h"

// Creates the four pages, adds them in tab order and only then starts the message-log and
// benchmark parts. The member pointers own the pages, and DeletePages frees them whether
// construction fails or the sheet is destroyed.
CComponentBrowserPropSheet::CComponentBrowserPropSheet(QWidget* parent)
    : PropertySheet(QStringLiteral("Component Browser"), parent, 0)
{
    try {
        m_ClassPage = new lorvat::CClassBrowserPage;
        m_ObjectPage = new CObjectBrowserPage;
        m_MsgLogPage = new lorvat::CMsgLogBrowserPage;
        m_BenchmarkPage = new lorvat::CBenchmarkPage;

        AddPage(m_ClassPage);
        AddPage(m_ObjectPage);
        AddPage(m_MsgLogPage);
        AddPage(m_BenchmarkPage);

        // No factory: thread affinity 2, then the page's own Initialize.
        m_MsgLogPage->BaseInitialize(nullptr);
        m_BenchmarkPage->CreateBenchmark();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the pages are freed here;
        // those not yet made are still null, which delete ignores.
        DeletePages();
        throw;
    }
}

CComponentBrowserPropSheet::~CComponentBrowserPropSheet()
{
    DeletePages();
}

void CComponentBrowserPropSheet::DeletePages() noexcept
{
    delete m_ClassPage;
    delete m_ObjectPage;
    delete m_MsgLogPage;
    delete m_BenchmarkPage;
    m_ClassPage = nullptr;
    m_ObjectPage = nullptr;
    m_MsgLogPage = nullptr;
    m_BenchmarkPage = nullptr;
}

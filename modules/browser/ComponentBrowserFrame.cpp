// SPDX-License-Identifier: MIT
#include "browser/ComponentBrowserFrame.h"

#include "browser/ComponentBrowserPropSheet.h"
#include "browser/GuiThread.h"
#include "norv/errors/Exceptions.h"
#include "norv/platform/DebugOutput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <exception>
#include <string>

using norv::browser::GuiThread;

namespace {

// The window itself. It knows nothing of its frame object, so that a window
// whose destruction had to wait for the GUI thread may outlive its frame.
class BrowserFrameWindow final : public QWidget {
public:
    explicit BrowserFrameWindow(QWidget* owner)
        : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint)
    {
        // Closing the browser must not end a host whose other windows are gone.
        setAttribute(Qt::WA_QuitOnClose, false);
        setObjectName(QStringLiteral("NorvBrowserFrame"));
    }

protected:
    // The close box hides the browser; its pages and their state stay.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        hide();
    }
};

void Report(const std::string& text)
{
    norv::platform::OutputDebugString((text + "\n").c_str());
}

} // namespace

// Shared with the calls carried to the GUI thread, which may run after the
// frame object has gone. Its members are touched on the GUI thread only.
struct CComponentBrowserFrame::Link {
    QPointer<QWidget> window;
    CComponentBrowserPropSheet* sheet = nullptr;

    void Destroy()
    {
        // The sheet is the window's child and goes with it.
        sheet = nullptr;
        delete window.data();
    }

    void Toggle()
    {
        if (window)
            window->setVisible(!window->isVisible());
    }
};

CComponentBrowserFrame::CComponentBrowserFrame() : m_Link(std::make_shared<Link>())
{
}

CComponentBrowserFrame::~CComponentBrowserFrame() noexcept
{
    if (GuiThread::IsGuiThread()) {
        m_Link->Destroy();
        return;
    }
    const std::shared_ptr<Link> link = m_Link;
    const auto destroy = [link] { link->Destroy(); };
    try {
        // A stalled GUI thread gets the destruction queued for when it
        // returns; without a GUI there is no window to destroy.
        if (!GuiThread::Invoke(destroy))
            GuiThread::Post(destroy);
    } catch (const std::exception& error) {
        Report(std::string("Destroying the browser window failed: ") + error.what());
    } catch (...) {
        Report("Destroying the browser window failed");
    }
}

bool CComponentBrowserFrame::Create(const QString& title, QWidget* owner)
{
    if (HasWindow())
        return false;
    auto* window = new BrowserFrameWindow(owner);
    window->setWindowTitle(title);
    m_Link->window = window;
    if (OnCreate() == -1) {
        m_Link->Destroy();
        return false;
    }
    return true;
}

int CComponentBrowserFrame::OnCreate()
{
    QWidget* window = m_Link->window;
    CComponentBrowserPropSheet* sheet = nullptr;
    try {
        sheet = new CComponentBrowserPropSheet(window);
    } catch (const lorvat::CExcept& error) {
        Report(std::string("The browser sheet could not be made: ") + error.m_Message);
        return -1;
    } catch (const std::exception& error) {
        Report(std::string("The browser sheet could not be made: ") + error.what());
        return -1;
    }
    m_Link->sheet = sheet;
    if (!sheet->Create()) {
        delete sheet;
        m_Link->sheet = nullptr;
        return -1;
    }
    // The frame is exactly as large as the sheet needs, the sheet at its origin.
    const QSize size = sheet->sizeHint();
    sheet->setGeometry(QRect(QPoint(0, 0), size));
    window->setFixedSize(size);
    window->setFocusProxy(sheet);
    return 0;
}

void CComponentBrowserFrame::DestroyWindow()
{
    m_Link->Destroy();
}

bool CComponentBrowserFrame::HasWindow() const
{
    return !m_Link->window.isNull();
}

bool CComponentBrowserFrame::IsWindowVisible() const
{
    return HasWindow() && m_Link->window->isVisible();
}

void CComponentBrowserFrame::ShowWindow(bool show)
{
    if (HasWindow())
        m_Link->window->setVisible(show);
}

void CComponentBrowserFrame::CenterWindow()
{
    QWidget* window = m_Link->window;
    if (window == nullptr)
        return;
    QRect area;
    if (QWidget* owner = window->parentWidget())
        area = owner->frameGeometry();
    else if (QScreen* screen = window->screen())
        area = screen->availableGeometry();
    else
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void CComponentBrowserFrame::Toggle()
{
    m_Link->Toggle();
}

void CComponentBrowserFrame::PostToggle()
{
    if (GuiThread::IsGuiThread()) {
        Toggle();
        return;
    }
    const std::shared_ptr<Link> link = m_Link;
    GuiThread::Post([link] { link->Toggle(); });
}

QWidget* CComponentBrowserFrame::GetWindow() const
{
    return m_Link->window;
}

CComponentBrowserPropSheet* CComponentBrowserFrame::GetSheet() const
{
    return HasWindow() ? m_Link->sheet : nullptr;
}

QList<QWidget*> CComponentBrowserFrame::AllWindows()
{
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (dynamic_cast<BrowserFrameWindow*>(window) != nullptr)
            windows.append(window);
    }
    return windows;
}

void CComponentBrowserFrame::DestroyAllWindows()
{
    for (QWidget* window : AllWindows())
        delete window;
}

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
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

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

    // Shows the window in front, with the keyboard focus. The first time it
    // is centred over its owner; since a window manager places the owner and
    // frames this window only once they are mapped, the centring is done
    // again as either of them is placed, until this window is on screen
    // beside an owner that is too.
    void ShowInFront()
    {
        if (!m_Placed)
            Centre();
        show();
        raise();
        activateWindow();
        if (!m_Placed)
            FollowPlacement();
    }

    void Centre()
    {
        QRect area;
        QScreen* target = screen();
        QWidget* owner = parentWidget();
        if (owner != nullptr) {
            area = owner->frameGeometry();
            target = owner->screen();
        } else if (target != nullptr) {
            area = target->availableGeometry();
        }
        if (target == nullptr)
            return;
        move(CentredFrame(frameGeometry().size(), area, target->availableGeometry()));
    }

    // The frame's top-left corner for a frame of that size centred on the
    // area and moved into the screen's available part, title bar first.
    static QPoint CentredFrame(QSize frame, const QRect& area, const QRect& available)
    {
        QRect placed(QPoint(0, 0), frame);
        placed.moveCenter(area.center());
        if (placed.right() > available.right())
            placed.moveRight(available.right());
        if (placed.bottom() > available.bottom())
            placed.moveBottom(available.bottom());
        if (placed.left() < available.left())
            placed.moveLeft(available.left());
        if (placed.top() < available.top())
            placed.moveTop(available.top());
        return placed.topLeft();
    }

protected:
    // The close box hides the browser; its pages and their state stay.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        hide();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            if (!m_Placed && !m_Centring && isVisible()) {
                m_Centring = true;
                Centre();
                m_Centring = false;
                m_Placed = IsExposed(this) && (parentWidget() == nullptr || IsExposed(parentWidget()));
                if (m_Placed)
                    StopFollowing();
            }
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    static bool IsExposed(QWidget* widget)
    {
        return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
    }

    void FollowPlacement()
    {
        for (QObject* watched : Watched())
            watched->installEventFilter(this);
    }

    void StopFollowing()
    {
        for (QObject* watched : Watched())
            watched->removeEventFilter(this);
    }

    QList<QObject*> Watched()
    {
        QList<QObject*> watched;
        if (windowHandle() != nullptr)
            watched.append(windowHandle());
        if (QWidget* owner = parentWidget()) {
            watched.append(owner);
            if (owner->windowHandle() != nullptr)
                watched.append(owner->windowHandle());
        }
        return watched;
    }

    bool m_Placed = false;
    bool m_Centring = false;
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
        if (window == nullptr)
            return;
        if (window->isVisible())
            window->hide();
        else
            static_cast<BrowserFrameWindow*>(window.data())->ShowInFront();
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
    // The frame starts exactly as large as the sheet needs, the sheet at its
    // origin, and the sheet fills it as it is resized.
    const QSize size = sheet->sizeHint();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    sheet->setGeometry(QRect(QPoint(0, 0), size));
    window->resize(size);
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
    if (!HasWindow())
        return;
    if (show)
        static_cast<BrowserFrameWindow*>(m_Link->window.data())->ShowInFront();
    else
        m_Link->window->hide();
}

void CComponentBrowserFrame::CenterWindow()
{
    if (HasWindow())
        static_cast<BrowserFrameWindow*>(m_Link->window.data())->Centre();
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

// SPDX-License-Identifier: MIT
// The browser on a real X display with a window manager, driven by real
// input (xdotool) and read back from the X server (xdotool, xprop).
#include "norv/app/Module.h"
#include "norv/app/NorvSystem.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include "GuiTestSupport.h"

#include <QAction>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace norv::browser::testing {

extern std::string g_NoDisplay;

namespace {

using lorvat::CComponent;

// What a command printed, or empty when it could not run.
QString Command(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Xdotool(const QStringList& arguments)
{
    return Command(QStringLiteral("xdotool"), arguments);
}

// The client rectangle of an X window as the X server has it.
QRect ServerGeometry(WId window)
{
    const QString shown =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QRect geometry;
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        if (pair.size() != 2)
            continue;
        const int value = pair[1].toInt();
        if (pair[0] == QLatin1String("X"))
            geometry.moveLeft(value);
        else if (pair[0] == QLatin1String("Y"))
            geometry.moveTop(value);
        else if (pair[0] == QLatin1String("WIDTH"))
            geometry.setWidth(value);
        else if (pair[0] == QLatin1String("HEIGHT"))
            geometry.setHeight(value);
    }
    return geometry;
}

// The managed windows from the bottom to the top, as the window manager
// stacks them.
QList<WId> Stacking()
{
    const QString shown = Command(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> windows;
    const int hash = shown.indexOf(QLatin1Char('#'));
    for (const QString& id : shown.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows.append(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

void ClickAt(QPoint global)
{
    Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

class BrowserDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (g_NoDisplay.empty())
            s_System = new NorvSystem(NORV_TEST_PLUGIN_DIR);
    }
    static void TearDownTestSuite()
    {
        if (s_System == nullptr)
            return;
        s_System->StopAllThreads();
        delete s_System;
        s_System = nullptr;
    }

    void SetUp() override
    {
        if (!g_NoDisplay.empty())
            GTEST_SKIP() << "no X display with a window manager: " << g_NoDisplay;
        // As the host's: a small main window, which the browser is larger than.
        m_Main.setWindowTitle(QStringLiteral("Norv"));
        m_Main.resize(438, 123);
        auto* toggle = new QAction(&m_Main);
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        toggle->setShortcutContext(Qt::ApplicationShortcut);
        m_Main.addAction(toggle);
        QObject::connect(toggle, &QAction::triggered, [this] { Toggle(); });
        lorvat::CModule::SetMainFrame(&m_Main);
    }
    void TearDown() override
    {
        lorvat::CModule::SetMainFrame(nullptr);
        if (m_Browser != nullptr)
            m_Browser->ReleaseObject();
        PumpUntil([] { return ModalBox() == nullptr; }, 1000);
    }

    // Shows the main window and, before the window manager has placed it,
    // makes the browser and shows it, as the host does.
    void StartAsTheHostDoes()
    {
        m_Main.show();
        m_Browser = CComponent::CreateComponentExternal("CComponentBrowser");
        ASSERT_NE(m_Browser, nullptr);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("NorvBrowserFrame") && window->parentWidget() == &m_Main)
                m_Window = window;
        }
        ASSERT_NE(m_Window, nullptr);
        Toggle();
        ASSERT_TRUE(PumpUntil([&] { return m_Window->isVisible() && m_Window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Main));
        // Time for the window manager's last moves.
        QTest::qWait(300);
    }

    void Toggle()
    {
        auto* toggle = new lorvat::ToggleBrowserMsg;
        toggle->HoldObject();
        lorvat::CMessageEngine::DispatchMessage(m_Browser, toggle);
    }

    QMainWindow m_Main;
    CComponent* m_Browser = nullptr;
    QWidget* m_Window = nullptr;
    static inline NorvSystem* s_System = nullptr;
};

TEST_F(BrowserDisplayTest, OpensCentredOnThePlacedMainWindowWithItsTitleBarOnTheScreen)
{
    StartAsTheHostDoes();
    const QRect browser = ServerGeometry(m_Window->winId());
    const QRect main = ServerGeometry(m_Main.winId());
    ASSERT_TRUE(browser.isValid());
    ASSERT_TRUE(main.isValid());
    const QRect available = m_Window->screen()->availableGeometry();
    // The frame, title bar included, lies on the screen.
    EXPECT_TRUE(available.contains(m_Window->frameGeometry())) << m_Window->frameGeometry().x() << ","
                                                               << m_Window->frameGeometry().y();
    EXPECT_GT(browser.top(), available.top()) << "the title bar above the client is on the screen";
    EXPECT_LE((browser.center() - main.center()).manhattanLength(), 4)
        << "browser at " << browser.x() << "," << browser.y() << ", main window at " << main.x() << "," << main.y();
}

// Ctrl+B in the main window shows the browser, and the user can type into
// it at once.
TEST_F(BrowserDisplayTest, CtrlBShowsTheBrowserWithTheFocus)
{
    StartAsTheHostDoes();
    Toggle();
    ASSERT_TRUE(PumpUntil([&] { return !m_Window->isVisible(); }));
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_Main.winId())});
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &m_Main; }));

    Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+b")});
    ASSERT_TRUE(PumpUntil([&] { return m_Window->isVisible(); }));
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == m_Window; }, 3000));
    EXPECT_TRUE(m_Window->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(Xdotool({QStringLiteral("getactivewindow")}).trimmed().toULongLong(), m_Window->winId());
}

// A box that a worker shows stays in front of the browser when the user
// clicks the browser, and the browser does not take the click.
TEST_F(BrowserDisplayTest, BoxStaysInFrontOfTheBrowserClickedBehindIt)
{
    StartAsTheHostDoes();
    auto* sheet = m_Window->findChild<QTabWidget*>();
    ASSERT_NE(sheet, nullptr);
    auto shown = std::async(std::launch::async, [] { lorvat::CDebug::Msg("A box from a worker"); });
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr && ModalBox()->windowHandle() != nullptr &&
                                      ModalBox()->windowHandle()->isExposed(); }));
    QMessageBox* box = ModalBox();
    QTest::qWait(200);

    // The last tab, clear of the box in the middle.
    const QRect lastTab = sheet->tabBar()->tabRect(sheet->count() - 1);
    ClickAt(sheet->tabBar()->mapToGlobal(lastTab.center()));
    QTest::qWait(300);
    const QList<WId> stacking = Stacking();
    const qsizetype browserAt = stacking.indexOf(m_Window->winId());
    const qsizetype boxAt = stacking.indexOf(box->winId());
    ASSERT_GE(browserAt, 0);
    ASSERT_GE(boxAt, 0);
    EXPECT_GT(boxAt, browserAt) << "the box fell behind the browser";
    EXPECT_EQ(sheet->currentIndex(), 0) << "the browser took a click while the box was up";

    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(PumpUntil([&] { return shown.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
}

} // namespace
} // namespace norv::browser::testing

// SPDX-License-Identifier: MIT
// The browser on a real X display with a window manager, driven by real
// input (xdotool) and read back from the X server (xdotool, xprop).
#include "norv/app/Module.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/app/NorvSystem.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"

#include "GuiTestSupport.h"

#include <QAction>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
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

// The click at a widget's middle, by the mouse as X delivers it.
void ClickOn(const QWidget* widget)
{
    ClickAt(widget->mapToGlobal(widget->rect().center()));
}

// The box that is up, once X has put it on screen; null when none came.
QMessageBox* ExposedBox(const QString& startingWith)
{
    const bool up = PumpUntil(
        [&] {
            QMessageBox* box = ModalBox();
            return box != nullptr && box->text().startsWith(startingWith) && box->windowHandle() != nullptr &&
                   box->windowHandle()->isExposed();
        },
        60000);
    // Time for the window manager to map and place it.
    QTest::qWait(200);
    return up ? ModalBox() : nullptr;
}

// A run as a user makes it: the tab, the button, OK in the confirmation,
// the bar while it runs, OK in the closing box, then the report and its
// chart, and the browser in front again with the focus.
TEST_F(BrowserDisplayTest, BenchmarkRunsThroughRealClicks)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const QByteArray address = qgetenv("NORV_SUPPORT_ADDRESS");
    qunsetenv("NORV_SUPPORT_ADDRESS");
    lorvat::BenchmarkSettings::ClearHostSettings();
    lorvat::BenchmarkSettings::SetLogFolder(logs.path().toStdString());
    lorvat::BenchmarkSettings::SetSysInfoProgram("");
    lorvat::BenchmarkSettings::SetEditorProgram("");
    StartAsTheHostDoes();
    auto* sheet = m_Window->findChild<QTabWidget*>();
    ASSERT_NE(sheet, nullptr);
    ClickAt(sheet->tabBar()->mapToGlobal(sheet->tabBar()->tabRect(3).center()));
    ASSERT_TRUE(PumpUntil([&] { return sheet->currentIndex() == 3; }));
    QWidget* page = sheet->widget(3);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("control2010"));
    auto* progress = page->findChild<QProgressBar*>(QStringLiteral("benchmarkProgress"));
    auto* report = page->findChild<QTreeWidget*>(QStringLiteral("benchmarkReport"));
    ASSERT_TRUE(button && progress && report);
    ASSERT_EQ(report->topLevelItemCount(), 0);

    // The confirmation runs a loop of its own inside the click's handler;
    // its OK is clicked from a timer that runs in that loop.
    QString asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QMessageBox* box = ModalBox();
        if (box == nullptr || box->windowHandle() == nullptr || !box->windowHandle()->isExposed())
            return;
        answer.stop();
        QTest::qWait(200);
        asked = box->windowTitle() + "|" + box->text();
        ClickOn(box->button(QMessageBox::Ok));
    });
    answer.start(50);
    ClickOn(button);
    ASSERT_TRUE(PumpUntil([&] { return !asked.isEmpty(); }, 10000));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Benchmark System?|Do you want to benchmark your system?")))
        << asked.toStdString();

    QMessageBox* closing = ExposedBox(QStringLiteral("The System Benchmark has benchmarked your Norv system in : "));
    ASSERT_NE(closing, nullptr);
    EXPECT_TRUE(progress->isVisible()) << "the bar stays until the run has ended";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(closing->text().contains(QStringLiteral(" to .")));
    EXPECT_TRUE(closing->text().contains(QStringLiteral(") to the maintainers of your Norv installation.")))
        << closing->text().toStdString();
    ClickOn(closing->button(QMessageBox::Ok));

    EXPECT_TRUE(PumpUntil([&] { return button->isEnabled(); }, 60000));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_GT(report->topLevelItemCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == m_Window; }, 3000))
        << "the closing box left the focus with another window";
    lorvat::BenchmarkSettings::ClearHostSettings();
    if (!address.isNull())
        qputenv("NORV_SUPPORT_ADDRESS", address);
}

#ifdef NORV_TEST_HOST
// The host places its own window so that the browser, opening centred over
// it, leaves the window's title, menu and text in view on a 1600 x 1000
// screen.
TEST_F(BrowserDisplayTest, HostWindowStaysInViewAroundTheBrowser)
{
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(NORV_TEST_HOST), {QStringLiteral("--browser"), QStringLiteral("--plugins"),
                                                QStringLiteral(NORV_TEST_PLUGIN_DIR)});
    ASSERT_TRUE(host.waitForStarted(5000));
    const QString pid = QString::number(host.processId());
    const auto windowNamed = [&](const char* name) {
        const QString found = Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       pid, QStringLiteral("--name"), QString::fromUtf8(name)});
        return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0).toULongLong();
    };
    WId main = 0;
    WId browser = 0;
    ASSERT_TRUE(PumpUntil([&] { return (main = windowNamed("^Norv$")) != 0 && (browser = windowNamed("^Norv System Browser$")) != 0; },
                          60000));
    QTest::qWait(500);
    const QRect mainArea = ServerGeometry(main);
    const QRect browserArea = ServerGeometry(browser);
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(30000));

    const QRect screen(0, 0, 1600, 1000);
    EXPECT_TRUE(screen.contains(mainArea)) << mainArea.x() << "," << mainArea.y() << " " << mainArea.width() << "x"
                                           << mainArea.height();
    EXPECT_TRUE(screen.contains(browserArea));
    EXPECT_LE((browserArea.center() - mainArea.center()).manhattanLength(), 4) << "the browser opens centred over it";
    // In view around the browser: the menu and the text above it, a margin
    // on either side and below.
    EXPECT_GE(browserArea.top() - mainArea.top(), 80);
    EXPECT_GE(browserArea.left() - mainArea.left(), 40);
    EXPECT_GE(mainArea.right() - browserArea.right(), 40);
    EXPECT_GE(mainArea.bottom() - browserArea.bottom(), 40);
}
#endif

} // namespace
} // namespace norv::browser::testing

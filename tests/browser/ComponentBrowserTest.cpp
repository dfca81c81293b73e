// SPDX-License-Identifier: MIT
// The browser as the framework runs it: the module loaded from the plug-in
// folder next to the sample module, its component created by class name and
// served by the default scheduler's worker thread.
//
// A framework runs once per process (its shutdown deletes the class
// registry), so this suite must stay the last of the executable: its file is
// the last source of the target.
#include "norv/app/AppComponent.h"
#include "norv/app/Module.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "browser/ModuleEntry.h"
#include "browser/ObjectBrowserPage.h"
#include "norv/app/NorvSystem.h"
#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/MessageBox.h"
#include "norv/platform/WaitCursor.h"
#include "norv/platform/WindowQueue.h"
#include "norv/scheduling/PoolScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

#include "GuiTestSupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QScreen>
#include <QUrl>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

using lorvat::CComponent;
using lorvat::CMessage;
using testing::ModalBox;
using testing::PumpUntil;

// The module's windows, by the name it gives them.
QList<QWidget*> BrowserWindows()
{
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("NorvBrowserFrame"))
            windows.append(window);
    }
    return windows;
}

QTabWidget* SheetOf(QWidget* window)
{
    return window->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void Send(CComponent* target, CMessage* message)
{
    message->HoldObject();
    lorvat::CMessageEngine::DispatchMessage(target, message);
}

// Waits until the target has handled everything sent to it before, while
// the GUI thread goes on turning its event loop.
bool HandledUpToNow(CComponent* target)
{
    constexpr int kTimeoutMs = 5000;
    auto waited = std::async(std::launch::async,
                             [target] { return lorvat::EventMessage::QueueBehindAndWait(target, kTimeoutMs); });
    PumpUntil([&] { return waited.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, kTimeoutMs);
    QCoreApplication::processEvents();
    return waited.get();
}

// Message boxes noted instead of shown, for the tests that want no dialog.
class CapturedBoxes {
public:
    CapturedBoxes()
    {
        m_Previous = norv::platform::SetMessageBoxHandler([this](const char* text, const char*, unsigned) {
            std::lock_guard lock(m_Lock);
            m_Texts.emplace_back(text);
            return norv::platform::IDOK;
        });
    }
    CapturedBoxes(const CapturedBoxes&) = delete;
    CapturedBoxes& operator=(const CapturedBoxes&) = delete;
    ~CapturedBoxes() { norv::platform::SetMessageBoxHandler(m_Previous); }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_Lock);
        return m_Texts;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Texts;
    norv::platform::MessageBoxHandler m_Previous;
};

class ComponentBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_System = new NorvSystem(NORV_TEST_PLUGIN_DIR); }
    static void TearDownTestSuite()
    {
        s_System->StopAllThreads();
        delete s_System;
        s_System = nullptr;
    }

    void TearDown() override
    {
        for (CComponent* browser : m_Browsers)
            browser->ReleaseObject();
        PumpUntil([] { return ModalBox() == nullptr; }, 1000);
    }

    // A new browser, created by class name on this (the GUI) thread, and its window.
    CComponent* CreateBrowser(QWidget** window = nullptr)
    {
        const QList<QWidget*> before = BrowserWindows();
        CComponent* browser = CComponent::CreateComponentExternal("CComponentBrowser");
        if (browser == nullptr)
            return nullptr;
        m_Browsers.push_back(browser);
        for (QWidget* candidate : BrowserWindows()) {
            if (!before.contains(candidate) && window != nullptr)
                *window = candidate;
        }
        return browser;
    }

    // A new browser on screen with its object page selected, and that
    // page's list. The page is the module's, a class of its own copy: it is
    // read through its widgets.
    void ShowObjectPage(QWidget** window, QTreeWidget** list)
    {
        ASSERT_NE(CreateBrowser(window), nullptr);
        (*window)->show();
        SheetOf(*window)->setCurrentIndex(1);
        *list = SheetOf(*window)->widget(1)->findChild<QTreeWidget*>(QStringLiteral("control2001"));
        ASSERT_NE(*list, nullptr);
    }

    static bool HasClass(const char* className)
    {
        return CComponent::GetClassRegistry()->FactoryExists(className);
    }

    std::vector<CComponent*> m_Browsers;
    static inline NorvSystem* s_System = nullptr;
};

TEST_F(ComponentBrowserTest, LoadingTheModuleRegistersTheBrowserClass)
{
    ASSERT_TRUE(HasClass("CComponentBrowser"));
    lorvat::CObjectFactory* factory = CComponent::GetClassRegistry()->GetFactory("CComponentBrowser");
    EXPECT_STREQ(factory->GetObjectType(), "Unspecified");
    EXPECT_FALSE(factory->IsSingleton());
    EXPECT_EQ(factory->GetThreadAffinity(), 2);
    EXPECT_EQ(factory->GetVersion(), 1);
    EXPECT_STREQ(factory->GetDescription(), "Unspecified description");
    EXPECT_STREQ(factory->GetUsageNotes(), "No usage notes provided");
}

// With Qt's loop running the user-interface thread, the framework's window
// messages (the user-interface scheduler's service message among them) are
// delivered by that loop, without a pump of the host's own.
TEST_F(ComponentBrowserTest, WindowMessagesArriveThroughQtsEventLoop)
{
    std::vector<unsigned> delivered;
    norv::platform::HWND window = norv::platform::CreateMessageWindow(
        [&](norv::platform::HWND, unsigned message, std::uintptr_t, std::intptr_t) {
            delivered.push_back(message);
            return 0L;
        });
    ASSERT_NE(window, nullptr);
    std::async(std::launch::async, [window] {
        norv::platform::PostMessage(window, 1001, 0, 0);
        norv::platform::PostMessage(window, 1002, 0, 0);
    }).get();
    EXPECT_TRUE(PumpUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered, (std::vector<unsigned>{1001, 1002}));
    norv::platform::DestroyWindow(window);
}

TEST_F(ComponentBrowserTest, CreationByNameMakesAHiddenToolWindowWithTheFourPages)
{
    QWidget* window = nullptr;
    CComponent* browser = CreateBrowser(&window);
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(browser->GetName(), "CComponentBrowser");
    EXPECT_EQ(browser->GetScheduler(), CComponent::GetDefaultScheduler());

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Norv System Browser"));
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_EQ(window->thread(), QThread::currentThread());

    QTabWidget* sheet = SheetOf(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Component Browser"));
    QStringList tabs;
    for (int i = 0; i < sheet->count(); ++i)
        tabs << sheet->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Class Browser", "Object Browser", "Message Log", "Benchmark"}));
    EXPECT_EQ(sheet->currentIndex(), 0);
    // Sized to fit the pages, the sheet filling the window.
    EXPECT_EQ(sheet->geometry(), QRect(QPoint(0, 0), window->size()));
    for (int i = 0; i < sheet->count(); ++i)
        EXPECT_EQ(sheet->widget(i)->size(), QSize(788, 406));
    EXPECT_GT(window->height(), 406);

    // The first page was activated with the sheet: it lists the classes.
    auto* classes = sheet->widget(0)->findChild<QTreeWidget*>(QStringLiteral("control2003"));
    ASSERT_NE(classes, nullptr);
    EXPECT_GT(classes->topLevelItemCount(), 0);
    EXPECT_FALSE(classes->findItems(QStringLiteral("CComponentBrowser"), Qt::MatchExactly).isEmpty());
}

TEST_F(ComponentBrowserTest, SheetStartsTheMessageLogComponentAndItsListeners)
{
    if (!HasClass("CEcho"))
        GTEST_SKIP() << "needs the sample module";
    ASSERT_NE(CreateBrowser(), nullptr);
    CComponent* page = CComponent::FindComponent("CMsgLogBrowserPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetScheduler(), CComponent::GetDefaultScheduler());
    EXPECT_EQ(CComponent::FindComponent("CEcho")->GetCreator(), page);
    EXPECT_EQ(CComponent::FindComponent("CMessageBeep")->GetCreator(), page);
}

TEST_F(ComponentBrowserTest, ToggleShowsAndHidesTheWindow)
{
    QWidget* window = nullptr;
    CComponent* browser = CreateBrowser(&window);
    ASSERT_NE(window, nullptr);
    Send(browser, new lorvat::ToggleBrowserMsg);
    EXPECT_TRUE(PumpUntil([&] { return window->isVisible(); }));
    Send(browser, new lorvat::ToggleBrowserMsg);
    EXPECT_TRUE(PumpUntil([&] { return !window->isVisible(); }));
    // Two in a row leave it as it was.
    Send(browser, new lorvat::ToggleBrowserMsg);
    Send(browser, new lorvat::ToggleBrowserMsg);
    ASSERT_TRUE(HandledUpToNow(browser));
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(BrowserWindows().count(window), 1);
}

TEST_F(ComponentBrowserTest, CloseBoxHidesAndTheNextToggleShowsTheSamePages)
{
    QWidget* window = nullptr;
    CComponent* browser = CreateBrowser(&window);
    ASSERT_NE(window, nullptr);
    Send(browser, new lorvat::ToggleBrowserMsg);
    ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
    QTabWidget* sheet = SheetOf(window);
    sheet->setCurrentIndex(2);

    EXPECT_TRUE(window->close() || !window->isVisible());
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(BrowserWindows().contains(window)) << "closed, not destroyed";

    Send(browser, new lorvat::ToggleBrowserMsg);
    ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(SheetOf(window), sheet);
    EXPECT_EQ(sheet->currentIndex(), 2);
}

TEST_F(ComponentBrowserTest, OtherMessagesGetTheStandardHandlingAndLeaveTheWindowAlone)
{
    CapturedBoxes boxes;
    QWidget* window = nullptr;
    CComponent* browser = CreateBrowser(&window);
    ASSERT_NE(window, nullptr);
    Send(browser, new lorvat::Test3Message);
    Send(browser, new lorvat::TestMessage);
    // The event message is the standard handling's own: it is signalled.
    ASSERT_TRUE(HandledUpToNow(browser));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ComponentBrowserTest, BrowserMadeOnAnotherThreadGetsItsWindowOnTheGuiThread)
{
    const QList<QWidget*> before = BrowserWindows();
    auto made = std::async(std::launch::async, [] { return CComponent::CreateComponentExternal("CComponentBrowser"); });
    ASSERT_TRUE(PumpUntil([&] { return made.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    CComponent* browser = made.get();
    ASSERT_NE(browser, nullptr);
    m_Browsers.push_back(browser);
    ASSERT_EQ(BrowserWindows().size(), before.size() + 1);
    for (QWidget* window : BrowserWindows())
        EXPECT_EQ(window->thread(), QThread::currentThread());
}

// The GUI thread, blocked on the creating thread, cannot make the window: the
// creation fails through the front end instead of hanging both threads.
TEST_F(ComponentBrowserTest, FrameThatCannotBeCreatedFailsTheCreation)
{
    CapturedBoxes boxes;
    const QList<QWidget*> before = BrowserWindows();
    auto made = std::async(std::launch::async, [] { return CComponent::CreateComponentExternal("CComponentBrowser"); });
    ASSERT_EQ(made.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    CComponent* browser = made.get();
    if (browser)
        m_Browsers.push_back(browser);
    EXPECT_EQ(browser, nullptr);
    // The factory destroys the half-made browser itself (ASan's leak check
    // would report it otherwise).
    const std::vector<std::string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts.front().find("Exception -- CreateObject : "), std::string::npos) << texts.front();
    EXPECT_NE(texts.front().find("Error creating browser frame"), std::string::npos) << texts.front();
    // The withdrawn window is not made later either.
    QTest::qWait(50);
    EXPECT_EQ(BrowserWindows(), before);
}

// Centred over the main frame where the screen allows, and never with its
// title bar off the screen's available area.
TEST_F(ComponentBrowserTest, WindowIsOwnedByTheMainFrameCentredOverItAndKeptOnTheScreen)
{
    struct Row {
        QRect mainFrame;
        bool centred;
    };
    for (const Row& row : {Row{QRect(150, 120, 500, 360), true}, Row{QRect(-300, -200, 200, 100), false},
                           Row{QRect(700, 500, 300, 300), false}}) {
        QWidget mainFrame;
        mainFrame.setGeometry(row.mainFrame);
        lorvat::CModule::SetMainFrame(&mainFrame);
        QWidget* window = nullptr;
        CComponent* browser = CreateBrowser(&window);
        lorvat::CModule::SetMainFrame(nullptr);
        ASSERT_NE(browser, nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &mainFrame);
        EXPECT_TRUE(window->isWindow());
        Send(browser, new lorvat::ToggleBrowserMsg);
        ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
        QTest::qWait(20);
        const QRect available = window->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window->frameGeometry().topLeft())) << window->frameGeometry().x() << ","
                                                                            << window->frameGeometry().y();
        if (row.centred) {
            EXPECT_LE((window->frameGeometry().center() - mainFrame.frameGeometry().center()).manhattanLength(), 2);
        }
        // The browser goes before its owner.
        m_Browsers.erase(std::find(m_Browsers.begin(), m_Browsers.end(), browser));
        browser->ReleaseObject();
        EXPECT_FALSE(BrowserWindows().contains(window));
    }
}

// The window starts at the sheet's size and may grow; the sheet and its
// lists grow with it.
TEST_F(ComponentBrowserTest, WindowCanBeMadeLargerAndTheListsGrowWithIt)
{
    QWidget* window = nullptr;
    ASSERT_NE(CreateBrowser(&window), nullptr);
    QWidget* page = SheetOf(window)->widget(0);
    auto* classes = page->findChild<QTreeWidget*>(QStringLiteral("control2003"));
    ASSERT_NE(classes, nullptr);
    const QSize templateSize(788, 406);
    const QSize listStart = classes->size();
    const QSize start = window->size();
    window->resize(start + QSize(150, 100));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(SheetOf(window)->size(), start + QSize(150, 100));
    EXPECT_GE(page->width(), templateSize.width() + 150);
    EXPECT_EQ(classes->size() - listStart, page->size() - templateSize);
    window->resize(start - QSize(100, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->minimumSize(), templateSize);
    EXPECT_GE(page->width(), templateSize.width()) << "no smaller than the template";
    EXPECT_GE(page->height(), templateSize.height());
    EXPECT_EQ(classes->size() - listStart, page->size() - templateSize);
    window->hide();
}

// At the size it opens with and at 1400 x 900, every list of every page
// shows its headings whole and fills its width, with no scroll bar across.
TEST_F(ComponentBrowserTest, ListsShowTheirHeadingsWholeAndFillTheirWidthAtEverySize)
{
    QWidget* window = nullptr;
    ASSERT_NE(CreateBrowser(&window), nullptr);
    QTabWidget* sheet = SheetOf(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QSize opened = window->size();
    for (const QSize size : {opened, QSize(1400, 900)}) {
        window->resize(size);
        for (int page = 0; page < sheet->count(); ++page) {
            sheet->setCurrentIndex(page);
            QCoreApplication::processEvents();
            for (QTreeWidget* list : sheet->widget(page)->findChildren<QTreeWidget*>()) {
                const std::string where = sheet->tabText(page).toStdString() + " at " + std::to_string(size.width());
                QHeaderView* header = list->header();
                const QFontMetrics metrics(header->font());
                const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
                int used = 0;
                for (int column = 0; column < list->columnCount(); ++column) {
                    const QString heading = list->headerItem()->text(column);
                    EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(heading) + 2 * margin)
                        << where << ": \"" << heading.toStdString() << "\" is cut";
                    used += header->sectionSize(column);
                }
                EXPECT_GE(used, list->viewport()->width() - 16) << where << ": the columns leave the list empty";
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << where;
            }
        }
    }
    window->hide();
}

// Each component's row names its scheduler so that two can be told apart:
// a private thread by its thread's id, a pool by its workers, the default
// worker as such.
TEST_F(ComponentBrowserTest, ObjectPageNamesWhichSchedulerServesEachComponent)
{
    if (!HasClass("CEcho"))
        GTEST_SKIP() << "needs the sample module";
    lorvat::ObjectFactoryClass<lorvat::CComponent> ownThread("BrowserOwnThread", "Component", false, 1, 1,
                                                               "Unspecified description", "No usage notes provided");
    CComponent* first = CComponent::CreateComponentExternal("BrowserOwnThread");
    CComponent* second = CComponent::CreateComponentExternal("BrowserOwnThread");
    CComponent* echo = CComponent::CreateComponentExternal("CEcho");
    CComponent* pooled = CComponent::CreateComponentExternal("CEcho", "BrowserPooled");
    auto* pool = dynamic_cast<lorvat::PoolScheduler*>(CComponent::CreateComponentExternal("PoolScheduler"));
    ASSERT_TRUE(first && second && echo && pooled && pool);
    ASSERT_EQ(pool->Start(2), 2u);
    pooled->DetachScheduler();
    pooled->AttachScheduler(pool);
    QWidget* window = nullptr;
    QTreeWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowObjectPage(&window, &list));
    const auto schedulersOf = [&](const char* name) {
        QStringList cells;
        for (QTreeWidgetItem* row : list->findItems(QString::fromUtf8(name), Qt::MatchExactly, 0))
            cells << row->text(4);
        cells.sort();
        return cells;
    };
    QStringList expected;
    for (CComponent* component : {first, second}) {
        auto* thread = dynamic_cast<lorvat::ThreadScheduler*>(component->GetScheduler());
        ASSERT_NE(thread, nullptr);
        expected << QStringLiteral("private thread %1").arg(thread->GetThreadId());
    }
    expected.sort();
    EXPECT_TRUE(PumpUntil([&] { return schedulersOf("BrowserOwnThread") == expected; }, 3000))
        << schedulersOf("BrowserOwnThread").join(QStringLiteral(", ")).toStdString();
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_TRUE(schedulersOf("CEcho").contains(QStringLiteral("default worker")));
    EXPECT_EQ(schedulersOf("BrowserPooled"), QStringList{QStringLiteral("pool, 2 workers")});
    window->hide();
    for (CComponent* component : {first, second, echo, pooled})
        component->ReleaseObject();
    // The workers hold the pool and give it back as they end.
    pool->StopScheduler();
}

// The object page reads the registry while other threads create and release
// objects: each object it reads is held for the reading, and one already
// leaving is not touched (the sanitizer builds check the memory).
TEST_F(ComponentBrowserTest, ObjectPageFollowsObjectsComingAndGoingOnOtherThreads)
{
    if (!HasClass("CEcho"))
        GTEST_SKIP() << "needs the sample module";
    QWidget* window = nullptr;
    QTreeWidget* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowObjectPage(&window, &list));
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    const auto churn = [&] {
        std::vector<CComponent*> alive;
        while (!stop.load()) {
            for (int i = 0; i < 20; ++i)
                alive.push_back(CComponent::CreateComponentExternal("CEcho"));
            for (CComponent* echo : alive) {
                if (echo != nullptr)
                    echo->ReleaseObject();
            }
            made += static_cast<int>(alive.size());
            alive.clear();
        }
    };
    auto first = std::async(std::launch::async, churn);
    auto second = std::async(std::launch::async, churn);
    QTest::qWait(8 * CObjectBrowserPage::kRefreshIntervalMs);
    stop.store(true);
    first.get();
    second.get();
    EXPECT_GT(made.load(), 0);
    // Once the churn is over the list settles on the echoes that live.
    const auto echoesListed = [&] {
        return static_cast<std::size_t>(list->findItems(QStringLiteral("CEcho"), Qt::MatchExactly, 0).size());
    };
    const auto echoesAlive = [] {
        std::list<lorvat::CBaseObject*> echoes;
        lorvat::CBaseObject::GetObjectRegistry()->FindObjects("CEcho", echoes);
        return echoes.size();
    };
    EXPECT_TRUE(PumpUntil([&] { return echoesListed() == echoesAlive(); }, 3000))
        << echoesListed() << " listed, " << echoesAlive() << " alive";
    window->hide();
}

// The host writes the pictures through the module's entry, found by name.
TEST_F(ComponentBrowserTest, ScreenshotsShowTheWindowWithEachPage)
{
    QWidget* window = nullptr;
    ASSERT_NE(CreateBrowser(&window), nullptr);
    void* module = dlopen(NORV_TEST_PLUGIN_DIR "NrvBrowser.nrv", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    auto write = reinterpret_cast<WriteScreenshotsFunction>(dlsym(module, kWriteScreenshotsSymbol));
    dlclose(module);
    ASSERT_NE(write, nullptr);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pictures = folder.filePath(QStringLiteral("pictures"));
    const int windows = static_cast<int>(BrowserWindows().size());
    char reason[1024] = "untouched";
    EXPECT_EQ(write(pictures.toUtf8().constData(), reason, sizeof reason), 4 * windows);
    EXPECT_STREQ(reason, "");
    const QString prefix = windows > 1 ? QStringLiteral("browser-*-") : QString();
    const QStringList files = QDir(pictures).entryList({prefix + QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 4 * windows);
    if (windows == 1) {
        EXPECT_EQ(files, (QStringList{"page-1-Class-Browser.png", "page-2-Object-Browser.png",
                                      "page-3-Message-Log.png", "page-4-Benchmark.png"}));
    }
    for (const QString& file : files) {
        const QImage picture(QDir(pictures).filePath(file));
        ASSERT_FALSE(picture.isNull()) << file.toStdString();
        EXPECT_EQ(picture.size(), window->size() * window->devicePixelRatio());
        // Not a blank rectangle: the controls are drawn.
        EXPECT_NE(picture.pixel(0, 0), picture.pixel(picture.width() / 2, picture.height() / 2))
            << file.toStdString();
    }
    EXPECT_EQ(SheetOf(window)->currentIndex(), 0) << "the selected page is restored";

    auto elsewhere =
        std::async(std::launch::async, [&] { return write(pictures.toUtf8().constData(), nullptr, 0); });
    EXPECT_EQ(elsewhere.get(), -1) << "only the GUI thread may draw";

    // A folder that cannot be made fails with the system's reason.
    const QString file = folder.filePath(QStringLiteral("a-file"));
    QFile(file).open(QIODevice::WriteOnly);
    struct Refusal {
        std::string folder;
        const char* reason;
    };
    for (const Refusal& refusal : {Refusal{file.toStdString(), "Not a directory"},
                                   Refusal{file.toStdString() + "/below", "Not a directory"},
                                   Refusal{folder.path().toStdString() + "/" + std::string(300, 'x'), "File name too long"}}) {
        EXPECT_EQ(write(refusal.folder.c_str(), reason, sizeof reason), -1) << refusal.folder;
        EXPECT_NE(std::string(reason).find(refusal.reason), std::string::npos) << reason;
    }
}

TEST_F(ComponentBrowserTest, TheApplicationTogglesTheBrowserItsConfigurationHandsOut)
{
    if (!HasClass("CAppConfig"))
        GTEST_SKIP() << "needs the sample module";
    s_System->GetApp()->ToggleBrowser();
    ASSERT_TRUE(PumpUntil([] {
        for (QWidget* window : BrowserWindows()) {
            if (window->isVisible())
                return true;
        }
        return false;
    }));
    s_System->GetApp()->ToggleBrowser();
    EXPECT_TRUE(PumpUntil([] {
        for (QWidget* window : BrowserWindows()) {
            if (window->isVisible())
                return false;
        }
        return true;
    }));
}

// With the sample module the echo sends the test messages back, and the page
// shows each in a real dialog on the GUI thread.
TEST_F(ComponentBrowserTest, MessageLogButtonsGetTheirEchoBack)
{
    if (!HasClass("CEcho") || !HasClass("Test2Message"))
        GTEST_SKIP() << "needs the sample module";
    QWidget* window = nullptr;
    ASSERT_NE(CreateBrowser(&window), nullptr);
    QWidget* page = SheetOf(window)->widget(2);
    struct Row {
        const char* button;
        const char* shown;
    };
    for (const Row& row : {Row{"control2004", "Test2 Message Received in CMsgLogBrowserPage"},
                           Row{"control2006", "Test Message Received in CMsgLogBrowserPage"}}) {
        QTest::mouseClick(page->findChild<QPushButton*>(QString::fromUtf8(row.button)), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr; })) << row.shown;
        EXPECT_EQ(ModalBox()->text().toStdString(), row.shown);
        ModalBox()->button(QMessageBox::Ok)->click();
        // Only the echo answers: no second box follows.
        QTest::qWait(100);
        EXPECT_EQ(ModalBox(), nullptr);
    }
    // The page listed what it sent and what came back from the echo, in
    // that order: class, sender, receiver.
    auto* log = page->findChild<QTreeWidget*>(QStringLiteral("control2001"));
    ASSERT_TRUE(PumpUntil([&] { return log->topLevelItemCount() >= 4; }));
    std::vector<std::string> rows;
    for (int i = log->topLevelItemCount() - 4; i < log->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = log->topLevelItem(i);
        rows.push_back((item->text(1) + "|" + item->text(2) + "|" + item->text(3)).toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Test2Message|CMsgLogBrowserPage|CEcho",
                                              "Test2Message|CEcho|CMsgLogBrowserPage",
                                              "TestMessage|CMsgLogBrowserPage|shout: CEcho, CMessageBeep, CMessageBeep",
                                              "TestMessage|CEcho|CMsgLogBrowserPage"}));
}

// Notes the folders the page asks the desktop to open.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url) { opened.append(url); }
};

// A confirmed click starts a run and disables the button until the run has
// ended; the page follows the run and then shows its report and its log.
// A second click after that runs the benchmark again.
TEST_F(ComponentBrowserTest, BenchmarkRunsOneAtATimeAndShowsItsReport)
{
    if (!HasClass("CSystemBenchmark"))
        GTEST_SKIP() << "needs the system benchmark";
    CapturedBoxes boxes;
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    lorvat::BenchmarkSettings::SetLogFolder(logs.path().toStdString());
    lorvat::BenchmarkSettings::SetSysInfoProgram("true");
    lorvat::BenchmarkSettings::SetEditorProgram("true");
    std::mutex traceLock;
    std::string trace;
    const norv::platform::WaitCursorHandler previous = norv::platform::SetWaitCursorHandler([&](bool busy) {
        std::lock_guard lock(traceLock);
        trace += busy ? "B" : "E";
    });
    const auto traced = [&] {
        std::lock_guard lock(traceLock);
        return trace;
    };

    // Benchmarks of browsers made before are left out.
    std::list<lorvat::CBaseObject*> earlier;
    lorvat::CBaseObject::GetObjectRegistry()->FindObjects("CSystemBenchmark", earlier);
    QWidget* window = nullptr;
    CComponent* browser = CreateBrowser(&window);
    ASSERT_NE(browser, nullptr);
    std::list<lorvat::CBaseObject*> all;
    lorvat::CBaseObject::GetObjectRegistry()->FindObjects("CSystemBenchmark", all);
    lorvat::CSystemBenchmark* benchmark = nullptr;
    for (lorvat::CBaseObject* object : all) {
        if (std::find(earlier.begin(), earlier.end(), object) == earlier.end())
            benchmark = dynamic_cast<lorvat::CSystemBenchmark*>(object);
    }
    ASSERT_NE(benchmark, nullptr);
    // Short sections: the order of the runs is under test, not their figures.
    benchmark->SetIterations(20);
    QWidget* page = SheetOf(window)->widget(3);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("control2010"));
    auto* report = page->findChild<QTreeWidget*>(QStringLiteral("benchmarkReport"));
    auto* log = page->findChild<QLabel*>(QStringLiteral("benchmarkLog"));
    auto* openFolder = page->findChild<QPushButton*>(QStringLiteral("benchmarkOpenFolder"));
    ASSERT_TRUE(button && report && log && openFolder);
    SheetOf(window)->setCurrentIndex(3);
    EXPECT_EQ(report->topLevelItemCount(), 0);
    EXPECT_FALSE(openFolder->isEnabled());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled()) << "disabled while the run goes on";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return button->isEnabled(); }, 60000));
    EXPECT_EQ(traced(), "BE") << "the click on the disabled button started nothing";

    const lorvat::BenchmarkRun run = benchmark->GetLastRun();
    ASSERT_EQ(report->topLevelItemCount(), lorvat::CSystemBenchmark::SectionCount());
    EXPECT_EQ(report->topLevelItem(0)->text(0).toStdString(), run.sections[0].name);
    // The nanoseconds lead; the microsecond average stays, last.
    EXPECT_EQ(report->headerItem()->text(1), QStringLiteral("ns per operation"));
    EXPECT_EQ(report->topLevelItem(0)->text(1), QString::number(run.sections[0].NsPerOperation(), 'f', 1));
    EXPECT_EQ(report->topLevelItem(0)->text(2), QStringLiteral("20"));
    EXPECT_EQ(report->topLevelItem(0)->text(3).toUInt(), run.sections[0].totalMs);
    EXPECT_EQ(report->headerItem()->text(4), QString::fromUtf8("Average \u00b5s"));
    EXPECT_EQ(report->topLevelItem(0)->text(4).toUInt(), run.sections[0].averageUs);
    // Beside each row its bar, of the colour the SVG gives it, from the
    // axis's start.
    auto* chart = page->findChild<QWidget*>(QStringLiteral("benchmarkChart"));
    ASSERT_NE(chart, nullptr);
    const QImage drawn = chart->grab().toImage();
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
        const lorvat::BenchmarkSection& section = run.sections[static_cast<std::size_t>(i)];
        const QRect row = report->visualItemRect(report->topLevelItem(i));
        if (!section.measured || row.isEmpty())
            continue;
        const int y = chart->mapFrom(window, report->viewport()->mapTo(window, row.center())).y();
        const QColor expected = section.NsPerOperation() >= 1000 ? QColor(0xe6, 0x7e, 0x22) : QColor(0x2e, 0x86, 0xc1);
        // A figure just above the axis's first decade draws a bar of a pixel
        // or two, so the bar's colour is looked for where bars begin.
        bool barSeen = false;
        for (int x = 0; x < 12 && !barSeen; ++x)
            barSeen = drawn.pixelColor(x, y) == expected;
        EXPECT_TRUE(barSeen) << section.name << ": no bar of " << expected.name().toStdString() << " at its row";
    }
    ASSERT_FALSE(run.logFileName.empty());
    EXPECT_TRUE(log->text().contains(QString::fromStdString(run.logFileName))) << log->text().toStdString();
    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
    openFolder->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(logs.path())});

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return traced() == "BEBE" && button->isEnabled(); }, 60000)) << traced();
    window->hide();
    norv::platform::SetWaitCursorHandler(previous);
    lorvat::BenchmarkSettings::ClearHostSettings();

    const std::vector<std::string> texts = boxes.Texts();
    const auto starting = [&](const std::string& prefix) {
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(starting("Do you want to benchmark your system?"), 2);
    EXPECT_EQ(starting("The System Benchmark has benchmarked your Norv system in : "), 2);

    // The page holds the browser's only reference to the benchmark: with the
    // browser gone, the test's own hold is the last.
    benchmark->HoldObject();
    m_Browsers.erase(std::find(m_Browsers.begin(), m_Browsers.end(), browser));
    browser->ReleaseObject();
    EXPECT_EQ(benchmark->GetHoldCount(), 1);
    benchmark->ReleaseObject();
}

} // namespace
} // namespace norv::browser

#include "ComponentBrowserTest.moc"

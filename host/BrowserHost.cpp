// SPDX-License-Identifier: MIT
// The host as a Qt application. The order of start and shutdown is dictated
// by the browser module: it attaches its GUI services to the application
// while it loads, inside NorvSystem's constructor, so the application comes
// first; and it unloads inside NorvSystem's destructor, on this thread, while
// the application and the main window that owns its windows still stand.
#include "BrowserHost.h"
#include "QuitOnSignals.h"

#include "norv/app/AppComponent.h"
#include "norv/app/Module.h"
#include "browser/ModuleEntry.h"
#include "norv/platform/Module.h"
#include "norv/app/NorvSystem.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norv::host {
namespace {

constexpr const char* kBrowserModule = "NrvBrowser.nrv";
constexpr int kBrowserPages = 4;
// Generous, for the sanitizer builds, where start-up is many times slower.
constexpr std::chrono::seconds kBrowserShowLimit{60};

// The host's window is larger than the browser by these margins, so that
// the browser, which opens centred over it, leaves the window's title, menu
// and text in view around it. The browser's frame starts at 792 x 436.
constexpr int kAroundBrowserX = 96;
constexpr int kAroundBrowserY = 120;
constexpr QSize kBrowserFrame(792, 436);

// Ends the event loop. Not QCoreApplication::quit: that first asks every
// window to close, and the browser refuses (it hides instead), so the host
// would stay.
void EndEventLoop()
{
    QCoreApplication::exit(0);
}

// Ends the loop when told from another thread: the signal-taking thread
// posts it an event (the thread-safe way into Qt's loop), so nothing Qt owns
// is made on one thread and destroyed on the other.
class LoopEnder final : public QObject {
public:
    static constexpr QEvent::Type kEnd = QEvent::User;

    bool event(QEvent* event) override
    {
        if (event->type() != kEnd)
            return QObject::event(event);
        EndEventLoop();
        return true;
    }
};

// The host's own window. The browser hides on its close box and never ends
// the host; this window's close does.
class HostWindow final : public QMainWindow {
public:
    explicit HostWindow(std::function<void()> toggleBrowser)
    {
        setWindowTitle(QStringLiteral("Norv"));
        auto* text = new QLabel(QStringLiteral("The Norv framework is running.\n\n"
                                               "View \u25b8 Component Browser (Ctrl+B) shows or hides the browser;\n"
                                               "View \u25b8 Quit (Ctrl+Q) ends the host."),
                                this);
        // Above the browser, which covers the window's middle.
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        text->setMargin(16);
        setCentralWidget(text);

        QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
        // Application-wide, so the keys work also while the browser, a
        // window of its own, has the focus.
        QAction* browser = view->addAction(QStringLiteral("&Component Browser"));
        browser->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        browser->setShortcutContext(Qt::ApplicationShortcut);
        connect(browser, &QAction::triggered, this, std::move(toggleBrowser));
        view->addSeparator();
        QAction* quit = view->addAction(QStringLiteral("&Quit"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        connect(quit, &QAction::triggered, this, &EndEventLoop);
    }

    // Centred on its screen, the browser's size and the margins large, or
    // as much of that as the screen has room for.
    void Place()
    {
        QRect placed(QPoint(0, 0), kBrowserFrame + QSize(2 * kAroundBrowserX, 2 * kAroundBrowserY));
        if (const QScreen* target = screen()) {
            const QRect available = target->availableGeometry();
            placed.setSize(placed.size().boundedTo(available.size() - (frameGeometry().size() - size())));
            placed.moveCenter(available.center());
        }
        resize(placed.size());
        move(placed.topLeft());
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        EndEventLoop();
    }
};

// The browser module as the framework loaded it, found where the loader
// looks: the plug-in folder, then the host's own folder. Owns one more load
// of it, or nothing when it is not loaded; it is never loaded here.
norv::platform::ModuleOwner LoadedBrowserModule(const std::string& pluginFolder)
{
    std::vector<std::filesystem::path> folders;
    if (!pluginFolder.empty())
        folders.emplace_back(pluginFolder);
    if (const std::string host = norv::platform::GetModuleFileName(); !host.empty())
        folders.push_back(std::filesystem::path(host).parent_path());
    for (const std::filesystem::path& folder : folders) {
        if (norv::platform::HMODULE module = norv::platform::GetLoadedModule((folder / kBrowserModule).c_str()))
            return norv::platform::ModuleOwner(module);
    }
    return {};
}

bool AnyWindowShownBut(const QWidget* mainWindow)
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window != mainWindow && window->isVisible())
            return true;
    }
    return false;
}

// Turns the event loop, which carries the framework's window messages too,
// until done() holds or the time is up. Returns done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    // Wakes the waiting loop now and then, so the deadline is seen.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Waits for the browser to come up, then has the module draw its pages.
int WriteScreenshots(norv::platform::HMODULE module, const QWidget& mainWindow, const std::string& folder,
                     const QuitOnSignals& quit)
{
    auto write = reinterpret_cast<norv::browser::WriteScreenshotsFunction>(
        norv::platform::GetProcAddress(module, norv::browser::kWriteScreenshotsSymbol));
    if (write == nullptr) {
        std::fprintf(stderr, "norvhost: %s has no %s: %s\n", kBrowserModule, norv::browser::kWriteScreenshotsSymbol,
                     norv::platform::LastModuleError().c_str());
        return 1;
    }
    const bool shown = PumpUntil([&] { return AnyWindowShownBut(&mainWindow) || quit.Requested(); }, kBrowserShowLimit);
    if (quit.Requested())
        return 1;
    if (!shown) {
        std::fputs("norvhost: the component browser did not come up; is the sample module (CAppConfig) loaded?\n",
                   stderr);
        return 1;
    }
    char reason[1024] = "";
    const int written = write(folder.c_str(), reason, sizeof reason);
    if (written != kBrowserPages) {
        std::fprintf(stderr, "norvhost: %d of %d pictures of the browser written to %s%s%s\n",
                     written < 0 ? 0 : written, kBrowserPages, folder.c_str(), reason[0] != '\0' ? ": " : "", reason);
        return 1;
    }
    std::printf("norvhost: wrote %d pictures of the component browser to %s\n", written, folder.c_str());
    return 0;
}

int RunWithFramework(QApplication& application, const HostOptions& options, const std::string& pluginFolder,
                     const QuitOnSignals& quit)
{
    auto system = std::make_unique<NorvSystem>(pluginFolder.c_str());
    DiagnosticsSession diagnostics(options.diagnostics);
    lorvat::CAppComponent* app = system->GetApp();
    if (!app) {
        std::fputs("norvhost: the framework did not start\n", stderr);
        return 1;
    }
    HostWindow window([app] { app->ToggleBrowser(); });
    lorvat::CModule::SetMainFrame(&window);
    window.Place();
    window.show();

    norv::platform::ModuleOwner module = LoadedBrowserModule(pluginFolder);
    if (!module)
        std::fprintf(stderr, "norvhost: %s is not loaded; the host has no component browser\n", kBrowserModule);

    app->ToggleBrowser();
    int code = 0;
    if (options.screenshotFolder)
        code = module ? WriteScreenshots(module.Get(), window, *options.screenshotFolder, quit) : 1;
    else {
        std::puts("Norv is running; close its window, press Ctrl+Q or Ctrl+C to stop.");
        std::fflush(stdout);
        if (!quit.Requested())
            code = application.exec();
    }
    module.Reset();

    if (!diagnostics.Finish())
        code = 1;
    system->StopAllThreads();
    system.reset();
    lorvat::CModule::SetMainFrame(nullptr);
    return code;
}

} // namespace

int RunBrowserHost(int& argc, char** argv, const HostOptions& options, const std::string& pluginFolder,
                   QuitOnSignals& signals)
{
    // Pictures made for documentation and checks should not depend on the
    // desktop they happen to be taken on, nor need one.
    if (options.screenshotFolder && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Only the host's window ends the host (see HostWindow).
    QApplication::setQuitOnLastWindowClosed(false);
    // Queued, so that it ends the loop from inside; a quit that comes before
    // the loop runs is seen through Requested().
    LoopEnder ender;
    const QuitAction quit(signals, [&ender] { QCoreApplication::postEvent(&ender, new QEvent(LoopEnder::kEnd)); });
    return RunWithFramework(application, options, pluginFolder, signals);
}

} // namespace norv::host

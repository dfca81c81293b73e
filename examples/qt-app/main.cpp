// A Qt Widgets application on the framework. A worker component on a thread
// of its own counts; each count is a message to a component on the
// user-interface scheduler, which updates a label: widgets are touched on the
// UI thread only. View > Component Browser shows the framework's browser.
//
//   qt-app [--plugins <folder>] [--self-test]
//
// --self-test counts quickly, opens the browser, and ends by itself with 0
// when the label showed the last count and the browser came up.
#include "norv/Norv.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace lorvat;

namespace {

// [qt-app-messages]
// One step of a count, from the counter to itself: report m_Step of
// m_Total to m_Display, then go on.
class CountMsg : public CMessage {
public:
    CComponent* m_Display = nullptr;
    int m_Step = 1;
    int m_Total = 0;
    int m_StepMs = 200;
};
// From the counter to the display: one step, or (m_Done) the last.
class ProgressMsg : public IntegerMsg {
public:
    bool m_Done = false;
};
// [qt-app-messages]

// [qt-app-counter]
// Has a thread of its own (affinity 1), so it may take its time: the other
// components go on meanwhile. Each step is a message to itself, so a count
// can be stopped between two steps, and the counter stays free to take
// other messages.
class Counter : public CComponent {
public:
    Counter() { On<CountMsg>(&Counter::CountHandler); }

private:
    void CountHandler(CountMsg* count)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(count->m_StepMs));
        const bool last = count->m_Step == count->m_Total;
        auto progress = MakeMessage<ProgressMsg>();
        progress->SetNum(count->m_Step);
        progress->m_Done = last;
        DispatchMessage(count->m_Display, std::move(progress));
        if (!last) {
            auto next = MakeMessage<CountMsg>();
            next->m_Display = count->m_Display;
            next->m_Step = count->m_Step + 1;
            next->m_Total = count->m_Total;
            next->m_StepMs = count->m_StepMs;
            DispatchMessage(this, std::move(next));
        }
    }
};
// [qt-app-counter]

// [qt-app-display]
// On the user-interface scheduler (affinity 8): its messages are handled on
// the thread that runs Qt's event loop, where the label may be changed.
class CountDisplay : public CComponent {
public:
    CountDisplay() { On<ProgressMsg>(&CountDisplay::ProgressHandler); }
    void Start(CComponent* counter, QLabel* label, int count, int stepMs)
    {
        m_Label = label;
        auto request = MakeMessage<CountMsg>();
        request->m_Display = this;
        request->m_Total = count;
        request->m_StepMs = stepMs;
        DispatchMessage(counter, std::move(request));
    }
    std::function<void()> m_OnDone;

private:
    void ProgressHandler(ProgressMsg* progress)
    {
        m_Label->setText(QStringLiteral("Count: %1").arg(progress->GetNum()));
        if (progress->m_Done && m_OnDone)
            m_OnDone();
    }
    QLabel* m_Label = nullptr;
};
// [qt-app-display]

ObjectFactoryClass<Counter> s_Counter({.className = "Counter",
                                       .threadAffinity = ThreadAffinity::OwnThread,
                                       .description = "Counts on a thread of its own",
                                       .usageNotes = "Send it a CountMsg"});
ObjectFactoryClass<CountDisplay> s_Display({.className = "CountDisplay",
                                            .threadAffinity = ThreadAffinity::UIScheduler,
                                            .description = "Shows the count in a label",
                                            .usageNotes = "Call Start"});

// Ends Qt's loop. Not QCoreApplication::quit: that first asks every window
// to close, and the browser's window only hides.
void EndEventLoop()
{
    QCoreApplication::exit(0);
}

// Closing it ends the application, whether or not the browser is open.
class MainWindow : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        EndEventLoop();
    }
};

bool BrowserShown(const QWidget* mainWindow)
{
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window != mainWindow && window->isVisible())
            return true;
    return false;
}

struct Options {
    std::string pluginFolder = NORV_PLUGIN_DIR;
    bool selfTest = false;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-test") == 0)
            options.selfTest = true;
        else if (std::strcmp(argv[i], "--plugins") == 0 && i + 1 < argc)
            options.pluginFolder = argv[++i];
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // [qt-app-start]
    // The application comes first: the browser module, loaded while the
    // framework starts, hands its windows to the QApplication it finds.
    QApplication application(argc, argv);
    // The framework's window messages (a service pass of the user-interface
    // scheduler among them) wait in this thread's queue; Qt's loop pumps it.
    // The browser module installs the same while it is loaded.
    norv::platform::SetMessageWaker([] {
        QMetaObject::invokeMethod(qApp, [] { norv::platform::PumpMessages(); }, Qt::QueuedConnection);
    });
    auto system = std::make_unique<NorvSystem>(options.pluginFolder.c_str());
    // [qt-app-start]

    // [qt-app-window]
    MainWindow window;
    window.setWindowTitle(QStringLiteral("Norv Qt example"));
    auto* label = new QLabel(QStringLiteral("Count: 0"), &window);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(320, 120);
    window.setCentralWidget(label);
    QMenu* view = window.menuBar()->addMenu(QStringLiteral("&View"));
    QAction* browser = view->addAction(QStringLiteral("&Component Browser"));
    browser->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    CAppComponent* app = system->GetApp();
    QObject::connect(browser, &QAction::triggered, [app] { app->ToggleBrowser(); });
    QObject::connect(view->addAction(QStringLiteral("&Quit")), &QAction::triggered, &EndEventLoop);
    CModule::SetMainFrame(&window); // the browser opens over this window
    window.show();
    // [qt-app-window]

    HoldPtr<CComponent> counter = Create<CComponent>("Counter");
    HoldPtr<CountDisplay> display = Create<CountDisplay>("CountDisplay");
    if (!counter || !display)
        return 1;

    int code = 0;
    QTimer poll;
    if (options.selfTest) {
        code = 1;
        // Once the count is through, open the browser from the menu and end
        // when it is up. A limit ends a run that hangs.
        display->m_OnDone = [&] {
            std::printf("label: %s\n", label->text().toUtf8().constData());
            browser->trigger();
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!BrowserShown(&window))
                    return;
                std::puts("component browser shown");
                code = label->text() == QStringLiteral("Count: 5") ? 0 : 1;
                EndEventLoop();
            });
            poll.start(20);
        };
        QTimer::singleShot(std::chrono::seconds(60), &EndEventLoop);
        display->Start(counter.Get(), label, 5, 10);
    } else {
        display->Start(counter.Get(), label, 100, 200);
    }
    const int loopCode = application.exec();
    std::fflush(stdout);

    // [qt-app-stop]
    // The counter goes first, so that it sends nothing to a display that is
    // gone.
    counter.Reset();
    display.Reset();
    system->StopAllThreads();
    // The browser module unloads in here, while the window it opened over
    // and the application still stand.
    system.reset();
    CModule::SetMainFrame(nullptr);
    norv::platform::SetMessageWaker({});
    // [qt-app-stop]
    return options.selfTest ? code : loopCode;
}

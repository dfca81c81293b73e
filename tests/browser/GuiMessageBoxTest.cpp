// SPDX-License-Identifier: MIT
#include "browser/GuiMessageBox.h"

#include "browser/GuiThread.h"
#include "norv/platform/MessageBox.h"

#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace norv::browser {
namespace {

namespace pf = norv::platform;
using testing::Click;
using testing::ModalBox;
using testing::PumpUntil;

// The tests pass these two as plain numbers. The table row that uses them expects two buttons, and
// 7 back once No is clicked.
constexpr unsigned kYesNo = 4;
constexpr int kIdNo = 7;

// What the presenter in place before ours received; it answers Cancel, so
// that its answers can be told from the dialog's.
struct Replaced {
    // The recorder can run on a worker while the test's thread is blocked waiting for that worker,
    // so writing and reading both take this lock.
    std::mutex lock;
    std::vector<std::string> texts;
};

// The fixture puts a recording presenter in place first and installs the dialog presenter over it.
// A test can then tell who answered: the recorder leaves an entry and returns Cancel, while a
// dialog leaves no entry. Boxes need the event loop of the test's own thread, so a test either
// pumps that loop or blocks it on purpose.
class GuiMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiThread::Attach());
        m_SavedStallMs = GuiThread::StallTimeoutMs();
        // With a stall time-out of 300 ms, tests that block the GUI thread get their result well
        // inside their own limit of 10 s.
        GuiThread::SetStallTimeoutMs(300);
        // The recorder must be set before Install, which takes over from the handler it finds and
        // falls back on it. The handler returned here is the one from before the test, kept for
        // TearDown.
        m_Saved = pf::SetMessageBoxHandler([this](const char* text, const char* caption, unsigned) {
            std::lock_guard lock(m_Replaced.lock);
            // Caption "Confirm" with text "Delete?" is kept as "Confirm|Delete?".
            m_Replaced.texts.push_back(std::string(caption) + "|" + text);
            return pf::IDCANCEL;
        });
        GuiMessageBox::Install();
    }
    void TearDown() override
    {
        // Uninstall comes first because it puts the recorder back, and the saved handler then goes
        // over it. The recorder captures this fixture, so it must not stay set after the test.
        GuiMessageBox::Uninstall();
        pf::SetMessageBoxHandler(m_Saved);
        GuiThread::SetStallTimeoutMs(m_SavedStallMs);
        // A box still closing gets up to a second to go, or the next test's ModalBox() could find
        // it.
        PumpUntil([] { return ModalBox() == nullptr; }, 1000);
    }

    std::vector<std::string> ReplacedTexts()
    {
        // The copy is made under the lock, so callers can compare it without holding the lock.
        std::lock_guard lock(m_Replaced.lock);
        return m_Replaced.texts;
    }

    // Answers the next box, seen from inside its own modal loop.
    struct Seen {
        QString text;
        QString caption;
        bool plain = false;
        bool modal = false;
        int buttons = 0;
    };
    // Only arms a timer and returns. The caller then blocks in the message box call, whose own
    // event loop fires the timer, so seen has to outlive that call.
    void AnswerWhenShown(QMessageBox::StandardButton button, Seen* seen)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, button, seen] {
            QMessageBox* box = ModalBox();
            if (box == nullptr)
                return;
            // Everything is read before the click, because the click ends the box.
            seen->text = box->text();
            seen->caption = box->windowTitle();
            seen->plain = box->textFormat() == Qt::PlainText;
            seen->modal = box->isModal();
            seen->buttons = static_cast<int>(box->buttons().size());
            if (QAbstractButton* target = box->button(button))
                target->click();
            // The timer is emitting its signal at this point, so it is deleted later and not
            // inside its own callback.
            poll->deleteLater();
        });
        poll->start(10);
    }

private:
    unsigned m_SavedStallMs = 0;
    pf::MessageBoxHandler m_Saved;
    Replaced m_Replaced;
};

TEST_F(GuiMessageBoxTest, GuiThreadGetsAModalDialogAndItsAnswer)
{
    struct Row {
        unsigned type;
        QMessageBox::StandardButton click;
        int answer;
        int buttons;
    };
    // The last row combines a button choice with an icon flag; the icon must change neither the
    // two buttons nor the answer.
    const Row rows[] = {
        {pf::MB_OK, QMessageBox::Ok, pf::IDOK, 1},
        {pf::MB_OKCANCEL, QMessageBox::Ok, pf::IDOK, 2},
        {pf::MB_OKCANCEL, QMessageBox::Cancel, pf::IDCANCEL, 2},
        {kYesNo | pf::MB_ICONQUESTION, QMessageBox::No, kIdNo, 2},
    };
    for (const Row& row : rows) {
        Seen seen;
        // Has to be armed before the call below, which does not return until the box is answered.
        AnswerWhenShown(row.click, &seen);
        // Through the platform's entry, as the framework calls it.
        EXPECT_EQ(pf::MessageBox("Is <b>this</b> shown as written?", "Question", row.type), row.answer);
        EXPECT_EQ(seen.text, QStringLiteral("Is <b>this</b> shown as written?"));
        EXPECT_EQ(seen.caption, QStringLiteral("Question"));
        // The text alone would compare equal in a rich text box too; the plain format is what
        // makes the tags appear as characters.
        EXPECT_TRUE(seen.plain);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.buttons, row.buttons);
    }
    // The third row expects Cancel, which the recorder would also return, so the empty list is the
    // proof that the dialog answered.
    EXPECT_TRUE(ReplacedTexts().empty());
}

TEST_F(GuiMessageBoxTest, EscapeAnswersCancelOrTheOnlyButton)
{
    struct Row {
        unsigned type;
        int answer;
    };
    for (const Row& row : {Row{pf::MB_OK, pf::IDOK}, Row{pf::MB_OKCANCEL, pf::IDCANCEL}}) {
        // Present blocks this thread, so the key press is queued beforehand and runs from inside a
        // loop started by the call. It may run before the box is up, hence the inner wait.
        QTimer::singleShot(0, [] {
            PumpUntil([] { return ModalBox() != nullptr; });
            QTest::keyClick(ModalBox(), Qt::Key_Escape);
        });
        // With OK as the only button Escape yields IDOK; with OK and Cancel it yields IDCANCEL.
        EXPECT_EQ(GuiMessageBox::Present("text", "caption", row.type), row.answer);
    }
}

TEST_F(GuiMessageBoxTest, OtherThreadWaitsForTheDialogOnTheGuiThread)
{
    auto answer = std::async(std::launch::async, [] {
        return pf::MessageBox("Do you want to go on?", "Go on?", pf::MB_OKCANCEL);
    });
    // The worker's box can come up only while this thread turns its event loop.
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr; }));
    EXPECT_EQ(ModalBox()->text(), QStringLiteral("Do you want to go on?"));
    EXPECT_EQ(ModalBox()->thread(), QThread::currentThread());
    // A wait of zero only asks for the state: timeout means the worker is still blocked in its
    // call.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "must wait for the user";
    ASSERT_TRUE(Click(QMessageBox::Cancel));
    // Polling keeps the event loop turning while the answer travels back, which a plain get()
    // would not.
    EXPECT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), pf::IDCANCEL);
    EXPECT_TRUE(ReplacedTexts().empty());
}

// The closing text of a run on a worker while the GUI thread waits for that
// worker used to deadlock both threads.
TEST_F(GuiMessageBoxTest, InformationFromAWorkerTheGuiThreadWaitsForDoesNotDeadlock)
{
    auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Run complete", "Norv", pf::MB_OK); });
    // Blocked on the worker, not turning the event loop.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The worker has its answer before anyone saw the box. A box with OK alone has one possible
    // answer, so nothing is decided over the user's head; the recorder would have given IDCANCEL.
    EXPECT_EQ(answer.get(), pf::IDOK);
    // The text is not lost: the box comes up once the GUI thread turns again.
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr; }));
    EXPECT_EQ(ModalBox()->text(), QStringLiteral("Run complete"));
    EXPECT_TRUE(Click(QMessageBox::Ok));
    EXPECT_TRUE(ReplacedTexts().empty());
}

// A box with a choice cannot be answered in advance as one with OK alone can. Once the GUI thread
// has stalled for the time-out, the question is withdrawn and the recorder answers it.
TEST_F(GuiMessageBoxTest, QuestionFromAWorkerTheGuiThreadWaitsForGoesToTheReplacedPresenter)
{
    auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Delete?", "Confirm", pf::MB_OKCANCEL); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), pf::IDCANCEL);
    EXPECT_EQ(ReplacedTexts(), std::vector<std::string>{"Confirm|Delete?"});
    // Withdrawn: no dialog comes up later to answer nobody.
    QTest::qWait(100);
    EXPECT_EQ(ModalBox(), nullptr);
}

TEST_F(GuiMessageBoxTest, UninstallClosesDialogsOfWaitingThreadsAndRestoresThePresenter)
{
    // A minute is far longer than the 10 s allowed below, so it is Uninstall that releases the
    // worker and not the stall time-out.
    GuiThread::SetStallTimeoutMs(60000);
    auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Still there?", "Wait", pf::MB_OKCANCEL); });
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr; }));
    GuiMessageBox::Uninstall();
    EXPECT_FALSE(GuiMessageBox::IsInstalled());
    // This wait does not turn the event loop, so Uninstall itself must have let the worker go.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), pf::IDCANCEL);
    EXPECT_EQ(ModalBox(), nullptr);
    // A dialog with OK alone would answer IDOK; Cancel shows that the recorder is the current
    // handler again.
    EXPECT_EQ(pf::MessageBox("After", "Restored", pf::MB_OK), pf::IDCANCEL);
    // The order is fixed, since the worker's answer was awaited before the second box was asked
    // for.
    EXPECT_EQ(ReplacedTexts(), (std::vector<std::string>{"Wait|Still there?", "Restored|After"}));
}

TEST_F(GuiMessageBoxTest, WithoutTheGuiThreadTheReplacedPresenterAnswers)
{
    // The presenter stays installed, but has no thread left to show a dialog on, so calls from
    // this thread and from a worker both reach the recorder.
    GuiThread::Detach();
    EXPECT_EQ(pf::MessageBox("Headless", "Norv", pf::MB_OK), pf::IDCANCEL);
    auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Worker", "Norv", pf::MB_OK); });
    EXPECT_EQ(answer.get(), pf::IDCANCEL);
    EXPECT_EQ(ReplacedTexts(), (std::vector<std::string>{"Norv|Headless", "Norv|Worker"}));
    // Attached again so that TearDown finds the state SetUp left.
    GuiThread::Attach();
}

// A box, from the GUI thread or another, stands in front of the window the
// user works in (its owner for the window manager) and keeps that window
// from taking clicks until it is answered.
TEST_F(GuiMessageBoxTest, BoxStaysInFrontOfTheActiveWindowAndBlocksItsInput)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Working"));
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    button->setGeometry(10, 10, 80, 30);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // The box is expected to take the active window as its owner, so activation must be complete
    // before anything is asked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const auto clickTheWindow = [&] {
        // The click goes to the native window handle, where modal blocking applies; sent to the
        // button itself it could bypass that. The button is a direct child, so its centre, (49,
        // 24), is already in window coordinates.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
    };
    clickTheWindow();
    ASSERT_EQ(clicks, 1) << "the click reaches the window while no box is up";

    // What the box is to the window, read while it is up; then it is answered.
    struct Standing {
        bool seen = false;
        bool ownedByTheWindow = false;
        bool transientForTheWindow = false;
        bool applicationModal = false;
        // Starts at -1 so that a box never inspected cannot pass for one that blocked the click.
        int clicksBehind = -1;
    };
    const auto inspectAndAnswer = [&](Standing& standing) {
        QMessageBox* box = ModalBox();
        // The native handle can be missing until the box is shown, so polling goes on until it
        // exists. Once inspected, further polls do nothing.
        if (box == nullptr || box->windowHandle() == nullptr || standing.seen)
            return false;
        standing.seen = true;
        standing.ownedByTheWindow = box->parentWidget() == &window;
        standing.transientForTheWindow = box->windowHandle()->transientParent() == window.windowHandle();
        standing.applicationModal = box->windowModality() == Qt::ApplicationModal;
        const int before = clicks;
        clickTheWindow();
        // The control click left the counter at 1, so a blocked click gives 1 - 1 = 0.
        standing.clicksBehind = clicks - before;
        box->button(QMessageBox::Ok)->click();
        return true;
    };
    const auto expectInFront = [](const Standing& standing) {
        EXPECT_TRUE(standing.seen);
        EXPECT_TRUE(standing.ownedByTheWindow);
        EXPECT_TRUE(standing.transientForTheWindow);
        EXPECT_TRUE(standing.applicationModal);
        EXPECT_EQ(standing.clicksBehind, 0) << "the window took a click behind the box";
    };

    {
        SCOPED_TRACE("asked by another thread");
        Standing standing;
        auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Up front", "Box", pf::MB_OK); });
        // The condition does the work itself: it returns true in the one poll that inspects and
        // answers the box, and pumping stops there.
        EXPECT_TRUE(PumpUntil([&] { return inspectAndAnswer(standing); }));
        EXPECT_EQ(answer.get(), pf::IDOK);
        expectInFront(standing);
    }
    // The first box may have taken the activation, and the second part needs the window active
    // again to be chosen as owner.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    {
        SCOPED_TRACE("asked on the GUI thread");
        // The box runs its own loop here; it is looked at from inside it.
        Standing standing;
        // This thread will be blocked in MessageBox, so the timer does the polling from within the
        // box's loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { inspectAndAnswer(standing); });
        poll.start(10);
        EXPECT_EQ(pf::MessageBox("Up front", "Box", pf::MB_OK), pf::IDOK);
        expectInFront(standing);
    }
}

// A box whose owner goes while it is up still answers its caller.
TEST_F(GuiMessageBoxTest, BoxWhoseOwnerIsDestroyedAnswersItsCaller)
{
    auto* window = new QWidget;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto answer = std::async(std::launch::async, [] { return pf::MessageBox("Going", "Box", pf::MB_OKCANCEL); });
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr; }));
    // The box is a child of this window, so it is destroyed along with it, without a button having
    // been clicked. The caller must still get Cancel.
    delete window;
    bool answered = false;
    // The result is kept so that get() is called only when it cannot block this thread.
    EXPECT_TRUE(PumpUntil([&] { return answered = answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    if (answered) {
        EXPECT_EQ(answer.get(), pf::IDCANCEL);
    }
}

// Two boxes up at once both stand in front of the window; answering the
// first leaves the second up for its own answer.
TEST_F(GuiMessageBoxTest, SecondBoxIsOwnedByTheWindowNotByTheFirstBox)
{
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto first = std::async(std::launch::async, [] { return pf::MessageBox("First", "Box", pf::MB_OKCANCEL); });
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr && ModalBox()->text() == QStringLiteral("First"); }));
    QMessageBox* firstBox = ModalBox();
    // With the first box as the active window, choosing the owner by activation alone would pick
    // that box.
    firstBox->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == firstBox; }));
    auto second = std::async(std::launch::async, [] { return pf::MessageBox("Second", "Box", pf::MB_OKCANCEL); });
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr && ModalBox()->text() == QStringLiteral("Second"); }));
    QMessageBox* secondBox = ModalBox();
    // Owned by the first box, the second would be destroyed together with it.
    EXPECT_EQ(secondBox->parentWidget(), &window);

    firstBox->button(QMessageBox::Ok)->click();
    EXPECT_EQ(first.get(), pf::IDOK);
    // Gives the event loop time to close the second box, should the first one's end wrongly reach
    // it.
    QTest::qWait(50);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "answered unseen";
    ASSERT_TRUE(PumpUntil([] { return ModalBox() != nullptr && ModalBox()->text() == QStringLiteral("Second"); }));
    ModalBox()->button(QMessageBox::Ok)->click();
    bool answered = false;
    EXPECT_TRUE(PumpUntil([&] { return answered = second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    if (answered) {
        EXPECT_EQ(second.get(), pf::IDOK);
    }
}

} // namespace
} // namespace norv::browser

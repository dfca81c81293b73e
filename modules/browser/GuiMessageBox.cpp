// SPDX-License-Identifier: MIT
#include "browser/GuiMessageBox.h"

#include "browser/ComponentBrowserFrame.h"
#include "browser/GuiThread.h"
#include "norv/app/Module.h"
#include "norv/platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norv::browser {
namespace {

namespace pf = norv::platform;

// The parts of a Win32 message-box type, and the answers MessageBox.h leaves out.
constexpr unsigned kButtonsMask = 0xF;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kDefaultButtonMask = 0xF00;
constexpr unsigned kAbortRetryIgnore = 2;
constexpr unsigned kYesNoCancel = 3;
constexpr unsigned kYesNo = 4;
constexpr unsigned kRetryCancel = 5;
constexpr unsigned kIconHand = 0x10;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconAsterisk = 0x40;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

using Buttons = std::vector<QMessageBox::StandardButton>;

Buttons ButtonsOf(unsigned type)
{
    switch (type & kButtonsMask) {
    case pf::MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case kAbortRetryIgnore:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case kYesNoCancel:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case kYesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case kRetryCancel:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

// A box whose only answer is OK: nothing waits on its answer.
bool IsInformation(unsigned type)
{
    return ButtonsOf(type).size() == 1;
}

QMessageBox::Icon IconOf(unsigned type)
{
    switch (type & kIconMask) {
    case kIconHand:
        return QMessageBox::Critical;
    case pf::MB_ICONQUESTION:
        return QMessageBox::Question;
    case kIconExclamation:
        return QMessageBox::Warning;
    case kIconAsterisk:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int Win32Answer(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return pf::IDOK;
    case QMessageBox::Cancel:
        return pf::IDCANCEL;
    case QMessageBox::Abort:
        return kIdAbort;
    case QMessageBox::Retry:
        return kIdRetry;
    case QMessageBox::Ignore:
        return kIdIgnore;
    case QMessageBox::Yes:
        return kIdYes;
    case QMessageBox::No:
        return kIdNo;
    default:
        return 0;
    }
}

// One box asked for by a thread other than the GUI thread.
struct Request {
    enum class State { Queued, Shown, Answered, Dropped };

    Request(const char* textIn, const char* captionIn, unsigned typeIn)
        : text(textIn), caption(captionIn), type(typeIn)
    {
    }

    const std::string text;
    const std::string caption;
    const unsigned type;
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Queued;
    int answer = 0;
    // GUI thread only.
    QPointer<QMessageBox> dialog;
};

struct Presenter {
    std::mutex lock;
    bool installed = false;
    pf::MessageBoxHandler replaced;
    // GUI thread only: the requests whose dialog is on screen.
    std::vector<std::shared_ptr<Request>> open;
};

Presenter& ThePresenter()
{
    static Presenter presenter;
    return presenter;
}

// The answer without a GUI: the presenter that was replaced, or, when that
// was the platform's default, the default's own behaviour (which cannot be
// called while replaced).
int PresentWithoutGui(const char* text, const char* caption, unsigned type)
{
    pf::MessageBoxHandler replaced;
    {
        std::lock_guard lock(ThePresenter().lock);
        replaced = ThePresenter().replaced;
    }
    if (replaced)
        return replaced(text, caption, type);
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
    return pf::IDOK;
}

// The window the user is working in, which a box is shown in front of: the
// active one, else a browser on screen, else the host's main window. A box
// that is up counts as the window it stands in front of: a box owned by
// another box would go with it, unanswered.
QWidget* OwnerWindow()
{
    QWidget* active = QApplication::activeWindow();
    while (qobject_cast<QMessageBox*>(active) != nullptr)
        active = active->parentWidget() != nullptr ? active->parentWidget()->window() : nullptr;
    if (active != nullptr)
        return active;
    for (QWidget* browser : CComponentBrowserFrame::AllWindows()) {
        if (browser->isVisible())
            return browser;
    }
    auto* main = static_cast<QWidget*>(lorvat::CModule::GetMainFrame());
    return main != nullptr && main->isVisible() ? main : nullptr;
}

// The answer of a box that went without a button: its owner was destroyed.
int AnswerWithoutButton(unsigned type)
{
    return IsInformation(type) ? pf::IDOK : pf::IDCANCEL;
}

void Untrack(const std::shared_ptr<Request>& request)
{
    auto& open = ThePresenter().open;
    open.erase(std::remove(open.begin(), open.end(), request), open.end());
}

void SetState(Request& request, Request::State state, int answer = 0)
{
    std::lock_guard lock(request.lock);
    request.state = state;
    request.answer = answer;
    request.changed.notify_all();
}

// GUI thread: opens the dialog of a request, unless it was withdrawn.
void OpenRequest(const std::shared_ptr<Request>& request)
{
    if (!GuiMessageBox::IsInstalled()) {
        SetState(*request, Request::State::Dropped);
        return;
    }
    {
        std::lock_guard lock(request->lock);
        if (request->state != Request::State::Queued)
            return;
        request->state = Request::State::Shown;
    }
    QMessageBox* box =
        GuiMessageBox::CreateDialog(request->text.c_str(), request->caption.c_str(), request->type, OwnerWindow());
    box->setWindowModality(Qt::ApplicationModal);
    request->dialog = box;
    ThePresenter().open.push_back(request);
    // A box goes with its owner; its caller must still wake.
    QObject::connect(box, &QObject::destroyed, [request] {
        Untrack(request);
        std::lock_guard lock(request->lock);
        if (request->state == Request::State::Shown) {
            request->state = Request::State::Answered;
            request->answer = AnswerWithoutButton(request->type);
            request->changed.notify_all();
        }
    });
    QObject::connect(box, &QDialog::finished, box, [request, box] {
        const int answer = GuiMessageBox::Answer(*box, request->type);
        Untrack(request);
        {
            std::lock_guard lock(request->lock);
            if (request->state == Request::State::Shown) {
                request->state = Request::State::Answered;
                request->answer = answer;
                request->changed.notify_all();
            }
        }
        box->deleteLater();
    });
    // Modal without a nested event loop: the GUI thread goes on serving the
    // calls of other threads while the box is up. Not open(), which would
    // make it modal to its owner alone.
    box->show();
}

int PresentFromOtherThread(const char* text, const char* caption, unsigned type)
{
    auto request = std::make_shared<Request>(text, caption, type);
    if (!GuiThread::Post([request] { OpenRequest(request); }))
        return PresentWithoutGui(text, caption, type);

    std::unique_lock lock(request->lock);
    const auto ended = [&] {
        return request->state == Request::State::Answered || request->state == Request::State::Dropped;
    };
    if (GuiThread::WaitWhileGuiResponds(lock, request->changed, ended)) {
        if (request->state == Request::State::Answered)
            return request->answer;
        lock.unlock();
        return PresentWithoutGui(text, caption, type);
    }
    // The GUI thread has stalled, perhaps waiting for this very thread.
    if (IsInformation(type)) {
        // Its one answer is known; the box still appears when the GUI thread
        // comes back, so its text reaches the user.
        return pf::IDOK;
    }
    const bool shown = request->state == Request::State::Shown;
    request->state = Request::State::Dropped;
    lock.unlock();
    if (shown) {
        // An answer given later would answer nobody.
        GuiThread::Post([request] {
            if (request->dialog)
                request->dialog->reject();
        });
    }
    return PresentWithoutGui(text, caption, type);
}

} // namespace

void GuiMessageBox::Install()
{
    Presenter& presenter = ThePresenter();
    {
        std::lock_guard lock(presenter.lock);
        if (presenter.installed)
            return;
        presenter.installed = true;
    }
    pf::MessageBoxHandler replaced = pf::SetMessageBoxHandler(&GuiMessageBox::Present);
    std::lock_guard lock(presenter.lock);
    presenter.replaced = std::move(replaced);
}

void GuiMessageBox::Uninstall()
{
    Presenter& presenter = ThePresenter();
    pf::MessageBoxHandler replaced;
    {
        std::lock_guard lock(presenter.lock);
        if (!presenter.installed)
            return;
        presenter.installed = false;
        replaced = presenter.replaced;
    }
    pf::SetMessageBoxHandler(std::move(replaced));
    // The dialogs belong to the GUI thread. Elsewhere their callers still
    // wake, once the GUI thread is detached or stalls.
    if (GuiThread::IsGuiThread()) {
        // Their callers wake and ask the restored presenter instead.
        std::vector<std::shared_ptr<Request>> open;
        open.swap(presenter.open);
        for (const std::shared_ptr<Request>& request : open) {
            SetState(*request, Request::State::Dropped);
            delete request->dialog.data();
        }
    }
    // The kept presenter stays kept: callers woken just now still answer through it.
}

bool GuiMessageBox::IsInstalled()
{
    std::lock_guard lock(ThePresenter().lock);
    return ThePresenter().installed;
}

int GuiMessageBox::Present(const char* text, const char* caption, unsigned type)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    if (!GuiThread::IsGuiThread())
        return PresentFromOtherThread(text, caption, type);
    // Its owner may be destroyed while it is up, and the box with it.
    QPointer<QMessageBox> box(CreateDialog(text, caption, type, OwnerWindow()));
    box->exec();
    if (box.isNull())
        return AnswerWithoutButton(type);
    const int answer = Answer(*box, type);
    delete box.data();
    return answer;
}

QMessageBox* GuiMessageBox::CreateDialog(const char* text, const char* caption, unsigned type, QWidget* parent)
{
    auto* box = new QMessageBox(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                                QMessageBox::NoButton, parent);
    // Framework texts are plain; one that happens to look like markup must
    // still show as written.
    box->setTextFormat(Qt::PlainText);
    const Buttons buttons = ButtonsOf(type);
    for (QMessageBox::StandardButton button : buttons)
        box->addButton(button);
    const std::size_t defaultIndex = (type & kDefaultButtonMask) >> 8;
    box->setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    // As on Win32, Escape answers Cancel where there is one, OK on a box with
    // OK alone, and nothing on the others.
    if (std::find(buttons.begin(), buttons.end(), QMessageBox::Cancel) != buttons.end())
        box->setEscapeButton(QMessageBox::Cancel);
    else if (buttons.size() == 1)
        box->setEscapeButton(buttons.front());
    // The window manager may give the focus to another of the host's windows
    // when the box goes; the user goes on in the window the box stood over.
    if (parent != nullptr) {
        const QPointer<QWidget> owner = parent->window();
        QObject::connect(box, &QDialog::finished, box, [owner] {
            if (owner != nullptr && owner->isVisible())
                owner->activateWindow();
        });
    }
    return box;
}

int GuiMessageBox::Answer(const QMessageBox& box, unsigned type)
{
    const int answer = Win32Answer(box.standardButton(box.clickedButton()));
    if (answer != 0)
        return answer;
    return AnswerWithoutButton(type);
}

} // namespace norv::browser

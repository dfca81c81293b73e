// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <memory>

class QWidget;
class CComponentBrowserPropSheet;

// The browser's tool window: a small frame titled by its creator, owned by
// the host's main window when there is one, that holds the browser sheet and
// starts at the sheet's size; it may be made larger, and the sheet grows
// with it. The close box hides it; it is destroyed only with
// its frame object.
//
// The object is a handle, made with the browser component on whatever thread
// creates that; the window exists from Create to DestroyWindow and belongs to
// the GUI thread. Every member but the destructor and PostToggle is for the
// GUI thread only.
class CComponentBrowserFrame {
public:
    CComponentBrowserFrame();
    CComponentBrowserFrame(const CComponentBrowserFrame&) = delete;
    CComponentBrowserFrame& operator=(const CComponentBrowserFrame&) = delete;
    // Destroys the window on the GUI thread; from another thread the
    // destruction is carried there (see GuiThread::Invoke), and when the GUI
    // thread has stalled it is left to the GUI thread for later.
    ~CComponentBrowserFrame() noexcept;

    // Creates the window hidden, with the sheet inside it (OnCreate). Returns
    // false, leaving no window, when the window or the sheet cannot be made.
    bool Create(const QString& title, QWidget* owner);
    void DestroyWindow();

    bool HasWindow() const;
    bool IsWindowVisible() const;
    // Showing brings the window to the front with the keyboard focus; the
    // first showing centres it (CenterWindow) once the window manager has
    // placed the owner and framed the window.
    void ShowWindow(bool show);
    // Centres the window over its owner, or over the screen without one,
    // kept inside the screen's available area with its title
    // bar on screen.
    void CenterWindow();
    // Shows a hidden window and hides a visible one; without a window nothing.
    void Toggle();
    // Toggle, from any thread: at once on the GUI thread, otherwise queued
    // to it without waiting. Thread-safe.
    void PostToggle();

    QWidget* GetWindow() const;
    // Null until the window is created and again once it is destroyed.
    CComponentBrowserPropSheet* GetSheet() const;

    // Every browser window of this module, in no particular order. GUI thread.
    static QList<QWidget*> AllWindows();
    // Destroys every browser window of this module, for when the application
    // object goes away before the components that own them. GUI thread.
    static void DestroyAllWindows();

protected:
    // The window's creation: makes the sheet as the window's child and sizes
    // the window to it. Returns 0, or -1 when the sheet cannot be made.
    int OnCreate();

private:
    struct Link;
    std::shared_ptr<Link> m_Link;
};

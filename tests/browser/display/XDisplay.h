// SPDX-License-Identifier: MIT
// A private X display for the tests that need a window manager: Xvfb on a
// free display number with openbox on it, both started here and stopped by
// their process ids.
#pragma once

#include <string>
#include <sys/types.h>

namespace norv::browser::testing {

class XDisplay {
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay() { Stop(); }

    // Starts the server and the window manager and waits until both are up.
    // False, with the reason in Error(), when either cannot be started.
    bool Start();
    void Stop();

    // ":<n>", once started.
    const std::string& Name() const { return m_Name; }
    const std::string& Error() const { return m_Error; }

private:
    bool StartServer(int number);
    bool StartWindowManager();

    pid_t m_Server = -1;
    pid_t m_WindowManager = -1;
    std::string m_Name;
    std::string m_Error;
    std::string m_ReadyFile;
};

} // namespace norv::browser::testing

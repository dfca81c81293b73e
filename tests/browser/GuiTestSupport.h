// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>

#include <functional>

namespace norv::browser::testing {

// Runs the GUI thread's event loop until done() holds or the time is up.
// Returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// The message box that is up and modal, or null.
inline QMessageBox* ModalBox()
{
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Waits for a modal message box and clicks one of its buttons. Returns false
// when no box came up, or it has no such button.
inline bool Click(QMessageBox::StandardButton button, int timeoutMs = 5000)
{
    if (!PumpUntil([] { return ModalBox() != nullptr; }, timeoutMs))
        return false;
    QAbstractButton* target = ModalBox()->button(button);
    if (target == nullptr)
        return false;
    target->click();
    return true;
}

} // namespace norv::browser::testing

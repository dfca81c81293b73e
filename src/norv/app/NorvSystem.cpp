// SPDX-License-Identifier: MIT
#include "norv/app/NorvSystem.h"

#include "norv/app/AppComponent.h"
#include "norv/scheduling/DefaultScheduler.h"

NorvSystem::NorvSystem(const char* pluginFolder)
{
    m_Window = norv::platform::CreateMessageWindow(
        [this](norv::platform::HWND, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) -> long {
            if (message == lorvat::DefaultScheduler::ServiceMessage)
                return OnNorvMsg(static_cast<unsigned>(wParam), static_cast<long>(lParam));
            return 0;
        });
    // A refused second start leaves the running framework's window alone.
    if (!lorvat::CAppComponent::MayStart())
        return;
    lorvat::DefaultScheduler::SetMessageWnd(m_Window);
    m_App.reset(lorvat::CAppComponent::StartupNorv(pluginFolder ? pluginFolder : ""));
    // A failed start has shut itself down; its service window goes with it.
    if (!m_App)
        lorvat::DefaultScheduler::SetMessageWnd(nullptr);
}

NorvSystem::~NorvSystem() noexcept
{
    // The application goes first, while its window still exists. The reset nulls m_App before
    // deleting, so a service message delivered meanwhile does nothing.
    m_App.reset();
    // After a refused start the registered window belongs to another instance and must stay.
    if (lorvat::DefaultScheduler::GetMessageWnd() == m_Window)
        lorvat::DefaultScheduler::SetMessageWnd(nullptr);
    norv::platform::DestroyWindow(m_Window);
}

long NorvSystem::OnNorvMsg(unsigned int, long)
{
    if (m_App)
        m_App->ServiceComponents();
    return 0;
}

void NorvSystem::StopAllThreads()
{
    if (m_App)
        m_App->StopSchedulers();
}

void NorvSystem::SetWorkerThreads(int count)
{
    lorvat::CAppComponent::SetWorkerThreads(count);
}

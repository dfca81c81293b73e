// SPDX-License-Identifier: MIT
#include "norv/scheduling/BaseScheduler.h"

#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"

#include <exception>

namespace lorvat {

using norv::platform::CriticalSectionLock;

namespace {

// The handler's message has already been released by HandleNextMessage.
void ReportEscapedException(const std::string& text)
{
    CDebug::OutToDebugWindow("Exception escaped a message handler : " + text);
}

} // namespace

BaseScheduler::BaseScheduler()
    : CComponent("Unspecified"),
      m_WakeEvent(norv::platform::CreateEvent(nullptr, true, true, nullptr)),
      m_Current(m_Components.end())
{
}

BaseScheduler::~BaseScheduler() noexcept
{
    norv::platform::CloseHandle(m_WakeEvent);
    CriticalSectionLock lock(m_ComponentsLock);
    m_Components.clear();
    m_Current = m_Components.end();
}

void BaseScheduler::Initialize()
{
    m_Running.store(true, std::memory_order_release);
}

// -- the attached set ---------------------------------------------------------------

void BaseScheduler::AttachComponent(CComponent* component)
{
    CriticalSectionLock lock(m_ComponentsLock);
    m_Components.emplace(component, component->GetQueueActiveEvent());
    HoldObject();
    OnComponentAttached(component);
    EnsureValidCurrent();
    GenerateWaitArray();
    norv::platform::SetEvent(m_WakeEvent);
}

void BaseScheduler::DetachComponent(CComponent* component)
{
    {
        CriticalSectionLock lock(m_ComponentsLock);
        auto entry = m_Components.find(ComponentEntry(component, component->GetQueueActiveEvent()));
        if (entry == m_Components.end())
            return;
        const bool wasCurrent = entry == m_Current;
        auto next = m_Components.erase(entry);
        if (wasCurrent)
            m_Current = next;
        OnComponentDetached(component);
        if (!m_Components.empty()) {
            GenerateWaitArray();
            EnsureValidCurrent();
        } else if (!IsSharedScheduler()) {
            // A private scheduler has nothing left to serve: its thread ends.
            // The shared ones stay up for components created later.
            m_Running.store(false, std::memory_order_release);
        }
        norv::platform::SetEvent(m_WakeEvent);
        if (!IsRunning())
            OnRunningCleared();
    }
    ReleaseObject();
}

bool BaseScheduler::IsSharedScheduler() const
{
    const BaseScheduler* self = this;
    return self == GetDefaultScheduler() || self == GetUIScheduler();
}

size_t BaseScheduler::GetComponentCount()
{
    CriticalSectionLock lock(m_ComponentsLock);
    return m_Components.size();
}

// -- the wait array -------------------------------------------------------------------

void BaseScheduler::GenerateWaitArray()
{
    m_WaitArrayStale = true;
    m_WaitCount = static_cast<uint32_t>(m_Components.size() + 1);
}

void BaseScheduler::RebuildWaitArrayIfStale()
{
    if (!m_WaitArrayStale && !m_WaitHandles.empty())
        return;
    m_WaitHandles.clear();
    m_WaitHandles.reserve(m_Components.size() + 1);
    for (const ComponentEntry& entry : m_Components)
        m_WaitHandles.push_back(entry.second);
    m_WaitHandles.push_back(m_WakeEvent);
    m_WaitCount = static_cast<uint32_t>(m_WaitHandles.size());
    m_WaitArrayStale = false;
}

std::vector<norv::platform::HANDLE> BaseScheduler::GetWaitHandles()
{
    CriticalSectionLock lock(m_ComponentsLock);
    RebuildWaitArrayIfStale();
    return m_WaitHandles;
}

uint32_t BaseScheduler::GetWaitCount()
{
    CriticalSectionLock lock(m_ComponentsLock);
    return m_WaitCount;
}

// -- servicing --------------------------------------------------------------------------

void BaseScheduler::ServiceNextComponent()
{
    CComponent* component = nullptr;
    norv::platform::HANDLE queueEvent = nullptr;
    {
        CriticalSectionLock lock(m_ComponentsLock);
        if (m_Current != m_Components.end()) {
            component = m_Current->first;
            queueEvent = m_Current->second;
            ++m_Current;
            EnsureValidCurrent();
        }
    }
    if (queueEvent && norv::platform::WaitForSingleObject(queueEvent, 0) == norv::platform::WAIT_OBJECT_0)
        HandleNextMessageOf(component);
}

void BaseScheduler::HandleNextMessageOf(CComponent* component)
{
    try {
        component->HandleNextMessage();
    } catch (CExcept& e) {
        ReportEscapedException(e.ErrorMessage());
    } catch (std::exception& e) {
        ReportEscapedException(e.what());
    } catch (...) {
        ReportEscapedException("unknown exception");
    }
}

int32_t BaseScheduler::GetPendingCount()
{
    return m_PendingCount.load(std::memory_order_acquire);
}

// -- hooks --------------------------------------------------------------------------------

void BaseScheduler::ServiceComponents()
{
}

void BaseScheduler::MessageEnqueued()
{
}

void BaseScheduler::MessageDequeued()
{
}

void BaseScheduler::ComponentMessageEnqueued(CComponent*, bool)
{
    MessageEnqueued();
}

void BaseScheduler::ComponentMessageDequeued(CComponent*, bool)
{
    MessageDequeued();
}

void BaseScheduler::ComponentMessagesFlushed(CComponent*, size_t)
{
}

void BaseScheduler::ComponentLeaving(CComponent*)
{
}

void BaseScheduler::OnComponentAttached(CComponent*)
{
}

void BaseScheduler::OnComponentDetached(CComponent*)
{
}

void BaseScheduler::StopScheduler()
{
    m_Running.store(false, std::memory_order_release);
}

void BaseScheduler::OnRunningCleared()
{
}

void BaseScheduler::SetPriority(short)
{
}

void BaseScheduler::EnsureValidCurrent()
{
}

void BaseScheduler::SendServiceMessage()
{
}

void BaseScheduler::log(std::string)
{
}

} // namespace lorvat

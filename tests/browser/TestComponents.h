// SPDX-License-Identifier: MIT
// Stand-ins for the plug-in classes the pages create by name.
#pragma once

#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/object/ObjectFactory.h"

#include <atomic>
#include <string>
#include <vector>

namespace norv::browser::testing {

// A component that notes every message it handles: the message's name and
// its sender's name.
class Recorder : public lorvat::CComponent {
public:
    Recorder() : CComponent("Recorder") { ++s_Live; }
    ~Recorder() noexcept override { --s_Live; }

    // How many recorders exist now.
    static int Live() { return s_Live.load(); }

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        lorvat::CComponent* sender = message->GetSender();
        m_Seen.push_back(message->GetName() + " from " + (sender ? sender->GetName() : std::string("nobody")));
        m_Ids.push_back(message->GetMsgId());
        return CComponent::MessageReceiver(message);
    }

    // Handles what waits in the queue (there is no scheduler in these tests)
    // and returns everything handled so far.
    std::vector<std::string> Drain()
    {
        while (HasMessages())
            HandleNextMessage();
        return m_Seen;
    }

    // The ids of the messages handled so far, in order.
    const std::vector<int>& Ids() const { return m_Ids; }

private:
    std::vector<std::string> m_Seen;
    std::vector<int> m_Ids;
    static inline std::atomic<int> s_Live{0};
};

// The factory fields the browser leaves to its classes.
inline constexpr const char* kDescription = "Unspecified description";
inline constexpr const char* kUsage = "No usage notes provided";

// A factory that reports its class as part of the library itself.
template <class T>
class LocalFactory : public lorvat::ObjectFactoryClass<T> {
public:
    LocalFactory(const char* className, const char* type, const char* description = kDescription,
                 const char* usage = kUsage)
        : lorvat::ObjectFactoryClass<T>(className, type, false, 2, 1, description, usage)
    {
        this->m_DLLBased = false;
    }
};

template <class T>
class ModuleFactory : public lorvat::ObjectFactoryClass<T> {
public:
    ModuleFactory(const char* className, const char* type, const char* description = kDescription,
                  const char* usage = kUsage)
        : lorvat::ObjectFactoryClass<T>(className, type, false, 2, 1, description, usage)
    {
    }
};

} // namespace norv::browser::testing

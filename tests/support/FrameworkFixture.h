// SPDX-License-Identifier: MIT
// A fixture with a fresh object registry and message engine, and the message
// boxes and debug output of the test captured instead of printed.
#pragma once

#include "NorvTestAccess.h"
#include "norv/errors/Exceptions.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/MessageBox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace lorvat::test {

class CapturedOutput {
public:
    CapturedOutput()
    {
        m_PreviousBox = norv::platform::SetMessageBoxHandler([this](const char* text, const char*, unsigned type) {
            std::lock_guard lock(m_Lock);
            m_Boxes.emplace_back(text);
            m_BoxTypes.push_back(type);
            return norv::platform::IDOK;
        });
        m_PreviousDebug = norv::platform::SetDebugOutputHandler([this](const char* text) {
            std::lock_guard lock(m_Lock);
            m_Debug += text;
        });
    }
    ~CapturedOutput()
    {
        norv::platform::SetMessageBoxHandler(m_PreviousBox);
        norv::platform::SetDebugOutputHandler(m_PreviousDebug);
    }
    std::vector<std::string> Boxes()
    {
        std::lock_guard lock(m_Lock);
        return m_Boxes;
    }
    // The button style of each box, in the order shown.
    std::vector<unsigned> BoxTypes()
    {
        std::lock_guard lock(m_Lock);
        return m_BoxTypes;
    }
    std::string Debug()
    {
        std::lock_guard lock(m_Lock);
        return m_Debug;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Boxes;
    std::vector<unsigned> m_BoxTypes;
    std::string m_Debug;
    norv::platform::MessageBoxHandler m_PreviousBox;
    norv::platform::DebugOutputHandler m_PreviousDebug;
};

// "Name: message" of the framework error the call raises, or "nothing thrown".
template <class Call>
std::string ThrownText(Call call)
{
    try {
        call();
    } catch (CExcept& e) {
        return std::string(e.Name()) + ": " + e.WhatAsString();
    }
    return "nothing thrown";
}

class FrameworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Registry = NorvTestAccess::CreateObjectRegistry();
        m_Engine = NorvTestAccess::CreateMessageEngine();
        ASSERT_NE(m_Engine, nullptr);
    }
    void TearDown() override
    {
        NorvTestAccess::DestroyMessageEngine(m_Engine);
        NorvTestAccess::DestroyObjectRegistry(m_Registry);
    }

    // The names filed by the test, in registry order: all but the engine's.
    std::vector<std::string> FiledNames()
    {
        std::vector<std::string> names;
        for (std::string& name : m_Registry->GetObjectNames())
            if (name != "CMessageEngine")
                names.push_back(std::move(name));
        return names;
    }

    CapturedOutput m_Output;
    CObjectRegistry* m_Registry = nullptr;
    CMessageEngine* m_Engine = nullptr;
};

// The framework fixture with a class registry of the test's own in place of
// the library's, which comes back afterwards. Factories the test makes must
// be gone by the end of the test.
class PrivateClassRegistryFixture : public FrameworkFixture {
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        m_LibraryClasses = NorvTestAccess::SwapInClassRegistry();
        m_Classes = NorvTestAccess::ClassRegistry();
    }
    void TearDown() override
    {
        NorvTestAccess::RestoreClassRegistry(m_LibraryClasses);
        FrameworkFixture::TearDown();
    }

    CClassRegistry* m_Classes = nullptr;
    CClassRegistry* m_LibraryClasses = nullptr;
};

} // namespace lorvat::test

// SPDX-License-Identifier: MIT
// The whole framework started on the test's thread through the system window,
// with a plug-in folder of the test's own and the message boxes and debug
// output captured. Shutting the application down deletes the class registry;
// the fixture brings it back with every live factory, so that every test
// starts from what the library's load made.
#pragma once

#include "../platform/TempFolder.h"
#include "FrameworkFixture.h"
#include "NorvTestAccess.h"

#include "norv/app/AppComponent.h"
#include "norv/app/NorvSystem.h"
#include "norv/components/ClassRegistry.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/WindowQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lorvat::test {

// A temporary folder (removed with its contents) that modules are copied into.
class TempFolder : public norv::platform::test::TempFolder {
public:
    std::string PathOf(const std::string& name) const { return Path() + "/" + name; }
    // Copies a file in under the given name; returns the new path.
    std::string Copy(const std::string& from, const std::string& name) const
    {
        std::filesystem::copy_file(from, PathOf(name), std::filesystem::copy_options::overwrite_existing);
        return PathOf(name);
    }
};

// Brings the classes back once the application has deleted the registry
// they were in, as the next start-up would: a new registry (and a new
// application clock) takes back every factory still alive. Tests that only
// look at classes between two starts call it.
class ClassesAtLoad {
public:
    void Restore() { CObjectFactory::ClassRegistry(); }
};

class AppFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        Stop();
        m_Classes.Restore();
    }

    // Starts the framework with the plug-in folder (the test's own when none
    // is given).
    void Start() { Start(m_Plugins.Path()); }
    void Start(const std::string& pluginFolder)
    {
        m_System = std::make_unique<NorvSystem>(pluginFolder.c_str());
        m_App = m_System->GetApp();
    }
    // Shuts the framework down (StopAllThreads first unless told otherwise).
    void Stop(bool stopThreadsFirst = true)
    {
        if (!m_System)
            return;
        if (stopThreadsFirst)
            m_System->StopAllThreads();
        m_System.reset();
        m_App = nullptr;
        while (norv::platform::PumpMessages() != 0) {
        }
    }

    // The message boxes shown, but for the report of a missing "CAppConfig"
    // that every start-up without the sample module makes.
    std::vector<std::string> BoxList()
    {
        std::vector<std::string> boxes;
        for (std::string& box : m_Output.Boxes())
            if (box.find("Invalid Factory in CreateObject : CAppConfig\"") == std::string::npos)
                boxes.push_back(std::move(box));
        return boxes;
    }
    std::string Boxes()
    {
        std::string text;
        for (const std::string& box : BoxList())
            text += box + "\n";
        return text;
    }
    // The lines the loader's probe modules wrote, in order.
    std::vector<std::string> ModuleLines()
    {
        std::vector<std::string> lines;
        std::string debug = m_Output.Debug();
        size_t start = 0;
        for (size_t end; (end = debug.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = debug.substr(start, end - start);
            if (line.rfind("load ", 0) == 0 || line.rfind("unload ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    CapturedOutput m_Output;
    ClassesAtLoad m_Classes;
    TempFolder m_Plugins;
    std::unique_ptr<NorvSystem> m_System;
    CAppComponent* m_App = nullptr;
};

} // namespace lorvat::test

// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkSettings.h"

#include "norv/platform/CriticalSection.h"

#include <cstdlib>
#include <optional>

namespace lorvat {
namespace {

// A value the host may set, else an environment variable, else a default.
struct Setting {
    const char* variable;
    const char* fallback;
    std::optional<std::string> hostValue;
};

norv::platform::CriticalSection s_SettingsLock;
// Named in the closing text's "... send this file ... to <address>.", so the
// default must read as the end of that sentence.
Setting s_SupportAddress{"NORV_SUPPORT_ADDRESS", "the maintainers of your Norv installation", std::nullopt};
Setting s_LogFolder{"NORV_BENCHMARK_LOG_DIR", "", std::nullopt};
Setting s_SysInfoProgram{"NORV_SYSINFO_PROGRAM", "", std::nullopt};
Setting s_EditorProgram{"NORV_EDITOR_PROGRAM", "xdg-open", std::nullopt};

void Set(Setting& setting, std::string value)
{
    norv::platform::CriticalSectionLock lock(s_SettingsLock);
    setting.hostValue = std::move(value);
}

// A variable that is set but empty counts as set: it is how a user says
// "none" (no program, no address) without a host.
std::string Get(const Setting& setting)
{
    norv::platform::CriticalSectionLock lock(s_SettingsLock);
    if (setting.hostValue)
        return *setting.hostValue;
    if (const char* value = std::getenv(setting.variable))
        return value;
    return setting.fallback;
}

} // namespace

void BenchmarkSettings::SetSupportAddress(std::string address)
{
    Set(s_SupportAddress, std::move(address));
}

std::string BenchmarkSettings::GetSupportAddress()
{
    return Get(s_SupportAddress);
}

void BenchmarkSettings::SetLogFolder(std::string folder)
{
    Set(s_LogFolder, std::move(folder));
}

std::string BenchmarkSettings::GetLogFolder()
{
    return Get(s_LogFolder);
}

void BenchmarkSettings::SetSysInfoProgram(std::string commandLine)
{
    Set(s_SysInfoProgram, std::move(commandLine));
}

std::string BenchmarkSettings::GetSysInfoProgram()
{
    return Get(s_SysInfoProgram);
}

void BenchmarkSettings::SetEditorProgram(std::string commandLine)
{
    Set(s_EditorProgram, std::move(commandLine));
}

std::string BenchmarkSettings::GetEditorProgram()
{
    return Get(s_EditorProgram);
}

void BenchmarkSettings::ClearHostSettings()
{
    norv::platform::CriticalSectionLock lock(s_SettingsLock);
    for (Setting* setting : {&s_SupportAddress, &s_LogFolder, &s_SysInfoProgram, &s_EditorProgram})
        setting->hostValue.reset();
}

} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace lorvat {
namespace {

// Checks that a benchmark setting is looked up in the host's value first, then in the environment,
// then in a built-in default. A table pairs each variable with its default, setter and getter, so
// one test body serves the four settings. The fixture clears both outer sources before a test and
// puts the environment back afterwards.
struct SettingCase {
    const char* variable;
    const char* fallback;
    void (*set)(std::string);
    std::string (*get)();
};

void PrintTo(const SettingCase& c, std::ostream* out)
{
    *out << c.variable;
}

// Restores the variable and the host values whatever the test did.
class SettingTest : public ::testing::TestWithParam<SettingCase> {
protected:
    void SetUp() override
    {
        // Copied before the variable is removed, because the pointer from getenv may not outlive a
        // change to the environment.
        if (const char* value = std::getenv(GetParam().variable))
            m_Saved = value;
        ::unsetenv(GetParam().variable);
        BenchmarkSettings::ClearHostSettings();
    }
    void TearDown() override
    {
        BenchmarkSettings::ClearHostSettings();
        if (m_Saved)
            ::setenv(GetParam().variable, m_Saved->c_str(), 1);
        else
            ::unsetenv(GetParam().variable);
    }

    // Empty optional means the variable was not set, which differs from being set to an empty
    // string; TearDown restores either state.
    std::optional<std::string> m_Saved;
};

TEST_P(SettingTest, HostValueThenEnvironmentThenDefault)
{
    const SettingCase& c = GetParam();
    EXPECT_EQ(c.get(), c.fallback);

    ::setenv(c.variable, "from the environment", 1);
    EXPECT_EQ(c.get(), "from the environment");
    // Set but empty is a value too: how a user says "none" without a host.
    ::setenv(c.variable, "", 1);
    EXPECT_EQ(c.get(), "");

    ::setenv(c.variable, "from the environment", 1);
    c.set("from the host");
    EXPECT_EQ(c.get(), "from the host");
    // An empty host value still hides the environment's, so emptiness cannot stand for "not set".
    c.set("");
    EXPECT_EQ(c.get(), "");

    // Clearing uncovers the variable, which still holds its last value.
    BenchmarkSettings::ClearHostSettings();
    EXPECT_EQ(c.get(), "from the environment");
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingTest, ::testing::Values(
    SettingCase{"NORV_SUPPORT_ADDRESS", "the maintainers of your Norv installation",
                &BenchmarkSettings::SetSupportAddress, &BenchmarkSettings::GetSupportAddress},
    SettingCase{"NORV_BENCHMARK_LOG_DIR", "", &BenchmarkSettings::SetLogFolder, &BenchmarkSettings::GetLogFolder},
    SettingCase{"NORV_SYSINFO_PROGRAM", "", &BenchmarkSettings::SetSysInfoProgram,
                &BenchmarkSettings::GetSysInfoProgram},
    SettingCase{"NORV_EDITOR_PROGRAM", "xdg-open", &BenchmarkSettings::SetEditorProgram,
                &BenchmarkSettings::GetEditorProgram}),
    [](const ::testing::TestParamInfo<SettingCase>& test) { return std::string(test.param.variable); });

} // namespace
} // namespace lorvat

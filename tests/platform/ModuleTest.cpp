// SPDX-License-Identifier: MIT
#include "norv/platform/Module.h"

#include "norv/platform/Event.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace norv::platform {
namespace {

using AnswerFunction = int (*)();

TEST(Module, LoadRunsStaticConstructorsAndResolvesExports)
{
    // The owner undoes this load at the end of the test, also when an assertion returns early.
    ModuleOwner module(LoadLibrary(NORV_TEST_ANSWER_MODULE));
    ASSERT_TRUE(module) << LastModuleError();
    // The lookup knows nothing of the function's type, so AnswerFunction must match the signature
    // the module exports.
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module.Get(), "PlatformTestAnswer"));
    ASSERT_NE(answer, nullptr) << LastModuleError();
    EXPECT_EQ(answer(), 42);

    // A second load is the same module, counted, and needs its own free.
    HMODULE again = LoadLibrary(NORV_TEST_ANSWER_MODULE);
    EXPECT_EQ(again, module.Get());
    // Undoes only the second load; the first still belongs to the owner.
    EXPECT_TRUE(FreeLibrary(again));
}

// The loader meets the library as "NrvCore.nrv" in the host's folder; were
// that a file of its own, its load would start a second library with its own
// registries beside the one the process runs on.
TEST(Module, TheLibrarysPluginNameLoadsTheLibraryAlreadyLoaded)
{
    ModuleOwner running(GetLoadedModule(NORV_TEST_CORE_SONAME));
    ASSERT_TRUE(running) << LastModuleError();
    ModuleOwner byPluginName(LoadLibrary(NORV_TEST_CORE_PLUGIN_NAME));
    ASSERT_TRUE(byPluginName) << LastModuleError();
    EXPECT_EQ(byPluginName.Get(), running.Get());
}

TEST(Module, MissingExportIsNamedInTheError)
{
    ModuleOwner module(LoadLibrary(NORV_TEST_ANSWER_MODULE));
    ASSERT_TRUE(module);
    EXPECT_EQ(GetProcAddress(module.Get(), "NoSuchExport"), nullptr);
    EXPECT_NE(LastModuleError().find("NoSuchExport"), std::string::npos) << LastModuleError();
}

TEST(Module, FailedLoadsReportPathAndLoaderText)
{
    test::TempFolder folder;
    struct Case {
        std::string path;
        unsigned long error;
        std::string loaderWords;
    };
    // The last two rows share ENOEXEC, so only the loader's words tell a file that is no library
    // from one with an undefined symbol.
    const Case cases[] = {
        {folder.Path() + "/missing.nrv", ENOENT, "No such file"},
        {folder.Write("text.nrv", "not a library"), ENOEXEC, "text.nrv"},
        // Resolved at load: the undefined symbol fails here, not at its first call.
        {NORV_TEST_UNRESOLVED_MODULE, ENOEXEC, "PlatformTestNowhere"},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        const std::string error = LastModuleError();
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the path.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.loaderWords), std::string::npos) << error;
    }
}

// A module cut short, as by an interrupted copy, is refused with a reason;
// the loader would map what its headers describe and end the process on the
// first page past the file's end.
TEST(Module, AModuleCutShortIsRefusedWithoutEndingTheProcess)
{
    test::TempFolder folder;
    const auto whole = std::filesystem::file_size(NORV_TEST_ANSWER_MODULE);
    struct Case {
        std::uintmax_t size;
        std::string words;
    };
    const Case cases[] = {
        {32, "too short"}, // inside the first header: the loader's own words
        {whole / 4, "file cut short"},
        {whole / 2, "file cut short"},
        {whole - 1, ""}, // the section headers at the end, which the loader does not read
    };
    for (const Case& c : cases) {
        const std::string path = folder.Path() + "/cut-" + std::to_string(c.size) + ".nrv";
        std::filesystem::copy_file(NORV_TEST_ANSWER_MODULE, path);
        std::filesystem::resize_file(path, c.size);
        SetLastError(0);
        const HMODULE module = LoadLibrary(path.c_str());
        if (c.words.empty()) {
            EXPECT_NE(module, nullptr) << LastModuleError();
            FreeLibrary(module);
            continue;
        }
        EXPECT_EQ(module, nullptr) << path;
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(ENOEXEC)) << path;
        const std::string error = LastModuleError();
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

TEST(Module, NullArgumentsFail)
{
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
    EXPECT_EQ(GetProcAddress(nullptr, "PlatformTestAnswer"), nullptr);
    EXPECT_FALSE(LastModuleError().empty());
}

TEST(Module, OwnerFreesOnceWhenMovedOrReset)
{
    ModuleOwner first(LoadLibrary(NORV_TEST_ANSWER_MODULE));
    // The move must leave the first owner empty, or both would free the same load.
    ModuleOwner second(std::move(first));
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    // The argument is evaluated before Reset runs, so the module is loaded twice for a moment and
    // stays mapped when the old load is freed.
    second.Reset(LoadLibrary(NORV_TEST_ANSWER_MODULE)); // frees one load, keeps the other
    EXPECT_NE(GetProcAddress(second.Get(), "PlatformTestAnswer"), nullptr);
}

// Needs the module to be unmapped at the start, so a test in the same process that left a load
// behind would break the first check.
TEST(Module, GetLoadedModuleCountsALoadButNeverLoads)
{
    EXPECT_EQ(GetLoadedModule(NORV_TEST_ANSWER_MODULE), nullptr);
    EXPECT_NE(LastModuleError().find("not loaded"), std::string::npos) << LastModuleError();

    ModuleOwner loaded(LoadLibrary(NORV_TEST_ANSWER_MODULE));
    ASSERT_TRUE(loaded) << LastModuleError();
    // A successful lookup adds a load of its own, so the result needs an owner too.
    ModuleOwner found(GetLoadedModule(NORV_TEST_ANSWER_MODULE));
    EXPECT_EQ(found.Get(), loaded.Get());
    // The load it counted keeps the module mapped once the first one is undone.
    loaded.Reset();
    EXPECT_NE(GetProcAddress(found.Get(), "PlatformTestAnswer"), nullptr) << LastModuleError();
    found.Reset();
    // Both loads are undone by now, so the module is no longer found.
    EXPECT_EQ(GetLoadedModule(NORV_TEST_ANSWER_MODULE), nullptr);
}

TEST(Module, ExecutablePathIsTheRunningProgram)
{
    const std::string path = GetModuleFileName();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Tied to the name of the test program; renaming the binary means changing this line.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    // Compares the files themselves, not the spelling of the paths.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

} // namespace
} // namespace norv::platform

// SPDX-License-Identifier: MIT
#include "norv/platform/Process.h"

#include "norv/platform/Event.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace norv::platform {
namespace {

// A started program is detached, so there is nothing to join: the test can only
// watch for the file it is asked to create.
bool AppearsWithin(const std::string& path, std::chrono::seconds limit)
{
    // A steady clock keeps the limit true even if the system time is changed while waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        // The deadline is looked at only after the file was found missing, so a file already there
        // counts even with a limit of zero.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Process, CommandLinesSplitIntoArguments)
{
    struct Case {
        const char* line;
        std::vector<std::string> expected;
    };
    // Backslashes are special only in front of a quote: each pair gives one backslash and an odd
    // one left over makes the quote literal. Three and a quote therefore give `\"`, while two and
    // a quote give one backslash and open a quoted part, which keeps the space in `b c`.
    // Elsewhere, as in `c\\d`, they stay as written.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"notepad log.txt", {"notepad", "log.txt"}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {"notepad \"my log.txt\"", {"notepad", "my log.txt"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\" a", {"", "a"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {R"(a\b c\\d)", {R"(a\b)", R"(c\\d)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(Process, QuotedFileNameWithSpacesIsOneArgument)
{
    test::TempFolder folder;
    const std::string path = folder.Path() + "/with space";
    EXPECT_GT(WinExec(("touch \"" + path + "\"").c_str(), SW_SHOWNORMAL), 31u);
    EXPECT_TRUE(AppearsWithin(path, std::chrono::seconds(20)));
    // A split at the space would have made touch create "with" in this folder.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/with"));
}

TEST(Process, ArgumentVectorIsPassedUntouched)
{
    test::TempFolder folder;
    // The name holds a space, a semicolon, a substitution and quotes, so splitting, unquoting or a
    // shell would each change it.
    const std::string path = folder.Path() + "/a b;$(c) \"d\"";
    EXPECT_EQ(StartProgram("touch", {path}), PROGRAM_STARTED);
    EXPECT_TRUE(AppearsWithin(path, std::chrono::seconds(20)));
}

TEST(Process, NoShellReadsTheCommandLine)
{
    test::TempFolder folder;
    const std::string first = folder.Path() + "/a;touch";
    const std::string second = folder.Path() + "/b";
    EXPECT_GT(WinExec(("touch " + first + " " + second).c_str(), SW_HIDE), 31u);
    // Under a shell the file "b" would appear as well, made by a second touch, so the check that
    // tells the two apart is the one on "a;touch".
    EXPECT_TRUE(AppearsWithin(second, std::chrono::seconds(20)));
    EXPECT_TRUE(std::filesystem::exists(first)); // ';' reached touch as part of a name
}

TEST(Process, FailuresGiveSmallCodesAndTheErrno)
{
    test::TempFolder folder;
    const std::string plain = folder.Write("plain.txt", "text");
    const std::string garbage = folder.Write("garbage", "\x01\x02 not a program");
    // The execute permission lets the start get as far as the contents; "plain.txt" lacks it and
    // fails earlier, with EACCES.
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    struct Case {
        std::string commandLine;
        unsigned expected;
        int error;
    };
    const Case cases[] = {
        {"", ERROR_FILE_NOT_FOUND, ENOENT},
        {"norv-no-such-program-anywhere", ERROR_FILE_NOT_FOUND, ENOENT},
        {folder.Path() + "/missing/program", ERROR_FILE_NOT_FOUND, ENOENT},
        {plain + "/program", ERROR_PATH_NOT_FOUND, ENOTDIR},
        {plain, ERROR_ACCESS_DENIED, EACCES},
        // Executable but no program: a shell would run it as a script; we refuse.
        {garbage, ERROR_BAD_FORMAT, ENOEXEC},
    };
    for (const Case& c : cases) {
        // Several cases in a row expect ENOENT, so a value left from the case before could pass
        // for a fresh one.
        SetLastError(0);
        EXPECT_EQ(WinExec(c.commandLine.c_str(), SW_SHOW), c.expected) << c.commandLine;
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(c.error)) << c.commandLine;
    }
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StartProgram("", {}), ERROR_FILE_NOT_FOUND);
}

TEST(Process, NamesTheMachineAndTheProcess)
{
    char expected[256] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated whatever its
    // length.
    ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(norv::platform::HostName(), expected);
    EXPECT_EQ(norv::platform::CurrentProcessId(), static_cast<unsigned long>(::getpid()));
}

} // namespace
} // namespace norv::platform

// SPDX-License-Identifier: MIT
#include "norv/platform/FileSearch.h"

#include "norv/platform/Event.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace norv::platform {
namespace {

// Files whose directory order is unlikely to be name order, a folder and a
// dangling link that match the pattern but are no files, and a link to a file.
class FileSearchTest : public ::testing::Test {
protected:
    // Runs before each test, so each one searches a newly filled folder. Nothing creates the file
    // "gone", which leaves the second link without a target.
    void SetUp() override
    {
        for (const char* name : {"zeta.nrv", "b.nrv", "a.nrv", "A.NRV", "c.txt", "ab.nrv.bak", "sub.nrv/inner.nrv"})
            m_Folder.Write(name);
        std::filesystem::create_symlink(m_Folder.Path() + "/a.nrv", m_Folder.Path() + "/link.nrv");
        std::filesystem::create_symlink(m_Folder.Path() + "/gone", m_Folder.Path() + "/dangling.nrv");
    }

    // Searches the fixture's folder. The list starts with a stale entry, so a search that appended
    // to it instead of replacing its content would fail the comparison.
    std::vector<std::string> Find(const std::string& pattern)
    {
        std::vector<std::string> names{"left over"};
        EXPECT_TRUE(FindFiles(m_Folder.Path(), pattern, names));
        return names;
    }

    test::TempFolder m_Folder;
};

// Names are ordered by byte value: "A.NRV" comes before "a.nrv", and "a.nrv" before "ab.nrv.bak"
// because a dot sorts before b. Matching respects case, so "*.nrv" leaves out "A.NRV".
TEST_F(FileSearchTest, ListsMatchingFilesInNameOrder)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.nrv", {"a.nrv", "b.nrv", "link.nrv", "zeta.nrv"}},
        {"?.nrv", {"a.nrv", "b.nrv"}},
        {"[ab]*", {"a.nrv", "ab.nrv.bak", "b.nrv"}},
        {"*", {"A.NRV", "a.nrv", "ab.nrv.bak", "b.nrv", "c.txt", "link.nrv", "zeta.nrv"}},
        {"*.dll", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.pattern), c.expected) << c.pattern;
}

TEST_F(FileSearchTest, FolderMayEndInASlash)
{
    std::vector<std::string> names;
    ASSERT_TRUE(FindFiles(m_Folder.Path() + "/", "?.nrv", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.nrv", "b.nrv"}));
}

// An empty list alone does not tell the two apart: a missing folder or a plain file returns false
// with an error code, while an empty folder returns true. The stale entry must be gone in either
// case.
TEST_F(FileSearchTest, UnreadableFolderIsToldApartFromAnEmptyOne)
{
    struct Case {
        std::string folder;
        unsigned long error;
    };
    const Case cases[] = {
        {m_Folder.Path() + "/missing", ENOENT},
        {m_Folder.Path() + "/c.txt", ENOTDIR},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names{"left over"};
        EXPECT_FALSE(FindFiles(c.folder, "*", names)) << c.folder;
        EXPECT_EQ(GetLastError(), c.error) << c.folder;
        EXPECT_TRUE(names.empty());
    }
    std::filesystem::create_directory(m_Folder.Path() + "/empty");
    std::vector<std::string> names{"left over"};
    EXPECT_TRUE(FindFiles(m_Folder.Path() + "/empty", "*", names));
    EXPECT_TRUE(names.empty());
}

} // namespace
} // namespace norv::platform

// SPDX-License-Identifier: MIT
// The application folder: this executable lives alone in a folder whose path
// is longer than 256 characters, with one module, "Beside", next to it.
#include "AppFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace lorvat::test {
namespace {

const std::string kAlphaLoaded = "load Alpha: objects engine ui default classes";
const std::string kBesideLoaded = "load Beside: objects engine ui default classes";

std::string ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

using AppFolderTest = AppFixture;

TEST_F(AppFolderTest, ApplicationFolderIsTheWholePathUpToTheExecutable)
{
    Start();
    EXPECT_GT(ExecutableFolder().size(), 256u);
    EXPECT_EQ(m_App->GetAppFolder(), ExecutableFolder());
}

TEST_F(AppFolderTest, ModulesBesideTheExecutableLoadAfterThoseOfThePluginFolder)
{
    m_Plugins.Copy(NORV_LOADER_ALPHA, "z.nrv");
    Start();
    EXPECT_EQ(ModuleLines(), (std::vector<std::string>{kAlphaLoaded, kBesideLoaded}));
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 2u);
}

TEST_F(AppFolderTest, PluginFolderThatIsTheApplicationFolderIsSearchedOnce)
{
    for (const std::string& folder : {ExecutableFolder(), std::string()}) {
        Start(folder);
        EXPECT_EQ(m_App->GetLoadedModuleCount(), 1u) << "given \"" << folder << "\"";
        Stop();
        m_Classes.Restore();
    }
    EXPECT_EQ(ModuleLines(), (std::vector<std::string>{kBesideLoaded, "unload Beside: classes", kBesideLoaded,
                                                       "unload Beside: classes"}));
}

TEST_F(AppFolderTest, ModuleThatFailsInThePluginFolderLeavesTheApplicationFolderSearched)
{
    m_Plugins.Write("broken.nrv", "not a module");
    Start();
    EXPECT_EQ(BoxList().size(), 1u);
    EXPECT_EQ(ModuleLines(), std::vector<std::string>{kBesideLoaded});
}

// The same module reached from both folders is loaded from each: one module
// in memory, two recorded loads, both released at shutdown.
TEST_F(AppFolderTest, ModuleInBothFoldersIsRecordedTwiceAndReleasedTwice)
{
    const std::string beside = ExecutableFolder() + "beside.nrv";
    std::filesystem::create_symlink(beside, m_Plugins.PathOf("beside.nrv"));
    Start();
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 2u);
    Stop();
    EXPECT_EQ(ModuleLines(), (std::vector<std::string>{kBesideLoaded, "unload Beside: classes"}));
    void* still = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "a load was not released";
    if (still)
        ::dlclose(still);
}

} // namespace
} // namespace lorvat::test

// SPDX-License-Identifier: MIT
#include "AppFixture.h"
#include "SchedulerFixture.h"

#include "norv/platform/Module.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lorvat::test {
namespace {

const std::string kAlphaLoaded = "load Alpha: objects engine ui default classes";
const std::string kBetaLoaded = "load Beta: objects engine ui default classes";

// A loader the host supplies; the application makes it and never destroys it.
class Loader : public CComponent {
public:
    Loader() : CComponent("DLLLoader") { s_Made = this; }
    static inline Loader* s_Made = nullptr;
};

// A loader whose initialisation fails.
class FailingLoader : public CComponent {
public:
    FailingLoader() : CComponent("DLLLoader") { ++s_Alive; }
    ~FailingLoader() noexcept override { --s_Alive; }
    static inline int s_Alive = 0;

protected:
    void Initialize() override { throw ObjectNotFound("the loader's own set-up failed"); }
};

class PluginLoaderTest : public AppFixture {
protected:
    // The lines written since the given count of lines.
    std::vector<std::string> LinesSince(size_t count)
    {
        std::vector<std::string> lines = ModuleLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
        return lines;
    }
};

TEST_F(PluginLoaderTest, ModulesOfThePluginFolderLoadInNameOrder)
{
    m_Plugins.Copy(NORV_LOADER_BETA, "b.nrv");
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    // Not modules by name, or not files.
    m_Plugins.Copy(NORV_LOADER_GAMMA, "c.so");
    m_Plugins.Copy(NORV_LOADER_GAMMA, "c.nrv.old");
    std::filesystem::create_directory(m_Plugins.PathOf("d.nrv"));
    Start();

    EXPECT_EQ(ModuleLines(), (std::vector<std::string>{kAlphaLoaded, kBetaLoaded}));
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 2u);
    EXPECT_EQ(Boxes(), "");
    Held<CComponent> alpha(CComponent::CreateComponentExternal("AlphaComponent"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetScheduler(), CComponent::GetDefaultScheduler());
}

TEST_F(PluginLoaderTest, ModuleThatFailsToLoadIsReportedAndEndsItsFolder)
{
    struct Row {
        const char* what;
        std::function<void(const TempFolder&, const std::string&)> put;
        const char* loaderWords; // of the dynamic loader, on the debug output
    };
    const Row rows[] = {
        {"not a shared object", [](const TempFolder& f, const std::string& n) { f.Write(n, "not a module"); },
         "b.nrv: "},
        {"unresolved symbol", [](const TempFolder& f, const std::string& n) { f.Copy(NORV_LOADER_UNRESOLVED, n); },
         "NorvLoaderTestNowhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder plugins;
        plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
        row.put(plugins, "b.nrv");
        plugins.Copy(NORV_LOADER_GAMMA, "c.nrv");
        const size_t lines = ModuleLines().size(), boxes = BoxList().size();
        Start(plugins.Path());

        ASSERT_NE(m_App, nullptr) << "start-up goes on";
        EXPECT_EQ(LinesSince(lines), std::vector<std::string>{kAlphaLoaded}) << "Gamma, after it, is skipped";
        EXPECT_EQ(m_App->GetLoadedModuleCount(), 1u);
        const std::vector<std::string> all = BoxList();
        ASSERT_EQ(all.size(), boxes + 1);
        EXPECT_EQ(all.back().rfind("Error Loading DLLs : ", 0), 0u) << all.back();
        EXPECT_NE(all.back().find("Unable to load DLL : " + plugins.PathOf("b.nrv")), std::string::npos)
            << all.back();
        const std::string debug = m_Output.Debug();
        EXPECT_NE(debug.find(plugins.PathOf("b.nrv") + ": "), std::string::npos) << debug;
        EXPECT_NE(debug.find(row.loaderWords), std::string::npos) << debug;

        Stop();
        m_Classes.Restore();
    }
}

TEST_F(PluginLoaderTest, EmptyOrMissingFolderLoadsNothingQuietly)
{
    for (const std::string& folder : {m_Plugins.Path(), m_Plugins.PathOf("missing")}) {
        Start(folder);
        ASSERT_NE(m_App, nullptr);
        EXPECT_EQ(m_App->GetLoadedModuleCount(), 0u) << folder;
        Stop();
        m_Classes.Restore();
    }
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(ModuleLines().empty());
}

TEST_F(PluginLoaderTest, RegisteredLoaderClassReplacesTheSearch)
{
    ObjectFactoryClass<Loader> factory("DLLLoader", "Component", false, 0, 1, "", "");
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    Start();
    EXPECT_TRUE(ModuleLines().empty());
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 0u);
    ASSERT_NE(Loader::s_Made, nullptr);
    EXPECT_EQ(Loader::s_Made->GetCreator(), m_App);
    Stop();
    Loader::s_Made->ReleaseObject(); // the application leaves it to its supplier
}

TEST_F(PluginLoaderTest, LoaderClassThatCannotBeMadeIsReportedAndNothingIsSearched)
{
    ObjectFactoryClass<FailingLoader> factory("DLLLoader", "Component", false, 0, 1, "", "");
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    Start();
    EXPECT_TRUE(ModuleLines().empty());
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 0u);
    ASSERT_EQ(BoxList().size(), 1u);
    EXPECT_EQ(BoxList()[0].rfind("Exception -- CreateObject : ", 0), 0u);
    EXPECT_NE(Boxes().find("the loader's own set-up failed"), std::string::npos) << Boxes();
    EXPECT_EQ(FailingLoader::s_Alive, 0) << "the half-made loader is not left behind";
}

} // namespace
} // namespace lorvat::test

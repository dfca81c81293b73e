// SPDX-License-Identifier: MIT
#include "AppFixture.h"
#include "SchedulerFixture.h"

#include "norv/app/LogLevel.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace lorvat::test {
namespace {

const std::string kAlphaLoaded = "load Alpha: objects engine ui default classes";
const std::string kBetaLoaded = "load Beta: objects engine ui default classes";
const std::string kGammaLoaded = "load Gamma: objects engine ui default classes";

// The text a framework error gives, as the loader's report shows it.
std::string ErrorText(const std::string& exception, const std::string& message)
{
    return "Exception:" + exception + "  Message:\"" + message + "\"  At:";
}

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
    auto alpha = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal("AlphaComponent"));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->GetScheduler(), CComponent::GetDefaultScheduler());
}

// Regression: one file that failed ended its whole folder, so a stray empty
// "A.nrv" hid every module after it and only itself was reported.
TEST_F(PluginLoaderTest, EachFileThatFailsIsReportedWithTheLoadersWordsAndTheRestOfItsFolderLoads)
{
    m_Plugins.Write("A.nrv");
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    m_Plugins.Write("b.nrv", "not a module");
    m_Plugins.Copy(NORV_LOADER_UNRESOLVED, "c.nrv");
    m_Plugins.Copy(NORV_LOADER_GAMMA, "d.nrv");
    Start();

    ASSERT_NE(m_App, nullptr) << "start-up goes on";
    EXPECT_EQ(ModuleLines(), (std::vector<std::string>{kAlphaLoaded, kGammaLoaded}));
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 2u);
    const std::vector<std::string> boxes = BoxList();
    const std::string debug = m_Output.Debug();
    ASSERT_EQ(boxes.size(), 3u) << Boxes();
    struct Failure {
        const char* file;
        const char* loaderWords; // of the dynamic loader, on the debug output
    };
    const Failure failures[] = {{"A.nrv", "file too short"}, {"b.nrv", "b.nrv: "}, {"c.nrv", "NorvLoaderTestNowhere"}};
    for (size_t i = 0; i < std::size(failures); ++i) {
        SCOPED_TRACE(failures[i].file);
        const std::string path = m_Plugins.PathOf(failures[i].file);
        EXPECT_EQ(boxes[i].rfind("Error Loading DLLs : " + ErrorText("LoadDLLError", "Unable to load DLL : " + path), 0),
                  0u)
            << boxes[i];
        const size_t told = debug.find(path + ": ");
        ASSERT_NE(told, std::string::npos) << debug;
        EXPECT_NE(debug.find(failures[i].loaderWords, told), std::string::npos) << debug;
    }
}

// The "loading <file>" lines are for those who ask (info); the default
// level, warnings, keeps the start quiet. The setter wins over NORV_LOG_LEVEL,
// and a value that is no level is told and the default used.
TEST_F(PluginLoaderTest, LoadingLinesAreShownFromTheInfoLevelOn)
{
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    const std::string line = "loading " + m_Plugins.PathOf("a.nrv");
    struct Row {
        const char* environment;
        std::optional<LogLevel> set;
        bool shown;
    };
    const Row rows[] = {
        {nullptr, std::nullopt, false},     {"info", std::nullopt, true},   {"warning", std::nullopt, false},
        {"info", LogLevel::Warning, false}, {nullptr, LogLevel::Info, true}, {"loud", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.environment ? row.environment : "(unset)") + (row.set ? " and set" : ""));
        if (row.environment)
            setenv("NORV_LOG_LEVEL", row.environment, 1);
        else
            unsetenv("NORV_LOG_LEVEL");
        SetLogLevel(row.set);
        const size_t before = m_Output.Debug().size();
        Start();
        const std::string debug = m_Output.Debug().substr(before);
        EXPECT_EQ(debug.find(line) != std::string::npos, row.shown) << debug;
        if (std::string(row.environment ? row.environment : "") == "loud") {
            EXPECT_NE(debug.find("NORV_LOG_LEVEL=loud is not error, warning or info; warning is used"),
                      std::string::npos)
                << debug;
        }
        Stop();
    }
    unsetenv("NORV_LOG_LEVEL");
    SetLogLevel(std::nullopt);
}

// A module whose static initialisation throws ends the process inside the
// load, where nothing can catch it; even with its loading line not shown,
// the module is named as the process ends.
TEST_F(PluginLoaderTest, AModuleThatEndsTheProcessIsNamedAtEveryLevel)
{
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    m_Plugins.Copy(NORV_LOADER_THROWING, "t.nrv");
    const std::string named = "the process ended while loading " + m_Plugins.PathOf("t.nrv") + "\n";
    EXPECT_DEATH(
        {
            unsetenv("NORV_LOG_LEVEL");
            norv::platform::SetDebugOutputHandler(nullptr);
            Start();
        },
        named);
    EXPECT_DEATH(
        {
            setenv("NORV_LOG_LEVEL", "info", 1);
            norv::platform::SetDebugOutputHandler(nullptr);
            Start();
        },
        "loading " + m_Plugins.PathOf("a.nrv") + "\n(.*\n)*loading " + m_Plugins.PathOf("t.nrv") + "\n(.*\n)*" +
            named);
}

// Our own factory never throws out of a module's static initialisation: a
// null or empty class name or type is refused and told with the module's file.
TEST_F(PluginLoaderTest, FactoryWithoutANameIsRefusedAndTheModuleStillLoads)
{
    m_Plugins.Copy(NORV_LOADER_NAMELESS, "n.nrv");
    Start();
    ASSERT_NE(m_App, nullptr);
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 1u);
    EXPECT_EQ(Boxes(), "");
    const std::string debug = m_Output.Debug();
    const std::string module = m_Plugins.PathOf("n.nrv");
    for (const std::string& refused : {std::string("class name null and the object type \"Component\""),
                                       std::string("class name \"\" and the object type \"Component\""),
                                       std::string("class name \"NamelessTyped\" and the object type null")})
        EXPECT_NE(debug.find("A factory with the " + refused + " in " + module + " is refused"), std::string::npos)
            << debug;
    auto named = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal("NamelessNeighbour"));
    EXPECT_TRUE(named) << "the module's well-made factory is registered";
}

// Regression: a module duplicating a class name was ignored without a word,
// and unloading it then erased the original class.
TEST_F(PluginLoaderTest, ModuleThatDuplicatesAClassIsToldAndItsUnloadLeavesTheOriginal)
{
    const std::string alpha = m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    Start();
    norv::platform::ModuleOwner twin(norv::platform::LoadLibrary(NORV_LOADER_TWIN));
    ASSERT_TRUE(twin) << norv::platform::LastModuleError();
    const std::string told = "Class \"AlphaComponent\" of " + std::string(NORV_LOADER_TWIN) +
                             " is already registered by " + alpha + ", which keeps it";
    EXPECT_NE(m_Output.Debug().find(told), std::string::npos) << m_Output.Debug();
    for (const char* when : {"twin loaded", "twin unloaded"}) {
        SCOPED_TRACE(when);
        auto made = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal("AlphaComponent"));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetType(), "Component") << "made by the first module's factory";
        made.Reset();
        twin.Reset();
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

// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace lorvat {
namespace {

using test::PrivateClassRegistryFixture;

// Records what it saw of itself while its Initialize() ran.
class Observed : public CComponent {
public:
    // Stays false if Initialize() does not run or finds no registry, so a skipped start cannot
    // pass for a good one.
    bool filedAsItself = false;
    std::string nameDuringInitialize;
    int holdsDuringInitialize = 0;

protected:
    void Initialize() override
    {
        nameDuringInitialize = GetName();
        holdsDuringInitialize = GetHoldCount();
        CObjectRegistry* registry = GetObjectRegistry();
        // The order matters: the registry pointer is tested before use, and ObjectExists() comes
        // before FindObject(), which throws for an unknown name. The last comparison rules out
        // another object filed under the same name.
        filedAsItself = registry && registry->ObjectExists(GetName()) && registry->FindObject(GetName()) == this;
    }
};

std::list<std::string> FactoriesOfType(CClassRegistry* classes, const std::string& type)
{
    std::list<std::string> names;
    classes->GetFactories(type, names);
    return names;
}

TEST(ObjectFactoryTest, KeepsItsPublishedDescription)
{
    // The affinity 0x48 and version 7 differ from the defaults of 2 and 1 that show up elsewhere
    // in these tests, so a setting that was dropped on the way would be noticed.
    ObjectFactoryClass<Observed> factory("FactoryTestDescribed", "Described", true, 0x48, 7, "what it is",
                                         "how to use it");
    EXPECT_STREQ(factory.GetCreatedObjectName(), "FactoryTestDescribed");
    EXPECT_STREQ(factory.GetObjectType(), "Described");
    EXPECT_TRUE(factory.IsSingleton());
    EXPECT_EQ(factory.GetThreadAffinity(), 0x48);
    EXPECT_EQ(factory.GetVersion(), 7);
    EXPECT_STREQ(factory.GetDescription(), "what it is");
    EXPECT_STREQ(factory.GetUsageNotes(), "how to use it");
    EXPECT_TRUE(factory.IsDLLBased());
    factory.Initialize();
    EXPECT_TRUE(factory.IsDLLBased());
    // Compares the C++ type given as template argument, which is independent of the class name the
    // factory is registered under.
    EXPECT_EQ(factory.GetCreatedTypeInfo(), typeid(Observed));
}

TEST(ObjectFactoryTest, NamedSettingsGiveTheSameDescriptionWithDefaultsForWhatIsLeftOut)
{
    // Members left out of a designated initializer take their defaults, and those written must
    // follow the order of declaration.
    ObjectFactoryClass<Observed> named({.className = "FactoryTestNamed", .singleton = true, .threadAffinity = 0x48});
    EXPECT_STREQ(named.GetCreatedObjectName(), "FactoryTestNamed");
    EXPECT_STREQ(named.GetObjectType(), "Component") << "a component class's type by default";
    EXPECT_TRUE(named.IsSingleton());
    EXPECT_EQ(named.GetThreadAffinity(), 0x48);
    EXPECT_EQ(named.GetVersion(), 1);
    EXPECT_STREQ(named.GetDescription(), "Unspecified description");
    EXPECT_STREQ(named.GetUsageNotes(), "No usage notes provided");
    // The default type depends on the class made: "Component" for Observed above, "Message" for
    // this one.
    ObjectFactoryClass<StringMsg> message({.className = "FactoryTestNamedMsg"});
    EXPECT_STREQ(message.GetObjectType(), "Message");
    EXPECT_EQ(message.GetThreadAffinity(), 2);
    // An explicit null replaces the default type and is published as "Unspecified", so a null is
    // different from leaving the member out.
    ObjectFactoryClass<CBaseObject> plain({.className = "FactoryTestNamedPlain", .objectType = nullptr});
    EXPECT_STREQ(plain.GetObjectType(), "Unspecified");
}

TEST(ObjectFactoryTest, LibraryFactoriesAreRegisteredAtLoad)
{
    // The factories checked here are made by the library during static initialisation; nothing in
    // this test registers them.
    CClassRegistry* classes = NorvTestAccess::ClassRegistry();
    ASSERT_NE(classes, nullptr);
    EXPECT_STREQ(classes->Name(), "CClassRegistry");
    // Registration order within a type is load order.
    EXPECT_EQ(FactoriesOfType(classes, "Message"),
              (std::list<std::string>{"BenchmarkNowMessage", "RequestAppFolder", "SetModuleMessage"}));
    EXPECT_EQ(FactoriesOfType(classes, "Engine"), std::list<std::string>{"CMessageEngine"});
    EXPECT_EQ(FactoriesOfType(classes, "Scheduler"),
              (std::list<std::string>{"DefaultScheduler", "ThreadScheduler", "PoolScheduler"}));

    struct Expected {
        const char* name;
        const char* type;
        bool singleton;
        short affinity;
    };
    // Lists the factories that share version 1 and the default description and usage notes, so
    // those three are compared once in the loop. PoolScheduler follows separately, without a check
    // of its version or texts.
    for (const Expected& expected : {Expected{"CBenchmarkReceiver", "Component", true, 2},
                                     Expected{"CSystemBenchmark", "Unspecified", false, 2},
                                     Expected{"BenchmarkNowMessage", "Message", false, 2},
                                     Expected{"RequestAppFolder", "Message", false, 2},
                                     Expected{"DefaultScheduler", "Scheduler", false, 0},
                                     Expected{"CMessageEngine", "Engine", true, 2},
                                     Expected{"SetModuleMessage", "Message", false, 2},
                                     Expected{"ThreadScheduler", "Scheduler", false, 0}}) {
        // Adds the class name to a failure message, since the line number is the same for each row
        // of the table.
        SCOPED_TRACE(expected.name);
        // Throws for a name that is not registered, so the pointer needs no null check before it
        // is used.
        CObjectFactory* factory = classes->GetFactory(expected.name);
        EXPECT_STREQ(factory->GetObjectType(), expected.type);
        EXPECT_EQ(factory->IsSingleton(), expected.singleton);
        EXPECT_EQ(factory->GetThreadAffinity(), expected.affinity);
        EXPECT_EQ(factory->GetVersion(), 1);
        EXPECT_STREQ(factory->GetDescription(), "Unspecified description");
        EXPECT_STREQ(factory->GetUsageNotes(), "No usage notes provided");
    }
    CObjectFactory* pool = classes->GetFactory("PoolScheduler");
    EXPECT_STREQ(pool->GetObjectType(), "Scheduler");
    EXPECT_FALSE(pool->IsSingleton());
    EXPECT_EQ(pool->GetThreadAffinity(), 0);
    // The folder request created by name is the framework's, not the global one.
    EXPECT_EQ(classes->GetFactory("RequestAppFolder")->GetCreatedTypeInfo(), typeid(lorvat::RequestAppFolder));
    // The leading colons pick the class in the global namespace, the opposite case from
    // RequestAppFolder above.
    EXPECT_EQ(classes->GetFactory("BenchmarkNowMessage")->GetCreatedTypeInfo(), typeid(::BenchmarkNowMessage));
}

// Factories made in these tests register with m_Classes, which is separate from the library's own
// registry in m_LibraryClasses. The tests can therefore check complete lists of a type and even
// destroy the registry.
class ObjectFactoryRegistryTest : public PrivateClassRegistryFixture {};

TEST_F(ObjectFactoryRegistryTest, RegistersWhenConstructedAndUnregistersWhenDestroyed)
{
    {
        // The inner block ends the factory's life before the checks that follow, which need the
        // registry as its destructor left it.
        ObjectFactoryClass<Observed> factory("FactoryTestScoped", "Scoped", false, 2, 1, "", "");
        EXPECT_EQ(m_Classes->GetFactory("FactoryTestScoped"), &factory);
        EXPECT_FALSE(m_LibraryClasses->FactoryExists("FactoryTestScoped"));
    }
    EXPECT_FALSE(m_Classes->FactoryExists("FactoryTestScoped"));
    EXPECT_TRUE(FactoriesOfType(m_Classes, "Scoped").empty());
}

// Regression: the copy's destruction used to unregister the class name,
// taking the class away from the original that was still registered.
TEST_F(ObjectFactoryRegistryTest, CopyIsUnregisteredAndItsDestructionRemovesNothing)
{
    ObjectFactoryClass<Observed> original("FactoryTestCopied", "Copied", false, 2, 1, "", "");
    {
        // Lives in an inner block so that it is destroyed before the original. The checks inside
        // show that copying registered nothing, and those after it show that the original kept its
        // entry.
        ObjectFactoryClass<Observed> copy(original);
        EXPECT_STREQ(copy.GetCreatedObjectName(), "FactoryTestCopied");
        EXPECT_EQ(FactoriesOfType(m_Classes, "Copied"), std::list<std::string>{"FactoryTestCopied"});
        EXPECT_EQ(m_Classes->GetFactory("FactoryTestCopied"), &original);
    }
    EXPECT_EQ(m_Classes->GetFactory("FactoryTestCopied"), &original);
    EXPECT_EQ(FactoriesOfType(m_Classes, "Copied"), std::list<std::string>{"FactoryTestCopied"});
}

TEST_F(ObjectFactoryRegistryTest, NewInstanceGetsTheStandardStart)
{
    ObjectFactoryClass<Observed> factory("FactoryTestObserved", "Watched", false, 2, 1, "", "");
    CComponent creator("Creator");
    // Goes straight to the factory, without a lookup by name or a later renaming, so the object
    // keeps its class name. The start has filed it, given it one hold and set its creator and type
    // from the arguments above.
    auto* object = dynamic_cast<Observed*>(factory.CreateNewObject(&creator));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), "FactoryTestObserved");
    EXPECT_EQ(object->nameDuringInitialize, "FactoryTestObserved");
    EXPECT_TRUE(object->filedAsItself);
    // The hold is already there while Initialize() runs and is the same one the caller gets: the
    // count is 1 both times, and one release ends the object.
    EXPECT_EQ(object->holdsDuringInitialize, 1);
    EXPECT_TRUE(object->GetDynamicCreation());
    EXPECT_EQ(object->GetHoldCount(), 1);
    EXPECT_EQ(object->GetCreator(), &creator);
    EXPECT_EQ(object->GetType(), "Watched");
    EXPECT_EQ(object->GetFactory(), &factory);
    EXPECT_TRUE(object->IsInitialized());
    object->ReleaseObject();
    EXPECT_FALSE(m_Registry->ObjectExists("FactoryTestObserved"));

    // A null creator is accepted and recorded as null; the rest of the start does not need one.
    CBaseObject* orphan = factory.CreateNewObject(nullptr);
    EXPECT_EQ(orphan->GetCreator(), nullptr);
    orphan->ReleaseObject();
}

TEST_F(ObjectFactoryRegistryTest, FirstFactoryAfterTheClassRegistryIsGoneCreatesANewOne)
{
    // Made on the heap so that the test can end its life after the registry's. Deleting it then
    // must not reach for a registry that is gone.
    auto* early = new ObjectFactoryClass<Observed>("FactoryTestEarly", "Early", false, 2, 1, "", "");
    NorvTestAccess::DestroyClassRegistry();
    EXPECT_EQ(NorvTestAccess::ClassRegistry(), nullptr);
    // A factory that outlives the registry skips unregistration.
    delete early;

    // With no class registry left, constructing a factory makes a new one and registers there. The
    // second factory below finds that registry and joins it, so the pointer stays the same and the
    // list holds both in order.
    ObjectFactoryClass<Observed> first("FactoryTestFirst", "First", false, 2, 1, "", "");
    CClassRegistry* created = NorvTestAccess::ClassRegistry();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetFactory("FactoryTestFirst"), &first);
    EXPECT_FALSE(created->FactoryExists("FactoryTestEarly"));
    ObjectFactoryClass<Observed> second("FactoryTestSecond", "First", false, 2, 1, "", "");
    EXPECT_EQ(NorvTestAccess::ClassRegistry(), created);
    EXPECT_EQ(FactoriesOfType(created, "First"), (std::list<std::string>{"FactoryTestFirst", "FactoryTestSecond"}));
}

struct RacedCreation {
    const char* label;
    // Given to the factory in each round and has to suit the path: GetSingletonInstance refuses a
    // class that is not a singleton, and CreateObject is tried with an ordinary one.
    bool singleton;
    // Creates the class once through the path under test; false when no
    // factory was found.
    std::function<bool(CClassRegistry& classes)> create;
};

void PrintTo(const RacedCreation& value, std::ostream* stream) { *stream << value.label; }

class RacedFactoryTest : public PrivateClassRegistryFixture, public ::testing::WithParamInterface<RacedCreation> {};

// Regression: the base constructor registered the factory before its derived
// part existed, and the base destructor unregistered it after that part was
// gone, so a creation on another thread in between called a pure virtual
// function and ended the process; the singleton lookup read the factory
// without pinning it, after it could be gone.
TEST_P(RacedFactoryTest, FactoriesMadeAndDestroyedWhileAnotherThreadCreatesTheirClass)
{
    constexpr int kRounds = 2000;
    // Both atomics are shared with the creator thread, as is m_Classes. The thread refers to these
    // locals, so it must be joined before they go out of scope.
    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    std::thread creator([&] {
        while (!done.load())
            if (GetParam().create(*m_Classes))
                created.fetch_add(1);
    });
    // Counts rounds, not creations: a round in which the other thread made fifty objects adds one.
    int metByACreation = 0;
    for (int round = 0; round < kRounds; ++round) {
        // On the heap, so that a use after its end is told apart from the
        // next round's factory.
        auto factory = std::make_unique<ObjectFactoryClass<CComponent>>("FactoryTestRaced", "Raced",
                                                                         GetParam().singleton, 0, 1, "", "");
        // Destroyed while the other thread is creating through it.
        // Waited for by time, not by a count of yields: on a loaded machine
        // the creator may not run for many of them.
        const int before = created.load();
        // Limits a round to 200 milliseconds. If the creator never succeeded, 2000 rounds would
        // take about 400 seconds and then fail the count below instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (created.load() == before && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // A round that timed out adds 0. The factory is destroyed at the closing brace just after
        // this, most likely while the creator is in its next attempt.
        metByACreation += created.load() != before ? 1 : 0;
    }
    // Must come before the join, which would otherwise wait for a loop that has no other end.
    done = true;
    creator.join();
    EXPECT_FALSE(m_Classes->FactoryExists("FactoryTestRaced"));
    // Half of 2000 is 1000, so at least 1001 rounds must have seen a creation. Without this the
    // test could pass with the two threads hardly meeting.
    EXPECT_GT(metByACreation, kRounds / 2) << "the race was hardly run";
    EXPECT_TRUE(FiledNames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RacedFactoryTest,
    ::testing::Values(RacedCreation{"CreateObject", false,
                                    [](CClassRegistry& classes) {
                                        // Not finding the factory is normal between two rounds. It
                                        // has to be caught here, because an exception leaving the
                                        // thread's function would end the process.
                                        try {
                                            // Released at once, since the test ends by checking
                                            // that no created object is still filed.
                                            classes.CreateObject("FactoryTestRaced", nullptr)->ReleaseObject();
                                            return true;
                                        } catch (const FactoryNotFound&) {
                                            return false;
                                        }
                                    }},
                      RacedCreation{"GetSingletonInstance", true,
                                    [](CClassRegistry&) {
                                        try {
                                            // A creation that lost its factory is reported and gives null.
                                            CComponent* instance = CComponent::GetSingletonInstance("FactoryTestRaced");
                                            // Releasing the instance lets the next call create
                                            // again; if it stayed, later calls would find it and
                                            // no longer go through the factory. A null counts as
                                            // no creation, so the result is false.
                                            if (instance)
                                                instance->ReleaseObject();
                                            return instance != nullptr;
                                        } catch (const FactoryNotFound&) {
                                            return false;
                                        }
                                    }}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using test::ThrownText;
using test::PrivateClassRegistryFixture;

// Releases the hold a creation handed out.
struct ReleaseHold {
    // Releases instead of deleting, so that the hold count decides when the object dies.
    // unique_ptr does not call this for a null pointer.
    void operator()(CBaseObject* object) const { object->ReleaseObject(); }
};
using Held = std::unique_ptr<CBaseObject, ReleaseHold>;

// Any address of this test program, to ask the loader for its file.
const char kTestProgramAddress[] = "object_tests";

// Two distinct types, so that a dynamic_cast on the created object tells which of two factories
// with the same name made it.
class First : public CComponent {};
class Second : public CComponent {};

// A factory whose allocation always fails.
class BarrenFactory : public CObjectFactory {
public:
    BarrenFactory() : CObjectFactory("ClassRegBarren", "Barren", false, 2, 1, "", "") {}
    // Returns null instead of throwing, which leaves it to the registry to turn the failure into
    // an exception.
    CBaseObject* CreateNewObject(CComponent*) override { return nullptr; }
    const std::type_info& GetCreatedTypeInfo() override { return typeid(CComponent); }
};

class FailingStart : public CComponent {
protected:
    // Runs after construction, when the object already exists, so the registry has something to
    // clean up when this throws.
    void Initialize() override { throw BadCastException("cannot start"); }
};

class ClassRegistryTest : public PrivateClassRegistryFixture {
protected:
    // GetFactories appends to the list it is given, so each call starts with a fresh one.
    std::list<std::string> OfType(const std::string& type)
    {
        std::list<std::string> names;
        m_Classes->GetFactories(type, names);
        return names;
    }
};

// -- registration and the two indexes ----------------------------------------------------

// Regression: a duplicate was taken without a word, and destroying it took
// the name away from the first factory, which still lived.
TEST_F(ClassRegistryTest, FirstFactoryOfANameKeepsItAndTheDuplicateIsToldAndRemovesOnlyItself)
{
    ObjectFactoryClass<First> first("ClassRegTwin", "Twins", false, 2, 1, "", "");
    {
        ObjectFactoryClass<Second> second("ClassRegTwin", "Twins", false, 2, 1, "", "");
        EXPECT_EQ(m_Classes->GetFactory("ClassRegTwin"), &first);
        // The class index keeps one factory for a name, but the type index takes both, so the name
        // is listed twice.
        EXPECT_EQ(OfType("Twins"), (std::list<std::string>{"ClassRegTwin", "ClassRegTwin"}));
        Held made(m_Classes->CreateObject("ClassRegTwin", nullptr));
        EXPECT_NE(dynamic_cast<First*>(made.get()), nullptr);
        // Both factories live in this test program, so the message names the same file as the
        // newcomer and as the keeper.
        const std::string self = norv::platform::ModuleFileOf(kTestProgramAddress);
        ASSERT_FALSE(self.empty());
        EXPECT_NE(m_Output.Debug().find("Class \"ClassRegTwin\" of " + self + " is already registered by " + self +
                                        ", which keeps it"),
                  std::string::npos)
            << m_Output.Debug();
    }
    EXPECT_EQ(m_Classes->GetFactory("ClassRegTwin"), &first);
    // Creating once more shows that the name still leads to a working factory after the duplicate
    // has gone.
    Held again(m_Classes->CreateObject("ClassRegTwin", nullptr));
    EXPECT_NE(dynamic_cast<First*>(again.get()), nullptr);
    EXPECT_EQ(OfType("Twins"), std::list<std::string>{"ClassRegTwin"});
}

// The benchmark makes thousands of factories of one class at run time.
TEST_F(ClassRegistryTest, ManyDuplicatesOfOneTextAreToldOnce)
{
    // Declared before the crowd, so it owns the name and each of the hundred that follow is a
    // duplicate.
    ObjectFactoryClass<First> first("ClassRegCrowd", "Crowd", false, 2, 1, "", "");
    std::vector<std::unique_ptr<CObjectFactory>> crowd;
    for (int i = 0; i < 100; ++i)
        crowd.push_back(std::make_unique<ObjectFactoryClass<Second>>("ClassRegCrowd", "Crowd", false, 2, 1, "", ""));
    const std::string debug = m_Output.Debug();
    const size_t told = debug.find("\"ClassRegCrowd\"");
    ASSERT_NE(told, std::string::npos);
    // The search resumes one character after the first hit, so another hit would mean a second
    // message.
    EXPECT_EQ(debug.find("\"ClassRegCrowd\"", told + 1), std::string::npos) << debug;
    // Each duplicate removes itself on destruction. None of the hundred may take the name from the
    // first factory.
    crowd.clear();
    EXPECT_EQ(m_Classes->GetFactory("ClassRegCrowd"), &first);
}

TEST_F(ClassRegistryTest, DestroyedFactoryLeavesTheTypeIndexButNotTheTypeNames)
{
    ObjectFactoryClass<First> kept("ClassRegKept", "Shared", false, 2, 1, "", "");
    {
        ObjectFactoryClass<Second> gone("ClassRegGone", "Shared", false, 2, 1, "", "");
        ObjectFactoryClass<Second> alone("ClassRegAlone", "Lonely", false, 2, 1, "", "");
    }
    EXPECT_EQ(OfType("Shared"), std::list<std::string>{"ClassRegKept"});
    EXPECT_TRUE(OfType("Lonely").empty());
    // Type names outlast their factories: "Lonely" is still listed although nothing of that type
    // remains. Callers must therefore expect a listed type to have no classes.
    EXPECT_EQ(m_Classes->GetTypeNames(), (std::set<std::string>{"Lonely", "Shared"}));
    EXPECT_EQ(m_Classes->GetTypeNameList(), (std::vector<std::string>{"Lonely", "Shared"}));
    EXPECT_EQ(m_Classes->GetFactories().size(), 1u);
    EXPECT_EQ(m_Classes->GetFactoryList(), std::vector<CObjectFactory*>{&kept});
}

TEST_F(ClassRegistryTest, TypeListingAppendsInRegistrationOrder)
{
    // Registered against the alphabet on purpose, since sorted output would otherwise look the
    // same as registration order.
    ObjectFactoryClass<First> zulu("ClassRegZulu", "Ordered", false, 2, 1, "", "");
    ObjectFactoryClass<First> alpha("ClassRegAlpha", "Ordered", false, 2, 1, "", "");
    std::list<std::string> names{"already here"};
    m_Classes->GetFactories("Ordered", names);
    // Types are matched by exact case, so this adds nothing. The entry already in the list stays
    // in front.
    m_Classes->GetFactories("ordered", names);
    EXPECT_EQ(names, (std::list<std::string>{"already here", "ClassRegZulu", "ClassRegAlpha"}));
}

TEST_F(ClassRegistryTest, ClearRegistryEmptiesOnlyTheClassIndex)
{
    ObjectFactoryClass<First> factory("ClassRegCleared", "Cleared", false, 2, 1, "", "");
    m_Classes->ClearRegistry();
    // Creation goes through the class index, which is now empty, while the type index still lists
    // the class. The two can thus disagree until the factory is registered again.
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegCleared", nullptr); }),
              "FactoryNotFound: Invalid Factory in CreateObject : ClassRegCleared");
    EXPECT_EQ(OfType("Cleared"), std::list<std::string>{"ClassRegCleared"});
    EXPECT_EQ(m_Classes->GetTypeNames().count("Cleared"), 1u);
    // Registering again makes the class creatable again.
    factory.RegisterFactory();
    CBaseObject* made = m_Classes->CreateObject(std::string("ClassRegCleared"), nullptr);
    ASSERT_NE(made, nullptr);
    made->ReleaseObject();
}

// -- creation and its refusals ----------------------------------------------------------

TEST_F(ClassRegistryTest, FactoryLookupRefusals)
{
    // The empty name leaves nothing between the prefix and the text, hence the two spaces in a
    // row.
    EXPECT_EQ(ThrownText([&] { m_Classes->GetFactory(""); }),
              "FactoryNotFound:  is an invalid or non-existent factory in GetFactory");
    EXPECT_EQ(ThrownText([&] { m_Classes->GetFactory("Nope"); }),
              "FactoryNotFound: Nope is an invalid or non-existent factory in GetFactory");
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("Nope", nullptr); }),
              "FactoryNotFound: Invalid Factory in CreateObject : Nope");
    // The query answers false where GetFactory throws, so it can be used to test a name
    // beforehand.
    EXPECT_FALSE(m_Classes->FactoryExists(""));
}

TEST_F(ClassRegistryTest, FactoryThatYieldsNothingRaisesMemAllocException)
{
    BarrenFactory factory;
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegBarren", nullptr); }),
              "MemAllocException: Allocation Failed in CreateObject");
    // A failed creation does not cost the factory its registration.
    EXPECT_EQ(m_Classes->GetFactory("ClassRegBarren"), &factory);
}

TEST_F(ClassRegistryTest, ExceptionOfTheObjectsInitialisationPassesUnchanged)
{
    ObjectFactoryClass<FailingStart> factory("ClassRegFailing", "Failing", false, 2, 1, "", "");
    // The exception keeps its own class and text; it is not wrapped the way a null result is
    // turned into MemAllocException.
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegFailing", nullptr); }),
              "BadCastException: cannot start");
    // The half-started object leaves nothing behind: no owner could release it.
    EXPECT_FALSE(m_Registry->ObjectExists("ClassRegFailing"));
}

// Regression: renaming the first instance let a second one be made.
TEST_F(ClassRegistryTest, SingletonIsRefusedWhileAnInstanceLivesWhateverItsName)
{
    // The third argument, true here, makes the class a singleton.
    ObjectFactoryClass<First> factory("ClassRegOnly", "Only", true, 2, 1, "", "");
    CBaseObject* instance = m_Classes->CreateObject("ClassRegOnly", nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegOnly", nullptr); }),
              "RecreatingSingleton: Cannot create a singleton twice");
    // The entry moves to "Renamed", so a lookup by class name would no longer find the instance.
    // The refusal must still come.
    instance->SetName("Renamed");
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegOnly", nullptr); }),
              "RecreatingSingleton: Cannot create a singleton twice");
    // The real instance has to be gone before the next part, or it would cause the refusal by
    // itself.
    instance->ReleaseObject();

    // An unrelated object filed under the class name counts.
    CBaseObject impostor("ClassRegOnly");
    // Filing under the class name is enough; the object was not made by the factory.
    impostor.BaseInitialize(nullptr);
    EXPECT_EQ(ThrownText([&] { m_Classes->CreateObject("ClassRegOnly", nullptr); }),
              "RecreatingSingleton: Cannot create a singleton twice");
}

TEST_F(ClassRegistryTest, SingletonCanBeRecreatedOnceItsInstanceIsGone)
{
    ObjectFactoryClass<First> factory("ClassRegAgain", "Only", true, 2, 1, "", "");
    // The creation's hold is the only one, so this release destroys the instance and frees the
    // class for another.
    m_Classes->CreateObject("ClassRegAgain", nullptr)->ReleaseObject();
    CBaseObject* again = m_Classes->CreateObject("ClassRegAgain", nullptr);
    ASSERT_NE(again, nullptr);
    again->ReleaseObject();
}

TEST(ClassRegistryWithoutObjectsTest, SingletonIsCreatedEveryTimeWithoutAnObjectRegistry)
{
    // Refusing a second singleton depends on the object registry, so this test needs it absent and
    // does not use the fixture.
    ASSERT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
    // Returns the library's own registry, which must be put back at the end. The inner block makes
    // the factory go first, while the registry it was registered in is still in place.
    CClassRegistry* library = NorvTestAccess::SwapInClassRegistry();
    {
        ObjectFactoryClass<First> factory("ClassRegFree", "Only", true, 2, 1, "", "");
        CClassRegistry* classes = NorvTestAccess::ClassRegistry();
        CBaseObject* one = classes->CreateObject("ClassRegFree", nullptr);
        CBaseObject* two = classes->CreateObject("ClassRegFree", nullptr);
        EXPECT_NE(one, nullptr);
        EXPECT_NE(two, nullptr);
        EXPECT_NE(one, two);
        one->ReleaseObject();
        two->ReleaseObject();
    }
    NorvTestAccess::RestoreClassRegistry(library);
}

// -- concurrency ------------------------------------------------------------------

// Holds its construction until the test lets it go.
class Slow : public CComponent {
public:
    // Reports that the creation has reached the constructor, then blocks there. The creating
    // thread stays inside the factory until the test counts s_Go down.
    Slow()
    {
        s_Entered->count_down();
        s_Go->wait();
    }
    // The factory constructs Slow without arguments, so the latches are passed through statics.
    // Both must be set before the creation starts.
    static inline std::latch* s_Entered = nullptr;
    static inline std::latch* s_Go = nullptr;
};

// Regression: the factory was used after the registry's lock was left, so a
// module unloaded meanwhile took the factory (and its code) from under the
// creation.
TEST_F(ClassRegistryTest, FactoryDestroyedDuringACreationWaitsUntilTheCreationIsOver)
{
    std::latch entered(1), go(1);
    Slow::s_Entered = &entered;
    Slow::s_Go = &go;
    // On the heap so that another thread can destroy it while the creation is still running.
    auto* factory = new ObjectFactoryClass<Slow>("ClassRegSlow", "Slow", false, 0, 1, "", "");
    std::thread creator([&] { m_Classes->CreateObject("ClassRegSlow", nullptr)->ReleaseObject(); });
    // From here on the creation is certainly under way, so the deletion below cannot come before
    // it.
    entered.wait();
    std::atomic<bool> destroyed{false};
    std::thread unloader([&] {
        delete factory;
        // Set only once the destructor has returned, so it stays false for as long as the
        // destructor waits.
        destroyed = true;
    });
    // Unregistered first, then waiting: give a destructor that does not wait
    // ample time to end before the creation is let go.
    while (m_Classes->FactoryExists("ClassRegSlow"))
        std::this_thread::yield();
    // With a waiting destructor this loop runs its full 200 ms; with one that does not wait it
    // ends as soon as the flag is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // EXPECT lets the test carry on after a failure. Leaving here would skip the release of the
    // creator and destroy threads that are still joinable, which ends the program.
    EXPECT_FALSE(destroyed) << "the factory went while its creation was running";
    // Must come before the joins: the creator waits for this latch, and the unloader waits for the
    // creator.
    go.count_down();
    creator.join();
    unloader.join();
    EXPECT_TRUE(destroyed);
}

// Regression: the class registry had no lock, so a module registering its
// factories while another thread listed or created classes raced on the maps.
TEST_F(ClassRegistryTest, RegistrationIsSerialisedAgainstListingAndCreation)
{
    constexpr int kRounds = 400;
    ObjectFactoryClass<First> stable("ClassRegStable", "Stable", false, 2, 1, "", "");
    // Built before either thread starts and constant from then on, so both threads can read it
    // without a lock.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (int i = 0; i < 16; ++i)
            result.push_back("ClassRegChurn" + std::to_string(i));
        return result;
    }();
    // Holds both threads back until each is ready, so that their rounds overlap.
    std::latch start(2);
    std::atomic<int> created{0};
    std::thread loader([&] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            // Lives for one round: sixteen factories register as it fills and leave again when it
            // is destroyed, so both changes keep running against the other thread.
            std::vector<std::unique_ptr<CObjectFactory>> factories;
            for (const std::string& name : names)
                factories.push_back(
                    std::make_unique<ObjectFactoryClass<Second>>(name.c_str(), "Churn", false, 2, 1, "", ""));
        }
    });
    std::thread user([&] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            std::list<std::string> churn;
            m_Classes->GetFactories("Churn", churn);
            // The listing may catch the loader at any point of a round, so anything from 0 to 16
            // names is right. More would mean that entries of an earlier round had stayed.
            EXPECT_LE(churn.size(), names.size());
            // The churned factories may be gone as soon as the list is made;
            // only the stable one may be looked at.
            const auto listed = m_Classes->GetFactoryList();
            // Compares addresses only and does not follow the listed pointers.
            EXPECT_EQ(std::count(listed.begin(), listed.end(), &stable), 1);
            m_Classes->GetTypeNameList();
            // The answer depends on timing and is not checked. The call is there to read the index
            // during the changes, going through the sixteen names in turn.
            m_Classes->FactoryExists(names[round % names.size()]);
            CBaseObject* object = m_Classes->CreateObject("ClassRegStable", nullptr);
            object->ReleaseObject();
            // Counted after the release, so reaching 400 shows that every round created and
            // released its object.
            ++created;
        }
    });
    loader.join();
    user.join();
    EXPECT_EQ(created, kRounds);
    // With both threads joined the listing is stable: the churned factories have all left, and
    // only the one that lived throughout remains.
    EXPECT_TRUE(OfType("Churn").empty());
    EXPECT_EQ(m_Classes->GetFactoryList(), std::vector<CObjectFactory*>{&stable});
}

} // namespace
} // namespace lorvat

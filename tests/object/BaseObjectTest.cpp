// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/object/ObjectFactory.h"
#include "norv/object/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <list>
#include <ostream>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;
using test::Lifetimes;

// A plain base object that counts its lives and its Initialize() runs.
class Tracked : public CBaseObject {
public:
    // The counters are kept by reference, so the Lifetimes must be declared before the object and
    // outlive it; the destructor still writes to them.
    explicit Tracked(Lifetimes& lifetimes, const char* name = "Undefined") : CBaseObject(name), m_Lifetimes(lifetimes)
    {
        ++m_Lifetimes.constructed;
    }
    // A copy counts as one more construction. The two public probes are left out of the
    // initialiser list, so a copy starts again at 0 and false whatever its source has recorded.
    Tracked(const Tracked& other) : CBaseObject(other), m_Lifetimes(other.m_Lifetimes) { ++m_Lifetimes.constructed; }
    // Written by hand because the reference member rules out a generated assignment. Only the base
    // part is assigned; the target goes on reporting to its own Lifetimes and keeps its own probe
    // values.
    Tracked& operator=(const Tracked& other)
    {
        CBaseObject::operator=(other);
        return *this;
    }
    ~Tracked() noexcept override { ++m_Lifetimes.destroyed; }

    int initializeRuns = 0;
    bool filedDuringInitialize = false;

protected:
    // Takes its reading while BaseInitialize() is still running, which is the one moment that
    // shows whether filing comes before this hook. The lookup is by name, so the name has to be
    // unique in the registry for the answer to mean this object.
    void Initialize() override
    {
        ++initializeRuns;
        CObjectRegistry* registry = GetObjectRegistry();
        filedDuringInitialize = registry && registry->ObjectExists(GetName());
    }

private:
    Lifetimes& m_Lifetimes;
};

// Counts entries rather than distinct objects: an object filed twice under one name would count as
// 2.
size_t EntriesNamed(CObjectRegistry* registry, const std::string& name)
{
    std::list<CBaseObject*> found;
    registry->FindObjects(name, found);
    return found.size();
}

// -- fields ----------------------------------------------------------------------

TEST(BaseObjectTest, NewObjectIsUndefinedUnknownAndUnfiled)
{
    CBaseObject object;
    EXPECT_STREQ(object.Name(), "Undefined");
    EXPECT_EQ(object.GetName(), "Undefined");
    EXPECT_EQ(object.GetType(), "Unknown");
    // Construction takes no hold. Whoever creates an object on the heap has to take the first one,
    // and an object on the stack must not be released at all, since a release at zero deletes.
    EXPECT_EQ(object.GetHoldCount(), 0);
    EXPECT_EQ(object.GetFactory(), nullptr);
    EXPECT_EQ(object.GetCreator(), nullptr);
    EXPECT_FALSE(object.GetDynamicCreation());
    EXPECT_FALSE(object.IsInitialized());
    EXPECT_EQ(object.MessageReceiver(nullptr), nullptr);
}

TEST(BaseObjectTest, CreationRecordIsWrittenAndKept)
{
    CBaseObject object("Named");
    CComponent creator("Creator");
    object.SetCreator(&creator);
    object.SetDynamicCreation();
    // The repeated call shows that the flag is set and not toggled; a toggle would read false
    // below.
    object.SetDynamicCreation();
    EXPECT_STREQ(object.Name(), "Named");
    EXPECT_EQ(object.GetCreator(), &creator);
    EXPECT_TRUE(object.GetDynamicCreation());
}

TEST(BaseObjectTest, SetNameWithoutRegistryOnlyRenames)
{
    // With a registry present, SetName() would file the object, so the test stops here if an
    // earlier one left a registry behind.
    ASSERT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
    CBaseObject object;
    object.SetName("First");
    object.SetName(std::string("Second"));
    EXPECT_EQ(object.GetName(), "Second");
    // An empty name is taken as it is and does not fall back to "Undefined".
    object.SetName("");
    EXPECT_STREQ(object.Name(), "");
}

// -- holds -----------------------------------------------------------------------

struct HoldCase {
    // Also becomes the suffix of the test's name, so it must be unique within the suite and made
    // of letters and digits only.
    const char* label;
    int holds;
    // Releases that leave the object alive; the next one destroys it.
    int survivingReleases;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside HoldCase;
// otherwise a failure prints the raw bytes of the struct.
void PrintTo(const HoldCase& value, std::ostream* stream) { *stream << value.label; }

class HoldCountTest : public ::testing::TestWithParam<HoldCase> {};

// With FiveHolds the count goes 5, 4, 3, 2, 1 over four releases that must destroy nothing, and
// the fifth reaches 0 and deletes. With NoHold the first release already finds no hold left and
// deletes as well.
TEST_P(HoldCountTest, ReleaseToZeroOrBelowDeletesOnce)
{
    Lifetimes lifetimes;
    auto* object = new Tracked(lifetimes);
    for (int i = 0; i < GetParam().holds; ++i)
        object->HoldObject();
    for (int i = 0; i < GetParam().survivingReleases; ++i) {
        object->ReleaseObject();
        // Fatal on purpose: once the object is gone, another pass through the loop would touch
        // freed memory.
        ASSERT_EQ(lifetimes.destroyed, 0) << "after release " << i + 1;
    }
    object->ReleaseObject();
    EXPECT_EQ(lifetimes.destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(Holds, HoldCountTest,
                         ::testing::Values(HoldCase{"NoHoldDiesAtFirstRelease", 0, 0},
                                           HoldCase{"OneHold", 1, 0},
                                           HoldCase{"TwoHoldsSurviveOneRelease", 2, 1},
                                           HoldCase{"FiveHolds", 5, 4}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HoldCountConcurrencyTest, ConcurrentReleasesDeleteExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kObjects = 300;
    Lifetimes lifetimes;
    std::vector<Tracked*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Tracked(lifetimes));
        // One hold for each thread, so exactly one of the eight releases of an object is the last,
        // whichever thread makes it.
        for (int h = 0; h < kThreads; ++h)
            objects.back()->HoldObject();
    }
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // The latch lets the threads go together, and all of them walk the objects in the same
            // order, so that their releases meet on the same object.
            start.arrive_and_wait();
            for (Tracked* object : objects)
                object->ReleaseObject();
        });
    // The counters are compared only after every thread has ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lifetimes.constructed, kObjects);
    EXPECT_EQ(lifetimes.destroyed, kObjects);
}

// -- one-time initialisation ----------------------------------------------------------

class BaseObjectRegistryTest : public FrameworkFixture {};

TEST_F(BaseObjectRegistryTest, SecondBaseInitializeChangesNothing)
{
    // Both factories are declared before the object and so outlive it, as it keeps a pointer to
    // the first.
    ObjectFactoryClass<CBaseObject> first("BaseObjectTestFirst", "FirstType", false, 2, 1, "", "");
    ObjectFactoryClass<CBaseObject> second("BaseObjectTestSecond", "SecondType", false, 2, 1, "", "");
    Lifetimes lifetimes;
    Tracked object(lifetimes, "Once");
    object.BaseInitialize(&first);
    object.BaseInitialize(&second);
    object.BaseInitialize(nullptr);
    // Of three calls only the first has an effect: neither another factory nor a null one replaces
    // what it recorded, and no second entry is filed.
    EXPECT_EQ(object.initializeRuns, 1);
    EXPECT_EQ(object.GetFactory(), &first);
    EXPECT_EQ(object.GetType(), "FirstType");
    EXPECT_EQ(EntriesNamed(m_Registry, "Once"), 1u);
}

// A factory's type text may stand where another factory's stood before (a
// module loaded anew): each object keeps the type its own factory named,
// past that factory's end.
TEST_F(BaseObjectRegistryTest, TypeIsTheFactorysTextEvenWhereAnotherStoodBefore)
{
    char type[] = "EarlierType";
    Lifetimes lifetimes;
    Tracked earlier(lifetimes, "Earlier");
    {
        // This factory ends with the block, before its text is overwritten, so the earlier object
        // can lean on neither of them afterwards.
        ObjectFactoryClass<CBaseObject> factory("BaseObjectTestEarlier", type, false, 2, 1, "", "");
        earlier.BaseInitialize(&factory);
    }
    // Copies 11 bytes, terminator included, into an array of 12. The address stays the same while
    // the text changes, so a type remembered by its address alone would come out as "EarlierType"
    // for the later object.
    std::memcpy(type, "LaterTypes", sizeof "LaterTypes");
    ObjectFactoryClass<CBaseObject> factory("BaseObjectTestLater", type, false, 2, 1, "", "");
    Tracked later(lifetimes, "Later");
    later.BaseInitialize(&factory);
    EXPECT_EQ(earlier.GetType(), "EarlierType");
    EXPECT_EQ(later.GetType(), "LaterTypes");
}

TEST_F(BaseObjectRegistryTest, BaseInitializeWithoutFactoryFilesAndInitializes)
{
    Lifetimes lifetimes;
    Tracked object(lifetimes, "Plain");
    object.BaseInitialize(nullptr);
    EXPECT_TRUE(object.IsInitialized());
    EXPECT_EQ(object.initializeRuns, 1);
    // The entry exists before Initialize() runs, so an override may already look its own object up
    // by name.
    EXPECT_TRUE(object.filedDuringInitialize);
    EXPECT_EQ(object.GetType(), "Unknown");
    EXPECT_EQ(object.GetFactory(), nullptr);
    EXPECT_EQ(m_Registry->FindObject("Plain"), &object);
}

TEST_F(BaseObjectRegistryTest, SetNameOfAnUnfiledObjectFilesItUnderTheNewName)
{
    CBaseObject object("Old");
    // No BaseInitialize() was called: with a registry present, renaming alone is enough to file an
    // object.
    object.SetName("New");
    EXPECT_EQ(m_Registry->FindObject("New"), &object);
    EXPECT_FALSE(m_Registry->ObjectExists("Old"));
}

TEST_F(BaseObjectRegistryTest, SetNameMovesTheEntryOfAFiledObject)
{
    CBaseObject object("Old");
    object.BaseInitialize(nullptr);
    object.SetName(std::string("New"));
    EXPECT_EQ(object.GetName(), "New");
    EXPECT_EQ(m_Registry->FindObject("New"), &object);
    EXPECT_FALSE(m_Registry->ObjectExists("Old"));
}

TEST_F(BaseObjectRegistryTest, CopyOfAnInitialisedObjectIsNeverFiled)
{
    Lifetimes lifetimes;
    Tracked original(lifetimes, "Shared");
    // Gives the original a count of 1 for the copy to show. It is never released, because that
    // would delete an object on the stack.
    original.HoldObject();
    original.BaseInitialize(nullptr);
    {
        Tracked copy(original);
        EXPECT_TRUE(copy.IsInitialized());
        // The count is copied along with the rest, although nobody took a hold on the copy.
        EXPECT_EQ(copy.GetHoldCount(), 1);
        // The initialised state was copied too, so this call returns without running Initialize()
        // or filing a second entry under the shared name.
        copy.BaseInitialize(nullptr);
        EXPECT_EQ(copy.initializeRuns, 0);
        EXPECT_EQ(EntriesNamed(m_Registry, "Shared"), 1u);
        EXPECT_EQ(m_Registry->FindObject("Shared"), &original);
    }
    // The copy carried the name but no entry of its own: its death removes
    // nothing, and the original stays findable.
    EXPECT_EQ(m_Registry->FindObject("Shared"), &original);
}

// -- entries that must not outlive their object --------------------------------------

// Regression: InitName on a filed object used to leave its entry under the old
// name, pointing at freed memory once the object was gone.
TEST_F(BaseObjectRegistryTest, InitNameOnAFiledObjectLeavesNoEntryBehind)
{
    {
        CBaseObject object("Before");
        object.BaseInitialize(nullptr);
        object.InitName("After");
        EXPECT_EQ(object.GetName(), "After");
        EXPECT_FALSE(m_Registry->ObjectExists("Before"));
        EXPECT_EQ(m_Registry->FindObject("After"), &object);
    }
    // Checked after the block has destroyed the object, and over all names, so an entry left under
    // either name would show.
    EXPECT_TRUE(FiledNames().empty());
}

// Regression: assigning over a filed object renamed it behind the registry's
// back, so its old entry outlived it.
TEST_F(BaseObjectRegistryTest, AssignmentOverAFiledObjectLeavesNoEntryBehind)
{
    Lifetimes lifetimes;
    // Never filed itself, so whatever remains in the registry at the end could only come from the
    // target.
    Tracked source(lifetimes, "Source");
    {
        Tracked target(lifetimes, "Target");
        target.BaseInitialize(nullptr);
        target = source;
        EXPECT_EQ(target.GetName(), "Source");
        EXPECT_FALSE(m_Registry->ObjectExists("Target"));
    }
    EXPECT_TRUE(FiledNames().empty());
}

// Regression: an object filed twice and renamed kept one entry under its old
// name after its destruction.
TEST_F(BaseObjectRegistryTest, DestroyingAnObjectFiledTwiceAndRenamedLeavesNoEntry)
{
    CBaseObject neighbour("New");
    neighbour.BaseInitialize(nullptr);
    CBaseObject bystander("Old");
    {
        CBaseObject object("Old");
        // The registry does not refuse a repeat: the object now has two entries under "Old".
        m_Registry->RegisterObject(&object);
        m_Registry->RegisterObject(&object);
        object.SetName("New");
        // One entry moved, the other stays under the old name.
        EXPECT_EQ(EntriesNamed(m_Registry, "Old"), 1u);
        // The neighbour's entry and the one that moved.
        EXPECT_EQ(EntriesNamed(m_Registry, "New"), 2u);
        // Filed only after the counts above, which would otherwise find two entries under "Old".
        m_Registry->RegisterObject(&bystander);
    }
    // Its own entries went, under both names; the neighbour under its new
    // name and the bystander under its old one stayed.
    std::list<CBaseObject*> now;
    m_Registry->FindObjects("New", now);
    // The neighbour shares its name with the destroyed object, so removal has to go by the object
    // and not by the name alone.
    EXPECT_EQ(now, std::list<CBaseObject*>{&neighbour});
    std::list<CBaseObject*> old;
    m_Registry->FindObjects("Old", old);
    EXPECT_EQ(old, std::list<CBaseObject*>{&bystander});
}

TEST(BaseObjectHookTest, ObjectsLiveAndDieWithoutARegistry)
{
    CObjectRegistry* registry = NorvTestAccess::CreateObjectRegistry();
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), registry);
    auto* filed = new CBaseObject("Survivor");
    filed->BaseInitialize(nullptr);
    // Destroying the registry leaves the objects filed in it alive; this one is still used below
    // and deleted by hand.
    NorvTestAccess::DestroyObjectRegistry(registry);
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
    // Renaming and destruction skip the missing registry.
    filed->SetName("Renamed");
    CBaseObject late("Late");
    late.BaseInitialize(nullptr);
    EXPECT_TRUE(late.IsInitialized());
    delete filed;
}

// -- smart pointer -------------------------------------------------------------------

TEST(SmartPtrTest, SecondAssignmentThrowsAndKeepsTheFirstObject)
{
    Lifetimes lifetimes;
    auto* first = new Tracked(lifetimes);
    // The smart pointer takes over this hold and adds none, which is why the count is still 1
    // after the refused assignment.
    first->HoldObject();
    Tracked second(lifetimes);
    {
        SmartPtr<Tracked> pointer;
        pointer = first;
        try {
            pointer = &second;
            FAIL() << "no exception";
        } catch (BadCopyOverSmartPointer& e) {
            EXPECT_STREQ(e.WhatAsString(), "Do not assign to a smart pointer twice");
            // The error names no component and carries no context.
            EXPECT_EQ(e.Where(), nullptr);
            EXPECT_STREQ(e.Context(), "");
        }
        EXPECT_EQ(pointer.Get(), first);
        EXPECT_EQ(first->GetHoldCount(), 1);
    }
    // The smart pointer released the first object's only hold.
    EXPECT_EQ(lifetimes.destroyed, 1);
}

TEST(SmartPtrTest, NullAssignmentLeavesItEmptyAndAssignable)
{
    Lifetimes lifetimes;
    {
        SmartPtr<Tracked> pointer;
        // Assigning null does not use up the single assignment, so a real object can still follow.
        pointer = nullptr;
        EXPECT_EQ(pointer.Get(), nullptr);
        pointer = nullptr;
        auto* object = new Tracked(lifetimes);
        object->HoldObject();
        pointer = object;
        EXPECT_EQ(pointer->GetHoldCount(), 1);
    }
    EXPECT_EQ(lifetimes.destroyed, 1);
    {
        SmartPtr<Tracked> empty;
    }
    // Still 1: an empty smart pointer releases nothing when it ends.
    EXPECT_EQ(lifetimes.destroyed, 1);
}

TEST_F(BaseObjectRegistryTest, SmartPtrOwnsAComponentCreatedByName)
{
    ObjectFactoryClass<CComponent> factory("SmartPtrTestComponent", "Component", false, 2, 1, "", "");
    {
        SmartPtr<CComponent> component;
        component = CComponent::CreateComponentExternal("SmartPtrTestComponent");
        ASSERT_NE(component.Get(), nullptr);
        // A component created by class name is filed under that same name.
        EXPECT_TRUE(m_Registry->ObjectExists("SmartPtrTestComponent"));
    }
    // The smart pointer held the only hold, so the end of its block destroyed the component, and
    // its entry went with it.
    EXPECT_FALSE(m_Registry->ObjectExists("SmartPtrTestComponent"));
}

} // namespace
} // namespace lorvat

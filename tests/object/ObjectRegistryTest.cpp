// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::ThrownText;
using test::FrameworkFixture;

// Three combinations for the singleton lookup: a singleton component, a component that is no
// singleton, and a singleton that is no component. The last two are refused with different
// exceptions.
ObjectFactoryClass<CComponent> s_SingletonFactory("ObjRegSingleton", "Component", true, 2, 1, "", "");
ObjectFactoryClass<CComponent> s_PlainFactory("ObjRegPlain", "Component", false, 2, 1, "", "");
ObjectFactoryClass<CMessage> s_SingletonMessageFactory("ObjRegSingletonMessage", "Probe", true, 2, 1, "", "");

// Throws a framework exception from its start, so that the lookup reaches a creation that fails.
// Unlike the refusals of a wrong class, this gives null and a box.
class RefusingSingleton : public CComponent {
protected:
    void Initialize() override { throw SchedulerException("refused"); }
};
ObjectFactoryClass<RefusingSingleton> s_RefusingFactory("ObjRegRefusingSingleton", "Component", true, 2, 1, "", "");

class ObjectRegistryTest : public FrameworkFixture {
protected:
    // Gives the entries of one name in filing order. An object filed twice under the name appears
    // twice, and an unknown name gives an empty list.
    std::list<CBaseObject*> Named(const std::string& name)
    {
        std::list<CBaseObject*> found;
        m_Registry->FindObjects(name, found);
        return found;
    }
};

// -- filing and names ----------------------------------------------------------------

TEST_F(ObjectRegistryTest, SharedNameFindsTheFirstFiledAndListsBothInFilingOrder)
{
    CBaseObject first("Twin");
    CBaseObject second("Twin");
    // Filed by hand, because constructing an object does not file it.
    m_Registry->RegisterObject(&first);
    m_Registry->RegisterObject(&second);
    EXPECT_EQ(m_Registry->FindObject("Twin"), &first);
    EXPECT_EQ(Named("Twin"), (std::list<CBaseObject*>{&first, &second}));
    EXPECT_TRUE(m_Registry->ObjectExists("Twin"));
    // Names are compared exactly: another case does not match, and neither does the beginning of a
    // name.
    EXPECT_FALSE(m_Registry->ObjectExists("twin"));
    EXPECT_FALSE(m_Registry->ObjectExists("Twi"));
}

class UnregisterEitherTwinTest : public ObjectRegistryTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnregisterEitherTwinTest, RemovesEveryEntryOfTheName)
{
    CBaseObject twins[2] = {CBaseObject("Twin"), CBaseObject("Twin")};
    m_Registry->RegisterObject(&twins[0]);
    m_Registry->RegisterObject(&twins[1]);
    CBaseObject other("Other");
    m_Registry->RegisterObject(&other);
    // Works by name: handing over either twin removes both entries. Destroying an object, or
    // RemoveEntriesOf(), takes just the entries that point at that object.
    m_Registry->UnregisterObject(&twins[GetParam()]);
    EXPECT_TRUE(Named("Twin").empty());
    EXPECT_EQ(ThrownText([&] { m_Registry->FindObject("Twin"); }),
              "ObjectNotFound: The object you requested does not exist");
    EXPECT_EQ(m_Registry->FindObject("Other"), &other);
    // Nothing left to remove is no error.
    m_Registry->UnregisterObject(&twins[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(FirstOrSecond, UnregisterEitherTwinTest, ::testing::Values(0, 1),
                         [](const auto& test) { return std::string(test.param == 0 ? "First" : "Second"); });

// Regression: releasing one of many components of a class unfiled every one
// of them, though they lived.
TEST_F(ObjectRegistryTest, DestroyingOneOfManySharingANameLeavesTheOthersFindable)
{
    constexpr int kMany = 1000;
    std::vector<CComponent*> echoes;
    for (int i = 0; i < kMany; ++i)
        echoes.push_back(CComponent::CreateComponentExternal("ObjRegPlain"));
    // The earliest-filed one, the one lookups return, and one in the middle.
    for (size_t gone : {size_t{0}, size_t{kMany / 2}}) {
        // Creation left one hold on each component, so this release destroys it and its destructor
        // has to find its own entry among about a thousand of the same name.
        echoes[gone]->ReleaseObject();
        // Keeps the expected order in step with the registry. After index 0 is erased the rest
        // move up, so index 500 then means the component made as number 501 counting from 0, and
        // 998 remain.
        echoes.erase(echoes.begin() + static_cast<std::ptrdiff_t>(gone));
    }
    EXPECT_EQ(m_Registry->FindObject("ObjRegPlain"), echoes.front());
    EXPECT_EQ(m_Registry->FindComponent("ObjRegPlain"), echoes.front());
    EXPECT_EQ(CComponent::FindComponent("ObjRegPlain"), echoes.front());
    const std::list<CBaseObject*> named = Named("ObjRegPlain");
    // Compares the whole list, so a removal that upset the order of the remaining entries would
    // fail even though the count was right.
    EXPECT_EQ(named, std::list<CBaseObject*>(echoes.begin(), echoes.end()));
    std::list<CBaseObject*> ofType;
    m_Registry->FindObjectsByType("Component", ofType);
    EXPECT_EQ(ofType.size(), echoes.size());
    for (CComponent* echo : echoes)
        echo->ReleaseObject();
    EXPECT_TRUE(FiledNames().empty());
}

// A name's range keeps filing order when one of it leaves and another is
// filed after: the earliest, one in the middle or the latest.
class LeaveThenFileTest : public ObjectRegistryTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LeaveThenFileTest, KeepsFilingOrder)
{
    CBaseObject named[3] = {CBaseObject("Triplet"), CBaseObject("Triplet"), CBaseObject("Triplet")};
    for (CBaseObject& object : named)
        m_Registry->RegisterObject(&object);
    // Takes away the entries of one object and leaves the others of its name. With parameter 1 the
    // list goes from objects 0, 1, 2 to 0, 2, and filing the later one gives 0, 2, later.
    m_Registry->RemoveEntriesOf(&named[GetParam()]);
    CBaseObject later("Triplet");
    m_Registry->RegisterObject(&later);
    std::list<CBaseObject*> expected;
    for (size_t i = 0; i < std::size(named); ++i)
        if (i != GetParam())
            expected.push_back(&named[i]);
    expected.push_back(&later);
    EXPECT_EQ(Named("Triplet"), expected);
    // With parameter 0 the object that lookups used to return has left, so the second one filed
    // must now take its place.
    EXPECT_EQ(m_Registry->FindObject("Triplet"), expected.front());
    for (CBaseObject* object : expected)
        m_Registry->RemoveEntriesOf(object);
    EXPECT_TRUE(Named("Triplet").empty());
}

INSTANTIATE_TEST_SUITE_P(EarliestMiddleLatest, LeaveThenFileTest, ::testing::Values(0, 1, 2));

TEST_F(ObjectRegistryTest, RenamingTheSecondOfTwoMovesOnlyItsOwnEntry)
{
    CBaseObject first("Twin");
    CBaseObject second("Twin");
    // Files the object under its current name without a factory, so it has no type from one.
    first.BaseInitialize(nullptr);
    second.BaseInitialize(nullptr);
    // Renaming has to find the entry by object and not merely by name; taking the first "Twin"
    // would move the wrong one.
    second.SetName("Single");
    EXPECT_EQ(Named("Twin"), std::list<CBaseObject*>{&first});
    EXPECT_EQ(m_Registry->FindObject("Single"), &second);
}

TEST_F(ObjectRegistryTest, RenameObjectFilesAnUnfiledObjectAndLeavesItsName)
{
    CBaseObject object("Own");
    // Changes the registry alone: an entry is made under the new name, though the object had none,
    // and the object goes on calling itself "Own".
    m_Registry->RenameObject(&object, "Elsewhere");
    EXPECT_EQ(m_Registry->FindObject("Elsewhere"), &object);
    EXPECT_EQ(object.GetName(), "Own");
    // Destruction goes by the object's own name, and still finds the entry
    // that points at it.
    m_Registry->UnregisterObject(&object);
    EXPECT_FALSE(m_Registry->ObjectExists("Elsewhere"));
}

TEST_F(ObjectRegistryTest, NamesAreOrderedByteByByteAsUnsignedCharacters)
{
    // The byte 0xE9 is 233 unsigned but -23 as a signed char. Unsigned comparison puts that name
    // last, and signed comparison would put it first.
    const std::vector<std::string> names = {"\xE9t\xE9", "abc", "B", "ab", "a"};
    std::vector<CBaseObject*> objects;
    for (const auto& name : names) {
        objects.push_back(new CBaseObject(name.c_str()));
        objects.back()->BaseInitialize(nullptr);
    }
    // Capital B is 66 and small a is 97, so "B" leads; "a", "ab" and "abc" follow because a name
    // sorts before a longer one that begins with it.
    EXPECT_EQ(FiledNames(), (std::vector<std::string>{"B", "a", "ab", "abc", "\xE9t\xE9"}));
    for (CBaseObject* object : objects)
        delete object;
    EXPECT_TRUE(FiledNames().empty());
}

// -- lookups ----------------------------------------------------------------------

TEST_F(ObjectRegistryTest, ListsAreAppendedToNotCleared)
{
    // Not filed, so it can be in the lists below only because the test put it there. Its place at
    // the front shows that results are added behind what a list already holds.
    CBaseObject marker("Marker");
    CBaseObject item("Item");
    item.BaseInitialize(nullptr);
    std::list<CBaseObject*> byName{&marker};
    m_Registry->FindObjects("Item", byName);
    m_Registry->FindObjects("Nothing", byName);
    EXPECT_EQ(byName, (std::list<CBaseObject*>{&marker, &item}));

    std::list<CBaseObject*> byType{&marker};
    // "Unknown" is the type of an object started without a factory, which is how the item is found
    // here. The search for "NoSuchType" then adds nothing and is no error.
    m_Registry->FindObjectsByType("Unknown", byType);
    m_Registry->FindObjectsByType("NoSuchType", byType);
    EXPECT_EQ(byType, (std::list<CBaseObject*>{&marker, &item}));
}

TEST_F(ObjectRegistryTest, ByTypeFollowsMapOrderOncePerEntry)
{
    // Objects started with this factory take the type "Typed" from it; the one started with null
    // below does not and must stay out of the result.
    ObjectFactoryClass<CBaseObject> factory("ObjRegTyped", "Typed", false, 2, 1, "", "");
    CBaseObject zed("Zed");
    zed.BaseInitialize(&factory);
    CBaseObject alpha("Alpha");
    alpha.BaseInitialize(&factory);
    CBaseObject untyped("Middle");
    untyped.BaseInitialize(nullptr);
    // Files an object that its start has already filed, which gives it a second entry. The search
    // below walks the entries and not the distinct objects, so this one is listed twice.
    m_Registry->RegisterObject(&zed);
    std::list<CBaseObject*> found;
    m_Registry->FindObjectsByType("Typed", found);
    // Alpha comes first although it was filed after Zed: the order is that of the names, not of
    // filing.
    EXPECT_EQ(found, (std::list<CBaseObject*>{&alpha, &zed, &zed}));
    found.clear();
    m_Registry->FindObjectsByType("typed", found);
    EXPECT_TRUE(found.empty());
}

// The first of an object's entries is kept apart from the others; every way
// of taking entries away finds each of them, in whatever order they go.
TEST_F(ObjectRegistryTest, ObjectFiledSeveralTimesLosesEachEntryItsOwnWay)
{
    // Shares the name "A" with the other object's first entry, so the final check can show that
    // moving and removing those entries left this one alone.
    CBaseObject neighbour("A");
    m_Registry->RegisterObject(&neighbour);
    {
        CBaseObject many("A");
        m_Registry->RegisterObject(&many); // first entry, under "A"
        many.SetName("B");                 // moves it under "B"
        m_Registry->RegisterObject(&many); // a second under "B"
        many.SetName("C");                 // moves the first of them
        m_Registry->RegisterObject(&many); // and a third, under "C"
        m_Registry->RegisterObject(&many); // and a fourth
        EXPECT_EQ(Named("B"), std::list<CBaseObject*>{&many});
        EXPECT_EQ(Named("C"), (std::list<CBaseObject*>{&many, &many, &many}));
        many.SetName("D"); // the first of "C" moves
        EXPECT_EQ(Named("C"), (std::list<CBaseObject*>{&many, &many}));
        // The object is called "D" now but still has entries under "B" and "C". Unregistering
        // reaches those too, since they point at the same object.
        m_Registry->UnregisterObject(&many); // every entry of it
        EXPECT_TRUE(Named("B").empty());
        EXPECT_TRUE(Named("C").empty());
        EXPECT_TRUE(Named("D").empty());
        m_Registry->RegisterObject(&many); // filed afresh, under "D"
        m_Registry->RegisterObject(&many);
        EXPECT_EQ(Named("D"), (std::list<CBaseObject*>{&many, &many}));
    } // destruction takes the rest
    EXPECT_TRUE(Named("B").empty());
    EXPECT_TRUE(Named("D").empty());
    EXPECT_EQ(Named("A"), std::list<CBaseObject*>{&neighbour});
}

TEST_F(ObjectRegistryTest, FindComponentTellsComponentsFromOtherObjects)
{
    test::ProbeComponent component("Worker");
    component.Filed();
    CMessage message("Letter");
    message.BaseInitialize(nullptr);
    EXPECT_EQ(m_Registry->FindComponent("Worker"), &component);
    // "Letter" is filed, so the refusal concerns its kind; a name that is not filed gives
    // ObjectNotFound instead.
    EXPECT_EQ(ThrownText([&] { m_Registry->FindComponent("Letter"); }), "NotAComponent: Letteris not a component");
    EXPECT_EQ(ThrownText([&] { m_Registry->FindComponent("Nobody"); }),
              "ObjectNotFound: The object you requested does not exist");
}

// -- singletons ----------------------------------------------------------------------

TEST_F(ObjectRegistryTest, SingletonIsCreatedOnDemandOnceByTheRegistry)
{
    CComponent* instance = m_Registry->GetSingletonInstance("ObjRegSingleton");
    ASSERT_NE(instance, nullptr);
    // The registry itself is recorded as creator, while an instance from CreateComponentExternal
    // has none.
    EXPECT_EQ(instance->GetCreator(), m_Registry);
    EXPECT_EQ(instance->GetHoldCount(), 1);
    EXPECT_EQ(m_Registry->GetSingletonInstance("ObjRegSingleton"), instance);
    EXPECT_EQ(CComponent::GetSingletonInstance("ObjRegSingleton"), instance);
    EXPECT_TRUE(m_Output.Boxes().empty());
    // Three lookups have returned the instance by now, and this one release still ends it: asking
    // for a singleton gives the caller no hold of its own.
    instance->ReleaseObject();
    EXPECT_FALSE(m_Registry->ObjectExists("ObjRegSingleton"));
}

// The instance renamed since it was made is still the one; asking for it
// used to try a second creation.
TEST_F(ObjectRegistryTest, SingletonRenamedAfterItsCreationIsStillTheInstance)
{
    // Filed as "MySingle", so the lookup by class name cannot rely on finding an object with that
    // name.
    CComponent* instance = CComponent::CreateComponentExternal("ObjRegSingleton", "MySingle");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(m_Registry->GetSingletonInstance("ObjRegSingleton"), instance);
    EXPECT_TRUE(m_Output.Boxes().empty());
    instance->ReleaseObject();
}

TEST_F(ObjectRegistryTest, SingletonLookupRefusals)
{
    // Has the class's name and is a component, so a lookup that searched for the object first
    // would return it instead of refusing.
    CComponent plain("ObjRegPlain");
    plain.BaseInitialize(nullptr);
    CBaseObject notComponent("ObjRegSingletonMessage");
    notComponent.BaseInitialize(nullptr);
    // The singleton check comes first, even though an object of the name exists.
    EXPECT_EQ(ThrownText([&] { m_Registry->GetSingletonInstance("ObjRegPlain"); }),
              "NotSingletonException: ObjRegPlain is not a singleton");
    EXPECT_EQ(ThrownText([&] { m_Registry->GetSingletonInstance("ObjRegSingletonMessage"); }),
              "NotAComponent: ObjRegSingletonMessageis not a component");
    EXPECT_EQ(ThrownText([&] { m_Registry->GetSingletonInstance("NoSuchClass"); }),
              "FactoryNotFound: NoSuchClass is an invalid or non-existent factory in GetFactory");
    EXPECT_TRUE(m_Output.Boxes().empty());
}

TEST_F(ObjectRegistryTest, SingletonWhoseCreationFailsGivesNullAfterTheReport)
{
    // The failure is reported in a box and nothing is thrown, so callers have to check for null as
    // well as for the exceptions tested above.
    EXPECT_EQ(m_Registry->GetSingletonInstance("ObjRegRefusingSingleton"), nullptr);
    const auto boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Exception -- CreateObject : Exception:SchedulerException  Message:\"refused\"", 0), 0u)
        << boxes[0];
    // The half-made instance is destroyed, so a later call may try again.
    EXPECT_FALSE(m_Registry->ObjectExists("ObjRegRefusingSingleton"));
}

// -- lifetime ------------------------------------------------------------------------

TEST(ObjectRegistryLifetimeTest, CreatingAndDestroyingSetsAndClearsTheStaticPointers)
{
    // Needs a process with no object registry, so these tests do not use the fixture. Stopping
    // here keeps a leftover registry from being replaced.
    ASSERT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
    CObjectRegistry* registry = NorvTestAccess::CreateObjectRegistry();
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), registry);
    EXPECT_STREQ(registry->Name(), "CObjectRegistry");
    // The registry is not filed in itself.
    EXPECT_TRUE(registry->GetObjectNames().empty());
    // Declared outside the life of either registry: it is filed in the first, outlives it, and is
    // finally destroyed when the second has gone too.
    CBaseObject survivor("Survivor");
    survivor.BaseInitialize(nullptr);
    NorvTestAccess::DestroyObjectRegistry(registry);
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), nullptr);

    // A new registry starts empty; the survivor of the old one is not in it.
    registry = NorvTestAccess::CreateObjectRegistry();
    EXPECT_FALSE(registry->ObjectExists("Survivor"));
    // Renaming files the object in the new registry although it had no entry there to move.
    survivor.SetName("Back");
    EXPECT_EQ(registry->FindObject("Back"), &survivor);
    NorvTestAccess::DestroyObjectRegistry(registry);
}

} // namespace
} // namespace lorvat

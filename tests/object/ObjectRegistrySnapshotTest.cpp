// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;

// Counts its destructions, so that a second one shows.
class Counted : public CBaseObject {
public:
    // The default argument lets the factory construct the class without arguments. Objects made
    // that way end up named after the class, "SnapshotCounted", not "Counted".
    explicit Counted(const char* name = "Counted") : CBaseObject(name) {}
    ~Counted() noexcept override { ++s_Destroyed; }
    // Carries on from test to test, so each test compares it with a value read beforehand and not
    // with zero.
    static inline std::atomic<int> s_Destroyed{0};
};

ObjectFactoryClass<Counted> s_CountedFactory("SnapshotCounted", "SnapshotType", false, 2, 1, "", "");

class ObjectRegistrySnapshotTest : public FrameworkFixture {
protected:
    // Leaves out the fixture's message engine, which is filed as well. Erasing its entry also
    // gives back any hold the entry had.
    std::vector<CObjectRegistry::Entry> Filed()
    {
        std::vector<CObjectRegistry::Entry> entries = m_Registry->Snapshot();
        std::erase_if(entries, [](const CObjectRegistry::Entry& entry) { return entry.name == "CMessageEngine"; });
        return entries;
    }
};

TEST_F(ObjectRegistrySnapshotTest, CopiesEachEntryWithItsCountAndHoldsTheHeldOnes)
{
    CBaseObject* made = s_CountedFactory.CreateNewObject(nullptr);
    ASSERT_NE(made, nullptr);
    made->SetName("Made");
    // Made without a factory and never held, hence the type "Unknown", the empty class name and
    // the count of 0 expected below.
    CBaseObject unheld("Unheld");
    m_Registry->RegisterObject(&unheld);

    const std::vector<CObjectRegistry::Entry> entries = Filed();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Made");
    EXPECT_EQ(entries[0].type, "SnapshotType");
    EXPECT_EQ(entries[0].className, "SnapshotCounted");
    EXPECT_EQ(entries[0].holdCount, 1) << "the count as it was, without the snapshot's own hold";
    EXPECT_EQ(entries[0].object.Get(), made);
    // The owner's hold plus the one in entries[0].
    EXPECT_EQ(made->GetHoldCount(), 2);
    EXPECT_EQ(entries[1].name, "Unheld");
    EXPECT_EQ(entries[1].type, "Unknown");
    EXPECT_EQ(entries[1].className, "");
    EXPECT_EQ(entries[1].holdCount, 0);
    // Code that reads a snapshot must check for null: an object without holds is listed by name
    // but cannot be reached through its entry.
    EXPECT_EQ(entries[1].object.Get(), nullptr);
    // Brings the count from 2 to 1; the object is destroyed when entries goes out of scope.
    made->ReleaseObject();
}

// The owner's last release while a snapshot holds the object leaves it to
// the snapshot, whose end destroys it, once.
TEST_F(ObjectRegistrySnapshotTest, ObjectReleasedByItsOwnerLivesUntilTheSnapshotGoes)
{
    CBaseObject* made = s_CountedFactory.CreateNewObject(nullptr);
    const int before = Counted::s_Destroyed.load();
    {
        // Its end of scope releases the last hold, so the inner block decides when the object
        // dies.
        const std::vector<CObjectRegistry::Entry> entries = Filed();
        made->ReleaseObject();
        EXPECT_EQ(Counted::s_Destroyed.load(), before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].object->GetName(), "SnapshotCounted");
    }
    EXPECT_EQ(Counted::s_Destroyed.load(), before + 1);
    EXPECT_TRUE(Filed().empty());
}

// An object with no hold to share (here one on the stack) must not be
// given one: giving it back would destroy it.
TEST_F(ObjectRegistrySnapshotTest, ObjectWithoutHoldsSurvivesTheSnapshot)
{
    const int before = Counted::s_Destroyed.load();
    {
        Counted onStack("OnStack");
        m_Registry->RegisterObject(&onStack);
        { const std::vector<CObjectRegistry::Entry> entries = Filed(); }
        // The snapshot was built and destroyed in the line above, so a wrongly taken hold would
        // already have shown as a destruction.
        EXPECT_EQ(Counted::s_Destroyed.load(), before);
        EXPECT_EQ(onStack.GetHoldCount(), 0);
    }
    // The one destruction is the ordinary end of the stack object's scope.
    EXPECT_EQ(Counted::s_Destroyed.load(), before + 1);
}

} // namespace
} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "Probes.h"
#include "norv/object/HoldPtr.h"

#include <gtest/gtest.h>

#include <utility>

namespace lorvat {
namespace {

using test::Lifetimes;
using Counted = test::TrackedMessage;

// The object starts with the one hold its owner has, as from a factory.
class HoldPtrTest : public ::testing::Test {
protected:
    // The default member initialisers have run before this body, so m_Object already exists.
    HoldPtrTest() { m_Object->HoldObject(); }
    ~HoldPtrTest() override
    {
        // A test may have destroyed the object already. One left alive means the owner's hold is
        // still to be given back.
        if (m_Lifetimes.Alive() == 1)
            m_Object->ReleaseObject();
    }

    // Must stay above m_Object, whose initialiser uses it.
    Lifetimes m_Lifetimes;
    Counted* m_Object = new Counted(m_Lifetimes);
};

TEST_F(HoldPtrTest, EveryPointerHoldsOnceAndTheLastHoldDestroys)
{
    {
        HoldPtr<Counted> first(m_Object);
        HoldPtr<Counted> copy = first;
        // The fixture's hold, first and copy make three.
        EXPECT_EQ(m_Object->GetHoldCount(), 3);
        HoldPtr<Counted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(m_Object->GetHoldCount(), 3) << "a move takes no hold";
        first.Reset();
        EXPECT_FALSE(first);
        EXPECT_EQ(m_Object->GetHoldCount(), 2);
        moved = HoldPtr<Counted>();
        EXPECT_EQ(m_Object->GetHoldCount(), 1) << "assignment gives the old hold back";
    }
    EXPECT_EQ(m_Lifetimes.Alive(), 1);
    // Adopt() takes over the fixture's hold without adding one, and the unnamed pointer releases
    // it at the end of the statement.
    HoldPtr<Counted>::Adopt(m_Object);
    EXPECT_EQ(m_Lifetimes.Alive(), 0) << "the adopted hold was the last";
}

TEST_F(HoldPtrTest, DetachHandsTheHoldOver)
{
    // The temporary raises the count to 2, and Detach() leaves that hold for the caller to
    // release.
    Counted* handed = HoldPtr<Counted>(m_Object).Detach();
    EXPECT_EQ(handed, m_Object);
    EXPECT_EQ(m_Object->GetHoldCount(), 2);
    handed->ReleaseObject();
}

TEST_F(HoldPtrTest, TryHoldRefusesAnObjectWhoseLastHoldIsGone)
{
    EXPECT_EQ(HoldPtr<Counted>::TryHold(m_Object).Get(), m_Object);
    EXPECT_EQ(m_Object->GetHoldCount(), 1);

    Lifetimes unheld;
    auto* dying = new Counted(unheld);
    // Never held, so its count is 0, the same as after a last release.
    EXPECT_FALSE(HoldPtr<Counted>::TryHold(dying));
    EXPECT_EQ(dying->GetHoldCount(), 0);
    EXPECT_FALSE(HoldPtr<Counted>::TryHold(nullptr));
    dying->ReleaseObject();
    EXPECT_EQ(unheld.Alive(), 0);
}

} // namespace
} // namespace lorvat

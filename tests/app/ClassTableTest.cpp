// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"

#include "norv/app/ClassTable.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

namespace lorvat::test {
namespace {

// Checks the text table made from a class registry: columns padded to their longest entry, rows
// sorted by class name, and the header alone when nothing is registered.
class Plain : public CComponent {};

using ClassTableTest = PrivateClassRegistryFixture;

TEST_F(ClassTableTest, OneAlignedLinePerClassInNameOrder)
{
    // Registered first yet listed last. As a short 0x8041 is negative, but the table shows its 16
    // bits unsigned; the version keeps its sign.
    ObjectFactoryClass<Plain> zeta("Zeta", "Message", false, static_cast<short>(0x8041), -3, "", "");
    ObjectFactoryClass<Plain> alpha("AlphaComponent", "Component", true, 2, 1, "", "");
    EXPECT_EQ(FormatClassTable(*m_Classes),
              "Class           Type       Singleton  Affinity  Version\n"
              "AlphaComponent  Component  yes        0x2       1\n"
              "Zeta            Message    no         0x8041    -3\n");
}

TEST_F(ClassTableTest, EmptyRegistryGivesTheHeaderAlone)
{
    EXPECT_EQ(FormatClassTable(*m_Classes), "Class  Type  Singleton  Affinity  Version\n");
}

} // namespace
} // namespace lorvat::test

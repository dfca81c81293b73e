// SPDX-License-Identifier: MIT
// Framework errors as std::exception, and what they say of the object they
// are about, beside the texts they have always had.
#include "FrameworkFixture.h"
#include "norv/components/ClassRegistry.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;

ObjectFactoryClass<CComponent> s_Sink("ErrorsSink", "Component", false, 0, 1, "", "");
ObjectFactoryClass<CComponent> s_Source("ErrorsSource", "Component", false, 0, 1, "", "");

TEST(ErrorsAsStdException, EveryFrameworkErrorIsCaughtAsStdExceptionWithItsTextAsWhat)
{
    try {
        throw NotSingletonException("Foo is not a singleton");
    } catch (const std::exception& e) {
        const auto* framework = dynamic_cast<const CExcept*>(&e);
        ASSERT_NE(framework, nullptr) << "still a framework object";
        EXPECT_EQ(std::string(e.what()), const_cast<CExcept*>(framework)->ErrorMessage())
            << "with no subject, what() is the one-line text alone";
        EXPECT_STREQ(framework->Name(), "NotSingletonException");
    }
}

TEST(ErrorsAsStdException, WhatAddsTheSubjectAfterTheUnchangedText)
{
    ObjectNotFound e("The object you requested does not exist");
    const std::string before = e.ErrorMessage();
    e.About("object", "nobody");
    EXPECT_EQ(e.ErrorMessage(), before) << "the Part's text does not change";
    EXPECT_STREQ(e.WhatAsString(), "The object you requested does not exist");
    EXPECT_EQ(std::string(e.what()), before + "-- no object is named \"nobody\"");
    EXPECT_EQ(e.GetSubject(), "nobody");
    const char* first = e.what();
    EXPECT_EQ(e.what(), first) << "an unchanged text keeps its pointer valid";
    ObjectNotFound copy(e);
    EXPECT_EQ(copy.GetSubject(), "nobody") << "a throw copies the subject";
    EXPECT_STREQ(copy.what(), e.what());
}

struct NearCase {
    const char* name;
    std::vector<std::string> expected;
};

void PrintTo(const NearCase& value, std::ostream* stream) { *stream << '"' << value.name << '"'; }

class NearestNamesTest : public ::testing::TestWithParam<NearCase> {};

TEST_P(NearestNamesTest, SuggestsTheCloseNamesNearestFirst)
{
    const std::vector<std::string> registered = {"Sink", "Source", "CEcho", "CMessageBeep", "StringMsg", "StringReply",
                                                 "Sinks"};
    EXPECT_EQ(NearestNames(GetParam().name, registered), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NearestNamesTest,
    ::testing::Values(NearCase{"Sinkk", {"Sink", "Sinks"}}, NearCase{"sink", {"Sink", "Sinks"}},
                      NearCase{"CEcoh", {"CEcho"}}, NearCase{"StringMs", {"StringMsg"}},
                      NearCase{"Zebra", {}}, NearCase{"", {}}, NearCase{"Sink", {"Sinks"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A name pasted by mistake (a megabyte of it) is not compared letter by
// letter with every class: that would take minutes.
TEST(NearestNames, AVeryLongNameIsComparedByItsBeginningOnly)
{
    const std::string huge(1 << 20, 'S');
    std::vector<std::string> registered(300, std::string(200, 'S'));
    registered.push_back("Sink");
    EXPECT_EQ(NearestNames(huge, registered), std::vector<std::string>{std::string(200, 'S')});
    EXPECT_EQ(NearestNames("Sinkk", {huge, "Sink"}), std::vector<std::string>{"Sink"});
}

class ErrorsNameTheObjectTest : public FrameworkFixture {};

TEST_F(ErrorsNameTheObjectTest, LookupsNameTheObjectTheyDidNotFind)
{
    try {
        CComponent::FindComponent("nobody");
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Message:\"The object you requested does not exist\""), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("no object is named \"nobody\""), std::string::npos) << e.what();
    }
    CMessage message("NotAComponentHere");
    message.BaseInitialize(nullptr);
    try {
        m_Registry->FindComponent("NotAComponentHere");
        FAIL() << "nothing thrown";
    } catch (NotAComponent& e) {
        EXPECT_STREQ(e.WhatAsString(), "NotAComponentHereis not a component");
        EXPECT_EQ(e.GetSubject(), "NotAComponentHere");
    }
}

TEST_F(ErrorsNameTheObjectTest, AnUnknownClassGetsTheNearestRegisteredNames)
{
    try {
        CComponent::GetClassRegistry()->CreateObject("ErrorsSinkk", nullptr);
        FAIL() << "nothing thrown";
    } catch (FactoryNotFound& e) {
        EXPECT_STREQ(e.WhatAsString(), "Invalid Factory in CreateObject : ErrorsSinkk");
        EXPECT_EQ(e.GetSubject(), "ErrorsSinkk");
        ASSERT_FALSE(e.GetNearestNames().empty());
        EXPECT_EQ(e.GetNearestNames()[0], "ErrorsSink");
        EXPECT_NE(std::string(e.what()).find("did you mean ErrorsSink"), std::string::npos) << e.what();
    }
    try {
        CComponent::GetSingletonInstance("ErrorsSourc");
        FAIL() << "nothing thrown";
    } catch (FactoryNotFound& e) {
        EXPECT_STREQ(e.WhatAsString(), "ErrorsSourc is an invalid or non-existent factory in GetFactory");
        ASSERT_FALSE(e.GetNearestNames().empty());
        EXPECT_EQ(e.GetNearestNames()[0], "ErrorsSource");
    }
}

TEST_F(ErrorsNameTheObjectTest, AFailedCreationKeepsItsBoxAndSaysTheNearestNamesAfterIt)
{
    EXPECT_EQ(CComponent::CreateComponentExternal("ErrorsSinkk"), nullptr);
    const auto boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Exception -- CreateObject : Exception:FactoryNotFound  Message:\"Invalid Factory in "
                             "CreateObject : ErrorsSinkk\"  At:",
                             0),
              0u);
    EXPECT_NE(m_Output.Debug().find("CreateObject : no class is named \"ErrorsSinkk\"; did you mean ErrorsSink"),
              std::string::npos)
        << m_Output.Debug();
}

} // namespace
} // namespace lorvat

// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>

namespace lorvat {
namespace {

using test::FrameworkFixture;
using test::ProbeComponent;

// Records the name it had while its Initialize() ran.
class Named : public CComponent {
public:
    // Kept apart from GetName() because the name changes after the start: a creation given the
    // name "Chosen" leaves "FrontEndNamed" here.
    std::string nameDuringInitialize;

protected:
    void Initialize() override { nameDuringInitialize = GetName(); }
};

// Throws an exception type that the creation calls handle themselves: the caller gets null and one
// box of text. BreaksOnStart below throws a standard exception for contrast, which passes through
// them.
class RefusesToStart : public CComponent {
protected:
    void Initialize() override { throw SchedulerException("no scheduler for you"); }
};

class BreaksOnStart : public CComponent {
protected:
    void Initialize() override { throw std::runtime_error("not a framework error"); }
};

// Constructing a factory registers its class name, so these namespace-scope objects make the names
// known to CreateObject before a test body runs. The arguments are class name, object type,
// singleton, thread affinity, version, description and usage notes.
ObjectFactoryClass<Named> s_NamedFactory("FrontEndNamed", "Component", false, 2, 1, "", "");
ObjectFactoryClass<CMessage> s_MessageFactory("FrontEndMessage", "Probe", false, 2, 1, "", "");
ObjectFactoryClass<RefusesToStart> s_RefusingFactory("FrontEndRefusing", "Component", false, 2, 1, "", "");
ObjectFactoryClass<BreaksOnStart> s_BreakingFactory("FrontEndBreaking", "Component", false, 2, 1, "", "");
// Registered as a singleton, so a second creation is refused while the first instance lives. The
// test that uses it must release its instance, or the class stays taken.
ObjectFactoryClass<CComponent> s_SingleFactory("FrontEndSingle", "Component", true, 0, 1, "", "");

// Start of the box text for a failed creation, the same whether the call was a static, member or
// free one.
const std::string kPrefix = "Exception -- CreateObject : ";

class FrontEndTest : public FrameworkFixture {};

// -- creation never throws a framework error ----------------------------------------------

struct FailedCreation {
    // Used both as the printed value and as the suffix of the test's name, so labels within a
    // suite must be unique and made of letters and digits.
    const char* label;
    // Takes the calling component so that member calls can go through it; the lambdas for static
    // and free functions ignore it. Their different pointer results convert to the common base.
    std::function<CBaseObject*(CComponent& caller)> create;
    const char* exceptionName;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailedCreation& value, std::ostream* stream) { *stream << value.label; }

class FailedCreationTest : public FrameworkFixture, public ::testing::WithParamInterface<FailedCreation> {};

TEST_P(FailedCreationTest, ReportsTheExceptionTextOnceAndReturnsNull)
{
    CComponent caller("Caller");
    EXPECT_EQ(GetParam().create(caller), nullptr);
    const auto boxes = m_Output.Boxes();
    // An assertion that stops the test, because boxes[0] is read below.
    ASSERT_EQ(boxes.size(), 1u);
    // For the label "SecondSingleton" this gives the prefix, then Exception:RecreatingSingleton,
    // two spaces, Message:"Cannot create a singleton twice", two spaces and At:.
    const std::string expected = kPrefix + "Exception:" + GetParam().exceptionName + "  Message:\"" +
                                 GetParam().message + "\"  At:";
    // A search with rfind from position 0 can match nowhere but at the start, so a result of 0
    // means "starts with". What follows At: is left open, and the next check fixes just the two
    // closing spaces.
    EXPECT_EQ(boxes[0].rfind(expected, 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[0].substr(boxes[0].size() - 2), "  ");
}

// The class name inside this text has to match the one the lambdas below ask for. The text names
// CreateObject even when the call came in through CreateMessage or CreateComponent.
const char* kUnknown = "Invalid Factory in CreateObject : FrontEndNoSuchClass";

INSTANTIATE_TEST_SUITE_P(
    Creations, FailedCreationTest,
    ::testing::Values(
        FailedCreation{"External", [](CComponent&) { return CComponent::CreateComponentExternal("FrontEndNoSuchClass"); },
                       "FactoryNotFound", kUnknown},
        FailedCreation{"ExternalNamed",
                       [](CComponent&) { return CComponent::CreateComponentExternal("FrontEndNoSuchClass", "X"); },
                       "FactoryNotFound", kUnknown},
        FailedCreation{"Member", [](CComponent& c) { return c.CreateObject("FrontEndNoSuchClass"); },
                       "FactoryNotFound", kUnknown},
        FailedCreation{"MemberComponent", [](CComponent& c) { return c.CreateComponent("FrontEndNoSuchClass", "X"); },
                       "FactoryNotFound", kUnknown},
        FailedCreation{"Free", [](CComponent&) { return CreateObject("FrontEndNoSuchClass"); }, "FactoryNotFound",
                       kUnknown},
        FailedCreation{"Message", [](CComponent&) { return CComponent::CreateMessage("FrontEndNoSuchClass"); },
                       "FactoryNotFound", kUnknown},
        // The fixture's engine is the singleton's instance.
        FailedCreation{"SecondSingleton", [](CComponent& c) { return c.CreateComponent("CMessageEngine"); },
                       "RecreatingSingleton", "Cannot create a singleton twice"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FrontEndTest, FrameworkErrorDuringInitialisationIsReportedAndTheObjectDestroyed)
{
    // The class name is known here, so the failure comes from Initialize(), after the object was
    // made and filed. That is why the registry is checked as well as the box.
    EXPECT_EQ(CComponent::CreateComponentExternal("FrontEndRefusing"), nullptr);
    const auto boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(kPrefix + "Exception:SchedulerException  Message:\"no scheduler for you\"", 0), 0u);
    // A half-made object used to stay filed with nobody to release it.
    EXPECT_FALSE(m_Registry->ObjectExists("FrontEndRefusing"));
}

// Regression: naming the first instance let a second one through.
TEST_F(FrontEndTest, SecondInstanceOfASingletonIsRefusedWhateverTheFirstIsCalled)
{
    // The chosen name moves the instance away from its class name in the registry. Looking for a
    // filed object called "FrontEndSingle" would therefore find nothing, and the refusals below
    // have to rest on something other than the name.
    CComponent* first = CComponent::CreateComponentExternal("FrontEndSingle", "MySingle");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CComponent::CreateComponentExternal("FrontEndSingle"), nullptr);
    EXPECT_EQ(CComponent::CreateComponentExternal("FrontEndSingle", "Another"), nullptr);
    const auto boxes = m_Output.Boxes();
    // One box for the unnamed attempt and one for the named attempt; the successful first creation
    // adds none.
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.rfind(kPrefix + "Exception:RecreatingSingleton  Message:\"Cannot create a singleton twice\"", 0),
                  0u)
            << box;
    // Gives up the one hold that creation left, which destroys the instance and frees the class
    // for another creation.
    first->ReleaseObject();
    CComponent* again = CComponent::CreateComponentExternal("FrontEndSingle");
    EXPECT_NE(again, nullptr) << "once the instance is gone, one may be made again";
    if (again)
        again->ReleaseObject();
}

// Asks "Answerer" a question in its own name, then fails to start.
class AsksThenFails : public CComponent {
public:
    // Counting in the constructor and destructor lets the test see the destruction although
    // creation returns null and it never has a pointer to the object.
    AsksThenFails() { ++s_Alive; }
    ~AsksThenFails() noexcept override { --s_Alive; }
    static inline int s_Alive = 0;

protected:
    void Initialize() override
    {
        auto* question = new CMessage("Question");
        question->HoldObject();
        // The lookup throws for an unknown name, so "Answerer" must be filed before this class is
        // created. The question has to be sent before the throw below, so that it is still waiting
        // when its sender is destroyed.
        DispatchMessage(FindComponent("Answerer"), question);
        throw SchedulerException("failed after asking");
    }
};
ObjectFactoryClass<AsksThenFails> s_AsksThenFailsFactory("FrontEndAsksThenFails", "Component", false, 0, 1, "", "");

// Regression: the factory destroyed the object at once, and the answer to its
// question was then queued into freed memory. The question names its sender
// through a link that went empty with it: the answer is dropped and counted.
TEST_F(FrontEndTest, StartThatFailsAfterSendingInItsOwnNameDropsTheAnswers)
{
    // Declared ahead of the component so that it is destroyed after it: the handler refers to it
    // and the tracked answers are built on it.
    test::Lifetimes answers;
    ProbeComponent answerer("Answerer");
    answerer.Filed();
    // The answer is returned with a hold already taken. Nobody receives it in this test, so the
    // count of living answers shows whether that hold was given back.
    answerer.OnMessage([&](CMessage*) -> CMessage* {
        auto* answer = new test::TrackedMessage(answers, "Answer");
        answer->HoldObject();
        return answer;
    });
    EXPECT_EQ(CComponent::CreateComponentExternal("FrontEndAsksThenFails"), nullptr);
    EXPECT_EQ(m_Output.Boxes().size(), 1u);
    EXPECT_EQ(AsksThenFails::s_Alive, 0) << "nothing keeps a component whose start failed";
    EXPECT_FALSE(m_Registry->ObjectExists("FrontEndAsksThenFails"));

    // The question was queued while its sender existed and is handled here, after the sender has
    // gone. The order matters: draining before the failed creation would leave nothing to answer.
    EXPECT_EQ(answerer.Drain(), 1);
    EXPECT_EQ(answers.Alive(), 0) << "the answer to a sender that has gone is dropped";
    EXPECT_EQ(answerer.GetCounters().UndeliveredReplies(), 1u);
}

TEST_F(FrontEndTest, OtherExceptionsPassToTheCaller)
{
    // The exception reaches the caller and no box is shown, yet the object is still taken out of
    // the registry, as with a framework error.
    EXPECT_THROW(CreateObject("FrontEndBreaking"), std::runtime_error);
    EXPECT_TRUE(m_Output.Boxes().empty());
    EXPECT_FALSE(m_Registry->ObjectExists("FrontEndBreaking"));
}

// -- successful creation ------------------------------------------------------------

TEST_F(FrontEndTest, ObjectNameIsGivenAfterInitialisationUnderTheClassName)
{
    CComponent caller("Caller");
    // The cast gives access to the name recorded during the start, and would give null if the
    // factory had made another class.
    auto* object = dynamic_cast<Named*>(caller.CreateObject("FrontEndNamed", "Chosen"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), "Chosen");
    EXPECT_EQ(object->nameDuringInitialize, "FrontEndNamed");
    EXPECT_EQ(CComponent::FindObject("Chosen"), object);
    // Giving the name moves the entry instead of adding a second one, so the class name finds
    // nothing afterwards.
    EXPECT_FALSE(m_Registry->ObjectExists("FrontEndNamed"));
    EXPECT_EQ(object->GetHoldCount(), 1);
    object->ReleaseObject();
    EXPECT_TRUE(m_Output.Boxes().empty());
}

struct CreatorCase {
    const char* label;
    std::function<CBaseObject*(CComponent& caller)> create;
    // True for calls made on a component, which becomes the creator. The static and free calls
    // have no component to record, so the creator is null even though "Caller" exists.
    bool callerIsCreator;
};

void PrintTo(const CreatorCase& value, std::ostream* stream) { *stream << value.label; }

class CreatorTest : public FrameworkFixture, public ::testing::WithParamInterface<CreatorCase> {};

TEST_P(CreatorTest, OnlyMemberCreationRecordsTheCallingComponent)
{
    CComponent caller("Caller");
    CBaseObject* object = GetParam().create(caller);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetCreator(), GetParam().callerIsCreator ? &caller : nullptr);
    object->ReleaseObject();
}

INSTANTIATE_TEST_SUITE_P(
    Creations, CreatorTest,
    ::testing::Values(CreatorCase{"MemberObject", [](CComponent& c) { return c.CreateObject("FrontEndNamed"); }, true},
                      CreatorCase{"MemberComponent",
                                  [](CComponent& c) { return c.CreateComponent("FrontEndNamed", "N"); }, true},
                      CreatorCase{"External", [](CComponent&) { return CComponent::CreateComponentExternal("FrontEndNamed"); },
                                  false},
                      CreatorCase{"Free", [](CComponent&) { return CreateObject("FrontEndNamed", "N"); }, false},
                      CreatorCase{"Message", [](CComponent&) { return CComponent::CreateMessage("FrontEndMessage"); },
                                  false}),
    [](const auto& test) { return std::string(test.param.label); });

// Counts its live instances, to tell whether a creation of the wrong kind
// left one behind.
template <class Base>
class Counted : public Base {
public:
    Counted() { ++s_Alive; }
    ~Counted() noexcept override { --s_Alive; }
    // A static member of a class template exists once per instantiation, so components and
    // messages are counted separately.
    static inline int s_Alive = 0;
};
ObjectFactoryClass<Counted<CComponent>> s_CountedComponentFactory("FrontEndCountedComponent", "Component", false,
                                                                   0, 1, "", "");
ObjectFactoryClass<Counted<CMessage>> s_CountedMessageFactory("FrontEndCountedMessage", "Probe", false, 2, 1, "",
                                                               "");

struct WrongKind {
    const char* label;
    std::function<CBaseObject*(CComponent& caller)> create;
    const char* className;
    // Joined with className to form the expected debug text: "FrontEndCountedComponent" is not a
    // message.
    const char* kind;
};

void PrintTo(const WrongKind& value, std::ostream* stream) { *stream << value.label; }

class WrongKindTest : public FrameworkFixture, public ::testing::WithParamInterface<WrongKind> {};

// Regression: the object made was lost with its hold, still filed.
TEST_P(WrongKindTest, GivesNullAndReleasesWhatWasMade)
{
    // Alive while the registry is checked for being empty below: a component that is merely
    // constructed is not filed.
    CComponent caller("Caller");
    EXPECT_EQ(GetParam().create(caller), nullptr);
    EXPECT_EQ(Counted<CComponent>::s_Alive, 0);
    EXPECT_EQ(Counted<CMessage>::s_Alive, 0);
    EXPECT_TRUE(FiledNames().empty());
    // A class of the wrong kind is no exception, so it shows no box; the explanation goes to the
    // debug output instead.
    EXPECT_TRUE(m_Output.Boxes().empty());
    EXPECT_NE(m_Output.Debug().find(std::string("\"") + GetParam().className + "\" is not " + GetParam().kind),
              std::string::npos)
        << m_Output.Debug();
}

INSTANTIATE_TEST_SUITE_P(
    Creations, WrongKindTest,
    ::testing::Values(
        WrongKind{"MessageOfAComponentClass",
                  [](CComponent&) { return CComponent::CreateMessage("FrontEndCountedComponent"); },
                  "FrontEndCountedComponent", "a message"},
        WrongKind{"NamedMessageOfAComponentClass",
                  [](CComponent&) { return CComponent::CreateMessage("FrontEndCountedComponent", "Kept"); },
                  "FrontEndCountedComponent", "a message"},
        WrongKind{"ComponentOfAMessageClass",
                  [](CComponent& c) { return c.CreateComponent("FrontEndCountedMessage", "Kept"); },
                  "FrontEndCountedMessage", "a component"},
        WrongKind{"ExternalComponentOfAMessageClass",
                  [](CComponent&) { return CComponent::CreateComponentExternal("FrontEndCountedMessage"); },
                  "FrontEndCountedMessage", "a component"}),
    [](const auto& test) { return std::string(test.param.label); });

// -- lookups ------------------------------------------------------------------------

TEST_F(FrontEndTest, LookupsFindObjectsAndThrowForUnknownNames)
{
    CMessage* message = CComponent::CreateMessage("FrontEndMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(CComponent::FindObject("FrontEndMessage"), message);
    // Unlike the registry's own lookup, a non-component gives null here.
    EXPECT_EQ(CComponent::FindComponent("FrontEndMessage"), nullptr);
    // The probe shares the registry with the message above, so the null for "FrontEndMessage" and
    // the pointer for "Probe" come from the kind of object found, while an unknown name throws.
    ProbeComponent probe("Probe");
    probe.Filed();
    EXPECT_EQ(CComponent::FindComponent("Probe"), &probe);
    EXPECT_THROW(CComponent::FindObject("FrontEndNothing"), ObjectNotFound);
    EXPECT_THROW(CComponent::FindComponent("FrontEndNothing"), ObjectNotFound);
    message->ReleaseObject();
}

} // namespace
} // namespace lorvat

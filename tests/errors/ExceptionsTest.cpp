// SPDX-License-Identifier: MIT
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Component.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>

namespace lorvat {
namespace {

// Goes through operator<< itself, so the tests compare the exact text the operator writes,
// including its trailing spaces.
std::string Printed(const CExcept& e)
{
    std::ostringstream stream;
    stream << e;
    return stream.str();
}

// The text every exception without component or context prints.
std::string PlainText(const std::string& name, const std::string& message, const CExcept& e)
{
    // The stamp differs on every run, so it is taken from the exception under test; the rest is
    // fixed. Each piece ends in two spaces: name "Undefined" and message "raw" give
    // Exception:Undefined, two spaces, Message:"raw", two spaces, At: with the stamp, and two more
    // spaces.
    return "Exception:" + name + "  Message:\"" + message + "\"  At:" + e.WhenStr() + "  ";
}

TEST(CExceptTest, DefaultExceptionIsUndefinedErrorWithCodeOne)
{
    CExcept e;
    EXPECT_STREQ(e.Name(), "Undefined");
    EXPECT_EQ(e.GetType(), "Unknown");
    EXPECT_STREQ(e.WhatAsString(), "Undefined Error");
    // What() is the numeric code, unlike the text that what() of std::exception returns; the text
    // comes from WhatAsString().
    EXPECT_EQ(e.What(), 1);
    EXPECT_EQ(e.Where(), nullptr);
    EXPECT_STREQ(e.Context(), "");
    EXPECT_FALSE(e.IsInitialized());
    EXPECT_EQ(Printed(e), PlainText("Undefined", "Undefined Error", e));
}

TEST(CExceptTest, CodeGivenToTheConstructorIsKept)
{
    // 42 differs from the default code 1, so a constructor that ignored its argument would fail
    // here.
    CExcept e(static_cast<ERRORCODE>(42), "custom");
    EXPECT_EQ(e.What(), 42);
    EXPECT_STREQ(e.WhatAsString(), "custom");
}

// -- the twelve classes -------------------------------------------------------------

struct ExceptionClass {
    // Serves both as the expected Name() and as the suffix of the GoogleTest case name, so it must
    // be unique and hold only letters, digits and underscores.
    const char* name;
    // The caller owns the returned object. It is deleted through a CExcept pointer, which requires
    // CExcept to have a virtual destructor.
    std::function<CExcept*()> makeDefault;
    // Throws the class by value with the given message and component.
    std::function<void(const std::string&, const CComponent*)> raise;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExceptionClass. Without it, a failing case would show the parameter as raw bytes instead of the
// class name.
void PrintTo(const ExceptionClass& value, std::ostream* stream) { *stream << value.name; }

// Hides the type E behind two std::function members, so that one parameterized suite can run over
// unrelated constructors. E must derive from CExcept, be default constructible, and accept a
// message and a component pointer.
template <class E>
ExceptionClass Class(const char* name)
{
    // The throw expression has the static type E, so the whole derived object is thrown. Throwing
    // through a CExcept reference instead would slice it to the base.
    return {name, [] { return new E(); },
            [](const std::string& message, const CComponent* where) { throw E(message, where); }};
}

class ExceptionClassTest : public ::testing::TestWithParam<ExceptionClass> {};

// The derived classes differ from a plain CExcept here: their default message is empty, not
// "Undefined Error", while the code stays 1.
TEST_P(ExceptionClassTest, CarriesItsClassNameAndAnEmptyDefaultMessage)
{
    std::unique_ptr<CExcept> e(GetParam().makeDefault());
    EXPECT_STREQ(e->Name(), GetParam().name);
    EXPECT_STREQ(e->WhatAsString(), "");
    EXPECT_EQ(e->What(), 1);
    EXPECT_STREQ(e->Context(), "");
    EXPECT_EQ(e->Where(), nullptr);
    // Two quotes side by side: the empty message.
    EXPECT_EQ(Printed(*e), PlainText(GetParam().name, "", *e));
}

TEST_P(ExceptionClassTest, ThrownByValueIsCaughtAsCExceptWithItsNameAndMessage)
{
    // Declared outside the try block so that it is still alive in the handler, which compares its
    // address and prints its name.
    CComponent thrower("Thrower");
    try {
        GetParam().raise("went wrong", &thrower);
        // Reached only if raise returns normally; without it, a class that never throws would pass
        // unnoticed.
        FAIL() << "nothing thrown";
    } catch (CExcept& e) {
        EXPECT_STREQ(e.Name(), GetParam().name);
        EXPECT_EQ(e.Where(), &thrower);
        EXPECT_EQ(e.What(), 1);
        // No context was given, so the whole Context piece is missing. An empty message, by
        // contrast, still prints its two quotes.
        EXPECT_EQ(Printed(e), "Exception:" + std::string(GetParam().name) +
                                  "  from:Thrower  Message:\"went wrong\"  At:" + e.WhenStr() + "  ");
    }
}

// Each entry gives the class as a type and again as text, and the tests compare that text with
// Name(). Twelve entries and two tests make 24 cases; a new exception class is covered by adding
// one entry.
INSTANTIATE_TEST_SUITE_P(AllClasses, ExceptionClassTest,
                         ::testing::Values(Class<BadCopyOverSmartPointer>("BadCopyOverSmartPointer"),
                                           Class<BadCastException>("BadCastException"),
                                           Class<FactoryNotFound>("FactoryNotFound"),
                                           Class<MemAllocException>("MemAllocException"),
                                           Class<WindowsException>("WindowsException"),
                                           Class<LoadDLLError>("LoadDLLError"),
                                           Class<RegisterEntryNotFound>("RegisterEntryNotFound"),
                                           Class<ObjectNotFound>("ObjectNotFound"),
                                           Class<NotAComponent>("NotAComponent"),
                                           Class<RecreatingSingleton>("RecreatingSingleton"),
                                           Class<NotSingletonException>("NotSingletonException"),
                                           Class<SchedulerException>("SchedulerException")),
                         [](const auto& test) { return std::string(test.param.name); });

// -- the text, piece by piece ---------------------------------------------------------

TEST(ExceptionTextTest, ThrowingComponentAndContextAppearInTheirPlaces)
{
    CComponent thrower("Thrower");
    CExcept e("broken", &thrower, "while loading");
    // With all pieces present the order is name, component, message, context, stamp.
    EXPECT_EQ(Printed(e), "Exception:Undefined  from:Thrower  Message:\"broken\"  Context:while loading  At:" +
                              e.WhenStr() + "  ");
}

TEST(ExceptionTextTest, SetThrowingClassAddsTheFromPieceAfterTheName)
{
    CComponent thrower("Thrower");
    FactoryNotFound e("Invalid Factory in CreateObject : Foo");
    EXPECT_EQ(Printed(e).find("from:"), std::string::npos);
    e.SetThrowingClass(&thrower);
    EXPECT_EQ(e.Where(), &thrower);
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
    // stamp after At: is left out of the comparison.
    EXPECT_EQ(Printed(e).rfind("Exception:FactoryNotFound  from:Thrower  Message:\"Invalid Factory in "
                               "CreateObject : Foo\"  At:",
                               0),
              0u);
}

TEST(ExceptionTextTest, ErrorMessageIsTheStreamTextWithoutLineBreak)
{
    CComponent thrower("Thrower");
    ObjectNotFound e("The object you requested does not exist", &thrower);
    const std::string text = e.ErrorMessage();
    EXPECT_EQ(text, Printed(e));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The separator also follows the last piece, so the text ends in two spaces after the stamp.
    EXPECT_EQ(text.substr(text.size() - 2), "  ");
}

TEST(ExceptionTextTest, StreamIsReturnedForChaining)
{
    CExcept e("first");
    std::ostringstream stream;
    stream << e << "|after";
    EXPECT_EQ(stream.str(), Printed(e) + "|after");
}

TEST(ExceptionTextTest, StampIsTheLongLocalDateAndTimeOfConstruction)
{
    const CHighTime before = CHighTime::GetPresentTime();
    CExcept e;
    const CHighTime after = CHighTime::GetPresentTime();
    EXPECT_EQ(e.When().GetStatus(), CHighTime::valid);
    // The negated comparisons allow equality, since the clock may not advance between two
    // readings.
    EXPECT_FALSE(e.When() < before);
    EXPECT_FALSE(after < e.When());

    char buffer[128];
    // This must be an ASSERT: the next check reads buffer, which is uninitialized until Format has
    // filled it.
    ASSERT_NE(e.When().Format(buffer, sizeof buffer, "%#c"), nullptr);
    EXPECT_EQ(e.WhenStr(), buffer);
    // The long form writes the year in full.
    EXPECT_NE(e.WhenStr().find(std::to_string(e.When().GetYear())), std::string::npos) << e.WhenStr();
}

// A derived class that overrides WhatAsString changes the message piece.
struct DescribedError : CExcept {
    using CExcept::CExcept;
    const char* WhatAsString() const override { return "described"; }
};

TEST(ExceptionTextTest, MessagePieceComesThroughTheVirtualWhatAsString)
{
    // "raw" is passed to the constructor but must not appear; an operator<< that read the stored
    // message directly would print it.
    DescribedError e("raw");
    EXPECT_EQ(Printed(e), PlainText("Undefined", "described", e));
}

// -- copies -------------------------------------------------------------------------

TEST(ExceptionCopyTest, CopyKeepsTheStampNameMessageContextAndCode)
{
    CComponent thrower("Thrower");
    // Every value here differs from its default, so a member the copy constructor forgot would
    // show up in the checks below.
    CExcept source(static_cast<ERRORCODE>(7), "message", &thrower, "context");
    source.InitName("Renamed");
    // Copy only once the clock has moved on, so a fresh stamp would differ.
    while (CHighTime::GetPresentTime() == source.When())
        std::this_thread::yield();
    CExcept copy(source);
    EXPECT_TRUE(copy.When() == source.When());
    EXPECT_EQ(copy.WhenStr(), source.WhenStr());
    EXPECT_STREQ(copy.Name(), "Renamed");
    EXPECT_STREQ(copy.WhatAsString(), "message");
    EXPECT_STREQ(copy.Context(), "context");
    EXPECT_EQ(copy.What(), 7);
    EXPECT_EQ(copy.Where(), &thrower);
    EXPECT_EQ(copy.ErrorMessage(), source.ErrorMessage());
}

TEST(ExceptionCopyTest, CopyOfADerivedExceptionKeepsItsClassName)
{
    NotSingletonException source("X is not a singleton");
    NotSingletonException copy(source);
    EXPECT_STREQ(copy.Name(), "NotSingletonException");
    EXPECT_TRUE(copy.When() == source.When());
    EXPECT_EQ(copy.GetType(), "Unknown");
    // Copying by itself takes no hold on the new object.
    EXPECT_EQ(copy.GetHoldCount(), 0);
}

TEST(ExceptionCopyTest, CaughtExceptionKeepsTheStampOfTheRaiseSite)
{
    // Declared outside the try block so that the handler can compare against it.
    CHighTime raised;
    try {
        SchedulerException e("Attaching component to more than one scheduler");
        raised = e.When();
        // Throwing a named local creates the exception object by copy or move, unless the compiler
        // elides it. A constructor that took a fresh stamp would record the moment of the throw
        // instead of the construction.
        throw e;
    } catch (CExcept& caught) {
        EXPECT_TRUE(caught.When() == raised);
        EXPECT_STREQ(caught.Name(), "SchedulerException");
    }
}

} // namespace
} // namespace lorvat

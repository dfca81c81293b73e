// SPDX-License-Identifier: MIT
// Framework errors as std::exception, and what they say of the object they
// are about, beside the texts they have always had.
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/components/ClassRegistry.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Creation.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/Requests.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;

// Checks that framework errors can be caught as std::exception and that what() adds the missing
// name and its nearest matches to the older text. NearestNames is first tried on plain lists, then
// compared with a slow count of edits on random names. The fixture tests go through real look-ups:
// a failed one throws an error holding the name asked for, and the matches come from the live
// objects or the registered classes. These two static factories are registered before the tests
// run and give the misspelt class names something close to find.
ObjectFactoryClass<CComponent> s_Sink("ErrorsSink", "Component", false, 0, 1, "", "");
ObjectFactoryClass<CComponent> s_Source("ErrorsSource", "Component", false, 0, 1, "", "");

TEST(ErrorsAsStdException, EveryFrameworkErrorIsCaughtAsStdExceptionWithItsTextAsWhat)
{
    try {
        throw NotSingletonException("Foo is not a singleton");
    } catch (const std::exception& e) {
        // The cast back from std::exception shows that a handler catching the standard type can
        // still reach the framework's own members.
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
    // The first argument is the kind and the second the name; together they become the sentence
    // that what() puts after "-- ".
    e.About("object", "nobody");
    EXPECT_EQ(e.ErrorMessage(), before) << "the Part's text does not change";
    EXPECT_STREQ(e.WhatAsString(), "The object you requested does not exist");
    EXPECT_EQ(std::string(e.what()), before + "-- no object is named \"nobody\"");
    EXPECT_EQ(e.GetSubject(), "nobody");
    const char* first = e.what();
    // EXPECT_EQ on two char pointers compares addresses, not letters, so this fails if a second
    // call to what() moves the text.
    EXPECT_EQ(e.what(), first) << "an unchanged text keeps its pointer valid";
    // Subject and text must survive copying, because a thrown object may be copied on its way to
    // the handler; the texts are compared by content, as the copy may keep its own buffer.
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

// A change of case costs less than another edit, so "sink" reaches "Sink" first and "Sinks" after
// it. "CEcoh" is two changed letters from "CEcho", just within the limit for a short name. A name
// that is itself registered is not suggested back, so "Sink" gives "Sinks" alone. The empty name
// needs a label of its own, since googletest refuses an empty parameter name.
INSTANTIATE_TEST_SUITE_P(
    Names, NearestNamesTest,
    ::testing::Values(NearCase{"Sinkk", {"Sink", "Sinks"}}, NearCase{"sink", {"Sink", "Sinks"}},
                      NearCase{"CEcoh", {"CEcho"}}, NearCase{"StringMs", {"StringMsg"}},
                      NearCase{"Zebra", {}}, NearCase{"", {}}, NearCase{"Sink", {"Sinks"}}),
    [](const auto& info) { return std::string(info.param.name[0] ? info.param.name : "EmptyName"); });

// A name pasted by mistake (a megabyte of it) is not compared letter by
// letter with every class: that would take minutes.
TEST(NearestNames, AVeryLongNameIsComparedByItsBeginningOnly)
{
    const std::string huge(1 << 20, 'S');
    std::vector<std::string> registered(300, std::string(200, 'S'));
    registered.push_back("Sink");
    // The 200-letter name is the beginning of the huge one and so counts as near despite the gap
    // in length; its 300 copies must come back as one suggestion.
    EXPECT_EQ(NearestNames(huge, registered), std::vector<std::string>{std::string(200, 'S')});
    // Now the huge name is among the candidates: it must drop out without hiding "Sink", which is
    // one letter short of the wanted name.
    EXPECT_EQ(NearestNames("Sinkk", {huge, "Sink"}), std::vector<std::string>{"Sink"});
}

// The search works out only the cells near the diagonal and gives up on a
// name once a row is past the limit; a count of edits over every pair of
// letters is the oracle, on random names of few letters, so that many are
// near the limit.
TEST(NearestNames, AgreesWithACountOfEditsOverEveryPairOfLetters)
{
    // Fills the whole edit-distance table in half edits, so that a change of case can cost 1 while
    // an insertion, a removal or another change of letter costs 2. From "sink" to "Sinks" is 1 + 2
    // = 3.
    auto halfEdits = [](const std::string& a, const std::string& b) {
        std::vector<std::vector<size_t>> cost(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i)
            for (size_t j = 0; j <= b.size(); ++j) {
                if (i == 0 || j == 0) {
                    // On the border one of the two beginnings is empty, so the other's letters are
                    // all inserted or removed, at 2 apiece.
                    cost[i][j] = 2 * (i + j);
                    continue;
                }
                const size_t change = a[i - 1] == b[j - 1] ? 0 : std::tolower(a[i - 1]) == std::tolower(b[j - 1]) ? 1 : 2;
                cost[i][j] = std::min({cost[i - 1][j] + 2, cost[i][j - 1] + 2, cost[i - 1][j - 1] + change});
            }
        return cost[a.size()][b.size()];
    };
    // The seed is fixed so that a failing round can be repeated with the same names.
    std::mt19937 random(23);
    auto randomName = [&](size_t longest) {
        std::string name(std::uniform_int_distribution<size_t>(0, longest)(random), ' ');
        for (char& letter : name)
            letter = "abAB"[std::uniform_int_distribution<int>(0, 3)(random)];
        return name;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string wanted = randomName(10);
        std::vector<std::string> candidates;
        for (int i = 0; i < 12; ++i)
            candidates.push_back(randomName(12));
        // The limit is two edits, or a third of the wanted length when that is more: 4 half edits
        // up to eight letters, 6 for nine or ten.
        const size_t limit = 2 * std::max<size_t>(2, wanted.size() / 3);
        std::vector<std::pair<size_t, std::string>> near;
        for (const std::string& candidate : candidates) {
            if (candidate == wanted || candidate.empty())
                continue;
            // An empty wanted name is kept out here because it begins every candidate and would
            // make them all near. It goes through halfEdits instead, where only names of one or
            // two letters stay within 4.
            const bool prefix = !wanted.empty() && (candidate.rfind(wanted, 0) == 0 || wanted.rfind(candidate, 0) == 0);
            const size_t gap = std::max(candidate.size(), wanted.size()) - std::min(candidate.size(), wanted.size());
            // A name that begins the other is near at any length: "ab" and "abABabAB" differ by 12
            // half edits, which is cut to the limit of 4, so the pair stays but sorts behind
            // closer names.
            const size_t distance = prefix ? std::min(limit, 2 * gap) : halfEdits(wanted, candidate);
            if (distance <= limit)
                near.emplace_back(distance, candidate);
        }
        // Pairs sort by distance and then by name, which settles the order of equally close
        // candidates.
        std::sort(near.begin(), near.end());
        std::vector<std::string> expected;
        // Short names from four letters often repeat, so duplicates are passed over before the cut
        // at three.
        for (const auto& [distance, candidate] : near)
            if (expected.size() < 3 && std::find(expected.begin(), expected.end(), candidate) == expected.end())
                expected.push_back(candidate);
        ASSERT_EQ(NearestNames(wanted, candidates), expected) << "\"" << wanted << "\" in round " << round;
    }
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
    // A message is an object but no component. It is filed under its name first, so that the
    // look-up finds it and fails on its kind, not with ObjectNotFound.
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

// The nearest names of what a failed look-up raised, read once it is caught.
template <class Call>
std::vector<std::string> NearestAfter(Call call, std::string* what = nullptr)
{
    try {
        call();
    } catch (const ObjectNotFound& e) {
        // The text is copied while the error still exists, since the pointer from what() does not
        // outlive it.
        if (what)
            *what = e.what();
        return e.GetNearestNames();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

TEST_F(ErrorsNameTheObjectTest, AnUnknownObjectNameGetsTheNearestLiveNamesOnEveryLookup)
{
    test::ProbeComponent tally("tally");
    tally.Filed();
    // A second live name, too far from "tallly" to be suggested, shows that the list is filtered.
    test::ProbeComponent other("Summary");
    other.Filed();
    // The calls are stored as functions so that they throw inside the try block of NearestAfter,
    // not here.
    const std::pair<const char*, std::function<void()>> lookups[] = {
        {"FindObject", [this] { m_Registry->FindObject("tallly"); }},
        {"FindComponent", [] { CComponent::FindComponent("tallly"); }},
        {"Dispatch", [] { Dispatch("tallly", MakeMessage<CMessage>()); }},
        {"SendRequest", [] { SendRequest("tallly", MakeMessage<CMessage>()); }},
    };
    for (const auto& [path, lookup] : lookups) {
        SCOPED_TRACE(path);
        std::string what;
        EXPECT_EQ(NearestAfter(lookup, &what), std::vector<std::string>{"tally"});
        EXPECT_NE(what.find("Message:\"The object you requested does not exist\""), std::string::npos);
        EXPECT_NE(what.find("-- no object is named \"tallly\"; did you mean tally?"), std::string::npos) << what;
    }
    EXPECT_EQ(NearestAfter([] { CComponent::FindComponent("Zebra"); }), std::vector<std::string>{});
}

// A name whose only object is being destroyed would fail a send too.
TEST_F(ErrorsNameTheObjectTest, AnObjectWhoseLastHoldHasGoneIsNotSuggested)
{
    test::ProbeComponent lying("Lying");
    lying.Filed();
    // Created with new because releasing the last hold deletes it.
    auto* dying = new test::ProbeComponent("Dying");
    dying->Filed();
    // This is the hold that the handler gives up.
    dying->HoldObject();
    std::vector<std::string> nearest;
    dying->OnMessage([&](CMessage*) -> CMessage* {
        dying->ReleaseObject(); // its deletion waits for this handler
        nearest = NearestAfter([this] { m_Registry->FindObject("Dyingg"); });
        return nullptr;
    });
    dying->EnqueueMessage(MakeMessage<CMessage>().Detach());
    // The handler runs within this call and the deletion follows it, so dying must not be used
    // afterwards. "Dying" is one letter from "Dyingg" and would have come before "Lying", which is
    // two edits away, had it still been offered.
    dying->HandleNextMessage();
    EXPECT_EQ(nearest, std::vector<std::string>{"Lying"});
}

// The names are searched when the error is read: raising costs no search,
// and the error may be read after the registry has gone.
TEST_F(ErrorsNameTheObjectTest, TheNearestObjectNamesAreFoundWhenFirstRead)
{
    // Keeps a copy of the error beyond its handler, so that the registry can change before the
    // names are first read.
    std::optional<ObjectNotFound> raised;
    try {
        m_Registry->FindObject("tallly");
    } catch (const ObjectNotFound& e) {
        raised.emplace(e);
    }
    ASSERT_TRUE(raised);
    ObjectNotFound& early = *raised;
    // Copied before anything has read the names, so late has no stored result and must search for
    // itself later. By then the registry is gone, while early still has what it found.
    ObjectNotFound late = early;
    // Filed after the error was raised: finding it shows that the search happens on reading, not
    // on throwing.
    test::ProbeComponent tally("tally");
    tally.Filed();
    EXPECT_EQ(early.GetNearestNames(), std::vector<std::string>{"tally"});
    const std::string firstText = early.what();
    tally.SetName("renamed");
    EXPECT_EQ(early.what(), firstText) << "once found, the names stay";

    NorvTestAccess::DestroyObjectRegistry(m_Registry);
    m_Registry = nullptr;
    EXPECT_TRUE(late.GetNearestNames().empty()) << "no registry, no names";
    EXPECT_STREQ(late.Detail().c_str(), "no object is named \"tallly\"");
    // A registry is put back before tally is destroyed and the fixture is torn down, both of which
    // come after this line.
    m_Registry = NorvTestAccess::CreateObjectRegistry();
}

TEST_F(ErrorsNameTheObjectTest, AnUnknownClassGetsTheNearestRegisteredNames)
{
    try {
        CComponent::GetClassRegistry()->CreateObject("ErrorsSinkk", nullptr);
        FAIL() << "nothing thrown";
    } catch (FactoryNotFound& e) {
        EXPECT_STREQ(e.WhatAsString(), "Invalid Factory in CreateObject : ErrorsSinkk");
        EXPECT_EQ(e.GetSubject(), "ErrorsSinkk");
        // Stops the test on an empty list, which the index below could not read.
        ASSERT_FALSE(e.GetNearestNames().empty());
        // Just the first name is checked, so another registered class that is also close does not
        // break the test.
        EXPECT_EQ(e.GetNearestNames()[0], "ErrorsSink");
        EXPECT_NE(std::string(e.what()).find("did you mean ErrorsSink"), std::string::npos) << e.what();
    }
    try {
        // The singleton route has its own wording for the failure but must offer suggestions in
        // the same way.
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
    // This entry point reports the failure in a message box and returns null instead of letting
    // the error out.
    EXPECT_EQ(CComponent::CreateComponentExternal("ErrorsSinkk"), nullptr);
    const auto boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind from position 0 gives 0 only if the box starts with this text; whatever follows "At:"
    // is left unchecked.
    EXPECT_EQ(boxes[0].rfind("Exception -- CreateObject : Exception:FactoryNotFound  Message:\"Invalid Factory in "
                             "CreateObject : ErrorsSinkk\"  At:",
                             0),
              0u);
    // The suggestions go to the debug output, so the wording of the box stays as it was.
    EXPECT_NE(m_Output.Debug().find("CreateObject : no class is named \"ErrorsSinkk\"; did you mean ErrorsSink"),
              std::string::npos)
        << m_Output.Debug();
}

} // namespace
} // namespace lorvat

// SPDX-License-Identifier: MIT
// Held creation, and sending and requesting from outside any component. The
// target is serviced by hand on the test's thread, so the order is exact; the
// request's wait runs on real threads in the scheduling tests.
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/messaging/Creation.h"
#include "norv/messaging/Requests.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lorvat {
namespace {

using namespace std::chrono_literals;
using test::FrameworkFixture;
using test::Lifetimes;
using test::ProbeComponent;
using test::TrackedMessage;

ObjectFactoryClass<StringMsg> s_Text("RequestsText", "Message", false, 2, 1, "", "");
ObjectFactoryClass<CComponent> s_Plain("RequestsPlain", "Component", false, 0, 1, "", "");

class RequestsTest : public FrameworkFixture {
protected:
    // A target filed under "Target" that answers every message with a
    // tracked reply.
    ProbeComponent* Target()
    {
        m_Target.OnMessage([this](CMessage*) { return HoldPtr<CMessage>(new TrackedMessage(m_Replies, "Reply")).Detach(); });
        return m_Target.Filed();
    }
    Lifetimes m_Replies;
    Lifetimes m_Requests;
    ProbeComponent m_Target{"Target"};
};

TEST_F(RequestsTest, HeldCreationHandsOutTheOneHoldOfTheClassAskedFor)
{
    HoldPtr<StringMsg> text = Create<StringMsg>("RequestsText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetHoldCount(), 1);
    EXPECT_EQ(text->GetName(), "RequestsText");
    EXPECT_FALSE(Create<StringMsg>("RequestsNoSuchClass")) << "a failed creation is empty (and reported)";
    EXPECT_EQ(m_Output.Boxes().size(), 1u);
    // Made, but not of the class asked for: released, not leaked.
    EXPECT_FALSE(Create<CComponent>("RequestsText"));
    EXPECT_NE(m_Output.Debug().find("\"RequestsText\" is not a lorvat::CComponent; the object made for it is released"),
              std::string::npos)
        << m_Output.Debug();
    auto made = MakeMessage<TrackedMessage>(m_Requests, "Made");
    EXPECT_EQ(made->GetHoldCount(), 1);
    made.Reset();
    EXPECT_EQ(m_Requests.Alive(), 0);
}

TEST_F(RequestsTest, TheReplyToARequestComesBackToItsWaiter)
{
    ProbeComponent* target = Target();
    PendingReply pending = SendRequest("Target", MakeMessage<TrackedMessage>(m_Requests, "Question"));
    EXPECT_FALSE(pending.Wait(0ms)) << "nothing handled yet";
    EXPECT_TRUE(pending.IsPending());
    EXPECT_EQ(target->Drain(), 1);
    HoldPtr<CMessage> reply = pending.Wait(0ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetName(), "Reply");
    EXPECT_EQ(reply->GetSender(), target);
    EXPECT_FALSE(pending.IsPending());
    EXPECT_FALSE(pending.Wait(0ms)) << "a reply is taken once";
    EXPECT_EQ(m_Requests.Alive(), 0);
    reply.Reset();
    EXPECT_EQ(m_Replies.Alive(), 0);
}

// Both ways a reply can come late: after the requester has gone (the link
// refuses it), and into the requester's queue while it is being abandoned.
TEST_F(RequestsTest, AReplyAfterTheWaiterGaveUpIsDroppedAndCounted)
{
    ProbeComponent* target = Target();
    {
        PendingReply abandoned = SendRequest(target, MakeMessage<CMessage>("Question"));
    }
    target->Drain();
    EXPECT_EQ(target->GetCounters().UndeliveredReplies(), 1u);
    EXPECT_EQ(m_Replies.Alive(), 0);

    PendingReply unread = SendRequest(target, MakeMessage<CMessage>("Question"));
    target->Drain();
    EXPECT_EQ(m_Replies.Alive(), 1) << "waiting in the requester";
    unread.Abandon();
    EXPECT_EQ(target->GetCounters().UndeliveredReplies(), 2u);
    EXPECT_EQ(m_Replies.Alive(), 0);
}

TEST_F(RequestsTest, SendingByNameFromOutsideHoldsTheTargetAndNamesARefusedName)
{
    ProbeComponent* target = Target();
    Dispatch("Target", MakeMessage<TrackedMessage>(m_Requests, "Sent"));
    EXPECT_EQ(target->QueuedMessageCount(), 1u);
    EXPECT_EQ(target->Drain(), 1);
    EXPECT_EQ(m_Replies.Alive(), 0) << "a reply to no sender is released";
    try {
        Dispatch("Nobody", MakeMessage<TrackedMessage>(m_Requests, "Lost"));
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no object is named \"Nobody\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(m_Requests.Alive(), 0) << "the held message is released with the refusal";
    auto* raw = new TrackedMessage(m_Requests, "Raw");
    raw->HoldObject();
    EXPECT_THROW(Dispatch("Nobody", raw), ObjectNotFound);
    EXPECT_EQ(raw->GetHoldCount(), 1) << "a raw message stays the caller's";
    raw->ReleaseObject();
    CComponent* plain = CComponent::CreateComponentExternal("RequestsPlain");
    CMessage* notAComponent = CComponent::CreateMessage("RequestsText");
    EXPECT_THROW(SendRequest("RequestsText", HoldPtr<CMessage>::Adopt(notAComponent)), NotAComponent);
    plain->ReleaseObject();
}

} // namespace
} // namespace lorvat

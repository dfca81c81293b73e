// SPDX-License-Identifier: MIT
// Messages through the envelope and back, without a server; and the
// settings' sources.
#include "remote/Envelope.h"
#include "remote/MessageCodec.h"
#include "remote/MessageTranscoder.h"
#include "remote/RemotePingMsg.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/Component.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace norv::remote::test {
namespace {

using lorvat::CMessage;
using Held = lorvat::HoldPtr<CMessage>;

// A user's message class, made to travel by one line.
class CountedTextMsg : public CMessage {
public:
    int32_t m_Count = 0;
    std::string m_Text;
};
lorvat::ObjectFactoryClass<CountedTextMsg> s_CountedTextFactory("CountedTextMsg", "Message", false, 2, 1, "test",
                                                                 "test");
const RemoteCodec<FieldCodec<CountedTextMsg, &CountedTextMsg::m_Count, &CountedTextMsg::m_Text>>
    s_CountedTextCodec("CountedTextMsg");

// The message as the other node would re-create it: encoded, framed,
// unframed and decoded.
Held Travel(CMessage& message)
{
    Envelope out;
    if (MessageTranscoder::EncodeInto(message, out) != DropReason::None)
        return Held();
    out.target = "CEcho";
    out.senderNode = "a";
    const std::string bytes = out.Encode();
    Envelope in;
    std::string error;
    if (!Envelope::Decode(bytes.data(), bytes.size(), in, error))
        return Held();
    EXPECT_EQ(in.target, "CEcho");
    EXPECT_EQ(in.messageId, message.GetMsgId());
    DropReason reason;
    return Held::Adopt(MessageTranscoder::Decode(in, reason));
}

template <class T>
lorvat::HoldPtr<T> Make(const char* className)
{
    return lorvat::HoldPtr<T>::Adopt(dynamic_cast<T*>(lorvat::CComponent::CreateMessage(className)));
}

TEST(RemoteCodec, MessagesCarryingDataArriveWithTheirClassAndData)
{
    struct Case {
        const char* className;
        std::function<void(CMessage&)> fill;
        std::function<bool(CMessage&)> same;
    };
    const Case cases[] = {
        {"StringMsg", [](CMessage& m) { dynamic_cast<lorvat::StringMsg&>(m).SetString("text\0with nul"); },
         [](CMessage& m) { return dynamic_cast<lorvat::StringMsg&>(m).GetString() == "text"; }},
        {"LogMessage", [](CMessage& m) { dynamic_cast<lorvat::LogMessage&>(m).SetString("a line"); },
         [](CMessage& m) { return dynamic_cast<lorvat::LogMessage&>(m).GetString() == "a line"; }},
        {"StringReply", [](CMessage& m) { dynamic_cast<lorvat::StringReply&>(m).m_String = "answer"; },
         [](CMessage& m) { return dynamic_cast<lorvat::StringReply&>(m).m_String == "answer"; }},
        {"StringListMsg",
         [](CMessage& m) {
             auto& list = dynamic_cast<lorvat::StringListMsg&>(m);
             list.AddString("x");
             list.AddString("");
             list.AddString("z");
         },
         [](CMessage& m) {
             return dynamic_cast<lorvat::StringListMsg&>(m).GetStrings() == std::list<std::string>{"x", "", "z"};
         }},
        {"IntegerMsg", [](CMessage& m) { dynamic_cast<lorvat::IntegerMsg&>(m).SetNum(-2147483647 - 1); },
         [](CMessage& m) { return dynamic_cast<lorvat::IntegerMsg&>(m).GetNum() == -2147483647 - 1; }},
        {"TestMessage", [](CMessage& m) { dynamic_cast<lorvat::TestMessage&>(m).SetIndex(42); },
         [](CMessage& m) { return dynamic_cast<lorvat::TestMessage&>(m).GetIndex() == 42; }},
        {"MsgCountsMsg", [](CMessage& m) { dynamic_cast<lorvat::MsgCountsMsg&>(m).SetMsgCounts(3, 5); },
         [](CMessage& m) {
             auto& counts = dynamic_cast<lorvat::MsgCountsMsg&>(m);
             return counts.GetNumSent() == 3 && counts.GetNumReceived() == 5;
         }},
        {"Test3Message", [](CMessage&) {}, [](CMessage& m) { return dynamic_cast<lorvat::Test3Message*>(&m); }},
        {"RemotePingMsg",
         [](CMessage& m) {
             auto& ping = dynamic_cast<RemotePingMsg&>(m);
             ping.SetIndex(7);
             ping.SetPayload(std::string("\0\xff bytes", 8));
         },
         [](CMessage& m) {
             auto& ping = dynamic_cast<RemotePingMsg&>(m);
             return ping.GetIndex() == 7 && ping.GetPayload() == std::string("\0\xff bytes", 8);
         }},
        {"CountedTextMsg",
         [](CMessage& m) {
             auto& user = dynamic_cast<CountedTextMsg&>(m);
             user.m_Count = 9;
             user.m_Text = "nine";
         },
         [](CMessage& m) {
             auto& user = dynamic_cast<CountedTextMsg&>(m);
             return user.m_Count == 9 && user.m_Text == "nine";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        auto message = Make<CMessage>(c.className);
        ASSERT_TRUE(message);
        c.fill(*message);
        Held arrived = Travel(*message);
        ASSERT_TRUE(arrived);
        EXPECT_NE(arrived.Get(), message.Get());
        EXPECT_EQ(MessageCodecs::ClassNameOf(*arrived), c.className);
        EXPECT_EQ(arrived->GetHoldCount(), 1);
        EXPECT_TRUE(c.same(*arrived));
    }
}

TEST(RemoteCodec, WhatCannotTravelIsRefusedWithItsReason)
{
    lorvat::PointerMsg pointer; // no codec: a pointer means nothing elsewhere
    Envelope envelope;
    EXPECT_EQ(MessageTranscoder::EncodeInto(pointer, envelope), DropReason::NoCodec);
    EXPECT_EQ(envelope.className, "Undefined");

    auto text = Make<lorvat::StringMsg>("StringMsg");
    Envelope unknown;
    ASSERT_EQ(MessageTranscoder::EncodeInto(*text, unknown), DropReason::None);
    unknown.className = "NoSuchMessage";
    DropReason reason;
    EXPECT_EQ(MessageTranscoder::Decode(unknown, reason), nullptr);
    EXPECT_EQ(reason, DropReason::UnknownClass);

    // The payload of a text read as a number, and bytes that end too soon.
    Envelope misfit = unknown;
    misfit.className = "IntegerMsg";
    EXPECT_EQ(MessageTranscoder::Decode(misfit, reason), nullptr);
    EXPECT_EQ(reason, DropReason::DecodeFailed);
    misfit.className = "StringMsg";
    misfit.payload = misfit.payload.substr(0, 1) + "\xff";
    EXPECT_EQ(MessageTranscoder::Decode(misfit, reason), nullptr);
    EXPECT_EQ(reason, DropReason::DecodeFailed);
}

TEST(RemoteCodec, EveryCutOfAnEnvelopeIsRefused)
{
    Envelope full;
    full.className = "StringMsg";
    full.senderComponent = "CProbe";
    full.senderNode = "b";
    full.senderIncarnation = 0x1234567890abcdefULL;
    full.sequence = 7;
    full.target = "CEcho";
    full.payload = "\xa3" "abc";
    full.chain = 0xfedcba9876543210ULL;
    const std::string bytes = full.Encode();
    Envelope decoded;
    std::string error;
    ASSERT_TRUE(Envelope::Decode(bytes.data(), bytes.size(), decoded, error)) << error;
    EXPECT_EQ(decoded.senderIncarnation, 0x1234567890abcdefULL);
    EXPECT_EQ(decoded.sequence, 7u);
    EXPECT_EQ(decoded.chain, 0xfedcba9876543210ULL);
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(Envelope::Decode(bytes.data(), length, decoded, error)) << length;
    std::string newer = bytes;
    newer[1] = Envelope::kVersion + 1;
    EXPECT_FALSE(Envelope::Decode(newer.data(), newer.size(), decoded, error));
    EXPECT_EQ(error, "envelope version " + std::to_string(Envelope::kVersion + 1) + " is not understood");
    EXPECT_FALSE(Envelope::Decode((bytes + "x").data(), bytes.size() + 1, decoded, error));
}

TEST(RemoteSettings, SetterThenEnvironmentThenDefault)
{
    RemoteSettings::Reset();
    ::unsetenv("NORV_NODE");
    ::unsetenv("NORV_REMOTE_CALL_TIMEOUT_MS");
    const std::string node = RemoteSettings::Node();
    EXPECT_TRUE(RemoteSettings::IsValidNodeName(node)) << node;
    EXPECT_EQ(RemoteSettings::CallTimeoutMs(), 2000);
    EXPECT_TRUE(RemoteSettings::Exports().empty());

    ::setenv("NORV_NODE", "from-env", 1);
    ::setenv("NORV_REMOTE_CALL_TIMEOUT_MS", "not a number", 1);
    ::setenv("NORV_REMOTE_EXPORT", " CEcho , CReplier,,", 1);
    EXPECT_EQ(RemoteSettings::Node(), "from-env");
    EXPECT_EQ(RemoteSettings::CallTimeoutMs(), 2000);
    EXPECT_EQ(RemoteSettings::Exports(), (std::vector<std::string>{"CEcho", "CReplier"}));
    RemoteSettings::SetNode("from-setter");
    RemoteSettings::SetCallTimeoutMs(250);
    EXPECT_EQ(RemoteSettings::Node(), "from-setter");
    EXPECT_EQ(RemoteSettings::CallTimeoutMs(), 250);
    RemoteSettings::Reset();
    EXPECT_EQ(RemoteSettings::Node(), "from-env");
    for (const char* variable : {"NORV_NODE", "NORV_REMOTE_CALL_TIMEOUT_MS", "NORV_REMOTE_EXPORT"})
        ::unsetenv(variable);

    for (const char* bad : {"", "a.b", "a b", "a*", "a>", "a@b"})
        EXPECT_FALSE(RemoteSettings::IsValidNodeName(bad)) << bad;
    EXPECT_EQ(RemoteSettings::RedactUrl("nats://user:pass@host:4222"), "nats://***@host:4222");
    EXPECT_EQ(RemoteSettings::RedactUrl("tls://t0ken@host"), "tls://***@host");
    EXPECT_EQ(RemoteSettings::RedactUrl("nats://host:4222"), "nats://host:4222");
}

} // namespace
} // namespace norv::remote::test

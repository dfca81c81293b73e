// SPDX-License-Identifier: MIT
// Codecs for the framework's standard messages, so that they travel with no
// registration of the user's. Messages that carry pointers (PointerMsg,
// ComponentReply, SetModuleMessage) or an event have nothing that could mean
// the same in another process and get none.
#include "remote/MessageCodec.h"

#include "norv/messaging/StandardMessages.h"

#include <list>

namespace norv::remote {
namespace {

using lorvat::CMessage;

// Translates between message objects and msgpack values. Encode writes one value and Decode reads
// the same shape into a message its caller supplies, so the two halves of a codec must change
// together. The codecs defined here have no fields, which lets one object serve several message
// names. A static object at the end registers them by class name when the module loads.
class TextCodec : public MessageCodec {
public:
    void Encode(CMessage& message, Packer& packer) const override
    {
        packer.pack(CodecTarget<lorvat::StringMsg>(message).GetString());
    }
    void Decode(const msgpack::object& payload, CMessage& message) const override
    {
        CodecTarget<lorvat::StringMsg>(message).SetString(payload.as<std::string>());
    }
};

class IntegerCodec : public MessageCodec {
public:
    void Encode(CMessage& message, Packer& packer) const override
    {
        packer.pack(CodecTarget<lorvat::IntegerMsg>(message).GetNum());
    }
    void Decode(const msgpack::object& payload, CMessage& message) const override
    {
        CodecTarget<lorvat::IntegerMsg>(message).SetNum(payload.as<int32_t>());
    }
};

class IndexCodec : public MessageCodec {
public:
    void Encode(CMessage& message, Packer& packer) const override
    {
        // The cast fixes the packed type to the int32_t that Decode reads, whatever type GetIndex
        // returns.
        packer.pack(static_cast<int32_t>(CodecTarget<lorvat::TestMessage>(message).GetIndex()));
    }
    void Decode(const msgpack::object& payload, CMessage& message) const override
    {
        CodecTarget<lorvat::TestMessage>(message).SetIndex(payload.as<int32_t>());
    }
};

class CountsCodec : public MessageCodec {
public:
    void Encode(CMessage& message, Packer& packer) const override
    {
        auto& counts = CodecTarget<lorvat::MsgCountsMsg>(message);
        // Writes only the array header, so exactly two values must follow. With 7 sent and 5
        // received the payload is [7, 5], and Decode takes the pair in that order; swapping the
        // two calls would swap the counts unnoticed.
        packer.pack_array(2);
        packer.pack(counts.GetNumSent());
        packer.pack(counts.GetNumReceived());
    }
    void Decode(const msgpack::object& payload, CMessage& message) const override
    {
        const auto values = payload.as<std::pair<int32_t, int32_t>>();
        CodecTarget<lorvat::MsgCountsMsg>(message).SetMsgCounts(values.first, values.second);
    }
};

class StringsCodec : public MessageCodec {
public:
    void Encode(CMessage& message, Packer& packer) const override
    {
        packer.pack(CodecTarget<lorvat::StringListMsg>(message).GetStrings());
    }
    void Decode(const msgpack::object& payload, CMessage& message) const override
    {
        // The conversion throws msgpack::type_error unless the payload is an array of strings. It
        // finishes before SetStrings runs, so a bad element leaves the message as it was.
        auto strings = payload.as<std::list<std::string>>();
        CodecTarget<lorvat::StringListMsg>(message).SetStrings(strings);
    }
};

// For the classes whose whole meaning is their class.
class EmptyCodec : public MessageCodec {
public:
    // Packs nil rather than nothing, so that Decode still has a value to check.
    void Encode(CMessage&, Packer& packer) const override { packer.pack_nil(); }
    void Decode(const msgpack::object& payload, CMessage&) const override
    {
        if (payload.type != msgpack::type::NIL)
            throw CodecError("a message without payload came with one");
    }
};

using StringReplyCodec = FieldCodec<lorvat::StringReply, &lorvat::StringReply::m_String>;

struct StandardCodecs {
    StandardCodecs()
    {
        auto text = std::make_shared<TextCodec>();
        // These three share the StringMsg accessors, and only that string travels: a further field
        // in one of the classes would need a codec of its own.
        for (const char* name : {"StringMsg", "LogMessage", "BrowseMessage"})
            MessageCodecs::Register(name, text);
        MessageCodecs::Register("StringReply", std::make_shared<StringReplyCodec>());
        MessageCodecs::Register("StringListMsg", std::make_shared<StringsCodec>());
        MessageCodecs::Register("IntegerMsg", std::make_shared<IntegerCodec>());
        MessageCodecs::Register("TestMessage", std::make_shared<IndexCodec>());
        MessageCodecs::Register("MsgCountsMsg", std::make_shared<CountsCodec>());
        auto empty = std::make_shared<EmptyCodec>();
        // EmptyCodec ignores the message it encodes, so a class that gains data must leave this
        // list or the data is lost without an error.
        for (const char* name :
             {"ToggleBrowserMsg", "RequestBrowserMsg", "RequestAppFolder", "StartTestMsg", "DBTestMessage",
              "Test2Message", "Test3Message", "TestUncaughtMessage", "TestAMessage", "TestBMessage", "TestCMessage",
              "TestDMessage", "StartThreadTest", "StopThreadTest", "ThreadTestMsg", "RequestMsgCountsMsg",
              "BenchmarkNowMessage"})
            MessageCodecs::Register(name, empty);
    }
};

// Its constructor does the registering during static initialisation; nothing else refers to it.
const StandardCodecs s_StandardCodecs;

} // namespace
} // namespace norv::remote

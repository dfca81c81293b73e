// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/messaging/Message.h"

#include <msgpack.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace norv::remote {

/// What a codec writes a payload with.
using Packer = msgpack::packer<msgpack::sbuffer>;

/// Raised by a codec whose input does not fit its message class.
class NORV_REMOTE_EXPORT CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes the payload of one message class as MessagePack and reads it back
/// into a message of that class made by class name. A codec keeps no state:
/// it is used from several threads at once.
class NORV_REMOTE_EXPORT MessageCodec {
public:
    virtual ~MessageCodec() = default;
    /// Writes exactly one object. \throws CodecError when the message is not
    /// of the codec's class.
    virtual void Encode(lorvat::CMessage& message, Packer& packer) const = 0;
    /// Fills the message from the payload. \throws CodecError (or
    /// MessagePack's own errors) on input that does not fit, and may leave
    /// the message half filled then.
    virtual void Decode(const msgpack::object& payload, lorvat::CMessage& message) const = 0;
};

/// The codecs by message class name, process-wide; the remote module brings
/// those of the framework's standard messages that carry data. Thread-safe.
class NORV_REMOTE_EXPORT MessageCodecs {
public:
    /// A later registration under the same name replaces the earlier one.
    static void Register(const std::string& className, std::shared_ptr<const MessageCodec> codec);
    /// Removes the codec only if it is still the one registered.
    static void Unregister(const std::string& className, const MessageCodec* codec);
    /// The codec of a class, or null.
    static std::shared_ptr<const MessageCodec> Find(const std::string& className);
    /// The class name another node re-creates the message by: its factory's
    /// class name, or its object name for a message made without a factory.
    static std::string ClassNameOf(lorvat::CMessage& message);
};

/// The message as the codec's class. \throws CodecError when it is not one.
template <class T>
T& CodecTarget(lorvat::CMessage& message)
{
    T* typed = dynamic_cast<T*>(&message);
    if (!typed)
        throw CodecError("the message is not of the codec's class");
    return *typed;
}

/// A codec over the class's own members:
///   void Encode(norv::remote::Packer&) and void Decode(const msgpack::object&).
template <class T>
class MemberCodec : public MessageCodec {
public:
    /// Calls the class's Encode. \throws CodecError for a message of another class.
    void Encode(lorvat::CMessage& message, Packer& packer) const override { CodecTarget<T>(message).Encode(packer); }
    /// Calls the class's Decode. \throws CodecError for a message of another
    /// class, or what the class's Decode raises.
    void Decode(const msgpack::object& payload, lorvat::CMessage& message) const override
    {
        CodecTarget<T>(message).Decode(payload);
    }
};

/// A codec over a list of data members, written as one MessagePack array:
///   FieldCodec<MyMsg, &MyMsg::m_Count, &MyMsg::m_Text>.
template <class T, auto... Fields>
class FieldCodec : public MessageCodec {
public:
    /// Writes the fields as one array. \throws CodecError for a message of another class.
    void Encode(lorvat::CMessage& message, Packer& packer) const override
    {
        T& typed = CodecTarget<T>(message);
        packer.pack_array(sizeof...(Fields));
        (packer.pack(typed.*Fields), ...);
    }
    /// Reads the fields back. \throws CodecError for a message of another
    /// class or an array of another length; MessagePack's type errors for a
    /// field of another type.
    void Decode(const msgpack::object& payload, lorvat::CMessage& message) const override
    {
        T& typed = CodecTarget<T>(message);
        if (payload.type != msgpack::type::ARRAY || payload.via.array.size != sizeof...(Fields))
            throw CodecError("the payload does not have the class's fields");
        const msgpack::object* field = payload.via.array.ptr;
        ((field++)->convert(typed.*Fields), ...);
    }
};

/// The one line that makes a message class travel, as a static object of the
/// module that defines the class (registered while the object lives):
///   static norv::remote::RemoteCodec<norv::remote::MemberCodec<MyMsg>> s_MyMsgCodec("MyMsg");
template <class Codec>
class RemoteCodec {
public:
    /// Registers a Codec for the class name.
    explicit RemoteCodec(const char* className) : m_ClassName(className), m_Codec(std::make_shared<Codec>())
    {
        MessageCodecs::Register(m_ClassName, m_Codec);
    }
    ~RemoteCodec() { MessageCodecs::Unregister(m_ClassName, m_Codec.get()); }
    RemoteCodec(const RemoteCodec&) = delete;
    RemoteCodec& operator=(const RemoteCodec&) = delete;

private:
    std::string m_ClassName;
    std::shared_ptr<Codec> m_Codec;
};

} // namespace norv::remote

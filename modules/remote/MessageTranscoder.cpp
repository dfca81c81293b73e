// SPDX-License-Identifier: MIT
#include "remote/MessageTranscoder.h"

#include "remote/MessageCodec.h"

#include "norv/components/ClassRegistry.h"
#include "norv/messaging/Component.h"

namespace norv::remote {

const char* DropReasonText(DropReason reason)
{
    switch (reason) {
    case DropReason::None:
        return "delivered";
    case DropReason::NoCodec:
        return "no codec is registered for the class";
    case DropReason::UnknownClass:
        return "the class is unknown on the receiving node";
    case DropReason::DecodeFailed:
        return "the payload does not decode";
    case DropReason::Oversize:
        return "the message is larger than the server accepts";
    case DropReason::SendFailed:
        return "the message could not be sent";
    case DropReason::UnknownTarget:
        return "no such component on the receiving node";
    case DropReason::NodeGone:
        return "the node is gone";
    case DropReason::Forged:
        return "it does not come from the node it names";
    case DropReason::UnknownNode:
        return "its node has not announced itself";
    case DropReason::Lost:
        return "lost on the way";
    case DropReason::EarlierRun:
        return "it was meant for an earlier run of the node";
    case DropReason::TooManySenders:
        return "its node has too many senders here";
    case DropReason::NotStored:
        return "the server never stored it for its receiver";
    case DropReason::LeftFirst:
        return "its node left before it arrived";
    case DropReason::QueueFull:
        return "its target's queue was full";
    case DropReason::Unconfirmed:
        return "unconfirmed when its node went";
    }
    return "dropped";
}

DropReason MessageTranscoder::EncodeInto(lorvat::CMessage& message, Envelope& envelope)
{
    envelope.className = MessageCodecs::ClassNameOf(message);
    std::shared_ptr<const MessageCodec> codec = MessageCodecs::Find(envelope.className);
    if (!codec)
        return DropReason::NoCodec;
    // Packed into a local buffer first, so a codec that throws halfway leaves the envelope's id
    // and payload as they were.
    msgpack::sbuffer buffer;
    Packer packer(buffer);
    try {
        codec->Encode(message, packer);
    } catch (const std::exception&) {
        return DropReason::NoCodec;
    }
    envelope.messageId = message.GetMsgId();
    envelope.payload.assign(buffer.data(), buffer.size());
    return DropReason::None;
}

bool MessageTranscoder::DecodePayload(const std::string& payload, const std::string& className,
                                      lorvat::CMessage& message)
{
    std::shared_ptr<const MessageCodec> codec = MessageCodecs::Find(className);
    if (!codec)
        return false;
    try {
        // At most 1,048,576 array elements or map entries, 67,108,864 bytes of text or binary, and
        // 32 levels of nesting. Going beyond a limit makes unpack throw, which ends as false
        // below.
        const msgpack::unpack_limit limits(1 << 20, 1 << 20, 64 << 20, 64 << 20, 1 << 20, 32);
        std::size_t offset = 0;
        msgpack::object_handle handle =
            msgpack::unpack(payload.data(), payload.size(), offset, nullptr, nullptr, limits);
        // unpack stops after the first object: if that ends at byte 8 of 10, the payload is
        // rejected, not half read.
        if (offset != payload.size())
            return false;
        codec->Decode(handle.get(), message);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

lorvat::CMessage* MessageTranscoder::Decode(const Envelope& envelope, DropReason& reason)
{
    lorvat::CClassRegistry* classes = lorvat::CComponent::GetClassRegistry();
    // Asked first: creating an unknown class would report it on every message.
    if (!classes || !classes->FactoryExists(envelope.className) || !MessageCodecs::Find(envelope.className)) {
        reason = DropReason::UnknownClass;
        return nullptr;
    }
    lorvat::CMessage* message = lorvat::CComponent::CreateMessage(envelope.className);
    if (!message) {
        reason = DropReason::UnknownClass;
        return nullptr;
    }
    if (!DecodePayload(envelope.payload, envelope.className, *message)) {
        // The object may be partly filled by now, and the caller gets null, so its hold has to be
        // dropped here.
        message->ReleaseObject();
        reason = DropReason::DecodeFailed;
        return nullptr;
    }
    reason = DropReason::None;
    return message;
}

} // namespace norv::remote
